#include <gtest/gtest.h>

#include "intake/FileNameParts.h"
#include "intake/FormatTable.h"

namespace {

TEST(FormatTable, HoldsExactlyTheAcceptedKeysAllWithValueOne) {
    EXPECT_EQ(g_formatTable.size(), 122u);
    for (const auto& [key, value] : g_formatTable) EXPECT_EQ(value, 1) << key;
    EXPECT_EQ(g_formatTable.begin()->first, "aai");
    EXPECT_EQ(g_formatTable.rbegin()->first, "yuv");
}

TEST(FormatTable, AcceptsByTheLowerCasedExtensionOfTheFileName) {
    struct Case {
        const char* path;
        int32_t expected;
    };
    const Case cases[] = {
        {"/p/photo.JPG", 1},
        {"/p/photo.jpg", 1},
        {"/p/photo.Png", 1},
        {"/p/scan.tif", 0},
        {"/p/scan.tiff", 1},
        {"/p/scan.ptif", 1},
        {"/p/picture.jpe", 0},
        {"/p/picture.jfif", 0},
        {"/p/picture.heif", 0},
        {"/p/picture.avif", 0},
        {"/p/picture.heic", 1},
        {"/p/README", 0},
        {"/p/ending.", 0},
        {"/p/page.pdf", 1},
        {"/p/index.html", 1},
        {"/p/font.ttf", 1},
        {"/p/data.raw", 1},
        {"/p/archive.tar.PNG", 1},
        {"/p/png", 0},
        {"/p/.png", 1},
        {"/album.old/README", 0},
        {"/p/photo.JP\xC4\x9E", 0},  // Ğ: non-ASCII letters are never lowered
        {"/p/photo.\xEF\xBD\x8A\xEF\xBD\x90\xEF\xBD\x87", 0},  // full-width "jpg"
        {"/p/photo.jpg ", 0},
        {"/p/photo.png8", 1},
    };
    for (const Case& c : cases) {
        const std::string key = FormatKeyOf(FileNameOf(c.path));
        EXPECT_EQ(LookupFormat(key), c.expected) << c.path << " key '" << key << "'";
    }
}

TEST(FormatTable, LookingUpMissingKeysNeverAddsThem) {
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(LookupFormat("tif"), 0);
        EXPECT_EQ(LookupFormat(""), 0);
        EXPECT_EQ(LookupFormat("JPG"), 0);  // the lookup itself is case-sensitive
    }
    EXPECT_EQ(g_formatTable.size(), 122u);
}

}  // namespace
