#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Where a PNG file is: `size` bytes at `data`, or with `fd` set, a regular file of `size`
// bytes read with pread as the work goes (the descriptor's offset is left alone).
struct PngInput {
    const unsigned char* data = nullptr;
    uint64_t size = 0;
    int fd = -1;
};

// The input of `bytes` in memory.
PngInput PngInputOf(std::string_view bytes);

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

// The chunks of the PNG file open at `fd` (`size` bytes), read with pread (the descriptor's
// offset is left alone), with every pixel data chunk emptied: what OnePixelStandIn needs of a
// file without reading its pixel data. False when the file cannot be read or is not a PNG
// laid out soundly.
bool ReadPngSkeleton(int fd, uint64_t size, std::string& skeleton);

// OnePixelStandIn of the file at `input`; a file on disk is read without its pixel data.
std::string StandInOf(const PngInput& input, PngHeader& header);

// Reads `length` bytes at `offset` of `fd` into `out`, through short reads and interruptions;
// false unless all of them were read.
bool ReadAt(int fd, uint64_t offset, void* out, size_t length);
