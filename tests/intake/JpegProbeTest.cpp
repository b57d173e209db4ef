// The direct JPEG probe against ImageMagick's probe of the same files, and what it leaves to
// ImageMagick.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "intake/FileBytes.h"
#include "intake/ImageItem.h"
#include "intake/JpegProbe.h"
#include "tests/intake/CraftedFiles.h"
#include "tests/intake/ImageFixtures.h"
#include "tests/intake/ProbeComparison.h"

namespace {

using probecomparison::BothProbes;
using probecomparison::ExpectLikeImageMagicksThumbnail;
using probecomparison::ExpectSameItem;
using probecomparison::ItemIn;
using probecomparison::ProbeBothWays;
using testimages::LoadImage;
using testimages::ReadAll;
using testimages::TempFolder;
using testimages::WriteAll;

struct Source {
    size_t width, height;
    const char* sampling;  // "2x2", "2x1", "1x1"; "gray" for a one-component file
    size_t quality;
    bool progressive = false;
    int orientation = 0;  // EXIF orientation to add; 0 for no EXIF block
    bool bigEndianExif = false;
};

std::string MakeSource(const Source& s, unsigned seed) {
    Magick::Image image = testimages::PhotoLike(s.width, s.height, seed);
    if (std::string(s.sampling) == "gray") {
        image.type(Magick::GrayscaleType);
    } else {
        image.defineValue("jpeg", "sampling-factor", s.sampling);
    }
    if (s.progressive) image.interlaceType(Magick::PlaneInterlace);
    image.magick("JPEG");
    image.quality(s.quality);
    Magick::Blob blob;
    image.write(&blob);
    const std::string jpeg(static_cast<const char*>(blob.data()), blob.length());
    if (s.orientation == 0) return jpeg;
    return crafted::WithExifOrientation(jpeg, static_cast<uint16_t>(s.orientation),
                                        s.bigEndianExif);
}

// Every file of the table takes the direct path, and the item it gives is ImageMagick's: the
// same stored size and size text, a thumbnail of the same pixel size, quality, sampling and
// colour space, showing the same picture the same way up (a wrong turn or mirror would leave
// the pictures far apart).
TEST(JpegProbe, MatchesImageMagicksProbeOnTheSameSources) {
    struct Case {
        const char* name;
        Source source;
    };
    const Case cases[] = {
        {"baseline 4:2:0", {1600, 1200, "2x2", 85}},
        {"progressive 4:2:0", {1600, 1200, "2x2", 85, true}},
        {"progressive 4:2:2 odd size", {2001, 1333, "2x1", 90, true}},
        {"4:4:4 quality 97", {1200, 900, "1x1", 97}},
        {"4:2:2 quality 60", {1000, 1000, "2x1", 60}},
        {"gray", {1300, 800, "gray", 80}},
        {"gray progressive", {900, 1300, "gray", 75, true}},
        {"smaller than the thumbnail", {200, 150, "2x2", 85}},
        {"just over the thumbnail", {640, 480, "2x2", 85}},
        {"tall and narrow", {300, 2400, "2x2", 85}},
        {"wide panorama", {4000, 500, "2x1", 85}},
        {"orientation 1", {1200, 800, "2x2", 85, false, 1}},
        {"orientation 2", {1200, 800, "2x2", 85, false, 2}},
        {"orientation 3", {1200, 800, "2x2", 85, false, 3}},
        {"orientation 4", {1200, 800, "2x2", 85, false, 4}},
        {"orientation 5", {1200, 800, "2x2", 85, false, 5}},
        {"orientation 6", {1200, 800, "2x2", 85, false, 6}},
        {"orientation 7", {1200, 800, "2x2", 85, false, 7}},
        {"orientation 8", {1200, 800, "2x2", 85, false, 8}},
        {"orientation 6, big-endian EXIF, progressive", {1801, 1203, "2x2", 90, true, 6, true}},
        {"orientation 8, big-endian EXIF, gray", {1000, 700, "gray", 85, false, 8, true}},
        {"orientation 6, small", {300, 200, "1x1", 92, false, 6}},
    };
    TempFolder folder;
    unsigned seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / ("source-" + std::to_string(seed) + ".jpg");
        const std::string bytes = MakeSource(c.source, seed++);
        WriteAll(path, bytes);
        const DirectProbeResult direct = ProbeJpeg(bytes, true);
        ASSERT_TRUE(direct.done) << direct.whyNot;

        const BothProbes probes = ProbeBothWays(folder, path);
        ASSERT_TRUE(probes.direct.probed);
        ASSERT_TRUE(probes.magick.probed);
        EXPECT_EQ(probes.direct.width, int32_t(c.source.width));
        EXPECT_EQ(probes.direct.height, int32_t(c.source.height));
        EXPECT_EQ(probes.direct.width, probes.magick.width);
        EXPECT_EQ(probes.direct.height, probes.magick.height);
        EXPECT_EQ(probes.direct.sizeText, probes.magick.sizeText);
        EXPECT_TRUE(ReadAll(probes.direct.thumbnailPath) == direct.thumbnail);
        ExpectSameItem(probes.opened, probes.direct);

        ExpectLikeImageMagicksThumbnail(probes, c.name);
    }
}

bool HaveCjpeg() {
    return std::system("command -v cjpeg > /dev/null 2>&1") == 0;
}

