// The direct PNG probe against ImageMagick's probe of the same files, and what it leaves to
// ImageMagick.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "intake/ImageItem.h"
#include "intake/PngProbe.h"
#include "tests/intake/ImageFixtures.h"
#include "tests/intake/ProbeComparison.h"

namespace {

using probecomparison::BothProbes;
using probecomparison::ExpectLikeImageMagicksThumbnail;
using probecomparison::ExpectSameItem;
using probecomparison::ProbeBothWays;
using testimages::PhotoLike;
using testimages::PngBytes;
using testimages::TempFolder;
using testimages::WriteAll;

// Takes its image by value, so the conversion works on a copy and the caller's picture keeps its
// type.
Magick::Image Gray(Magick::Image image) {
    image.type(Magick::GrayscaleType);
    return image;
}

// Every file of the table takes the direct path, and the item it gives is ImageMagick's: the
// same stored size and size text, a thumbnail like ImageMagick's.
TEST(PngProbe, MatchesImageMagicksProbeOnTheSameSources) {
    // `png` is a function, not the bytes, so each picture is built only when the loop reaches its
    // case and a failure while building it is traced to that name.
    struct Case {
        const char* name;
        std::function<std::string()> png;
    };
    // The last three sizes vary which side limits the thumbnail: 200 x 150 already fits, 300 x
    // 2400 is bound by its height and 4000 x 500 by its width.
    const std::vector<Case> cases = {
        {"colour", [] { return PngBytes(PhotoLike(1600, 1200, 1)); }},
        {"colour, 16 bits",
         [] {
             Magick::Image image = PhotoLike(1000, 700, 2);
             image.depth(16);
             return PngBytes(image, "png48");
         }},
        {"colour with alpha", [] { return PngBytes(PhotoLike(900, 650, 3), "png32"); }},
        {"palette with a transparent entry",
         [] {
             // The colour of the top left pixel becomes the transparent one, and png8 then forces
             // a palette, so the transparency has to be stored with a palette entry.
             Magick::Image image = PhotoLike(800, 600, 4);
             image.transparent(image.pixelColor(0, 0));
             return PngBytes(image, "png8");
         }},
        {"interlaced",
         [] {
             // Neither side is a multiple of 8 (1001 = 125 * 8 + 1, 667 = 83 * 8 + 3), so the
             // interlacing passes end in incomplete 8 x 8 tiles.
             Magick::Image image = PhotoLike(1001, 667, 5);
             image.interlaceType(Magick::PlaneInterlace);
             return PngBytes(image);
         }},
        {"gray", [] { return PngBytes(Gray(PhotoLike(1300, 800, 6))); }},
        {"gray, 16 bits",
         [] {
             Magick::Image image = Gray(PhotoLike(700, 900, 7));
             image.depth(16);
             return PngBytes(image);
         }},
        {"RGB with neutral pixels",
         [] {
             // Gray content in three equal channels: without png24 the writer could choose a gray
             // PNG by itself, and this would repeat the gray case.
             Magick::Image image = Gray(PhotoLike(900, 600, 8));
             image.type(Magick::TrueColorType);
             return PngBytes(image, "png24");
         }},
        {"resolution in the file",
         [] {
             Magick::Image image = PhotoLike(800, 600, 9);
             image.resolutionUnits(Magick::PixelsPerInchResolution);
             image.density(Magick::Geometry(300, 300));
             return PngBytes(image);
         }},
        {"smaller than the thumbnail", [] { return PngBytes(PhotoLike(200, 150, 10)); }},
        {"tall and narrow", [] { return PngBytes(PhotoLike(300, 2400, 11)); }},
        {"wide panorama", [] { return PngBytes(PhotoLike(4000, 500, 12)); }},
    };
    TempFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / ("source-" + std::to_string(n++) + ".png");
        const std::string bytes = c.png();
        WriteAll(path, bytes);
        // Must hold before the items are compared: had the direct probe declined, the item would
        // come from ImageMagick and the comparison below would set ImageMagick against itself.
        const DirectProbeResult direct = ProbePng(PngInputOf(bytes), "png", true);
        ASSERT_TRUE(direct.done) << direct.whyNot;

        const BothProbes probes = ProbeBothWays(folder, path);
        ASSERT_TRUE(probes.direct.probed);
        ASSERT_TRUE(probes.magick.probed);
        EXPECT_EQ(probes.direct.width, probes.magick.width);
        EXPECT_EQ(probes.direct.height, probes.magick.height);
        EXPECT_EQ(probes.direct.sizeText, probes.magick.sizeText);
        // Byte equality ties the item's thumbnail file to the direct result above. EXPECT_TRUE
        // keeps a mismatch from printing two whole JPEGs.
        EXPECT_TRUE(testimages::ReadAll(probes.direct.thumbnailPath) == direct.thumbnail);
        ExpectSameItem(probes.opened, probes.direct);
        ExpectLikeImageMagicksThumbnail(probes, c.name);
    }
}

// What the direct probe does not take on, ImageMagick's probe decides, with the same outcome
// for the item: a damaged file fails either way, with or without a thumbnail.
TEST(PngProbe, LeavesWhatItDoesNotTakeOnToImageMagickWithTheSameOutcome) {
    const std::string whole = PngBytes(PhotoLike(400, 300, 22));
    struct Case {
        const char* name;
        std::string bytes;
        bool probed;
    };
    // `probed` is the outcome expected of both routes: the linear light file is sound and merely
    // declined by the direct probe, while the two damaged ones fail in ImageMagick as well.
    const std::vector<Case> cases = {
        {"linear light", testimages::LinearLightPng(400, 300, 20), true},
        {"a flipped bit in the pixel data",
         testimages::WithFlippedPixelBit(PngBytes(PhotoLike(400, 300, 21)), 300), false},
        {"cut short in the pixel data", whole.substr(0, whole.size() / 2), false},
    };
    TempFolder folder;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Asked for sizes alone, the probe must still decline: the header of a damaged file is
        // intact, so reading only that would report a size for a picture that cannot be decoded.
        for (const bool wantThumbnail : {true, false})
            EXPECT_FALSE(ProbePng(PngInputOf(c.bytes), "png", wantThumbnail).done);
        const std::string path = folder / ("source-" + std::to_string(n++) + ".png");
        WriteAll(path, c.bytes);
        const BothProbes probes = ProbeBothWays(folder, path);
        EXPECT_EQ(probes.direct.probed, c.probed);
        EXPECT_EQ(probes.magick.probed, c.probed);
        // Compared for failed cases too, where both routes must leave the same failure value in
        // the width.
        EXPECT_EQ(probes.direct.width, probes.magick.width);
        ExpectSameItem(probes.opened, probes.direct);
    }
}

}  // namespace
