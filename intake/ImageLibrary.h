#pragma once

#include <Magick++.h>

#include <string>

// Limits applied to every decode. The effective value is the smaller of these and the system
// policy (ImageMagick never lets a program raise a policy limit).
constexpr size_t kImageMaxSide = 32768;                        // pixels, width and height
constexpr size_t kImageMaxArea = 256ull * 1000 * 1000;         // pixels held in memory
constexpr size_t kImageMaxMemory = 2ull * 1024 * 1024 * 1024;  // pixel cache in memory
constexpr size_t kImageMaxMap = 2ull * 1024 * 1024 * 1024;     // memory-mapped pixel cache
constexpr size_t kImageMaxDisk = 1ull * 1024 * 1024 * 1024;    // pixel cache spilled to disk

// Initialises Magick++ and bounds its resources, so an enormous or hostile image fails like a
// corrupt one instead of exhausting memory or disk. Call once, before any image is read.
void InitImageLibrary();

// Decodes `bytes` into `image`. The format comes from the content; `formatKey` (a format-table
// key such as "tga") only helps formats that have no signature. The bytes never pass through
// file-name syntax, so names like "100%.png" or "x:y.png" are read as themselves.
// Warnings are not failures when a picture was decoded (a truncated JPEG still yields one);
// afterwards the image is quiet, so later steps do not throw on warnings either.
// Throws Magick::Error when nothing usable was decoded.
void DecodeImage(Magick::Image& image, const std::string& bytes, const std::string& formatKey);

// Encodes the image in its current format and quality; throws Magick::Error when the encoder
// produced nothing.
Magick::Blob EncodeImage(Magick::Image& image);
