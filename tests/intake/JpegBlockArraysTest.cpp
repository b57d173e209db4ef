// The block arrays handed to libjpeg by UseFreshBlockArrays, plain or packed: every decode,
// re-encode and multi-pass encode gives exactly what libjpeg's own arrays give, packed
// coefficients take a fraction of the memory, and the memory goes back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "intake/JpegBlockArrays.h"
#include "tests/intake/LibjpegWriter.h"

namespace {

enum class Arrays { Libjpeg, Fastest, Smallest };
const Arrays kFreshArrays[] = {Arrays::Fastest, Arrays::Smallest};

std::string NameOf(Arrays arrays) {
    return arrays == Arrays::Libjpeg   ? "libjpeg's"
           : arrays == Arrays::Fastest ? "fastest"
                                       : "smallest";
}

void Use(Arrays arrays, jpeg_common_struct& cinfo) {
    if (arrays == Arrays::Fastest) UseFreshBlockArrays(cinfo, BlockArrayKeeping::Fastest);
    if (arrays == Arrays::Smallest) UseFreshBlockArrays(cinfo, BlockArrayKeeping::Smallest);
}

// A picture with detail in every band (or, with `grain` small, a smooth one), of a size that
// leaves partial blocks at the edges.
std::vector<unsigned char> Noise(size_t width, size_t height, int components, int grain = 32) {
    std::vector<unsigned char> samples(width * height * components);
    uint32_t state = 12345;
    for (size_t i = 0; i < samples.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        const size_t pixel = i / components;
        samples[i] = static_cast<unsigned char>((pixel % width) / 2 + (pixel / width) / 3 +
                                                (state >> 16) % grain);
    }
    return samples;
}

enum class Scans { Interleaved, OnePerComponent, Progressive };

struct Source {
    const char* name;
    int components;
    Scans scans;
    int lumaSampling;  // 2: chroma halved both ways; 1: full chroma
    int quality;
};

// A sequential stream with each component in a scan of its own.
const jpeg_scan_info kOneScanPerComponent[] = {
    {1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};

std::string Encode(const Source& source, size_t width, size_t height, int grain = 32) {
    return testjpeg::WriteWithLibjpeg(
        Noise(width, height, source.components, grain), width, height, source.components,
        [&](jpeg_compress_struct& cinfo) {
            jpeg_set_quality(&cinfo, source.quality, TRUE);
            if (source.components == 3) {
                cinfo.comp_info[0].h_samp_factor = source.lumaSampling;
                cinfo.comp_info[0].v_samp_factor = source.lumaSampling;
            }
            if (source.scans == Scans::Progressive) jpeg_simple_progression(&cinfo);
            if (source.scans == Scans::OnePerComponent) {
                cinfo.scan_info = kOneScanPerComponent;
                cinfo.num_scans = 3;
            }
        });
}

// Encodes pixels with optimised Huffman tables (the encoder keeps every block for a second
// pass) or progressively (it reads them once per scan) through the given arrays.
std::string EncodeThrough(Arrays arrays, const Source& source, size_t width, size_t height,
                          bool progressiveOutput) {
    return testjpeg::WriteWithLibjpeg(Noise(width, height, source.components), width, height,
                                      source.components, [&](jpeg_compress_struct& cinfo) {
                                          Use(arrays, *reinterpret_cast<j_common_ptr>(&cinfo));
                                          jpeg_set_quality(&cinfo, source.quality, TRUE);
                                          cinfo.optimize_coding = TRUE;
                                          if (progressiveOutput) jpeg_simple_progression(&cinfo);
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
    Use(arrays, *reinterpret_cast<j_common_ptr>(&in));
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
    Use(arrays, *reinterpret_cast<j_common_ptr>(&in));
    Use(arrays, *reinterpret_cast<j_common_ptr>(&out));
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
    {"baseline 4:2:0", 3, Scans::Interleaved, 2, 85},
    {"baseline 4:4:4 at quality 100", 3, Scans::Interleaved, 1, 100},
    {"baseline, a scan per component", 3, Scans::OnePerComponent, 2, 85},
    {"progressive 4:2:0", 3, Scans::Progressive, 2, 85},
    {"progressive 4:4:4 at quality 100", 3, Scans::Progressive, 1, 100},
    {"progressive gray", 1, Scans::Progressive, 1, 85},
};

TEST(JpegBlockArraysTest, DecodesAndReencodesExactlyAsLibjpegsOwnArrays) {
    for (const Source& source : kSources) {
        SCOPED_TRACE(source.name);
        const std::string jpeg = Encode(source, 301, 203);
        for (Arrays arrays : kFreshArrays) {
            SCOPED_TRACE(NameOf(arrays) + " arrays");
            for (unsigned denominator : {1u, 8u}) {
                SCOPED_TRACE("scale 1/" + std::to_string(denominator));
                const std::vector<unsigned char> expected =
                    Decode(jpeg, denominator, Arrays::Libjpeg);
                ASSERT_FALSE(expected.empty());
                EXPECT_EQ(Decode(jpeg, denominator, arrays), expected);
            }
            for (bool progressiveOutput : {false, true}) {
                SCOPED_TRACE(progressiveOutput ? "progressive output"
                                               : "optimised baseline output");
                const std::string expected = Transcode(jpeg, Arrays::Libjpeg, progressiveOutput);
                ASSERT_FALSE(expected.empty());
                EXPECT_EQ(Transcode(jpeg, arrays, progressiveOutput), expected);
                EXPECT_EQ(EncodeThrough(arrays, source, 301, 203, progressiveOutput),
                          EncodeThrough(Arrays::Libjpeg, source, 301, 203, progressiveOutput));
            }
        }
    }
}

// The kernel's count of this process's mapped memory (statm's first field) or resident memory
// (its second), in KiB; -1 when unreadable.
long StatmKiB(int field) {
    std::ifstream statm("/proc/self/statm");
    long pages[2] = {-1, -1};
    statm >> pages[0] >> pages[1];
    return pages[field] < 0 ? -1 : pages[field] * (sysconf(_SC_PAGESIZE) / 1024);
}
long MappedKiB() {
    return StatmKiB(0);
}
long ResidentKiB() {
    return StatmKiB(1);
}

// A decoder that has read a whole picture's coefficients and keeps them until destroyed.
struct CoefficientsRead {
    std::unique_ptr<JpegCodecs> work = std::make_unique<JpegCodecs>();
    bool ok = false;
};

void ReadCoefficients(const std::string& jpeg, Arrays arrays, CoefficientsRead& read) {
    jpeg_decompress_struct& in = read.work->in;
    if (setjmp(read.work->failure.jump) != 0) return;
    UseJpegFailure(*reinterpret_cast<j_common_ptr>(&in), read.work->failure);
    jpeg_create_decompress(&in);
    Use(arrays, *reinterpret_cast<j_common_ptr>(&in));
    jpeg_mem_src(&in, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size());
    jpeg_read_header(&in, TRUE);
    read.ok = jpeg_read_coefficients(&in) != nullptr;
}

// Each picture's arrays are mapped (about 9 MiB of plain ones here, over 14 MiB reserved for
// packed ones) and unmapped when the picture is done, whether the decoder finished or was
// destroyed half-way.
TEST(JpegBlockArraysTest, EveryPicturesArraysAreReturned) {
    for (const Source& source : {kSources[0], kSources[3]}) {
        SCOPED_TRACE(source.name);
        const std::string jpeg = Encode(source, 2000, 1500);
        for (Arrays arrays : kFreshArrays) {
            SCOPED_TRACE(NameOf(arrays) + " arrays");
            ASSERT_FALSE(Decode(jpeg, 8, arrays).empty());  // the allocator's own pools settle
            const long before = MappedKiB();
            ASSERT_GT(before, 0);
            for (int i = 0; i < 20; ++i) {
                ASSERT_FALSE(Decode(jpeg, 8, arrays).empty());
                CoefficientsRead read;
                ReadCoefficients(jpeg, arrays, read);
                ASSERT_TRUE(read.ok);
            }
            // Forty pictures' arrays kept would be over 350 MiB.
            EXPECT_LT(MappedKiB() - before, 32 * 1024);
        }
    }
}

// The resident memory a decoder holding a whole picture's coefficients adds to the process:
// the less of two decodes, as the allocator may grow its own pools during either.
long KiBTakenByCoefficients(const std::string& jpeg, Arrays arrays) {
    long least = -1;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const long before = ResidentKiB();
        CoefficientsRead read;
        ReadCoefficients(jpeg, arrays, read);
        EXPECT_TRUE(read.ok);
        const long taken = ResidentKiB() - before;
        least = least < 0 ? taken : std::min(least, taken);
    }
    return least;
}

// A smooth photograph-like picture of 3 MP, whose coefficients take 9 MiB plain (a
// progressive decode's arrays for speed): packed, progressive or not, they take a fraction of
// that. Measured against the plain arrays in the same process, so that what a sanitizer's
// allocator adds to every decode counts on both sides.
TEST(JpegBlockArraysTest, PackedCoefficientsTakeAFractionOfThePlainMemory) {
    const std::string baseline = Encode(kSources[0], 2000, 1500, 4);
    const std::string progressive = Encode(kSources[3], 2000, 1500, 4);
    const long plainKiB = KiBTakenByCoefficients(progressive, Arrays::Fastest);
    EXPECT_GT(plainKiB, 2000 * 1504 * 3 / 2 * 2 / 1024 * 9 / 10);
    EXPECT_LT(KiBTakenByCoefficients(progressive, Arrays::Smallest), plainKiB / 2);
    EXPECT_LT(KiBTakenByCoefficients(baseline, Arrays::Fastest), plainKiB / 2);
    EXPECT_LT(KiBTakenByCoefficients(baseline, Arrays::Smallest), plainKiB / 2);
}

}  // namespace
