#pragma once

#include <string>

#include "intake/DirectProbe.h"
#include "intake/PngStandIn.h"

// Probes a PNG with libpng, one row at a time: the size from the header, then every row
// decoded (so damage is found as ImageMagick's probe finds it) and averaged down on the fly to
// no less than the thumbnail, shrunk to the thumbnail with a triangle filter, turned upright
// and encoded the way ImageMagick writes the program's thumbnails: the quality ImageMagick
// gives the picture, its sampling and DCT for that quality, a gray file for a gray picture,
// the JFIF header it writes, no other metadata. The thumbnail has the pixel size ImageMagick's
// probe gives it. What ImageMagick makes of the file apart from its pixels (colour space,
// orientation, quality, resolution) is asked of ImageMagick itself, on a one-pixel copy of the
// file (OnePixelStandIn). Only an interlaced picture is held whole, by libpng, at its stored
// sample size; ImageMagick would hold 8 bytes a pixel besides.
// Anything else gives done = false and ImageMagick's probe decides, as for every other
// format: a colour space other than sRGB or gray, a picture over the program's limits or too
// narrow for a thumbnail, any libpng error, and any libpng warning about the pixels.
// `formatKey` is the file's format-table key, as for DecodeImage.
DirectProbeResult ProbePng(const PngInput& input, const std::string& formatKey, bool wantThumbnail);
