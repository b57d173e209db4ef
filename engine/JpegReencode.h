#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "intake/LibjpegSupport.h"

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
    std::string whyNot;             // when not done: what made the direct path step aside
    bool fromCoefficients = false;  // done in the DCT domain rather than through the planes
};

// Re-encodes a baseline or progressive Huffman-coded 8-bit JPEG (grayscale, or YCbCr 4:4:4,
// 4:2:2 or 4:2:0) at `quality` (clamped to 1..100) with libjpeg. The result is what
// ImageMagick writes for the same file and quality: the IJG tables for that quality, the
// source's chroma sampling, optimised Huffman tables, a baseline stream, the JFIF density
// ImageMagick derives from the source (EXIF resolution over the JFIF one) and a grayscale file
// when both chroma planes are neutral. A colour file stays in the DCT domain: its coefficients
// are quantised anew with the target tables and coded again, with no inverse and forward
// transform and one whole-picture coefficient buffer, kept packed (a quarter to a tenth of
// its plain size: workers re-encoding large photographs side by side need little memory).
// A gray file, neutral chroma, and chroma too faint to call either way from the
// coefficients go through the decoded planes instead (raw component rows, no colour
// conversion, no resampling, ImageMagick's fast DCT at quality 90 and below), where
// one-component output is byte for byte ImageMagick's.
// Every APPn and COM segment of the source is copied except the JFIF/JFXX header and
// Adobe's colour-transform segment, which describe the old encoding and are written anew.
// Anything else (CMYK, RGB, arithmetic coding, 12-bit, lossless, rarer sampling), a stream
// libjpeg finds corrupt even just with a warning, or an image over `limits` gives done =
// false; corrupt input never crashes and never runs on without end (the scan count is
// bounded).
JpegReencodeResult ReencodeJpeg(std::string_view source, int quality,
                                const JpegReencodeLimits& limits);
// The same for a stream read from a file as the work goes (JpegInput with fd): the source is
// never held in memory whole. The descriptor's offset is left as it was.
JpegReencodeResult ReencodeJpeg(const JpegInput& input, int quality,
                                const JpegReencodeLimits& limits);
