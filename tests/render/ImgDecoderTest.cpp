/*
 * Feeds the loaded decoder with pictures built in memory by Magick++ and cairo, then compares
 * sizes, delays and single ARGB32 pixels. Encoded bytes travel as std::string into Decode or
 * DecodeFramesMemory; only the file tests go through a path. Magick++ has to be initialised before
 * an image is made, which the suite set-up does once, while SetUp fetches the shared factory for
 * each test. Still bitmaps are adopted by a smart pointer, but those inside animation frames are
 * raw pointers that the test releases itself.
 */
#include <Magick++.h>
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "tests/render/LoadedModules.h"

namespace {

// The length is passed along because encoded pictures hold zero bytes, which would end a C string.
std::string BlobBytes(const Magick::Blob& blob) {
    return std::string(static_cast<const char*>(blob.data()), blob.length());
}

// A still picture of `columns` x `rows` in one colour per column half ("left/right").
Magick::Image TwoToneImage(size_t columns, size_t rows, const char* left, const char* right) {
    Magick::Image image(Magick::Geometry(columns, rows), Magick::Color(left));
    image.fillColor(Magick::Color(right));
    // With 16 columns the rectangle covers x from 8 on and leaves 0 to 7 in the left colour.
    image.draw(Magick::DrawableRectangle(double(columns) / 2, 0, columns, rows));
    return image;
}

// Takes the picture by value, so setting the format does not touch the caller's; a blob has no
// file name to tell the format from.
std::string EncodeWithMagick(Magick::Image image, const char* format) {
    image.magick(format);
    Magick::Blob blob;
    image.write(&blob);
    return BlobBytes(blob);
}

// Inserts an EXIF block that carries only the orientation tag right after the JPEG's SOI.
std::string WithExifOrientation(const std::string& jpeg, unsigned char orientation) {
    // The length counts its own two bytes plus 32 of payload: 6 EXIF header, 8 TIFF header, 2
    // entry count, 12 entry, 4 next IFD. The marker is not counted, so the array has 36 bytes.
    const unsigned char exif[] = {
        0xFF,        0xE1, 0x00, 0x22,              // APP1, length 34
        'E',         'x',  'i',  'f',  0, 0,        // EXIF header
        'I',         'I',  0x2A, 0x00, 8, 0, 0, 0,  // little-endian TIFF, first IFD at 8
        1,           0,                             // one entry
        0x12,        0x01, 3,    0,    1, 0, 0, 0,  // tag 0x0112 (orientation), SHORT, count 1
        orientation, 0,    0,    0,                 // value
        0,           0,    0,    0,                 // no next IFD
    };
    return jpeg.substr(0, 2) + std::string(reinterpret_cast<const char*>(exif), sizeof exif) +
           jpeg.substr(2);
}

class ImgDecoderTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { Magick::InitializeMagick(nullptr); }
    void SetUp() override {
        m_decoder = LoadedModules::Get().decoder.get();
        // A fatal failure here makes gtest skip the test body, so the tests can use the pointer
        // unchecked.
        ASSERT_NE(m_decoder, nullptr);
    }
    SAutoRefPtr<IBitmap> Decode(const std::string& bytes) {
        return SAutoRefPtr<IBitmap>::Adopt(m_decoder->DecodeMemory(bytes.data(), bytes.size()));
    }
    // Rows follow each other without padding: in a bitmap 8 wide, (4, 14) is index 116. Nothing
    // checks the range.
    static uint32_t At(IBitmap* bitmap, int x, int y) {
        return bitmap->Pixels()[y * bitmap->Width() + x];
    }

    IImgDecoderFactory* m_decoder = nullptr;
};

// Cairo calls this repeatedly with pieces of the PNG, so it has to append, not assign.
cairo_status_t AppendToString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

TEST_F(ImgDecoderTest, PngKeepsExactPremultipliedPixels) {
    // PNG stores straight alpha, so these values must survive both conversions: 0x80008000 becomes
    // full green at alpha 0x80 and returns unchanged.
    const uint32_t pixels[] = {0xffff0000, 0x80008000, 0x00000000,
                               0xff0000ff, 0x40404040, 0xff123456};
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 3, 2);
    cairo_surface_flush(surface);
    auto* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // The stride is in bytes and may exceed the row's pixels, hence the byte pointer: i = 4 lands
    // in row 1, column 1.
    for (int i = 0; i < 6; ++i)
        reinterpret_cast<uint32_t*>(data + (i / 3) * stride)[i % 3] = pixels[i];
    cairo_surface_mark_dirty(surface);
    std::string png;
    ASSERT_EQ(cairo_surface_write_to_png_stream(surface, AppendToString, &png),
              CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(surface);

    auto bitmap = Decode(png);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->Width(), 3);
    ASSERT_EQ(bitmap->Height(), 2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(At(bitmap.get(), i % 3, i / 3), pixels[i]) << i;
}

