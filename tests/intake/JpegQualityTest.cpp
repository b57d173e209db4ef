#include <gtest/gtest.h>

// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "intake/JpegQuality.h"
#include "tests/intake/ImageFixtures.h"
#include "tests/intake/LibjpegWriter.h"

namespace {

// The tables a JPEG file is written with: the IJG ones at `quality`, each table scaled by
// its own percentage and clamped to 1..255 (100 everywhere leaves them standard), a third
// table for Cr when `crTable` is set.
struct Tables {
    int quality = 75;
    std::vector<int> percent = {100, 100, 100};
    bool crTable = false;
};

std::string WriteJpeg(const Tables& tables, int components) {
    std::vector<unsigned char> samples(48 * 32 * size_t(components));
    const size_t rowLength = 48 * size_t(components);
    for (size_t y = 0; y < 32; ++y)
        for (size_t x = 0; x < rowLength; ++x)
            samples[y * rowLength + x] = static_cast<unsigned char>(x * 5 + y * 7);
    return testjpeg::WriteWithLibjpeg(
        samples, 48, 32, components, [&](jpeg_compress_struct& cinfo) {
            jpeg_set_quality(&cinfo, tables.quality, TRUE);
            for (int t = 0; t < (tables.crTable ? 3 : 2); ++t) {
                const JQUANT_TBL* base = cinfo.quant_tbl_ptrs[t == 2 ? 1 : t];
                unsigned int values[DCTSIZE2];
                for (int k = 0; k < DCTSIZE2; ++k)
                    values[k] = std::clamp(base->quantval[k] * tables.percent[t] / 100, 1, 255);
                jpeg_add_quant_table(&cinfo, t, values, 100, TRUE);
            }
            if (tables.crTable && components == 3) cinfo.comp_info[2].quant_tbl_no = 2;
        });
}

int Estimate(const std::string& jpeg) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr error{};
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&cinfo, TRUE);
    const int quality = EstimateJpegQuality(cinfo);
    jpeg_destroy_decompress(&cinfo);
    return quality;
}

size_t MagickQuality(const std::string& jpeg) {
    Magick::Image image;
    image.read(Magick::Blob(jpeg.data(), jpeg.size()));
    return image.quality();
}

// Standard tables give their quality back; other tables (a camera's, separate Cr tables)
// give what ImageMagick reads from them, including nothing (0) where it finds no quality.
TEST(EstimateJpegQuality, ReadsTheQualityImageMagickReads) {
    struct Case {
        const char* name;
        Tables tables;
        int standardQuality;  // 0: not a standard table set
    };
    const Case cases[] = {
        {"q1", {1}, 1},
        {"q10", {10}, 10},
        {"q50", {50}, 50},
        {"q51", {51}, 51},
        {"q75", {75}, 75},
        {"q85", {85}, 85},
        {"q92", {92}, 92},
        {"q98", {98}, 98},
        {"q100", {100}, 100},
        {"finer luma", {80, {70, 100, 100}}, 0},
        {"coarser chroma", {90, {100, 160, 100}}, 0},
        {"mixed, low quality", {20, {60, 180, 100}}, 0},
        {"mixed, middle quality", {40, {140, 60, 100}}, 0},
        {"own Cr table", {85, {100, 100, 100}, true}, 0},
        {"own coarser Cr table", {70, {100, 100, 150}, true}, 0},
    };
    for (const Case& c : cases) {
        for (int components : {3, 1}) {
            SCOPED_TRACE(std::string(c.name) + (components == 1 ? " gray" : " colour"));
            const std::string jpeg = WriteJpeg(c.tables, components);
            const int estimate = Estimate(jpeg);
            EXPECT_EQ(size_t(estimate), MagickQuality(jpeg));
            if (c.standardQuality != 0) {
                EXPECT_EQ(estimate, c.standardQuality);
            }
        }
    }
}

}  // namespace
