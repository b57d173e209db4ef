#pragma once

#include <cstdint>
#include <string>

#include "intake/PngStandIn.h"

struct RowStreamEncodeResult {
    bool done = false;  // false: the caller encodes the image the general way instead
    std::string bytes;  // the JPEG file when done
    int32_t width = 0;  // the source's pixel size when done
    int32_t height = 0;
    std::string whyNot;  // when not done: what made the row stream step aside
};

// Re-encodes the PNG at `input` (`formatKey` as for DecodeImage) to a JPEG at `quality`
// (1..100) without holding its pixels whole (nor, from a file, the file): libpng decodes one row at
// a time and libjpeg takes it at once, so the work needs a row of pixels and the picture's
// coefficients (kept packed) where ImageMagick's decoder fills 8 bytes a pixel. The result is byte
// for byte what ImageMagick's JPEG writer makes of the picture at that quality. What ImageMagick
// makes of the file apart from its pixels (colour space, type, profiles, comment, resolution) is
// asked of ImageMagick itself, on a one-pixel copy of the file with every other chunk in place
// (OnePixelStandIn); the JPEG segments come from its encode of that copy. The pixels follow
// ImageMagick's rules: samples scaled as its 16-bit quantum is, alpha dropped, the IJG tables, the
// sampling and DCT it picks for the quality, optimised Huffman tables, and a grayscale file when
// the picture is gray by colour space or type, or because every pixel is neutral. Only Huffman
// optimisation differs, in one corner: it is always on here, where ImageMagick turns it off for a
// picture too large for its memory limit. Anything else gives done = false and the caller decodes
// the picture the general way: another format, a colour space other than sRGB or gray, a picture
// over the size limits, and any error or warning of libpng (ImageMagick's decoder then decides what
// a damaged file yields), except remarks on ancillary chunks, which the copy shows ImageMagick as
// well.
RowStreamEncodeResult EncodeRowByRow(const PngInput& input, const std::string& formatKey,
                                     int quality);
