/*
 * Holds the row-by-row PNG to JPEG encoder to the exact bytes ImageMagick writes for the same
 * source. Pictures are built in memory and encoded from their rows, then sent through
 * EncodedThrough, which writes them to a folder and returns the ImageMagick-only file as the
 * reference. The row encoder may decline a source, but once it reports done its bytes must match.
 * Further tests cover the one-pixel copy of a PNG, which keeps the other chunks, and sources
 * damaged at random from a fixed seed.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/ImageEncoder.h"
#include "engine/RowStreamEncode.h"
#include "intake/ImageLibrary.h"
#include "intake/PngStandIn.h"
#include "tests/intake/ImageFixtures.h"

namespace {

using testimages::PhotoLike;
using testimages::PngBytes;
using testimages::ReadAll;
using testimages::TempFolder;
using testimages::WriteAll;

// The explicit length matters: image bytes contain zeros, at which a plain C string would end.
std::string Bmp(Magick::Image image) {
    image.magick("BMP");
    Magick::Blob blob;
    image.write(&blob);
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

// What `work` returns for a file holding `bytes`, opened for reading.
template <typename Work>
auto WithOpenedFile(const std::string& bytes, Work work) {
    TempFolder folder;
    WriteAll(folder / "file", bytes);
    const int fd = open((folder / "file").c_str(), O_RDONLY | O_CLOEXEC);
    // EXPECT and not ASSERT, since ASSERT returns without a value and this function has to return
    // one.
    EXPECT_GE(fd, 0);
    // The descriptor is closed and the folder goes away before the caller sees the result, so
    // `work` must return something that needs neither.
    auto result = work(fd);
    close(fd);
    return result;
}

// The encoder's output for a PNG source along `route`; empty when it failed.
std::string EncodedThrough(const TempFolder& folder, const std::string& png, int quality,
                           JpegRoute route) {
    WriteAll(folder / "source.png", png);
    // Callers reuse one folder, so the previous output is removed first; what is read back can
    // then only come from this run.
    std::filesystem::remove(folder / "out.jpg");
    const EncodeResult result =
        EncodeImageFile(folder / "source.png", folder / "out.jpg", quality, "jpg", route);
    return result.status == EncodeStatus::Ok ? ReadAll(folder / "out.jpg") : std::string();
}

// Saved as png24 the result is still an RGB file, so only its pixel values show that it is gray.
Magick::Image Neutral(Magick::Image image) {
    image.type(Magick::GrayscaleType);
    image.type(Magick::TrueColorType);  // three channels of equal value
    return image;
}

// `image` with one pixel of colour in its last row: every row before it is neutral.
Magick::Image ColourOnlyAtTheEnd(Magick::Image image) {
    image = Neutral(image);
    // The coloured pixel sits in the last row, so an encoder that settles on gray before reading
    // all rows gets this picture wrong.
    image.pixelColor(image.columns() / 2, image.rows() - 1, Magick::ColorRGB(0.9, 0.2, 0.1));
    return image;
}

Magick::Image WithMetadata(Magick::Image image) {
    image.resolutionUnits(Magick::PixelsPerCentimeterResolution);
    // 118 per centimetre is a whole 11800 per metre, the unit PNG stores, so the resolution
    // survives without rounding.
    image.density(Magick::Geometry(118, 118));
    image.comment("row by row, as written");
    // A colour profile header with no tags: enough for the PNG writer to store it as is.
    std::string icc(132, '\0');
    // The profile's first four bytes hold its size, highest byte first: 128 bytes of header plus a
    // 4-byte tag count make 132, which fits in the last of them.
    icc[3] = char(132);
    icc[8] = 2, icc[9] = 0x10;  // version 2.1
    icc.replace(12, 4, "mntr");
    icc.replace(16, 4, "RGB ");
    icc.replace(20, 4, "XYZ ");
    icc.replace(36, 4, "acsp");
    // The length 12 is needed because the literal starts with a zero byte and would otherwise
    // count as empty.
    icc.replace(68, 12, std::string("\0\0\xf6\xd6\0\1\0\0\0\0\xd3\x2d", 12));  // D50
    // Copies of a Magick::Image share their pixels and settings until one is changed. The
    // MagickCore call below bypasses that mechanism, so this handle must first get an image of its
    // own, or the profile would also reach the caller's.
    image.modifyImage();
    MagickCore::StringInfo* info = MagickCore::BlobToStringInfo(icc.data(), icc.size());
    MagickCore::SetImageProfile(image.image(), "icc", info);
    // SetImageProfile stores its own copy, so this one has to be freed here.
    MagickCore::DestroyStringInfo(info);
    return image;
}

// `png` is a function so that a picture is built only when its turn comes, under the trace that
// names the case.
struct Case {
    const char* name;
    std::function<std::string()> png;
    int quality;
};

// Every kind of PNG the row stream takes on gives exactly ImageMagick's file: pixel formats,
// bit depths, palettes, interlacing, gray decided by colour space or by the pixels, the
// qualities where ImageMagick changes sampling and DCT, and the header segments.
TEST(RowStreamEncode, WritesWhatImageMagickWritesForEveryKindOfPng) {
    const std::vector<Case> cases = {
        {"colour, 8 bits", [] { return PngBytes(PhotoLike(97, 61, 1)); }, 55},
        {"colour, 16 bits",
         [] {
             Magick::Image image = PhotoLike(64, 40, 2);
             image.depth(16);
             return PngBytes(image, "png48");
         },
         55},
        {"colour with alpha", [] { return PngBytes(PhotoLike(50, 33, 3), "png32"); }, 92},
        {"palette", [] { return PngBytes(PhotoLike(80, 45, 4), "png8"); }, 75},
        {"palette with a transparent entry",
         [] {
             // Taking the colour from the picture itself ensures that at least one pixel becomes
             // transparent.
             Magick::Image image = PhotoLike(80, 45, 5);
             image.transparent(image.pixelColor(0, 0));
             return PngBytes(image, "png8");
         },
         75},
        {"colour with a transparent colour",
         [] {
             Magick::Image image = PhotoLike(50, 30, 20);
             image.transparent(image.pixelColor(3, 3));
             return PngBytes(image, "png24");
         },
         60},
        {"interlaced",
         [] {
             // Interlacing spreads the picture over several passes, so the rows do not simply
             // arrive from top to bottom.
             Magick::Image image = PhotoLike(70, 52, 6);
             image.interlaceType(Magick::PlaneInterlace);
             return PngBytes(image);
         },
         55},
        {"gray, 8 bits",
         [] {
             Magick::Image image = PhotoLike(66, 41, 7);
             image.type(Magick::GrayscaleType);
             return PngBytes(image);
         },
         55},
        {"gray, 16 bits",
         [] {
             Magick::Image image = PhotoLike(66, 41, 8);
             image.type(Magick::GrayscaleType);
             image.depth(16);
             return PngBytes(image);
         },
         100},
        {"black and white",
         [] { return PngBytes(testimages::TwoHalves(40, 30, "black", "white")); }, 55},
        {"RGB with neutral pixels", [] { return PngBytes(Neutral(PhotoLike(60, 44, 9)), "png24"); },
         55},
        {"neutral rows, colour in the last",
         [] { return PngBytes(ColourOnlyAtTheEnd(PhotoLike(60, 44, 10)), "png24"); }, 55},
        // ImageMagick stores the comment after the pixel data.
        {"resolution, comment and colour profile",
         [] { return PngBytes(WithMetadata(PhotoLike(48, 36, 11))); }, 90},
        {"lowest quality", [] { return PngBytes(PhotoLike(33, 17, 12)); }, 1},
        {"one pixel", [] { return PngBytes(PhotoLike(1, 1, 13)); }, 55},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string png = c.png();
        const RowStreamEncodeResult streamed = EncodeRowByRow(PngInputOf(png), "png", c.quality);
        ASSERT_TRUE(streamed.done) << streamed.whyNot;
        const std::string reference =
            EncodedThrough(folder, png, c.quality, JpegRoute::ImageMagickOnly);
        // EncodedThrough returns an empty string on failure; without this check, two failed
        // encodes would pass as equal.
        ASSERT_FALSE(reference.empty());
        // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes and not whole JPEG
        // files.
        EXPECT_TRUE(streamed.bytes == reference)
            << streamed.bytes.size() << " bytes, ImageMagick " << reference.size();
        EXPECT_EQ(EncodedThrough(folder, png, c.quality, JpegRoute::Direct), reference);
        // The same bytes read through a descriptor must give the same result as those read from
        // memory.
        const RowStreamEncodeResult fromFile = WithOpenedFile(png, [&](int fd) {
            return EncodeRowByRow(PngInputOfFile(fd, png.size()), "png", c.quality);
        });
        EXPECT_TRUE(fromFile.done && fromFile.bytes == reference) << fromFile.whyNot;
        // The file on disk is now the one from the Direct route, the last call that wrote to this
        // folder.
        Magick::Image decoded = testimages::LoadImage(folder / "out.jpg");
        EXPECT_EQ(int32_t(decoded.columns()), streamed.width);
        EXPECT_EQ(int32_t(decoded.rows()), streamed.height);
    }
}

// What the rows cannot be trusted for is left to the whole-picture route, which then gives
// ImageMagick's own result, failure included.
TEST(RowStreamEncode, StepsAsideForWhatTheRowsCannotBeTrustedFor) {
    const std::string truncated = PngBytes(PhotoLike(120, 90, 22)).substr(0, 3000);

    struct StepAside {
        const char* name;
        std::string bytes;
        std::string formatKey;
        bool imageMagickSucceeds;
    };
    const std::vector<StepAside> cases = {
        {"linear light", testimages::LinearLightPng(50, 30, 21), "png", true},
        {"a flipped bit in the pixel data",
         testimages::WithFlippedPixelBit(PngBytes(PhotoLike(120, 90, 24)), 200), "png", false},
        {"cut short", truncated, "png", false},
        {"not a PNG", Bmp(PhotoLike(20, 20, 23)), "bmp", true},
    };
    TempFolder folder;
    for (const StepAside& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const RowStreamEncodeResult streamed = EncodeRowByRow(PngInputOf(c.bytes), c.formatKey, 60);
        EXPECT_FALSE(streamed.done);
        EXPECT_FALSE(streamed.whyNot.empty());
        const std::string reference =
            EncodedThrough(folder, c.bytes, 60, JpegRoute::ImageMagickOnly);
        EXPECT_EQ(!reference.empty(), c.imageMagickSucceeds);
        // Where ImageMagick fails, the reference is empty, so this also demands that the Direct
        // route fails too.
        EXPECT_EQ(EncodedThrough(folder, c.bytes, 60, JpegRoute::Direct), reference);
    }
}

}  // namespace

namespace {

// The chunk types of a PNG file in order.
std::vector<std::string> ChunkTypes(const std::string& png) {
    std::vector<std::string> types;
    // Starts after the 8-byte signature. A chunk is a 4-byte length, a 4-byte type, the data and a
    // 4-byte checksum, hence the 12. The header chunk with 13 data bytes leads from 8 to 8 + 13 +
    // 12 = 33.
    for (size_t at = 8; at + 12 <= png.size();) {
        // The casts to unsigned char keep bytes of 0x80 and above from being sign-extended into
        // the higher bits.
        const size_t length = size_t(static_cast<unsigned char>(png[at])) << 24 |
                              size_t(static_cast<unsigned char>(png[at + 1])) << 16 |
                              size_t(static_cast<unsigned char>(png[at + 2])) << 8 |
                              size_t(static_cast<unsigned char>(png[at + 3]));
        types.push_back(png.substr(at + 4, 4));
        at += length + 12;
    }
    return types;
}

TEST(PngStandIn, KeepsEveryOtherChunkInItsPlaceAroundOnePixel) {
    Magick::Image image = PhotoLike(300, 200, 30);
    image.comment("after the pixels");
    const std::string png = PngBytes(image);
    PngHeader header;
    const std::string standIn = OnePixelStandIn(png, header);
    EXPECT_EQ(header.width, 300u);
    EXPECT_EQ(header.height, 200u);
    // A run of IDAT chunks counts as one: IHDR IDAT IDAT tEXt IEND is expected as IHDR IDAT tEXt
    // IEND.
    std::vector<std::string> expected;
    for (const std::string& type : ChunkTypes(png))
        if (type != "IDAT" || expected.empty() || expected.back() != "IDAT")
            expected.push_back(type);
    EXPECT_EQ(ChunkTypes(standIn), expected);
    Magick::Image decoded(Magick::Blob(standIn.data(), standIn.size()));
    EXPECT_EQ(decoded.columns(), 1u);
    EXPECT_EQ(decoded.rows(), 1u);
    EXPECT_EQ(decoded.comment(), "after the pixels");

    // The end chunk has no data and is therefore exactly 12 bytes long. Cutting 5 bytes more
    // leaves the chunk before it shorter than its length field says.
    const size_t iend = png.size() - 12;
    const std::vector<std::pair<const char*, std::string>> unsound = {
        {"no signature", png.substr(1)},
        {"no end chunk", png.substr(0, iend)},
        {"a chunk running past the end", png.substr(0, iend - 5)},
        {"no pixel data", png.substr(0, 33) + png.substr(iend)},
        {"header not first", png.substr(0, 8) + png.substr(33)},
    };
    for (const auto& [name, bytes] : unsound) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(OnePixelStandIn(bytes, header).empty());
        std::string skeleton;
        if (WithOpenedFile(bytes,
                           [&](int fd) { return ReadPngSkeleton(fd, bytes.size(), skeleton); })) {
            EXPECT_TRUE(OnePixelStandIn(skeleton, header).empty());
        }
    }
    // A file on disk gives the same copy without its pixel data being read.
    std::string skeleton;
    ASSERT_TRUE(
        WithOpenedFile(png, [&](int fd) { return ReadPngSkeleton(fd, png.size(), skeleton); }));
    // A skeleton under a quarter of the file's size shows that the pixel data was left out.
    EXPECT_LT(skeleton.size(), png.size() / 4);
    EXPECT_EQ(OnePixelStandIn(skeleton, header), standIn);
}

}  // namespace

namespace {

// `png` with the checksum of every chunk made right again.
std::string WithChecksumsMended(std::string png) {
    for (size_t at = 8; at + 12 <= png.size();) {
        const size_t length = size_t(static_cast<unsigned char>(png[at])) << 24 |
                              size_t(static_cast<unsigned char>(png[at + 1])) << 16 |
                              size_t(static_cast<unsigned char>(png[at + 2])) << 8 |
                              size_t(static_cast<unsigned char>(png[at + 3]));
        // A flipped bit in a length field can point past the end; the walk stops there and leaves
        // the rest as it is. The loop condition keeps the subtraction from wrapping below zero.
        if (length > png.size() - at - 12) break;
        // The checksum covers the type and the data but not the length field, hence the start at
        // +4 and the size length + 4.
        const uLong crc =
            crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(png.data() + at + 4),
                  static_cast<uInt>(length + 4));
        for (int i = 0; i < 4; ++i) png[at + 8 + length + i] = char(crc >> (24 - 8 * i));
        at += length + 12;
    }
    return png;
}

// Damaged files: whatever the row stream makes of one, ImageMagick makes the same, or the row
// stream leaves the file to it. Bits flipped anywhere (header, palette, colour profile, text,
// pixel data), with the chunk checksums left wrong or made right again, and files cut short.
TEST(RowStreamEncode, ADamagedFileGivesImageMagicksResultOrIsLeftToIt) {
    Magick::Image palette = PhotoLike(40, 30, 41);
    palette.transparent(palette.pixelColor(0, 0));
    const std::vector<std::string> sources = {PngBytes(WithMetadata(PhotoLike(64, 48, 40))),
                                              PngBytes(palette, "png8")};
    // The fixed seed makes a failing trial repeatable by its number.
    std::mt19937 random(7);
    TempFolder folder;
    int taken = 0;
    for (int trial = 0; trial < 400; ++trial) {
        const std::string& png = sources[trial % 2];
        std::string damaged = png;
        if (trial % 5 == 4) {
            // Keeps between 8 bytes and all but one, so the signature stays whole and something is
            // always lost.
            damaged.resize(8 + random() % (png.size() - 8));
        } else {
            // One to three flips, all behind the signature. Trial 7, for example, damages the
            // palette source with two flips and has its checksums mended, since 7 % 5 is 2.
            for (int flips = 1 + trial % 3; flips > 0; --flips)
                damaged[8 + random() % (png.size() - 8)] ^= char(1 << (random() % 8));
            if (trial % 5 < 3) damaged = WithChecksumsMended(damaged);
        }
        SCOPED_TRACE("trial " + std::to_string(trial));
        const RowStreamEncodeResult streamed = EncodeRowByRow(PngInputOf(damaged), "png", 70);
        if (!streamed.done) continue;
        ++taken;
        EXPECT_EQ(streamed.bytes, EncodedThrough(folder, damaged, 70, JpegRoute::ImageMagickOnly));
    }
    // Flips that change a palette entry, a text or the resolution leave a sound file.
    EXPECT_GT(taken, 0);
}

}  // namespace
