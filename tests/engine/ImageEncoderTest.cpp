/*
 * Runs the image encoder and its file replacement step on real files and checks what ends up on
 * disk. Tests build their inputs in a TempFolder of their own, make the call, then read the output
 * back through ImageMagick or as raw bytes. Status, decoded flag and size in the result are
 * checked apart from the file, since a picture can decode well and still fail to be written.
 * Several tests also compare the whole folder listing, so a stray temporary file fails them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/ImageEncoder.h"
#include "engine/ReplaceFile.h"
#include "tests/intake/ImageFixtures.h"

namespace {

using testimages::ListFolder;
using testimages::LoadImage;
using testimages::ReadAll;
using testimages::SaveImage;
using testimages::TempFolder;

TEST(EncodeImageFile, WritesAJpegAtTheRequestedQualityAndTheSourceSize) {
    TempFolder folder;
    Magick::Image plasma(Magick::Geometry(120, 90), Magick::Color("white"));
    // The read replaces the white canvas, and the resize then settles the 120 by 90 that the cases
    // expect back.
    plasma.read("plasma:red-blue");
    plasma.resize(Magick::Geometry(120, 90));
    SaveImage(plasma, folder / "source.png", "PNG");
    // Quality 95 appears in none of the cases, so an encoder that kept the source's own quality
    // would be noticed.
    SaveImage(plasma, folder / "source.jpg", "JPEG", 95);

    struct Case {
        const char* source;
        int32_t quality;
        const char* format;
        size_t expectedQuality;
    };
    const Case cases[] = {
        {"source.png", 55, "jpg", 55},
        {"source.png", 27, "jpeg", 27},
        {"source.jpg", 11, "jpg", 11},
        {"source.jpg", 90, "jpeg", 90},
        // 0 would mean "the library's default" (the source's own 95 here): it is sent as 1.
        {"source.jpg", 0, "jpg", 1},
        {"source.png", 0, "jpg", 1},
    };
    int index = 0;
    for (const Case& c : cases) {
        // The counter gives each case a fresh name (out0.jpg, out1.jpeg and so on), so no case can
        // pass on an earlier one's output.
        const std::string output = folder / ("out" + std::to_string(index++) + "." + c.format);
        const EncodeResult result = EncodeImageFile(folder / c.source, output, c.quality, c.format);
        SCOPED_TRACE(output);
        ASSERT_EQ(result.status, EncodeStatus::Ok) << result.message;
        EXPECT_TRUE(result.decoded);
        EXPECT_EQ(result.width, 120);
        EXPECT_EQ(result.height, 90);
        const Magick::Image written = LoadImage(output);
        EXPECT_EQ(written.magick(), "JPEG");
        // A JPEG stores no quality number; ImageMagick estimates it from the quantisation tables,
        // so this checks the tables really written.
        EXPECT_EQ(written.quality(), c.expectedQuality);
        EXPECT_EQ(written.columns(), 120u);
        EXPECT_EQ(written.rows(), 90u);
    }
}

TEST(EncodeImageFile, OverwritingTheSourceReplacesItWhole) {
    TempFolder folder;
    SaveImage(testimages::TwoHalves(300, 200), folder / "photo.png", "PNG");
    const std::string path = folder / "photo.png";
    // Source and target are one path, and the format argument outranks the extension: photo.png
    // keeps its name but holds JPEG data afterwards.
    const EncodeResult result = EncodeImageFile(path, path, 55, "jpg");
    ASSERT_EQ(result.status, EncodeStatus::Ok) << result.message;
    const Magick::Image written = LoadImage(path);
    EXPECT_EQ(written.magick(), "JPEG");
    EXPECT_EQ(written.quality(), 55u);
    EXPECT_EQ(written.columns(), 300u);
    EXPECT_EQ(ListFolder(folder.path()), "photo.png");
}

TEST(EncodeImageFile, FailureLeavesTheTargetByteForByteAndNoTemporaryFile) {
    TempFolder folder;
    const std::string corrupt = folder / "broken.jpg";
    // The first four bytes pass for a JPEG start, but the segment length is then read from "zz",
    // 0x7A7A or 31354, with only 500 bytes left.
    testimages::WriteAll(corrupt, std::string("\xFF\xD8\xFF\xE0", 4) + std::string(500, 'z'));
    const std::string before = ReadAll(corrupt);

    const EncodeResult result = EncodeImageFile(corrupt, corrupt, 55, "jpg");
    EXPECT_EQ(result.status, EncodeStatus::ImageError);
    EXPECT_FALSE(result.decoded);
    EXPECT_FALSE(result.message.empty());
    EXPECT_EQ(ReadAll(corrupt), before);
    EXPECT_EQ(ListFolder(folder.path()), "broken.jpg");

    // A source that does not exist counts as an image error too, and no out.jpg may appear.
    const EncodeResult missing =
        EncodeImageFile(folder / "gone.png", folder / "out.jpg", 55, "jpg");
    EXPECT_EQ(missing.status, EncodeStatus::ImageError);
    EXPECT_EQ(ListFolder(folder.path()), "broken.jpg");
}

TEST(EncodeImageFile, UnwritableTargetIsAWriteErrorWithNothingLeftBehind) {
    TempFolder folder;
    SaveImage(testimages::TwoHalves(50, 40), folder / "photo.png", "PNG");
    std::filesystem::create_directory(folder.path() / "taken.jpg");  // a folder in the way
    struct Case {
        const char* target;
    };
    // The first target has no parent folder to be created in; the second name belongs to a
    // directory, which a regular file cannot be renamed over.
    const Case cases[] = {{"missing-folder/photo.jpg"}, {"taken.jpg"}};
    for (const Case& c : cases) {
        const EncodeResult result =
            EncodeImageFile(folder / "photo.png", folder / c.target, 55, "jpg");
        EXPECT_EQ(result.status, EncodeStatus::WriteError) << c.target;
        EXPECT_TRUE(result.decoded) << c.target;  // the source was fine
        EXPECT_EQ(result.width, 50);
        EXPECT_FALSE(result.message.empty());
        // The listing also proves that missing-folder was not created along the way.
        EXPECT_EQ(ListFolder(folder.path()), "photo.png taken.jpg") << c.target;
        EXPECT_TRUE(std::filesystem::is_empty(folder.path() / "taken.jpg"));
    }
}

TEST(EncodeImageFile, KeepsTheExifOrientationAndTheStoredPixels) {
    TempFolder folder;
    Magick::Image stored = testimages::TwoHalves(400, 200);
    // EXIF value 6 and RightTopOrientation mean the same, so the profile and the image's own field
    // agree before saving.
    stored.profile("EXIF", testimages::ExifWithOrientation(6));
    stored.orientation(Magick::RightTopOrientation);
    SaveImage(stored, folder / "phone.jpg", "JPEG", 95);

    const EncodeResult result =
        EncodeImageFile(folder / "phone.jpg", folder / "out.jpg", 55, "jpg");
    ASSERT_EQ(result.status, EncodeStatus::Ok) << result.message;
    const Magick::Image written = LoadImage(folder / "out.jpg");
    EXPECT_EQ(written.orientation(), Magick::RightTopOrientation);
    // Turning the pixels upright would give 200 by 400; with the tag kept as well, viewers would
    // rotate the picture twice.
    EXPECT_EQ(written.columns(), 400u);
    EXPECT_EQ(written.rows(), 200u);
}

TEST(EncodeImageFile, ReadsAndWritesNamesLiterally) {
    TempFolder folder;
    SaveImage(testimages::TwoHalves(10, 10), folder / "a.png", "PNG");  // decoy for "a[1].png"
    SaveImage(testimages::TwoHalves(64, 32), folder / "a[1].png", "PNG");
    // ImageMagick gives brackets, colons and percent signs in file names a meaning of their own,
    // so both names must reach the disk unparsed.
    const EncodeResult result =
        EncodeImageFile(folder / "a[1].png", folder / "100%:[0].jpg", 55, "jpg");
    ASSERT_EQ(result.status, EncodeStatus::Ok) << result.message;
    // A width of 10 would mean the decoy was read.
    EXPECT_EQ(result.width, 64);
    EXPECT_EQ(LoadImage(folder / "100%:[0].jpg").columns(), 64u);
    EXPECT_EQ(ListFolder(folder.path()), "100%:[0].jpg a.png a[1].png");
}

TEST(ReplaceFileWithBytes, KeepsTheTargetsPermissionsOrUsesTheUmask) {
    TempFolder folder;
    const std::string existing = folder / "existing.jpg";
    testimages::WriteAll(existing, "old");
    // 0640 is neither the 0644 of a common umask nor the 0600 of mkstemp, so only a mode carried
    // over from the old file matches.
    chmod(existing.c_str(), 0640);
    std::string error;
    ASSERT_TRUE(ReplaceFileWithBytes(existing, "new", 3, error)) << error;
    EXPECT_EQ(ReadAll(existing), "new");
    struct stat info {};
    stat(existing.c_str(), &info);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0640u);

    // With no old file to copy from, the mode comes from the umask: 0666 without the bits of 027
    // is 0640.
    const mode_t previous = umask(027);
    const std::string fresh = folder / "fresh.jpg";
    ASSERT_TRUE(ReplaceFileWithBytes(fresh, "x", 1, error)) << error;
    umask(previous);
    stat(fresh.c_str(), &info);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ListFolder(folder.path()), "existing.jpg fresh.jpg");
}

}  // namespace
