/*
 * Checks the readers of resolution and orientation in an EXIF block against blocks built in
 * memory, both sound and damaged. Resolution comes back as three separate optionals, so one bad
 * tag can be missing while the others survive; orientation comes back as a plain number, with 0
 * for nothing found. Several damaged blocks are cut or spliced from a sound little-endian one, so
 * their offsets follow the layout that Exif writes: 6 bytes of marker, 8 of TIFF header, 2 of
 * entry count, 12 for each entry, 4 for the next directory, then the rationals.
 */
#include <gtest/gtest.h>

#include "intake/ExifTags.h"
#include "tests/intake/ExifBuilder.h"

namespace {

using testexif::Entry;
using testexif::Exif;

ExifResolution Read(const std::string& exif) {
    return ReadExifResolution(reinterpret_cast<const uint8_t*>(exif.data()), exif.size());
}

TEST(ReadExifResolution, ReadsTheTagsInEitherByteOrder) {
    // The entry without a denominator takes the default 1, so x is 300/1 = 300, while y is
    // 7200/100 = 72. The orientation entry in front has to be skipped.
    const std::vector<Entry> entries = {
        {0x0112, 3, 6}, {0x011a, 5, 300}, {0x011b, 5, 7200, 100}, {0x0128, 3, 2}};
    for (bool bigEndian : {true, false}) {
        const ExifResolution r = Read(Exif(entries, bigEndian));
        SCOPED_TRACE(bigEndian);
        // Stops here when a value is missing, because the lines below dereference the optionals.
        ASSERT_TRUE(r.x && r.y && r.unit);
        EXPECT_EQ(*r.x, 300.0);
        EXPECT_EQ(*r.y, 72.0);
        EXPECT_EQ(*r.unit, 2);
    }
}

TEST(ReadExifResolution, DamagedOrIncompleteBlocksGiveOnlyWhatIsThere) {
    // 72 bytes long: the directory ends at byte 56 and the two rationals fill the last 16.
    const std::string full = Exif({{0x011a, 5, 300}, {0x011b, 5, 300}, {0x0128, 3, 3}}, false);
    struct Case {
        const char* name;
        std::string bytes;
        bool x, y, unit;
    };
    const Case cases[] = {
        {"empty", "", false, false, false},
        {"no EXIF header", "Exif" + full.substr(6), false, false, false},
        {"unknown byte order", std::string("Exif\0\0XX", 8) + full.substr(8), false, false, false},
        {"cut inside the directory", full.substr(0, 6 + 8 + 2 + 12), false, false, false},
        // The rationals sit after the directory: cut them and only the unit remains.
        {"cut before the values", full.substr(0, full.size() - 16), false, false, true},
        {"zero denominator", Exif({{0x011a, 5, 300, 0}, {0x011b, 5, 300}}, true), false, true,
         false},
        {"wrong types", Exif({{0x011a, 3, 300}, {0x0128, 5, 2}}, true), false, false, false},
        {"directory offset far outside",
         std::string("Exif\0\0MM\0\x2a\x7f\xff\xff\xff", 14) + std::string(20, '\0'), false, false,
         false},
    };
    for (const Case& c : cases) {
        const ExifResolution r = Read(c.bytes);
        EXPECT_EQ(r.x.has_value(), c.x) << c.name;
        EXPECT_EQ(r.y.has_value(), c.y) << c.name;
        EXPECT_EQ(r.unit.has_value(), c.unit) << c.name;
    }
}

TEST(ReadExifOrientation, ReadsTheTagOrNothing) {
    auto read = [](const std::string& exif) {
        return ReadExifOrientation(reinterpret_cast<const uint8_t*>(exif.data()), exif.size());
    };
    struct Case {
        const char* name;
        std::string bytes;
        uint16_t orientation;
    };
    // Orientation is the second entry, so the cut at 6 + 8 + 2 + 12 + 6 = 34 bytes falls halfway
    // through it, before its value.
    const std::string full = Exif({{0x011a, 5, 300}, {0x0112, 3, 6}, {0x0128, 3, 2}}, false);
    const Case cases[] = {
        {"little-endian, among other tags", full, 6},
        {"big-endian", Exif({{0x0112, 3, 8}}, true), 8},
        {"stored value kept as it is", Exif({{0x0112, 3, 9}}, true), 9},
        {"absent", Exif({{0x011a, 5, 300}, {0x0128, 3, 2}}, false), 0},
        {"wrong type", Exif({{0x0112, 5, 6}}, false), 0},
        {"cut inside the directory", full.substr(0, 6 + 8 + 2 + 12 + 6), 0},
        {"no EXIF header", "Exif" + full.substr(6), 0},
        {"empty", "", 0},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.bytes), c.orientation) << c.name;
}

}  // namespace
