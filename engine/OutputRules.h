#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

// One entry of the output format box.
struct OutputFormat {
    const char* name;  // handed to the encoder and used as the output extension
};

// The output formats in box order: index 0 "jpg", index 1 "jpeg".
inline constexpr std::array<OutputFormat, 2> kOutputFormats = {{{"jpg"}, {"jpeg"}}};

// Box text of a format name: the name in capitals, then "(.", the name, ")": "JPG(.jpg)".
std::string OutputFormatComboText(const std::string& formatName);

// N1, on creating an item: every '.' of the source name becomes "_vexopress.", then the last
// extension becomes "jpg" ("a.b.gif" -> "a_vexopress.b_vexopress.jpg").
std::string OutputNameOnCreate(const std::string& fileName);

// N2, on clicking "auto_rename": the source name, suffixed before every '.' when checked.
std::string OutputNameAutoRename(const std::string& fileName, bool checked);

// N3, on choosing a format: the text after the last '.' of the output name becomes `format`.
std::string OutputNameWithFormat(const std::string& outputName, const std::string& format);

// N4, answer "overwrite the sources": the source name itself.
std::string OutputNameOverwrite(const std::string& fileName);

// N5, answer "save renamed": the source name suffixed before every '.'.
std::string OutputNameRename(const std::string& fileName);

// Encoder quality from the quality label text: the text parsed as a C integer (leading blanks
// and a sign allowed, stops at the first non-digit, none gives 0), times percent / 100,
// truncated toward zero. ComputeQuality("100", 55) == 55.
int32_t ComputeQuality(const std::string& text, int32_t percent);

// Output path next to the source: the source's folder (through its last '/') + outputName.
std::string OutputPathInSourceFolder(const std::string& sourcePath, const std::string& outputName);

// Output path in a chosen folder: folder, '/', outputName.
std::string OutputPathInFolder(const std::string& folder, const std::string& outputName);

// Folder opened after a batch: in "original folder" mode the folder (with its trailing '/') of
// the last item the batch reached, otherwise the chosen output folder; empty when the batch
// had no item at all.
std::string FolderToOpen(bool originalFolder, size_t itemCount,
                         const std::string& lastReachedSourcePath, const std::string& outputFolder);
