// The block arrays handed to libjpeg by UseFreshBlockArrays: every decode, re-encode and
// multi-pass encode gives exactly what libjpeg's own arrays give, and the memory goes back.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "intake/JpegBlockArrays.h"
#include "tests/intake/LibjpegWriter.h"

namespace {

enum class Arrays { Libjpeg, Fresh };

// A picture with detail in every band, of a size that leaves partial blocks at the edges.
std::vector<unsigned char> Noise(size_t width, size_t height, int components) {
    std::vector<unsigned char> samples(width * height * components);
    uint32_t state = 12345;
    for (size_t i = 0; i < samples.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const size_t pixel = i / components;
        samples[i] =
            static_cast<unsigned char>((pixel % width) / 2 + (pixel / width) / 3 + (state >> 27));
    }
    return samples;
}

struct Source {
    const char* name;
    int components;
    bool progressive;
    int lumaSampling;  // 2: chroma halved both ways; 1: full chroma
};

std::string Encode(const Source& source, size_t width, size_t height) {
    return testjpeg::WriteWithLibjpeg(
        Noise(width, height, source.components), width, height, source.components,
        [&](jpeg_compress_struct& cinfo) {
            jpeg_set_quality(&cinfo, 85, TRUE);
            if (source.components == 3) {
                cinfo.comp_info[0].h_samp_factor = source.lumaSampling;
                cinfo.comp_info[0].v_samp_factor = source.lumaSampling;
            }
            if (source.progressive) jpeg_simple_progression(&cinfo);
        });
}

// Decodes `jpeg` at scale 1/denominator; empty when libjpeg reported anything.
std::vector<unsigned char> Decode(const std::string& jpeg, unsigned denominator, Arrays arrays) {
    auto work = std::make_unique<JpegCodecs>();
    std::vector<unsigned char> pixels;
    jpeg_decompress_struct& in = work->in;
    if (setjmp(work->failure.jump) != 0) return {};
    UseJpegFailure(*reinterpret_cast<j_common_ptr>(&in), work->failure);
    jpeg_create_decompress(&in);
    if (arrays == Arrays::Fresh) UseFreshBlockArrays(*reinterpret_cast<j_common_ptr>(&in));
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&in, TRUE);
    in.scale_num = 1;
    in.scale_denom = denominator;
    jpeg_start_decompress(&in);
    const size_t row = size_t(in.output_width) * in.output_components;
    pixels.resize(row * in.output_height);
    while (in.output_scanline < in.output_height) {
        JSAMPROW rows[1] = {&pixels[in.output_scanline * row]};
        jpeg_read_scanlines(&in, rows, 1);
    }
    jpeg_finish_decompress(&in);
    return pixels;
}

// Carries the coefficients of `jpeg` into a new stream with optimised Huffman tables (the
// encoder reads the decoder's arrays twice), or, with `progressiveOutput`, into a progressive
// stream; empty when libjpeg reported anything.
std::string Transcode(const std::string& jpeg, Arrays arrays, bool progressiveOutput) {
    auto work = std::make_unique<JpegCodecs>();
    jpeg_decompress_struct& in = work->in;
    jpeg_compress_struct& out = work->out;
    if (setjmp(work->failure.jump) != 0) return {};
    UseJpegFailure(*reinterpret_cast<j_common_ptr>(&in), work->failure);
    jpeg_create_decompress(&in);
    out.err = &work->failure.manager;
    jpeg_create_compress(&out);
    if (arrays == Arrays::Fresh) {
        UseFreshBlockArrays(*reinterpret_cast<j_common_ptr>(&in));
        UseFreshBlockArrays(*reinterpret_cast<j_common_ptr>(&out));
    }
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&in, TRUE);
    jvirt_barray_ptr* coefficients = jpeg_read_coefficients(&in);
    UseJpegOutputBuffer(out, work->output, 64 * 1024);
    jpeg_copy_critical_parameters(&in, &out);
    out.optimize_coding = TRUE;
    if (progressiveOutput) jpeg_simple_progression(&out);
    jpeg_write_coefficients(&out, coefficients);
    jpeg_finish_compress(&out);
    jpeg_finish_decompress(&in);
    return std::string(reinterpret_cast<const char*>(work->output.data), work->output.length);
}

const Source kSources[] = {
    {"baseline 4:2:0", 3, false, 2},
    {"progressive 4:2:0", 3, true, 2},
    {"progressive 4:4:4", 3, true, 1},
    {"progressive gray", 1, true, 1},
};

TEST(JpegBlockArraysTest, DecodesAndReencodesExactlyAsLibjpegsOwnArrays) {
    for (const Source& source : kSources) {
        SCOPED_TRACE(source.name);
        const std::string jpeg = Encode(source, 301, 203);
        for (unsigned denominator : {1u, 8u}) {
            SCOPED_TRACE("scale 1/" + std::to_string(denominator));
            const std::vector<unsigned char> expected = Decode(jpeg, denominator, Arrays::Libjpeg);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(Decode(jpeg, denominator, Arrays::Fresh), expected);
        }
        for (bool progressiveOutput : {false, true}) {
            SCOPED_TRACE(progressiveOutput ? "progressive output" : "optimised baseline output");
            const std::string expected = Transcode(jpeg, Arrays::Libjpeg, progressiveOutput);
            ASSERT_FALSE(expected.empty());
            EXPECT_EQ(Transcode(jpeg, Arrays::Fresh, progressiveOutput), expected);
        }
    }
}

// The kernel's count of this process's mapped memory, in KiB.
long MappedKiB() {
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmSize:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 12, '\n');
    }
    return -1;
}

// Fills the arrays and destroys the decoder without finishing it.
bool ReadCoefficientsAndDrop(const std::string& jpeg) {
    auto work = std::make_unique<JpegCodecs>();
    jpeg_decompress_struct& in = work->in;
    if (setjmp(work->failure.jump) != 0) return false;
    UseJpegFailure(*reinterpret_cast<j_common_ptr>(&in), work->failure);
    jpeg_create_decompress(&in);
    UseFreshBlockArrays(*reinterpret_cast<j_common_ptr>(&in));
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&in, TRUE);
    return jpeg_read_coefficients(&in) != nullptr;
}

// Each decode maps its arrays (about 9 MiB here) and unmaps them when the picture is done,
// whether the decoder finished or was destroyed half-way.
TEST(JpegBlockArraysTest, EveryPicturesArraysAreReturned) {
    const std::string jpeg = Encode(kSources[1], 2000, 1500);
    ASSERT_FALSE(Decode(jpeg, 8, Arrays::Fresh).empty());  // the allocator's own pools settle
    const long before = MappedKiB();
    ASSERT_GT(before, 0);
    for (int i = 0; i < 20; ++i) {
        ASSERT_FALSE(Decode(jpeg, 8, Arrays::Fresh).empty());
        ASSERT_TRUE(ReadCoefficientsAndDrop(jpeg));
    }
    // Forty pictures' arrays kept would be over 350 MiB.
    EXPECT_LT(MappedKiB() - before, 32 * 1024);
}

}  // namespace
