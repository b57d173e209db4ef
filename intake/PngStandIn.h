#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace Magick {
class Image;
}

// Where a PNG file is: `size` bytes at `data`, or with `fd` set, a regular file of `size`
// bytes read with pread as the work goes (the descriptor's offset is left alone).
struct PngInput {
    const unsigned char* data = nullptr;
    uint64_t size = 0;
    int fd = -1;
};

// The input of `bytes` in memory.
PngInput PngInputOf(std::string_view bytes);
// The input of a regular file of `size` bytes opened at `fd` (see PrepareRegularFd).
PngInput PngInputOfFile(int fd, uint64_t size);

// A PNG file's picture as its header describes it.
struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bitDepth = 0;
    uint8_t colorType = 0;  // 0 gray, 2 RGB, 3 palette, 4 gray and alpha, 6 RGB and alpha
};

// The same PNG file with its picture cut to one (zero) pixel: every other chunk is kept as
// stored, in its place before or after the pixel data, so a decoder makes of the copy what it
// makes of the file apart from its pixels (colour space, profiles, text, resolution), at the
// cost of decoding one pixel. `header` receives the file's own header. Empty when `bytes` is
// not a PNG laid out soundly: the signature, IHDR first, pixel data, IEND last, every chunk
// within the file. Chunk checksums are not checked here; the decoders check them.
std::string OnePixelStandIn(std::string_view bytes, PngHeader& header);

// The chunks of the PNG file open at `fd` (`size` bytes), read with pread (the descriptor's
// offset is left alone), with every pixel data chunk emptied: what OnePixelStandIn needs of a
// file without reading its pixel data. False when the file cannot be read or is not a PNG
// laid out soundly.
bool ReadPngSkeleton(int fd, uint64_t size, std::string& skeleton);

// What ImageMagick makes of the PNG at `input` apart from its pixels: the file's one-pixel copy
// (a file on disk is read without its pixel data), decoded by DecodeImage as the file would
// be. `header` receives the file's own header. False when `input` is not a PNG laid out
// soundly. Throws what DecodeImage throws.
bool DecodeStandIn(const PngInput& input, const std::string& formatKey, Magick::Image& image,
                   PngHeader& header);
