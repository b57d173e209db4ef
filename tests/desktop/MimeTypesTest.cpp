// The desktop entry offers the program for exactly the picture types it opens: every image/*
// type that the system's MIME database registers for an extension of the format table whose
// format ImageMagick decodes itself.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "intake/FormatTable.h"
#include "intake/MagickPolicy.h"

namespace {

const char kMimeGlobs[] = "/usr/share/mime/globs2";
const char kMimeTypes[] = "/usr/share/mime/types";

// Registered for ".raw" (Panasonic camera raw); ImageMagick's RAW coder reads headerless
// samples instead and cannot open such a file.
const std::set<std::string> kNotOpened = {"image/x-panasonic-rw"};

std::set<std::string> Split(const std::string& text, char separator) {
    std::set<std::string> parts;
    std::istringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        if (!part.empty()) parts.insert(part);
    return parts;
}

std::set<std::string> DesktopEntryMimeTypes() {
    std::ifstream in(VX_DESKTOP_ENTRY);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("MimeType=", 0) == 0) return Split(line.substr(9), ';');
    return {};
}

// The image/* types the MIME database gives to "*.<extension>" for the readable extensions
// of the format table.
std::set<std::string> ExpectedMimeTypes() {
    BuildFormatTable();
    std::set<std::string> types;
    std::ifstream in(kMimeGlobs);
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        // weight:type:glob[:flags]
        std::istringstream fields(line);
        std::string weight, type, glob;
        std::getline(fields, weight, ':');
        std::getline(fields, type, ':');
        std::getline(fields, glob, ':');
        if (type.rfind("image/", 0) != 0 || glob.rfind("*.", 0) != 0) continue;
        std::string extension = glob.substr(2);
        for (char& c : extension)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (LookupFormat(extension) == 1 && IsReadableImageFormat(extension) &&
            !kNotOpened.count(type))
            types.insert(type);
    }
    return types;
}

TEST(DesktopEntryMimeTypes, AreTheRegisteredImageTypesOfTheReadableFormats) {
    if (!std::ifstream(kMimeGlobs)) GTEST_SKIP() << "no MIME database at " << kMimeGlobs;
    const std::set<std::string> expected = ExpectedMimeTypes();
    // The common formats are among them, so an empty or broken database cannot pass.
    for (const char* common : {"image/jpeg", "image/png", "image/gif", "image/webp", "image/tiff",
                               "image/bmp", "image/svg+xml"})
        EXPECT_TRUE(expected.count(common)) << common;
    EXPECT_EQ(DesktopEntryMimeTypes(), expected);
}

TEST(DesktopEntryMimeTypes, AreAllKnownToTheMimeDatabase) {
    std::ifstream in(kMimeTypes);
    if (!in) GTEST_SKIP() << "no MIME database at " << kMimeTypes;
    std::set<std::string> known;
    for (std::string line; std::getline(in, line);) known.insert(line);
    const std::set<std::string> listed = DesktopEntryMimeTypes();
    ASSERT_FALSE(listed.empty());
    for (const std::string& type : listed) EXPECT_TRUE(known.count(type)) << type;
}

}  // namespace
