#pragma once
// The update service's JSON answer, read by plain functions that need no network.
#include <cstdint>
#include <optional>
#include <string>

// What an answer may change; CheckForUpdate applies it to the process-wide values.
struct UpdateFindings {
    int32_t updateAvailable = 0;  // becomes 1 for a newer version, never goes back to 0
    std::string releaseNotes;     // valid UTF-8, one item per line
    std::string contactNumber;    // valid UTF-8, kept when the answer names none
};

// Reads an answer body: parsed with jsoncpp's default settings; only an object whose "errno"
// reads "1000" counts. Then "res"/"OlVersion" greater than `versionNumber` sets the flag, a
// non-empty "res"/"UpdateMemo" becomes the release notes, and "res"/"LoadUrl" may give the
// contact number. A member that is missing or neither a string nor a number reads as "".
// Anything else leaves `findings` as it was.
void ApplyUpdateAnswer(const std::string& body, const std::string& versionNumber,
                       UpdateFindings& findings);

// Byte-wise comparison as strcmp makes it: "321" and "33" are newer than "320"; "320",
// "1000" and "" are not.
bool VersionIsNewer(const std::string& published, const std::string& current);

// Text from the network made valid UTF-8: each byte that is not part of a valid sequence
// becomes U+FFFD.
std::string MakeValidUtf8(const std::string& text);

// Release notes for display: each "," of the items list becomes "  \n".
std::string ReleaseNotesForDisplay(const std::string& memo);

// The contact number in "name:value;name:value": the text after the last ':' of the first
// pair; nothing when that pair has no ':'.
std::optional<std::string> ContactNumberFromLoadUrl(const std::string& loadUrl);
