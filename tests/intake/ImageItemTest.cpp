/*
 * Covers what an ImageItem derives from its path alone, and the two helpers that compute thumbnail
 * dimensions and size texts. Construction takes its thumbnail number from the global
 * g_thumbnailCounter, so the tests read the counter just before constructing instead of assuming a
 * start value. The paths need not exist, because probing is a separate step that is not run here.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "intake/ImageItem.h"
#include "platform/AppFolders.h"

namespace {

// An unsupported file gets an empty output name. With several dots, each part before the extension
// receives the suffix: "a.b.gif" becomes "a_vexopress.b_vexopress.jpg". Dots in folder names play
// no part.
TEST(ImageItemConstruction, DerivesNamesAndSupportFromTheFileNameOnly) {
    struct Case {
        const char* path;
        const char* fileName;
        bool supported;
        const char* outputName;
    };
    const Case cases[] = {
        {"/pics/PHOTO.JPG", "PHOTO.JPG", true, "PHOTO_vexopress.jpg"},
        {"/pics/photo.png", "photo.png", true, "photo_vexopress.jpg"},
        {"/pics/IMG.JPEG", "IMG.JPEG", true, "IMG_vexopress.jpg"},
        {"/pics/a.b.gif", "a.b.gif", true, "a_vexopress.b_vexopress.jpg"},
        {"/album.old/shot.png", "shot.png", true, "shot_vexopress.jpg"},
        {"/pics/README", "README", false, ""},
        {"/album.old/README", "README", false, ""},
        {"/pics/scan.tif", "scan.tif", false, ""},
    };
    for (const Case& c : cases) {
        const int32_t counter = g_thumbnailCounter;
        const ImageItem item(c.path);
        EXPECT_EQ(item.sourcePath, c.path);
        EXPECT_EQ(item.fileName, c.fileName) << c.path;
        EXPECT_EQ(item.supported, c.supported) << c.path;
        EXPECT_EQ(item.outputName, c.outputName) << c.path;
        EXPECT_FALSE(item.probed);
        // Every construction takes the next number, also for a record that will be dropped.
        EXPECT_EQ(item.thumbnailPath, g_tempFolder + std::to_string(counter) + ".jpg");
        EXPECT_EQ(g_thumbnailCounter, counter + 1);
    }
}

// The thumbnail path comes from the counter and not the file name, so equal names cannot overwrite
// each other's thumbnail. The output names do coincide.
TEST(ImageItemConstruction, SameNameInTwoFoldersGetsTwoThumbnails) {
    const ImageItem first("/a/photo.jpg");
    const ImageItem second("/b/photo.jpg");
    EXPECT_NE(first.thumbnailPath, second.thumbnailPath);
    EXPECT_EQ(first.outputName, second.outputName);
}

// The box is 395 by 302. For 3000x4000, fitting the width alone would leave a height of about 527,
// so the height decides: 302/4000 = 0.0755 gives 226.5 by 302, and the width as an integer is 226.
TEST(FitThumbnailSize, FitsIntoTheBoxWithoutEnlarging) {
    struct Case {
        double width, height, fittedWidth, fittedHeight;
        unsigned truncatedWidth;
    };
    const Case cases[] = {
        {100, 80, 100, 80, 100},    {4000, 3000, 395, 296.25, 395}, {3000, 4000, 226.5, 302, 226},
        {395, 100, 395, 100, 395},  {395, 302, 395, 302, 395},      {1000, 100, 395, 39.5, 395},
        {100, 1000, 30.2, 302, 30}, {394, 301, 394, 301, 394},
    };
    for (const Case& c : cases) {
        // FitThumbnailSize changes its arguments in place, so it works on copies and the case
        // values stay available for the messages.
        double width = c.width, height = c.height;
        FitThumbnailSize(width, height);
        EXPECT_DOUBLE_EQ(width, c.fittedWidth) << c.width << "x" << c.height;
        EXPECT_DOUBLE_EQ(height, c.fittedHeight) << c.width << "x" << c.height;
        EXPECT_EQ(static_cast<unsigned>(width), c.truncatedWidth);
    }
}

// Checks the same function against a closed formula, with sizes just below, on and just above each
// box edge. For 790x604 both ratios are 0.5, which fills the box exactly.
TEST(FitThumbnailSize, EqualsScalingByTheSmallestOfOneAndBothBoxRatios) {
    for (double width : {1.0, 50.0, 394.0, 395.0, 396.0, 790.0, 1234.0, 6000.0}) {
        for (double height : {1.0, 40.0, 301.0, 302.0, 303.0, 604.0, 999.0, 8000.0}) {
            const double scale = std::min({1.0, 395 / width, 302 / height});
            double fittedWidth = width, fittedHeight = height;
            FitThumbnailSize(fittedWidth, fittedHeight);
            // Compared with a tolerance, since scaling in a different order of operations may
            // round the last digits differently.
            EXPECT_NEAR(fittedWidth, width * scale, 1e-9) << width << "x" << height;
            EXPECT_NEAR(fittedHeight, height * scale, 1e-9) << width << "x" << height;
        }
    }
}

// The unit is chosen before rounding: 1048575 bytes is still below 1 MB, so it stays in KB, where
// 1023.999 prints as "1024.00 KB". GB is the largest unit, so 2 TB prints as "2048.00 GB".
TEST(FormatFileSize, UsesTheLargestUnitBelow1024WithTwoDecimals) {
    struct Case {
        int64_t bytes;
        const char* text;
    };
    const Case cases[] = {
        {0, "0.00 B"},           {1023, "1023.00 B"},     {1024, "1.00 KB"},
        {1536, "1.50 KB"},       {1048576, "1.00 MB"},    {5242880, "5.00 MB"},
        {1048575, "1024.00 KB"}, {1073741824, "1.00 GB"}, {2199023255552, "2048.00 GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatFileSize(c.bytes), c.text) << c.bytes;
}

}  // namespace
