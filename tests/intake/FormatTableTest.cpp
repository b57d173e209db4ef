/*
 * Pins down which file names are accepted as images. One test compares the global table with a
 * written-out list in both directions, one follows whole paths through FileNameOf, FormatKeyOf and
 * LookupFormat, and one makes sure that lookups leave the table unchanged. The tests share that
 * global table, so a lookup that inserted a key would change what the others see.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "intake/FileNameParts.h"
#include "intake/FormatTable.h"

namespace {

TEST(FormatTable, HoldsExactlyTheAcceptedKeysAllWithValueOne) {
    // The accepted extensions, written out: a key lost or added in the table shows here by name.
    const std::set<std::string> expected = {
        "aai",       "art",   "arw",   "avs",  "bmp",  "bpg",  "cals", "cdr",  "cgm",    "cin",
        "clipboard", "cmyk",  "cmyka", "cr2",  "crw",  "cur",  "dcm",  "dcx",  "dds",    "dib",
        "djvu",      "dng",   "dpi",   "dpx",  "dxf",  "emf",  "epdf", "eps",  "epsf",   "epsi",
        "ept",       "exif",  "exr",   "fax",  "fig",  "fits", "flc",  "fli",  "gif",    "gplt",
        "gray",      "graya", "hdr",   "heic", "hpgl", "hrz",  "html", "ico",  "isobrl", "j2c",
        "j2k",       "jbig",  "jng",   "jpeg", "jpg",  "miff", "mng",  "mono", "mrw",    "mtv",
        "nef",       "orf",   "otb",   "palm", "pbm",  "pcd",  "pcds", "pcx",  "pdb",    "pdf",
        "pef",       "pes",   "pfa",   "pfb",  "pfm",  "pgm",  "pict", "pix",  "png",    "png24",
        "png32",     "png48", "png64", "png8", "pnm",  "ppm",  "ps",   "psb",  "psd",    "ptif",
        "pwp",       "rad",   "raw",   "rgb",  "rgba", "rla",  "rle",  "sct",  "sfw",    "sgi",
        "sid",       "sun",   "svg",   "tga",  "tiff", "tim",  "ttf",  "uyvy", "vicar",  "viff",
        "wbmp",      "webp",  "wmf",   "wpg",  "x3f",  "xbm",  "xcf",  "xpm",  "xwd",    "ycbcr",
        "ycbcra",    "yuv",
    };
    // A set drops duplicates silently, so a key typed twice in the list above would show up here
    // as a wrong count.
    ASSERT_EQ(expected.size(), 122u);
    std::set<std::string> actual;
    for (const auto& [key, value] : g_formatTable) {
        EXPECT_EQ(value, 1) << key;
        actual.insert(key);
    }
    // Two one-way loops instead of one comparison of the sets, so that a failure names the key and
    // says whether it is missing or extra.
    for (const std::string& key : expected) EXPECT_TRUE(actual.count(key)) << "missing " << key;
    for (const std::string& key : actual) EXPECT_TRUE(expected.count(key)) << "extra " << key;
    for (const std::string& key : expected) EXPECT_EQ(LookupFormat(key), 1) << key;
}

// The extension must match a key exactly once its ASCII letters are lowered: "photo.Png" gives
// "png" and is accepted, "scan.tif" is not because only "tiff" and "ptif" are keys, and a trailing
// space stays part of the key. A dot in a folder name does not count, whereas a name that is
// nothing but ".png" does have an extension.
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

// A lookup that inserted missing keys with value 0 would still return 0 in each round, so only the
// size check at the end can notice it.
TEST(FormatTable, LookingUpMissingKeysNeverAddsThem) {
    for (int round = 0; round < 3; ++round) {
        EXPECT_EQ(LookupFormat("tif"), 0);
        EXPECT_EQ(LookupFormat(""), 0);
        EXPECT_EQ(LookupFormat("JPG"), 0);  // the lookup itself is case-sensitive
    }
    EXPECT_EQ(g_formatTable.size(), 122u);
}

}  // namespace
