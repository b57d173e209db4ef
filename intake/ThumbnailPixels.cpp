/*
 * Resizes and turns 8-bit pictures with interleaved samples. ResizeTriangle works in two passes,
 * across and then down, each driven by weights that TriangleTaps computes once per axis.
 * TurnUpright moves whole pixels without changing their values. UprightThumbnail chains the two,
 * resizing in the stored orientation first.
 */
#include "intake/ThumbnailPixels.h"

#include <algorithm>
#include <cmath>

namespace {

// The weights one output sample takes from a run of source samples along one axis.
struct Taps {
    // weights[k] belongs to source sample first + k.
    int first = 0;  // index of the first source sample
    std::vector<float> weights;
};

// For each of `to` output positions, the triangle weights over `from` source positions. The
// output sample i sits at (i + 0.5) * from / to in source coordinates; the triangle reaches
// one source sample either side, or as far as one output sample does when shrinking.
std::vector<Taps> TriangleTaps(int from, int to) {
    // Shrinking 4 to 2 gives scale and reach 2. Output 0 is centred at 1.0, and samples 0 to 3
    // weigh 0.75, 0.75, 0.25 and 0, which become about 0.43, 0.43, 0.14 and 0 once divided by
    // their total of 1.75. Enlarging 2 to 4 keeps reach 1: output 1, centred at 0.75, takes 0.75
    // and 0.25.
    const double scale = double(from) / to;
    const double reach = std::max(1.0, scale);
    std::vector<Taps> taps(static_cast<size_t>(to));
    for (int i = 0; i < to; ++i) {
        const double centre = (i + 0.5) * scale;
        // Clamped to the source, so positions near an edge use fewer samples instead of reading
        // outside it.
        const int first = std::max(0, static_cast<int>(std::floor(centre - reach)));
        const int last = std::min(from - 1, static_cast<int>(std::ceil(centre + reach)));
        Taps& tap = taps[static_cast<size_t>(i)];
        double total = 0;
        for (int s = first; s <= last; ++s) {
            const double weight = 1.0 - std::abs(s + 0.5 - centre) / reach;
            if (weight <= 0 && tap.weights.empty()) continue;  // leading zero weights
            if (tap.weights.empty()) tap.first = s;
            // A sample beyond the triangle would get a negative weight; it is stored as zero,
            // which keeps the run contiguous.
            tap.weights.push_back(static_cast<float>(std::max(weight, 0.0)));
            total += std::max(weight, 0.0);
        }
        if (tap.weights.empty() || total <= 0) {  // cannot happen with reach >= 1; be safe
            tap.first = std::clamp(static_cast<int>(centre), 0, from - 1);
            tap.weights.assign(1, 1.0f);
            total = 1;
        }
        // Makes the weights sum to 1. Without this, flat areas would change brightness, most
        // visibly at the edges, where part of the triangle is cut off.
        for (float& weight : tap.weights) weight = static_cast<float>(weight / total);
    }
    return taps;
}

// Adding a half before the cast truncates rounds to nearest: 99.5 becomes 100. Clamping first
// keeps the value within what uint8_t holds.
uint8_t ToSample(float value) {
    return static_cast<uint8_t>(std::clamp(value + 0.5f, 0.0f, 255.0f));
}

}  // namespace

