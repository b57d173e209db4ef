#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// The few tags of an EXIF block's first directory (the main image's) that the program uses.
// Both readers take an APP1 payload that starts with "Exif\0\0"; malformed or truncated
// blocks give whatever could be read safely (often nothing), and nothing is read outside the
// `size` bytes at `data`.

// The resolution tags. Each field is present only when its tag is there with the expected
// type; a rational with a zero denominator counts as absent.
struct ExifResolution {
    std::optional<double> x;       // XResolution, pixels per unit
    std::optional<double> y;       // YResolution
    std::optional<uint16_t> unit;  // ResolutionUnit: 1 none, 2 inch, 3 centimetre
};

ExifResolution ReadExifResolution(const uint8_t* data, size_t size);

// The Orientation tag (a SHORT): 1 to 8 as stored (any other stored value too), 0 when the
// tag is absent or the block cannot be read.
uint16_t ReadExifOrientation(const uint8_t* data, size_t size);
