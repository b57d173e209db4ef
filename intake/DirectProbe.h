#pragma once

#include <cstdint>
#include <string>

// What a direct probe (libjpeg for a JPEG, libpng for a PNG) found.
struct DirectProbeResult {
    bool done = false;  // false: the caller probes the file with ImageMagick instead
    int32_t width = 0;  // the stored pixel size, when done
    int32_t height = 0;
    std::string thumbnail;  // the JPEG thumbnail, when done and one was asked for
    std::string whyNot;     // when not done: what made the direct probe step aside
};