PixelPicture ResizeTriangle(const PixelPicture& source, int width, int height) {
    const int channels = source.channels;
    PixelPicture result{width, height, channels, {}};
    result.samples.resize(size_t(width) * height * channels);
    // With equal sizes each output would take weight 1 from its own sample, so copying gives the
    // same picture without the work.
    if (source.width == width && source.height == height) {
        result.samples = source.samples;
        return result;
    }
    const std::vector<Taps> across = TriangleTaps(source.width, width);
    const std::vector<Taps> down = TriangleTaps(source.height, height);

    // Across first, every source row into floats; then down, into the result.
    std::vector<float> rows(size_t(source.height) * width * channels);
    for (int y = 0; y < source.height; ++y) {
        const uint8_t* in = &source.samples[size_t(y) * source.width * channels];
        float* out = &rows[size_t(y) * width * channels];
        for (int x = 0; x < width; ++x) {
            const Taps& tap = across[size_t(x)];
            for (int c = 0; c < channels; ++c) {
                float sum = 0;
                // Starts at channel `c` of the first weighted pixel; stepping by `channels` then
                // stays in that channel.
                const uint8_t* sample = in + size_t(tap.first) * channels + c;
                for (float weight : tap.weights) {
                    sum += weight * *sample;
                    sample += channels;
                }
                // Kept as a float, so rounding happens only once, after the second pass.
                out[size_t(x) * channels + c] = sum;
            }
        }
    }
    const size_t rowLength = size_t(width) * channels;
    std::vector<float> sums(rowLength);
    for (int y = 0; y < height; ++y) {
        // The weights now apply to whole rows: each contributing row is scaled and added to
        // `sums`, which must start from zero for every output row.
        const Taps& tap = down[size_t(y)];
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (size_t k = 0; k < tap.weights.size(); ++k) {
            const float weight = tap.weights[k];
            const float* in = &rows[(size_t(tap.first) + k) * rowLength];
            for (size_t i = 0; i < rowLength; ++i) sums[i] += weight * in[i];
        }
        uint8_t* out = &result.samples[size_t(y) * rowLength];
        for (size_t i = 0; i < rowLength; ++i) out[i] = ToSample(sums[i]);
    }
    return result;
}

bool OrientationSwapsSides(int orientation) {
    return orientation >= 5 && orientation <= 8;
}

PixelPicture TurnUpright(const PixelPicture& source, int orientation) {
    if (orientation < 2 || orientation > 8) return source;
    const int w = source.width, h = source.height, channels = source.channels;
    const bool swaps = OrientationSwapsSides(orientation);
    PixelPicture result{swaps ? h : w, swaps ? w : h, channels, {}};
    result.samples.resize(source.samples.size());
    // For each upright position (x, y), the stored position it shows.
    for (int y = 0; y < result.height; ++y) {
        for (int x = 0; x < result.width; ++x) {
            // Cases 2 and 4 change one coordinate and leave the other as set here.
            int sx = x, sy = y;
            switch (orientation) {
                case 2:
                    sx = w - 1 - x;
                    break;
                case 3:
                    sx = w - 1 - x;
                    sy = h - 1 - y;
                    break;
                case 4:
                    sy = h - 1 - y;
                    break;
                case 5:
                    sx = y;
                    sy = x;
                    break;
                // For a stored picture 3 wide and 2 high, the result is 2 by 3. Its top left (0,
                // 0) shows stored (0, 1), the bottom left, and (1, 0) shows stored (0, 0): a
                // quarter turn clockwise.
                case 6:
                    sx = y;
                    sy = h - 1 - x;
                    break;
                case 7:
                    sx = w - 1 - y;
                    sy = h - 1 - x;
                    break;
                case 8:
                    sx = w - 1 - y;
                    sy = x;
                    break;
            }
            // Rows are `w` pixels long in the source but result.width in the result, which differ
            // when the sides swap.
            const uint8_t* from = &source.samples[(size_t(sy) * w + sx) * channels];
            uint8_t* to = &result.samples[(size_t(y) * result.width + x) * channels];
            std::copy(from, from + channels, to);
        }
    }
    return result;
}

PixelPicture UprightThumbnail(const PixelPicture& source, int width, int height, int orientation) {
    const bool swaps = OrientationSwapsSides(orientation);
    // The size is given as seen upright, so the resize swaps it back for quarter turns: 60 x 40
    // with orientation 6 is resized to 40 x 60, then turned into 60 x 40.
    return TurnUpright(ResizeTriangle(source, swaps ? height : width, swaps ? width : height),
                       orientation);
}

PixelPicture FirstChannelOf(const PixelPicture& picture) {
    PixelPicture first{picture.width, picture.height, 1, {}};
    first.samples.resize(size_t(picture.width) * picture.height);
    // The step is fixed at 3, so `picture` must have three channels: pixel 2 is read from sample
    // 6.
    for (size_t i = 0; i < first.samples.size(); ++i) first.samples[i] = picture.samples[i * 3];
    return first;
}
