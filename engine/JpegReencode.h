#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Largest image the direct path takes on; anything bigger goes to the general encoder, which
// applies its own limits and reports the refusal.
struct JpegReencodeLimits {
    uint64_t maxWidth = 0;
    uint64_t maxHeight = 0;
    uint64_t maxArea = 0;  // pixels
};

struct JpegReencodeResult {
    bool done = false;  // false: the caller encodes the image the general way instead
    std::string bytes;  // the new JPEG file when done
    int32_t width = 0;  // the source's pixel size when done
    int32_t height = 0;
    std::string whyNot;  // when not done: what made the direct path step aside
};

// Re-encodes a baseline or progressive Huffman-coded 8-bit JPEG (grayscale, or YCbCr 4:4:4,
// 4:2:2 or 4:2:0) at `quality` (clamped to 1..100) with libjpeg, straight from the
// decoded YCbCr planes: no colour conversion and no resampling in between. The result is
// what ImageMagick writes for the same file and quality: the IJG tables for that quality,
// the source's chroma sampling, its fast DCT at quality 90 and below, optimised Huffman
// tables, a baseline stream, the JFIF density ImageMagick derives from the source (EXIF
// resolution over the JFIF one) and a grayscale file when both chroma planes are neutral.
// Every APPn and COM segment of the source is copied except the JFIF/JFXX header and
// Adobe's colour-transform segment, which describe the old encoding and are written anew.
// Anything else (CMYK, RGB, arithmetic coding, 12-bit, lossless, rarer sampling), a stream
// libjpeg finds corrupt even just with a warning, or an image over `limits` gives done =
// false; corrupt input never crashes and never runs on without end (the scan count is
// bounded).
JpegReencodeResult ReencodeJpeg(std::string_view source, int quality,
                                const JpegReencodeLimits& limits);
