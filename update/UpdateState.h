#pragma once
// What the update check learned at start-up, read by the start-up offer, the main window's
// update button, the menu's "检查更新" and the contact-chat link.
#include <cstdint>
#include <string>
#include <vector>

extern std::string g_serviceBaseUrl;  // update service base address, ends with '/'
extern std::string g_versionNumber;   // "320": this program's version in compact form
extern std::string g_versionInfo;     // pid + version + sid; second updater argument
extern int32_t g_updateAvailable;     // 1 when a newer version was published
extern std::string g_releaseNotes;    // release notes prepared for display
extern std::string g_contactNumber;   // contact-chat number

// Fills the values above from the configuration (called before start-up).
void InitUpdateState();

// Asks the update service whether a newer version exists.
// FIXME: the service client is not built yet; until it is, the check learns nothing and the
// newer-version flag stays 0.
void CheckForUpdate();

// The updater's two arguments: the version number and the version-information string.
std::vector<std::string> UpdaterArguments();

// Starts the updater ("AutoUpdate" next to the executable) with those arguments, without
// waiting; the program ends right after.
void StartUpdater();
