/*
 * Derives output names, paths, quality and the folder to open from plain values, without touching
 * the disk or keeping state. Name rules build on the suffix and extension helpers, and their
 * result is then joined to a folder by one of the two path functions. Quality text goes through a
 * tolerant integer parser before scaling.
 */
#include "engine/OutputRules.h"

#include <climits>

#include "intake/FileNameParts.h"

// Only ASCII letters are raised, so the result doesn't depend on the locale: "jpg" gives
// "JPG(.jpg)".
std::string OutputFormatComboText(const std::string& formatName) {
    std::string text = formatName;
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text + "(." + formatName + ")";
}

std::string OutputNameOnCreate(const std::string& fileName) {
    return WithExtension(WithOutputSuffix(fileName), "jpg");
}

std::string OutputNameAutoRename(const std::string& fileName, bool checked) {
    return checked ? WithOutputSuffix(fileName) : fileName;
}

std::string OutputNameWithFormat(const std::string& outputName, const std::string& format) {
    return WithExtension(outputName, format);
}

std::string OutputNameOverwrite(const std::string& fileName) {
    return fileName;
}

std::string OutputNameRename(const std::string& fileName) {
    return WithOutputSuffix(fileName);
}

namespace {

// The C library's string-to-int reading: blanks, an optional sign, digits; saturates at the
// int32 range instead of overflowing.
int32_t ParseLeadingInteger(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    // Steps past one sign of either kind; a second sign ends the number, so "+-5" reads as 0.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Capping after each digit keeps the next multiplication within int64. The cap is
        // 2147483648, one above INT32_MAX, so that negation can still reach INT32_MIN.
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative) value = -value;
    if (value > INT32_MAX) value = INT32_MAX;
    return static_cast<int32_t>(value);
}

}  // namespace

int32_t ComputeQuality(const std::string& text, int32_t percent) {
    const double quality = ParseLeadingInteger(text) * (percent * 0.01);
    // The cast drops the fraction: "85" at 50 percent is 42.5 and gives 42. Text without leading
    // digits gives 0.
    return static_cast<int32_t>(quality);
}

std::string OutputPathInSourceFolder(const std::string& sourcePath, const std::string& outputName) {
    // No separator is added here, unlike in OutputPathInFolder, so the folder part must bring its
    // own.
    return FolderOf(sourcePath) + outputName;
}

std::string OutputPathInFolder(const std::string& folder, const std::string& outputName) {
    return folder + "/" + outputName;
}

std::string FolderToOpen(bool originalFolder, size_t itemCount,
                         const std::string& lastReachedSourcePath,
                         const std::string& outputFolder) {
    // With no items the result is empty, even when outputFolder is set.
    if (itemCount == 0) return {};
    return originalFolder ? FolderOf(lastReachedSourcePath) : outputFolder;
}