// An arithmetic-coded JPEG made by libjpeg-turbo's cjpeg (ImageMagick cannot write one).
std::string ArithmeticJpeg(const TempFolder& folder) {
    const std::vector<unsigned char> rgb = testimages::PhotoLikeRgb(320, 240, 7);
    WriteAll(folder / "picture.ppm", "P6\n320 240\n255\n" + std::string(rgb.begin(), rgb.end()));
    const std::string command = "cjpeg -arithmetic -quality 90 '" + (folder / "picture.ppm") +
                                "' > '" + (folder / "arith.jpg") + "'";
    if (std::system(command.c_str()) != 0) return {};
    return ReadAll(folder / "arith.jpg");
}

// What the direct probe does not take on goes to ImageMagick, and the item is exactly what
// ImageMagick's probe makes of it: damaged files fail with -2 x -2 as before (the direct
// probe's warnings never decide that themselves), the others are probed by ImageMagick.
TEST(JpegProbe, LeavesWhatItDoesNotTakeOnToImageMagickWithTheSameOutcome) {
    ASSERT_TRUE(HaveCjpeg()) << "cjpeg (libjpeg-turbo-progs) is needed for arithmetic JPEGs";
    TempFolder folder;
    const std::string baseline = MakeSource({800, 600, "2x2", 85}, 11);
    const std::string progressive = MakeSource({800, 600, "2x2", 85, true}, 12);
    std::string badScan = baseline;
    badScan.insert(badScan.size() / 2, "\xFF\xD5");  // a restart marker where none belongs
    std::string extraneous = baseline;
    // Bytes before the end marker: more than the decoder reads ahead into its bit buffer, so
    // libjpeg and ImageMagick both see them.
    extraneous.insert(extraneous.size() - 2, std::string(40, 'j'));
    Magick::Image cmyk = testimages::PhotoLike(400, 300, 13);
    cmyk.colorSpace(Magick::CMYKColorspace);
    cmyk.magick("JPEG");
    Magick::Blob cmykBlob;
    cmyk.write(&cmykBlob);
    Magick::Image fourOneOne = testimages::PhotoLike(400, 300, 14);
    fourOneOne.defineValue("jpeg", "sampling-factor", "4x1");
    fourOneOne.magick("JPEG");
    Magick::Blob fourOneOneBlob;
    fourOneOne.write(&fourOneOneBlob);
    const std::string arithmetic = ArithmeticJpeg(folder);
    ASSERT_FALSE(arithmetic.empty());

    struct Case {
        const char* name;
        std::string bytes;
        bool fails;  // ImageMagick's probe fails on it
    };
    const Case cases[] = {
        {"cut short", baseline.substr(0, baseline.size() * 6 / 10), true},
        {"progressive cut short", progressive.substr(0, progressive.size() * 6 / 10), true},
        {"marker inside the scan data", badScan, true},
        {"extraneous bytes before the end", extraneous, true},
        {"no end marker", baseline.substr(0, baseline.size() - 2), true},
        {"CMYK", std::string(static_cast<const char*>(cmykBlob.data()), cmykBlob.length()), false},
        {"4:1:1 sampling",
         std::string(static_cast<const char*>(fourOneOneBlob.data()), fourOneOneBlob.length()),
         false},
        {"arithmetic coding", arithmetic, false},
        {"wider than the program takes", crafted::WithJpegFrameSize(baseline, 40000, 600), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DirectProbeResult direct = ProbeJpeg(c.bytes, true);
        EXPECT_FALSE(direct.done);
        EXPECT_FALSE(direct.whyNot.empty());

        const std::string path = folder / "source.jpg";
        WriteAll(path, c.bytes);
        const BothProbes probes = ProbeBothWays(folder, path);
        if (c.fails) {
            EXPECT_EQ(probes.direct.width, -2);
            EXPECT_EQ(probes.direct.height, -2);
            EXPECT_FALSE(probes.direct.probed);
            EXPECT_TRUE(probes.direct.sizeText.empty());
            EXPECT_FALSE(std::filesystem::exists(probes.direct.thumbnailPath));
        } else {
            EXPECT_TRUE(probes.direct.probed);
            EXPECT_GT(probes.direct.width, 0);
        }
        EXPECT_EQ(probes.direct.width, probes.magick.width);
        EXPECT_EQ(probes.direct.height, probes.magick.height);
        EXPECT_EQ(probes.direct.probed, probes.magick.probed);
        EXPECT_EQ(probes.direct.sizeText, probes.magick.sizeText);
        ExpectSameItem(probes.opened, probes.direct);
        if (probes.magick.probed) {
            EXPECT_TRUE(ReadAll(probes.direct.thumbnailPath) ==
                        ReadAll(probes.magick.thumbnailPath));
        }
    }
}

// Without a thumbnail the stream is still decoded whole: damage is found all the same.
TEST(JpegProbe, SizesWithoutAThumbnailStillFindDamage) {
    const std::string jpeg = MakeSource({1200, 900, "2x2", 85, false, 6}, 21);
    const DirectProbeResult sound = ProbeJpeg(jpeg, false);
    ASSERT_TRUE(sound.done) << sound.whyNot;
    EXPECT_EQ(sound.width, 1200);
    EXPECT_EQ(sound.height, 900);
    EXPECT_TRUE(sound.thumbnail.empty());
    const DirectProbeResult cut = ProbeJpeg(jpeg.substr(0, jpeg.size() * 9 / 10), false);
    EXPECT_FALSE(cut.done);
    EXPECT_FALSE(ProbeJpeg("\xFF\xD8\xFF", false).done);
    EXPECT_FALSE(ProbeJpeg("not a jpeg at all", false).done);
}

}  // namespace
