#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// A PNG file's picture as its header describes it.
struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colorType = 0;  // 0 gray, 2 RGB, 3 palette, 4 gray and alpha, 6 RGB and alpha
    uint8_t interlace = 0;  // 0 none, 1 Adam7
};

// The same PNG file with its picture cut to one (zero) pixel: every other chunk is kept as
// stored, in its place before or after the pixel data, so a decoder makes of the copy what it
// makes of the file apart from its pixels (colour space, profiles, text, resolution), at the
// cost of decoding one pixel. `header` receives the file's own header. Empty when `bytes` is
// not a PNG laid out soundly: the signature, IHDR first, pixel data, IEND last, every chunk
// within the file. Chunk checksums are not checked here; the decoders check them.
std::string OnePixelStandIn(std::string_view bytes, PngHeader& header);
