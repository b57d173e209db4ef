#pragma once

// jpeglib.h needs FILE and size_t declared first.
#include <cstddef>
#include <cstdio>
// clang-format off
#include <jpeglib.h>
// clang-format on

// The quality ImageMagick reads from a JPEG's quantisation tables (what `identify -format %Q`
// shows, and what it writes the picture back at when no quality is asked for): the first IJG
// quality, from 1 up, whose standard tables are no finer than the file's, judged by the sum
// of all table entries and by four telling entries. 0 when the file's tables match no IJG
// quality that way (ImageMagick then writes at 92). Call after jpeg_read_header.
int EstimateJpegQuality(const jpeg_decompress_struct& in);
