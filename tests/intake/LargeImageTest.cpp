// Pictures up to the program's stated maximum decode; the list never promises one the batch
// cannot compress. The huge JPEGs are written row by row at low quality, so making them is
// cheap.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

#include "engine/ImageEncoder.h"
#include "intake/ImageItem.h"
#include "intake/ImageLibrary.h"
#include "tests/intake/ImageFixtures.h"

namespace {

using testimages::TempFolder;

// A horizontal gradient of `width` x `height` at quality 10.
void WriteGradientJpeg(const std::string& path, unsigned width, unsigned height) {
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = width;
    info.image_height = height;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 10, TRUE);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(size_t(width) * 3);
    for (unsigned x = 0; x < width; ++x) {
        row[x * 3] = static_cast<JSAMPLE>(x * 255 / width);
        row[x * 3 + 1] = 128;
        row[x * 3 + 2] = 40;
    }
    JSAMPROW rows[] = {row.data()};
    while (info.next_scanline < info.image_height) jpeg_write_scanlines(&info, rows, 1);
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
}

Magick::Image Pinged(const std::string& path) {
    const std::string bytes = testimages::ReadAll(path);
    Magick::Image image;
    image.ping(Magick::Blob(bytes.data(), bytes.size()));
    return image;
}

// Writes a gradient JPEG of the given size and checks that the probe reads that size.
void WriteAndProbeGradientJpeg(const TempFolder& folder, const std::string& path, int width,
                               int height) {
    WriteGradientJpeg(path, width, height);
    ImageItem item(path);
    item.thumbnailPath = folder / "thumb.jpg";
    item.Probe();
    ASSERT_TRUE(item.probed);
    EXPECT_EQ(item.width, width);
    EXPECT_EQ(item.height, height);
}

TEST(LargeImages, A128MegapixelPhotoIsProbedAndCompressed) {
    TempFolder folder;
    const std::string path = folder / "panorama.jpg";
    ASSERT_NO_FATAL_FAILURE(WriteAndProbeGradientJpeg(folder, path, 16000, 8000));

    const EncodeResult result = EncodeImageFile(path, folder / "out.jpg", 55, "jpg");
    ASSERT_EQ(result.status, EncodeStatus::Ok) << result.message;
    const Magick::Image written = Pinged(folder / "out.jpg");
    EXPECT_EQ(written.columns(), 16000u);
    EXPECT_EQ(written.rows(), 8000u);
}

TEST(LargeImages, A240MegapixelPhotoDecodesWholeWithinTheLimits) {
    TempFolder folder;
    const std::string path = folder / "huge.jpg";
    ASSERT_NO_FATAL_FAILURE(WriteAndProbeGradientJpeg(folder, path, 20000, 12000));

    // The batch decodes every pixel: ImageMagick must find room for 1.9 GB of pixel cache.
    Magick::Image image;
    DecodeImage(image, testimages::ReadAll(path), "jpg");
    EXPECT_EQ(image.columns(), 20000u);
    EXPECT_EQ(image.rows(), 12000u);
    const Magick::ColorRGB right = image.pixelColor(19990, 6000);
    EXPECT_GT(right.red(), 0.9);
}

TEST(LargeImages, LimitsAdmitTheStatedMaximumAndNoMore) {
    struct Case {
        size_t width, height;
        bool fits;
    };
    const Case cases[] = {
        {32768, 15625, true},   // 512 MP, longest side
        {22627, 22627, true},   // 512 MP, square
        {32769, 100, false},    // a side too long
        {22628, 22628, false},  // just over 512 MP
        {16000, 8000, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FitsImageLimits(c.width, c.height), c.fits) << c.width << "x" << c.height;
}

}  // namespace
