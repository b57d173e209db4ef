#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The resolution tags of an EXIF block's first directory (the main image's). Each field is
// present only when its tag is there with the expected type; a rational with a zero
// denominator counts as absent.
struct ExifResolution {
    std::optional<double> x;       // XResolution, pixels per unit
    std::optional<double> y;       // YResolution
    std::optional<uint16_t> unit;  // ResolutionUnit: 1 none, 2 inch, 3 centimetre
};

// Reads the resolution tags from an APP1 payload that starts with "Exif\0\0". Malformed or
// truncated blocks give whatever could be read safely (often nothing); never reads outside
// the `size` bytes at `data`.
ExifResolution ReadExifResolution(const uint8_t* data, size_t size);
