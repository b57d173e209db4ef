#pragma once

#include <cstdint>
#include <string>

struct RowStreamEncodeResult {
    bool done = false;  // false: the caller encodes the image the general way instead
    std::string bytes;  // the JPEG file when done
    int32_t width = 0;  // the source's pixel size when done
    int32_t height = 0;
    std::string whyNot;  // when not done: what made the row stream step aside
};

// Re-encodes a PNG (`bytes`, decoded as `decoderName`, see DecoderNameFor) to a JPEG at
// `quality` (1..100) without holding its pixels whole: ImageMagick's decoder hands over each
// row as it is decoded and libjpeg takes it at once, so the work needs a row of pixels and the
// picture's coefficients (kept packed) instead of ImageMagick's 8 bytes a pixel.
// The result is byte for byte what ImageMagick's JPEG writer makes of the decoded picture at
// that quality: the header segments are the ones ImageMagick writes for the picture's
// profiles, comment and resolution as the decoder left them (taken from an encode of a
// one-pixel stand-in carrying them), the IJG tables, the sampling and DCT ImageMagick picks for the quality, optimised
// Huffman tables, and a grayscale file when the picture is gray (by its colour space or type,
// or because every pixel is neutral). Only Huffman optimisation differs, in one corner: it is
// always on here, where ImageMagick turns it off for a picture too large for its memory
// limit.
// Anything the rows cannot be trusted for gives done = false and the caller decodes the
// picture whole: another format, a colour space other than sRGB or gray, rows that arrive
// more than once (a decoder that goes over its rows again, as ImageMagick's does for an RGB
// PNG with a transparent colour), any decoder error, and any warning that means damaged
// pixels.
RowStreamEncodeResult EncodeRowByRow(const std::string& bytes, const std::string& decoderName,
                                     int quality);
