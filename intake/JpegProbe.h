#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "intake/DirectProbe.h"
#include "intake/LibjpegSupport.h"

// Probes a baseline or progressive Huffman-coded 8-bit gray or YCbCr JPEG (4:4:4, 4:2:2,
// 4:2:0) with libjpeg alone: the size from the header, then the whole stream decoded at the
// smallest DCT scale that still covers the thumbnail, shrunk to the thumbnail with a triangle
// filter, turned upright as its EXIF orientation says and encoded the way ImageMagick writes
// the program's thumbnails: the picture's own quality as ImageMagick reads it from the
// tables, its chroma sampling, a gray file for a gray picture, no metadata. The thumbnail has
// the pixel size ImageMagick's probe gives it. The stream is decoded even without a
// thumbnail, so damage is found either way. Anything else (CMYK, RGB, arithmetic coding,
// 12-bit, lossless, rarer sampling, a picture over the program's limits) and any stream
// libjpeg finds damaged, even just with a warning, gives done = false: ImageMagick's probe
// then decides, as for every other format. Corrupt input never crashes and never runs on
// without end.
DirectProbeResult ProbeJpeg(std::string_view source, bool wantThumbnail);
// The same for a stream read from a file as the decoder goes (JpegInput with fd): the source is
// never held in memory whole. The descriptor's offset is left as it was.
DirectProbeResult ProbeJpeg(const JpegInput& input, bool wantThumbnail);
