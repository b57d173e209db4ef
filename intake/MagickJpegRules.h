#pragma once

// What ImageMagick's JPEG writer decides for a picture, for the direct paths that write what it
// writes without it: its header segments, how it treats the pixels, its encoder settings.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "intake/LibjpegSupport.h"

namespace Magick {
class Image;
}

// One segment a JPEG file has ahead of its tables: the JFIF header, a comment, a profile or a
// piece of one.
struct JpegSegment {
    int marker = 0;
    std::string payload;
};

// The segments ImageMagick's writer puts ahead of the tables when it writes `image` as a JPEG:
// the JFIF header (with the resolution), the comment and the profiles. They come from those
// and from nothing else, so a one-pixel stand-in carrying them gets the same segments.
std::vector<JpegSegment> MagickJpegSegmentsOf(Magick::Image image);

// Writes `segments` as they are; call right after jpeg_start_compress.
void WriteJpegSegments(jpeg_compress_struct& out, const std::vector<JpegSegment>& segments);

// How ImageMagick's writer treats a picture's pixels, from the colour space and type its
// decoder gave `image`.
enum class MagickPixelWriting {
    Gray,           // a gray colour space or type: each pixel's luma
    GrayIfNeutral,  // sRGB: gray when every pixel is neutral, else colour
    Converted,      // another colour space: it converts the pixels first
};
MagickPixelWriting MagickPixelWritingOf(const Magick::Image& image);

// The settings ImageMagick's writer makes after jpeg_set_defaults for a picture without
// sampling factors of its own, at `quality` (1..100): the IJG tables (baseline), its fast DCT
// at 90 and below, optimised Huffman tables, no chroma subsampling from 90 up. The JFIF and
// Adobe headers are left to the segments (WriteJpegSegments).
void ApplyMagickJpegSettings(jpeg_compress_struct& out, int quality);

// A sample of ImageMagick's 16-bit quantum as its writer puts it in a JPEG.
uint8_t MagickJpegSample(uint16_t quantum);

// The sample ImageMagick's writer puts in a gray JPEG for a pixel: its luma, rounded to the
// quantum. A neutral pixel's is its own value.
uint8_t MagickLumaSample(uint16_t red, uint16_t green, uint16_t blue);
