#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "intake/PngStandIn.h"

// The decoded rows: `width` pixels of `channels` samples (1 gray, 2 gray and alpha, 3 RGB,
// 4 RGB and alpha) of 8 or 16 bits (16: two bytes, most significant first).
struct PngRowLayout {
    size_t width = 0;
    size_t height = 0;
    int channels = 0;
    bool sixteenBits = false;
};

// Decodes the PNG at `input` with libpng, one row at a time, the samples as ImageMagick takes
// them: a palette looked up, gray below 8 bits scaled to 8, 16 bits kept, nothing else (no
// gamma, no significant-bits shift, alpha kept for the caller to drop). `start` gets the
// layout before the first row and `takeRow` each row in order, top to bottom (an interlaced
// picture is held whole, then handed out); either may stop the decode by returning false
// (having said why in `whyNot`) or throw. Returns true when every row was taken. False, with
// the reason in `whyNot`, for any libpng error, a picture over the program's limits
// (FitsImageLimits), and any libpng warning that is not about an ancillary chunk (a damaged
// stream; remarks such as "iCCP: known incorrect sRGB profile" are not counted).
bool DecodePngRows(const PngInput& input, const std::function<bool(const PngRowLayout&)>& start,
                   const std::function<bool(const unsigned char*)>& takeRow, std::string& whyNot);

// Sample `channel` of pixel `x` of a decoded row as ImageMagick's 16-bit quantum holds it.
inline uint16_t PngQuantumAt(const PngRowLayout& layout, const unsigned char* row, size_t x,
                             int channel) {
    const size_t index = x * layout.channels + channel;
    if (layout.sixteenBits) return uint16_t(row[2 * index] << 8 | row[2 * index + 1]);
    return uint16_t(257 * row[index]);  // 8 bits widened to 16 as ImageMagick does
}
