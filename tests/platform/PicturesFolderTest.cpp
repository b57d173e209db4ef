// Reading the pictures folder out of a user-dirs.dirs text.
#include <gtest/gtest.h>

#include "platform/PicturesFolder.h"

namespace {

// Covers which lines count as the pictures entry and how its value is turned into a folder.
TEST(PicturesFolderTest, ReadsThePicturesEntryOfUserDirs) {
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    // The value must be quoted and start with $HOME or a slash. A trailing slash is dropped, and
    // the last entry wins: A followed by B gives B.
    const Case cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Pictures\"\n", "/home/ann/Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/Mes images/\"", "/home/ann/Mes images"},
        {"  XDG_PICTURES_DIR = \"/data/photos\"  \r\n", "/data/photos"},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", "/home/ann"},
        {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", "/home/ann/B"},
        {"# XDG_PICTURES_DIR=\"$HOME/Old\"\n", std::nullopt},
        {"XDG_PICTURES_DIR=\"relative/dir\"\n", std::nullopt},
        {"XDG_PICTURES_DIR=$HOME/Unquoted\n", std::nullopt},
        {"XDG_PICTURES_DIRS=\"$HOME/Other\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", std::nullopt},
        {"", std::nullopt},
    };
    // The home folder is passed in, so the results do not depend on who runs the test.
    for (const Case& c : cases)
        EXPECT_EQ(PicturesDirFromUserDirs(c.text, "/home/ann"), c.expected) << c.text;
}

}  // namespace
