#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "intake/ImageItem.h"
#include "intake/ImageLibrary.h"
#include "tests/intake/ImageFixtures.h"

namespace {

using testimages::LoadImage;
using testimages::SaveImage;
using testimages::TempFolder;

// An item for `path`, with its thumbnail inside `folder` so each test cleans up after itself.
ImageItem ItemIn(const TempFolder& folder, const std::string& path) {
    ImageItem item(path);
    item.thumbnailPath = folder / ("thumb-" + std::to_string(g_thumbnailCounter) + ".jpg");
    return item;
}

TEST(Probe, RecordsStoredSizeFileSizeAndWritesAFittedJpegThumbnail) {
    struct Case {
        size_t width, height;
        const char* format;
        size_t thumbnailWidth;
    };
    const Case cases[] = {
        {100, 80, "PNG", 100},
        {4000, 3000, "JPEG", 395},  // decoded at a reduced scale, still reports 4000 x 3000
        {3000, 4000, "JPEG", 226},
        {395, 100, "GIF", 395},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const std::string path = folder / ("source." + std::string(c.format));
        SaveImage(testimages::TwoHalves(c.width, c.height), path, c.format);
        ImageItem item = ItemIn(folder, path);
        item.Probe();
        SCOPED_TRACE(path);
        ASSERT_TRUE(item.probed);
        EXPECT_EQ(item.width, static_cast<int32_t>(c.width));
        EXPECT_EQ(item.height, static_cast<int32_t>(c.height));
        EXPECT_EQ(item.sizeText,
                  FormatFileSize(static_cast<int64_t>(std::filesystem::file_size(path))));
        const Magick::Image thumbnail = LoadImage(item.thumbnailPath);
        EXPECT_EQ(thumbnail.magick(), "JPEG");
        EXPECT_EQ(thumbnail.columns(), c.thumbnailWidth);
        const double expectedHeight = static_cast<double>(c.thumbnailWidth) * c.height / c.width;
        EXPECT_NEAR(static_cast<double>(thumbnail.rows()), expectedHeight, 1.0);
    }
}

TEST(Probe, FailedDecodeGivesMinusTwoAndLeavesSizeTextEmpty) {
    TempFolder folder;
    SaveImage(testimages::TwoHalves(64, 48), folder / "good.png", "PNG");
    const std::string png = testimages::ReadAll(folder / "good.png");
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"garbage.png", std::string(4096, 'x')},
        {"empty.jpg", std::string()},
        {"truncated.png", png.substr(0, png.size() / 2)},
        {"header-only.png", png.substr(0, 40) + std::string(200, '\x55')},
    };
    for (const Case& c : cases) {
        testimages::WriteAll(folder / c.name, c.bytes);
        ImageItem item = ItemIn(folder, folder / c.name);
        item.Probe();
        EXPECT_EQ(item.width, -2) << c.name;
        EXPECT_EQ(item.height, -2) << c.name;
        EXPECT_TRUE(item.sizeText.empty()) << c.name;
        EXPECT_FALSE(item.probed) << c.name;
        EXPECT_FALSE(std::filesystem::exists(item.thumbnailPath)) << c.name;
    }
    // A file that vanished after it was added fails the same way.
    ImageItem vanished = ItemIn(folder, folder / "vanished.jpg");
    vanished.Probe();
    EXPECT_EQ(vanished.width, -2);
    EXPECT_FALSE(vanished.probed);
}

TEST(Probe, ReadsFilesWhoseNamesLookLikeImageMagickSyntax) {
    TempFolder folder;
    // Decoys: what the names would mean as read syntax ("a.jpg" frame 1, format "x" of y.png).
    SaveImage(testimages::TwoHalves(10, 10), folder / "a.jpg", "JPEG");
    SaveImage(testimages::TwoHalves(11, 11), folder / "y.png", "PNG");
    const char* names[] = {"100%.png", "a[1].jpg", "x:y.png", "%d.png", "photo [0].jpeg"};
    size_t width = 40;
    for (const char* name : names) {
        SaveImage(testimages::TwoHalves(width, 30), folder / name,
                  std::string(name).find("jp") != std::string::npos ? "JPEG" : "PNG");
        ImageItem item = ItemIn(folder, folder / name);
        item.Probe();
        EXPECT_TRUE(item.probed) << name;
        EXPECT_EQ(item.width, static_cast<int32_t>(width)) << name;
        ++width;
    }
}

