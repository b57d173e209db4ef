/*
 * Checks how a source name and the chosen settings become an output name, a JPEG quality, an
 * output path and the folder to open after a batch. The cases pass plain values and compare what
 * comes back, so no file or folder has to exist. Names build on one another: a format change edits
 * the name made so far, while auto-rename starts again from the source name.
 */
#include <gtest/gtest.h>

#include <climits>

#include "engine/OutputRules.h"

namespace {

TEST(OutputFormats, ComboTextsInTableOrder) {
    // Stops here on a wrong size, because the lines below index both entries.
    ASSERT_EQ(kOutputFormats.size(), 2u);
    EXPECT_STREQ(kOutputFormats[0].name, "jpg");
    EXPECT_STREQ(kOutputFormats[1].name, "jpeg");
    EXPECT_EQ(OutputFormatComboText(kOutputFormats[0].name), "JPG(.jpg)");
    EXPECT_EQ(OutputFormatComboText(kOutputFormats[1].name), "JPEG(.jpeg)");
}

TEST(OutputNames, FollowTheSettingsThroughASession) {
    // Created, "auto_rename" unchecked, checked again, then JPEG(.jpeg) chosen.
    std::string name = OutputNameOnCreate("photo.png");
    EXPECT_EQ(name, "photo_vexopress.jpg");
    // Starting from the source name brings back .png; only creation forces .jpg.
    name = OutputNameAutoRename("photo.png", false);
    EXPECT_EQ(name, "photo.png");
    name = OutputNameAutoRename("photo.png", true);
    EXPECT_EQ(name, "photo_vexopress.png");
    name = OutputNameWithFormat(name, "jpeg");
    EXPECT_EQ(name, "photo_vexopress.jpeg");
    // An item added after "jpeg" was chosen still starts with ".jpg".
    EXPECT_EQ(OutputNameOnCreate("later.bmp"), "later_vexopress.jpg");
}

TEST(OutputNames, EveryDotOfTheSourceNameGetsTheSuffix) {
    struct Case {
        const char* fileName;
        const char* onCreate;
        const char* renamed;
    };
    // Renaming keeps the source's extension as written, capitals included, while creation puts
    // .jpg after the last dot. In .png nothing precedes the dot, so the suffix comes first.
    const Case cases[] = {
        {"a.b.jpg", "a_vexopress.b_vexopress.jpg", "a_vexopress.b_vexopress.jpg"},
        {"PHOTO.JPG", "PHOTO_vexopress.jpg", "PHOTO_vexopress.JPG"},
        {"IMG.JPEG", "IMG_vexopress.jpg", "IMG_vexopress.JPEG"},
        {"shot.png", "shot_vexopress.jpg", "shot_vexopress.png"},
        {".png", "_vexopress.jpg", "_vexopress.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OutputNameOnCreate(c.fileName), c.onCreate) << c.fileName;
        EXPECT_EQ(OutputNameRename(c.fileName), c.renamed) << c.fileName;
        EXPECT_EQ(OutputNameAutoRename(c.fileName, true), c.renamed) << c.fileName;
        EXPECT_EQ(OutputNameOverwrite(c.fileName), c.fileName);
    }
    EXPECT_EQ(OutputNameWithFormat("a_vexopress.b_vexopress.jpg", "jpeg"),
              "a_vexopress.b_vexopress.jpeg");
}

TEST(Quality, IsTheLabelValueTimesThePercentTruncated) {
    struct Case {
        const char* text;
        int32_t quality;
    };
    // Blanks are skipped, one sign is taken, and digits count up to the first other character; no
    // digits give 0. The result is cut towards zero: 50 gives 2750 / 100 = 27, and -5 gives -275 /
    // 100 = -2, not -3. The saturated value times 55 no longer fits in 32 bits before the
    // division.
    const Case cases[] = {
        {"100", 55},
        {"50", 27},
        {"20", 11},
        {"1", 0},
        {"0", 0},
        {" 42abc", 23},
        {"-5", -2},
        {"", 0},
        {"abc", 0},
        {"+80", 44},
        {"\t\n 100", 55},
        {"7 5", 3},
        {"- 5", 0},
        {"99999999999", 1181116005},  // saturates at 2147483647 like the C library
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeQuality(c.text, 55), c.quality) << "'" << c.text << "'";
}

// Exact results such as 20 -> 11 and 60 -> 33 must not drop by one through rounding.
TEST(Quality, EverySliderValueGivesItsIntegerFiftyFivePercent) {
    // Slider value 0..100 -> quality, written out rather than recomputed.
    const int32_t expected[101] = {
        0,  0,  1,  1,  2,  2,  3,  3,  4,  4,  5,  6,  6,  7,  7,  8,  8,  9,  9,  10, 11,
        11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 17, 17, 18, 18, 19, 19, 20, 20, 21, 22, 22,
        23, 23, 24, 24, 25, 25, 26, 26, 27, 28, 28, 29, 29, 30, 30, 31, 31, 32, 33, 33, 34,
        34, 35, 35, 36, 36, 37, 37, 38, 39, 39, 40, 40, 41, 41, 42, 42, 43, 44, 44, 45, 45,
        46, 46, 47, 47, 48, 48, 49, 50, 50, 51, 51, 52, 52, 53, 53, 54, 55,
    };
    for (int value = 0; value <= 100; ++value)
        EXPECT_EQ(ComputeQuality(std::to_string(value), 55), expected[value]) << value;
}

TEST(OutputPaths, NextToTheSourceOrInTheChosenFolder) {
    EXPECT_EQ(OutputPathInSourceFolder("/home/u/pics/photo.png", "photo_vexopress.jpg"),
              "/home/u/pics/photo_vexopress.jpg");
    // The dot in the folder's name must not be taken for an extension.
    EXPECT_EQ(OutputPathInSourceFolder("/album.old/shot.png", "shot_vexopress.jpg"),
              "/album.old/shot_vexopress.jpg");
    EXPECT_EQ(OutputPathInSourceFolder("/pics/photo.jpg", "photo.jpg"), "/pics/photo.jpg");
    EXPECT_EQ(OutputPathInFolder("/out", "photo_vexopress.jpg"), "/out/photo_vexopress.jpg");
    EXPECT_EQ(OutputPathInFolder("D:", "a.jpg"), "D:/a.jpg");
}

TEST(OutputPaths, FolderToOpenAfterABatch) {
    struct Case {
        bool originalFolder;
        size_t itemCount;
        const char* lastSource;
        const char* expected;
    };
    // The source's folder keeps its final slash, and the chosen folder comes back as given. An
    // empty batch gives an empty text, even though /out is passed.
    const Case cases[] = {
        {true, 3, "/home/u/album.old/c.png", "/home/u/album.old/"},
        {false, 3, "/home/u/album.old/c.png", "/out"},
        {true, 0, "", ""},
        {false, 0, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FolderToOpen(c.originalFolder, c.itemCount, c.lastSource, "/out"), c.expected)
            << c.originalFolder << " " << c.itemCount;
    }
}

}  // namespace
