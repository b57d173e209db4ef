// Which remarks of ImageMagick mean damaged pixel data: a table of real files of each kind,
// run through the probe and the per-image encode.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/ImageEncoder.h"
#include "intake/ImageItem.h"
#include "intake/MagickWarnings.h"
#include "tests/intake/CraftedFiles.h"
#include "tests/intake/ImageFixtures.h"

namespace {

using testimages::ReadAll;
using testimages::TempFolder;

// Takes the image by value, so setting the format and quality leaves the caller's picture alone
// and one picture can be encoded in many formats. The result is copied with its length because
// encoded data holds zero bytes.
std::string Encoded(Magick::Image image, const std::string& format, bool progressive = false) {
    image.magick(format);
    image.quality(90);
    if (progressive) image.interlaceType(Magick::PlaneInterlace);
    Magick::Blob blob;
    image.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

// Keeps the leading share of the bytes, rounded down: 0.6 of 1001 bytes leaves 600. The start
// stays intact, so the file is still recognised as its format.
std::string FirstPart(const std::string& bytes, double share) {
    return bytes.substr(0, static_cast<size_t>(static_cast<double>(bytes.size()) * share));
}

// Changes 40 bytes from the middle on, where an encoded photo holds pixel data rather than
// headers. XOR with a nonzero value alters every one of them. The input needs at least 80 bytes to
// stay within bounds.
std::string Flipped(std::string bytes) {
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 40; ++i) bytes[i] ^= 0x5A;
    return bytes;
}

// Neither the class nor an alarming word settles it alone: two remarks outside the corrupt-image
// class still count as damage because they report missing data, while "too short" and "CRC error"
// about a metadata chunk do not.
TEST(DamagedPixels, RemarksAreJudgedByClassAndWords) {
    struct Case {
        bool corruptImageClass;
        const char* text;
        bool damaged;
    };
    const Case cases[] = {
        {true, "Premature end of JPEG file `hint.jpg'", true},
        {true, "Corrupt JPEG data: bad Huffman code", true},
        {true, "Corrupt JPEG data: 15 extraneous bytes before marker 0xd9", true},
        {false, "unexpected end-of-file `x.pcx'", true},
        {false, "insufficient image data in file `x.webp'", true},
        {false, "Unknown field with tag 65000 (0xfde8) encountered. `TIFFReadDirectory'", false},
        {false, "iCCP: too short `hint.png'", false},
        {false, "iCCP: known incorrect sRGB profile", false},
        {false, "teXt: CRC error", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RemarkMeansDamagedPixels({c.corruptImageClass, c.text}), c.damaged) << c.text;
}

// Runs each file through the probe and the encode separately, and both must reach the same
// verdict. Being too strict would refuse good photos with odd metadata; being too lenient would
// write out pictures with missing parts.
TEST(DamagedPixels, DamagedFilesFailAndFilesWithHarmlessRemarksAreSound) {
    TempFolder folder;
    const Magick::Image picture = testimages::TwoHalves(400, 300);
    const std::string jpeg = Encoded(picture, "JPEG");
    const std::string png = Encoded(picture, "PNG");
    struct Case {
        const char* name;
        std::string bytes;
        bool sound;
        // Compared for sound files only; the damaged cases carry zeros here because their expected
        // size is the fixed -2.
        int32_t width, height;
    };
    // The strings with embedded zeros are given an explicit size so the zeros are kept. The text
    // chunk is written with a wrong CRC, which must not count against the pixels.
    const Case cases[] = {
        // Damaged pixel data: cut short, or bytes flipped inside the scan.
        {"cut.jpg", FirstPart(jpeg, 0.6), false, 0, 0},
        {"cut-progressive.jpg", FirstPart(Encoded(picture, "JPEG", true), 0.6), false, 0, 0},
        {"flipped.jpg", Flipped(jpeg), false, 0, 0},
        {"cut.png", FirstPart(png, 0.6), false, 0, 0},
        {"cut.gif", FirstPart(Encoded(picture, "GIF"), 0.6), false, 0, 0},
        {"cut.bmp", FirstPart(Encoded(picture, "BMP"), 0.6), false, 0, 0},
        {"cut.webp", FirstPart(Encoded(picture, "WEBP"), 0.6), false, 0, 0},
        // Harmless remarks about metadata: the pixels are all there.
        {"unknown-exif-tag.jpg", crafted::WithUnknownExifTag(jpeg), true, 400, 300},
        {"unusual-profile.png",
         crafted::WithPngChunk(png, "iCCP", std::string("odd\0\0", 5) + "not a profile"), true, 400,
         300},
        {"damaged-text-chunk.png", crafted::WithPngChunk(png, "teXt", "abcd", false), true, 400,
         300},
        {"unknown-tag.tiff", crafted::TiffWithUnknownTag(), true, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder / c.name;
        testimages::WriteAll(path, c.bytes);

        ImageItem item(path);
        // Set before the probe, so the check further down can tell whether a damaged file left a
        // thumbnail behind.
        item.thumbnailPath = folder / (std::string(c.name) + ".thumb.jpg");
        item.Probe();
        const std::string output = folder / (std::string(c.name) + ".out.jpg");
        // Gets the path and not the probed item, so the encode has to find the damage by itself.
        const EncodeResult result = EncodeImageFile(path, output, 55, "jpg");
        if (c.sound) {
            EXPECT_TRUE(item.probed);
            EXPECT_EQ(item.width, c.width);
            EXPECT_EQ(item.height, c.height);
            EXPECT_EQ(result.status, EncodeStatus::Ok) << result.message;
            EXPECT_TRUE(std::filesystem::exists(output));
        } else {
            EXPECT_FALSE(item.probed);
            // A failed probe leaves -2 in both sizes and no size text, so no half-read dimensions
            // are shown for a damaged file.
            EXPECT_EQ(item.width, -2);
            EXPECT_EQ(item.height, -2);
            EXPECT_TRUE(item.sizeText.empty());
            EXPECT_FALSE(std::filesystem::exists(item.thumbnailPath));
            // The blame must fall on the image, not on memory or on writing the output.
            EXPECT_EQ(result.status, EncodeStatus::ImageError);
            EXPECT_FALSE(std::filesystem::exists(output)) << "nothing is written for it";
        }
    }
}

// Source and output are the same path, so the damage has to be noticed before anything replaces
// the file. Otherwise the user's only copy, from which part might still be rescued, would be lost.
TEST(DamagedPixels, OverwritingWithADamagedSourceKeepsItByteForByte) {
    TempFolder folder;
    const std::string path = folder / "photo.jpg";
    testimages::WriteAll(path, FirstPart(Encoded(testimages::TwoHalves(800, 600), "JPEG"), 0.5));
    // Read back from disk, so the comparison at the end is between two states of the same file.
    const std::string before = ReadAll(path);
    const EncodeResult result = EncodeImageFile(path, path, 55, "jpg");
    EXPECT_EQ(result.status, EncodeStatus::ImageError);
    EXPECT_EQ(ReadAll(path), before);
}

}  // namespace