TEST(Probe, ContentDecidesTheFormatAndTheExtensionHelpsOnlyWithoutSignature) {
    TempFolder folder;
    SaveImage(testimages::TwoHalves(70, 50), folder / "really-png.jpg", "PNG");
    SaveImage(testimages::TwoHalves(71, 50), folder / "targa.tga", "TGA");  // no signature
    for (const char* name : {"really-png.jpg", "targa.tga"}) {
        ImageItem item = ItemIn(folder, folder / name);
        item.Probe();
        EXPECT_TRUE(item.probed) << name;
        EXPECT_EQ(item.height, 50) << name;
    }
}

TEST(Probe, TurnedPhotoGetsAnUprightThumbnailButKeepsItsStoredSize) {
    TempFolder folder;
    // Stored 400 x 200, red left and blue right, tagged "turn a quarter clockwise to view".
    Magick::Image stored = testimages::TwoHalves(400, 200);
    stored.profile("EXIF", testimages::ExifWithOrientation(6));
    stored.orientation(Magick::RightTopOrientation);  // the writer syncs the tag from this
    const std::string path = folder / "phone.jpg";
    SaveImage(stored, path, "JPEG", 95);
    ASSERT_EQ(LoadImage(path).orientation(), Magick::RightTopOrientation);

    ImageItem item = ItemIn(folder, path);
    item.Probe();
    ASSERT_TRUE(item.probed);
    EXPECT_EQ(item.width, 400);
    EXPECT_EQ(item.height, 200);

    // Upright it is 200 x 400, fitted to 151 x 302; the stored left half is now on top.
    Magick::Image thumbnail = LoadImage(item.thumbnailPath);
    EXPECT_EQ(thumbnail.columns(), 151u);
    EXPECT_EQ(thumbnail.rows(), 302u);
    EXPECT_NE(thumbnail.orientation(), Magick::RightTopOrientation);
    const Magick::ColorRGB top = thumbnail.pixelColor(75, 20);
    const Magick::ColorRGB bottom = thumbnail.pixelColor(75, 280);
    EXPECT_GT(top.red(), 0.8);
    EXPECT_LT(top.blue(), 0.2);
    EXPECT_GT(bottom.blue(), 0.8);
    EXPECT_LT(bottom.red(), 0.2);
}

TEST(Probe, SizesNeedNoThumbnail) {
    // Without a thumbnail folder, or with one that cannot be written, the item is still probed:
    // its sizes are facts of the source.
    TempFolder folder;
    const std::string path = folder / "photo.png";
    SaveImage(testimages::TwoHalves(120, 80), path, "PNG");
    for (const std::string& thumbnailPath : {std::string(), folder / "missing/thumb.jpg"}) {
        ImageItem item = ItemIn(folder, path);
        item.thumbnailPath = thumbnailPath;
        item.Probe();
        EXPECT_TRUE(item.probed) << thumbnailPath;
        EXPECT_EQ(item.width, 120) << thumbnailPath;
        EXPECT_EQ(item.height, 80) << thumbnailPath;
        EXPECT_EQ(item.sizeText,
                  FormatFileSize(static_cast<int64_t>(std::filesystem::file_size(path))));
    }
    EXPECT_EQ(testimages::ListFolder(folder.path()), "photo.png");
}

TEST(ImageLimits, OurPolicyIsInForceOverTheSystemOne) {
    // The system policy of Debian caps sides at 16K and area at 128 MP: these are ours.
    EXPECT_TRUE(ImageLibraryConfined());
    EXPECT_EQ(Magick::ResourceLimits::width(), kImageMaxSide);
    EXPECT_EQ(Magick::ResourceLimits::height(), kImageMaxSide);
    EXPECT_EQ(Magick::ResourceLimits::area(), kImageMaxPixels);
    EXPECT_EQ(Magick::ResourceLimits::memory(), kImageMaxMemory);
    EXPECT_EQ(Magick::ResourceLimits::map(), kImageMaxMap);
    EXPECT_EQ(Magick::ResourceLimits::disk(), kImageMaxDisk);
}

TEST(ImageLimits, EnormousImagesFailTheProbeLikeCorruptOnes) {
    TempFolder folder;
    struct Case {
        const char* name;
        uint32_t width, height;
    };
    const Case cases[] = {
        {"too-wide.png", 40000, 8},       // wider than any side may be
        {"too-large.png", 30000, 20000},  // 600 MP: more pixels than the program takes
    };
    for (const Case& c : cases) {
        const std::string bomb = testimages::PngBomb(c.width, c.height);
        ASSERT_LT(bomb.size(), 200u * 1024) << c.name;
        testimages::WriteAll(folder / c.name, bomb);
        ImageItem item = ItemIn(folder, folder / c.name);
        item.Probe();
        EXPECT_EQ(item.width, -2) << c.name;
        EXPECT_FALSE(item.probed) << c.name;
    }
}

}  // namespace
