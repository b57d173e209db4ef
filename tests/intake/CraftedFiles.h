#pragma once
// Image files built byte by byte, for what ImageMagick cannot be asked to write: remarks a
// decoder makes about odd metadata, and headers that claim enormous sizes.
#include <cstdint>
#include <string>

namespace crafted {

// `png` with a chunk inserted after its header chunk; `validCrc` false stores a wrong CRC.
std::string WithPngChunk(const std::string& png, const std::string& type, const std::string& data,
                         bool validCrc = true);

// `jpeg` with an APP1 EXIF segment right after its start marker: orientation 1 and a tag the
// EXIF standard does not know (0xC350).
std::string WithUnknownExifTag(const std::string& jpeg);

// `jpeg` with an APP1 EXIF segment holding only the orientation tag (a SHORT) in the given
// byte order, after its JFIF header (right after the start marker when it has none).
std::string WithExifOrientation(const std::string& jpeg, uint16_t orientation, bool bigEndian);

// `jpeg` with the size in its frame header replaced; the scan data stays as it was.
std::string WithJpegFrameSize(const std::string& jpeg, uint16_t width, uint16_t height);

// A valid 4 x 2 grey TIFF whose directory carries a private tag (65000) libtiff does not know.
std::string TiffWithUnknownTag();

// A JBIG header (BIH) of 20 bytes claiming `width` x `height`, followed by 48 bytes of data.
std::string JbigHeader(uint32_t width, uint32_t height);

// A PNG header chunk claiming `width` x `height` (8-bit RGB), a scrap of data and the end.
std::string PngHeaderOnly(uint32_t width, uint32_t height);

}  // namespace crafted