TEST_F(ImgDecoderTest, JpegDecodesOpaqueAndFollowsExifOrientation) {
    std::string jpeg = EncodeWithMagick(TwoToneImage(16, 8, "#ff0000", "#0000ff"), "JPEG");
    auto plain = Decode(jpeg);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Width(), 16);
    EXPECT_EQ(plain->Height(), 8);
    // JPEG is lossy and smears colour around the seam at x = 8, so the samples sit near the outer
    // edges and get a tolerance.
    EXPECT_TRUE(NearPixel(At(plain.get(), 1, 4), 0xffff0000, 12))
        << std::hex << At(plain.get(), 1, 4);
    EXPECT_TRUE(NearPixel(At(plain.get(), 14, 4), 0xff0000ff, 12));

    // Orientation 6: the camera was turned a quarter clockwise; the left half ends on top.
    auto turned = Decode(WithExifOrientation(jpeg, 6));
    ASSERT_TRUE(turned);
    // The sides swap, and a pixel (x, y) moves to (7 - y, x): the sample at (4, 1) comes from (1,
    // 3) in the red half.
    EXPECT_EQ(turned->Width(), 8);
    EXPECT_EQ(turned->Height(), 16);
    EXPECT_TRUE(NearPixel(At(turned.get(), 4, 1), 0xffff0000, 12))
        << std::hex << At(turned.get(), 4, 1);
    EXPECT_TRUE(NearPixel(At(turned.get(), 4, 14), 0xff0000ff, 12));
}

TEST_F(ImgDecoderTest, AnimatedGifYieldsEveryFrameWithItsDelay) {
    struct FrameCase {
        const char* color;
        size_t delayCentiseconds;
        uint32_t pixel;
    };
    const FrameCase cases[] = {
        {"#ff0000", 5, 0xffff0000}, {"#00ff00", 12, 0xff00ff00}, {"#0000ff", 30, 0xff0000ff}};
    std::vector<Magick::Image> images;
    for (const FrameCase& c : cases) {
        Magick::Image image(Magick::Geometry(6, 4), Magick::Color(c.color));
        image.animationDelay(c.delayCentiseconds);
        image.animationIterations(0);
        images.push_back(image);
    }
    for (auto& image : images) image.magick("GIF");
    Magick::Blob blob;
    // The last argument joins all the images into one file, which makes them frames of a single
    // animation.
    Magick::writeImages(images.begin(), images.end(), &blob, true);
    std::string gif = BlobBytes(blob);
    ASSERT_EQ(gif.substr(0, 3), "GIF");

    std::vector<SAnimationFrame> frames = m_decoder->DecodeFramesMemory(gif.data(), gif.size());
    ASSERT_EQ(frames.size(), std::size(cases));
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(frames[i].bitmap, nullptr);
        EXPECT_EQ(frames[i].bitmap->Width(), 6);
        EXPECT_EQ(frames[i].bitmap->Height(), 4);
        EXPECT_EQ(frames[i].delayMs, int(cases[i].delayCentiseconds * 10));
        EXPECT_EQ(At(frames[i].bitmap, 3, 2), cases[i].pixel);
        // The frame holds a raw pointer, so the reference is given back by hand after the last
        // read.
        frames[i].bitmap->Release();
    }
    // The still decode of an animation is its first frame.
    auto first = Decode(gif);
    ASSERT_TRUE(first);
    EXPECT_EQ(At(first.get(), 0, 0), cases[0].pixel);
}

TEST_F(ImgDecoderTest, StillPictureIsOneFrame) {
    std::string png = EncodeWithMagick(TwoToneImage(4, 4, "#00ff00", "#00ff00"), "PNG");
    std::vector<SAnimationFrame> frames = m_decoder->DecodeFramesMemory(png.data(), png.size());
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(At(frames[0].bitmap, 2, 2), 0xff00ff00);
    frames[0].bitmap->Release();
}

TEST_F(ImgDecoderTest, BytesThatAreNoPictureGiveNothing) {
    std::string png = EncodeWithMagick(TwoToneImage(4, 4, "#00ff00", "#00ff00"), "PNG");
    // The GIF case needs its explicit length, as the literal would otherwise end at the first zero
    // byte, after 7 of its 10. It stops right after the 4 x 4 screen size.
    const std::string cases[] = {
        "",
        "this is certainly not a picture",
        png.substr(0, 8),               // PNG signature only
        png.substr(0, png.size() / 2),  // cut in the middle of the data
        std::string("GIF89a\x04\x00\x04\x00", 10),
    };
    for (const std::string& bytes : cases) {
        SCOPED_TRACE(bytes.size());
        EXPECT_FALSE(Decode(bytes));
        EXPECT_TRUE(m_decoder->DecodeFramesMemory(bytes.data(), bytes.size()).empty());
    }
    EXPECT_EQ(m_decoder->DecodeFile("/nonexistent/picture.png"), nullptr);
}

TEST_F(ImgDecoderTest, DecodeFileReadsThePicture) {
    auto path = std::filesystem::temp_directory_path() / "vx_render_decode_file.jpg";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is decoded.
    std::ofstream(path, std::ios::binary)
        << EncodeWithMagick(TwoToneImage(10, 6, "#ffffff", "#ffffff"), "JPEG");
    auto bitmap = SAutoRefPtr<IBitmap>::Adopt(m_decoder->DecodeFile(path.string()));
    std::filesystem::remove(path);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->Width(), 10);
    EXPECT_EQ(bitmap->Height(), 6);
}

TEST_F(ImgDecoderTest, CreateBitmapCopiesThePixels) {
    uint32_t pixels[] = {0xff010203, 0x80404040};
    auto bitmap = SAutoRefPtr<IBitmap>::Adopt(m_decoder->CreateBitmap(2, 1, pixels));
    // A bitmap that merely kept the pointer would now show 0 as its first pixel.
    pixels[0] = 0;
    ASSERT_EQ(bitmap->Width(), 2);
    EXPECT_EQ(bitmap->Pixels()[0], 0xff010203u);
    EXPECT_EQ(bitmap->Pixels()[1], 0x80404040u);
}

}  // namespace
