#pragma once

#include <cstdint>
#include <vector>

// An 8-bit picture in memory: `height` rows of `width` pixels of `channels` samples each, no
// padding. The samples' meaning (gray, RGB, YCbCr) does not matter to the functions below.
struct PixelPicture {
    int width = 0;
    int height = 0;
    int channels = 0;
    std::vector<uint8_t> samples;
};

// `source` resampled to exactly width x height (both at least 1) with a triangle filter whose
// reach grows with the reduction, so every source pixel counts towards the result (no
// aliasing when shrinking by large factors); when enlarging it is plain bilinear. Each channel
// is filtered on its own.
PixelPicture ResizeTriangle(const PixelPicture& source, int width, int height);

// `source` as EXIF orientation `orientation` says it is to be viewed: 2 mirrored left to
// right, 3 turned half a turn, 4 mirrored top to bottom, 5 mirrored along the main diagonal,
// 6 turned a quarter clockwise, 7 mirrored along the other diagonal, 8 turned a quarter
// anticlockwise. 5 to 8 swap width and height; any other value returns the picture as stored.
PixelPicture TurnUpright(const PixelPicture& source, int orientation);

// `source` resized to a thumbnail of `width` x `height` as seen upright, then turned upright
// as EXIF orientation `orientation` says (see TurnUpright).
PixelPicture UprightThumbnail(const PixelPicture& source, int width, int height, int orientation);

// The first channel of a three-channel picture: a gray picture of its own.
PixelPicture FirstChannelOf(const PixelPicture& picture);

// True when orientation `orientation` stores the picture turned by a quarter (5 to 8).
bool OrientationSwapsSides(int orientation);
