/*
 * Builds image bytes in memory, either by splicing a piece of metadata into an encoded image, by
 * patching its size, or by composing a small file from nothing. Small helpers pack numbers in the
 * byte order each format asks for, the chunk and directory entry builders use them, and the public
 * functions join the pieces. Inputs are left unchanged and each result is a new string. No state
 * is shared, so calls can come in any order. Insert positions come from the fixed layout at the
 * start of a PNG or JPEG, so the input must be a regular file of that kind.
 */
#include "tests/intake/CraftedFiles.h"

#include <zlib.h>

#include <stdexcept>

namespace crafted {

namespace {

// High byte first, as PNG and JBIG store their numbers: 400 becomes 00 00 01 90. The braces make a
// string of exactly four chars, zero bytes included.
std::string BigEndian32(uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

std::string LittleEndian16(uint16_t value) {
    return {static_cast<char>(value), static_cast<char>(value >> 8)};
}

// The low half goes first, then the high half, so 65000 becomes E8 FD 00 00.
std::string LittleEndian32(uint32_t value) {
    return LittleEndian16(static_cast<uint16_t>(value)) +
           LittleEndian16(static_cast<uint16_t>(value >> 16));
}

// The length field counts the data alone, while the CRC covers the type and the data. Mixing up
// the two would make a decoder reject the chunk or lose its place.
std::string PngChunk(const std::string& type, const std::string& data, bool validCrc) {
    const std::string typed = type + data;
    uLong crc =
        crc32(0, reinterpret_cast<const Bytef*>(typed.data()), static_cast<uInt>(typed.size()));
    // Flipping all 32 bits guarantees a value that differs from the right one, whatever the data.
    if (!validCrc) crc ^= 0xFFFFFFFFu;
    return BigEndian32(static_cast<uint32_t>(data.size())) + typed +
           BigEndian32(static_cast<uint32_t>(crc));
}

// One IFD entry: tag, type (3 SHORT, 4 LONG), count 1, value.
std::string TiffEntry(uint16_t tag, uint16_t type, uint32_t value) {
    // The value field is always four bytes. A SHORT sits in the first two and is padded with
    // zeros, a LONG fills it, so each entry is 2 + 2 + 4 + 4 = 12 bytes.
    const std::string packed =
        type == 3 ? LittleEndian16(static_cast<uint16_t>(value)) + LittleEndian16(0)
                  : LittleEndian32(value);
    return LittleEndian16(tag) + LittleEndian16(type) + LittleEndian32(1) + packed;
}

}  // namespace

// The new chunk lands at offset 33, ahead of the pixel data. A string shorter than that makes
// substr throw std::out_of_range.
std::string WithPngChunk(const std::string& png, const std::string& type, const std::string& data,
                         bool validCrc) {
    const size_t afterHeader = 8 + 25;  // signature, then IHDR (4 + 4 + 13 + 4 bytes)
    return png.substr(0, afterHeader) + PngChunk(type, data, validCrc) + png.substr(afterHeader);
}

std::string WithUnknownExifTag(const std::string& jpeg) {
    // Entry count, two entries in ascending tag order, and a zero offset meaning that no further
    // directory follows: 2 + 12 + 12 + 4 = 30 bytes.
    const std::string ifd = LittleEndian16(2) + TiffEntry(0x0112, 3, 1) +
                            TiffEntry(0xC350, 4, 12345) + LittleEndian32(0);
    // The size 10 is given because the literal holds zero bytes, which would otherwise end it
    // early. The offset 8 is counted from "II", not from "Exif", and points just past the TIFF
    // header.
    const std::string exif = std::string("Exif\0\0II*\0", 10) + LittleEndian32(8) + ifd;
    // A JPEG segment length counts its own two bytes but not the marker: 10 + 4 + 30 = 44 bytes of
    // content give 46. It is stored high byte first, even though the EXIF data inside is
    // little-endian.
    const uint16_t length = static_cast<uint16_t>(exif.size() + 2);
    const std::string segment = std::string("\xFF\xE1", 2) + static_cast<char>(length >> 8) +
                                static_cast<char>(length) + exif;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

std::string WithExifOrientation(const std::string& jpeg, uint16_t orientation, bool bigEndian) {
    auto be16 = [](uint16_t v) { return std::string{char(v >> 8), char(v)}; };
    auto be32 = [&](uint32_t v) { return be16(uint16_t(v >> 16)) + be16(uint16_t(v)); };
    // Both branches build the same 26 bytes of TIFF data: an 8-byte header, a count, one entry and
    // the closing zero offset. In the big-endian form the orientation also comes first in its
    // four-byte field, followed by two bytes of padding.
    const std::string tiff = bigEndian
                                 ? std::string("MM\0*", 4) + be32(8) + be16(1) + be16(0x0112) +
                                       be16(3) + be32(1) + be16(orientation) + be16(0) + be32(0)
                                 : std::string("II*\0", 4) + LittleEndian32(8) + LittleEndian16(1) +
                                       TiffEntry(0x0112, 3, orientation) + LittleEndian32(0);
    const std::string exif = std::string("Exif\0\0", 6) + tiff;
    const uint16_t length = static_cast<uint16_t>(exif.size() + 2);
    const std::string segment = std::string("\xFF\xE1", 2) + be16(length) + exif;
    // Offset 2 is just past the start marker. If an APP0 segment (FF E0) comes first, it is
    // skipped: its length field is at offset 4 and counts itself, so a length of 16 puts the new
    // segment at 4 + 16 = 20.
    size_t at = 2;
    if (jpeg.size() > 6 && static_cast<unsigned char>(jpeg[3]) == 0xE0)
        at = 4 + (static_cast<unsigned char>(jpeg[4]) << 8 | static_cast<unsigned char>(jpeg[5]));
    return jpeg.substr(0, at) + segment + jpeg.substr(at);
}

// Looks for the first FF C0 or FF C2 pair, the baseline and progressive frame headers. Two length
// bytes and one precision byte follow the marker, so the height is at i + 5 and the width at i +
// 7, both high byte first. The loop bound keeps i + 8 inside the data.
std::string WithJpegFrameSize(const std::string& jpeg, uint16_t width, uint16_t height) {
    for (size_t i = 2; i + 9 < jpeg.size(); ++i) {
        const unsigned char marker = static_cast<unsigned char>(jpeg[i + 1]);
        if (static_cast<unsigned char>(jpeg[i]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
            std::string patched = jpeg;
            patched[i + 5] = static_cast<char>(height >> 8);
            patched[i + 6] = static_cast<char>(height);
            patched[i + 7] = static_cast<char>(width >> 8);
            patched[i + 8] = static_cast<char>(width);
            return patched;
        }
    }
    // Throwing keeps a test from carrying on with an image whose size was never changed.
    throw std::runtime_error("no frame header in the JPEG");
}

std::string TiffWithUnknownTag() {
    // Two rows of four grey samples. The casts are needed because values above 127 do not fit a
    // signed char, and braces refuse a narrowing conversion.
    const std::string pixels = {0, 30, 60, 90, 120, (char)150, (char)180, (char)210};
    const uint32_t pixelsAt = 8;
    const uint32_t directoryAt = pixelsAt + static_cast<uint32_t>(pixels.size());
    // This count must match the entries appended below, and they must stay in ascending tag order.
    // Adding a tag means changing both.
    std::string directory = LittleEndian16(10);
    directory += TiffEntry(256, 3, 4);  // width
    directory += TiffEntry(257, 3, 2);  // height
    directory += TiffEntry(258, 3, 8);  // bits per sample
    directory += TiffEntry(259, 3, 1);  // no compression
    directory += TiffEntry(262, 3, 1);  // black is zero
    // Where the single strip starts; tag 279 below gives its size in bytes. Both come from the
    // pixel data, so they stay right if it changes.
    directory += TiffEntry(273, 4, pixelsAt);
    directory += TiffEntry(277, 3, 1);  // samples per pixel
    directory += TiffEntry(278, 3, 2);  // rows per strip
    directory += TiffEntry(279, 4, static_cast<uint32_t>(pixels.size()));
    directory += TiffEntry(65000, 4, 7);  // private, unknown to libtiff
    directory += LittleEndian32(0);
    // The header takes 8 bytes and the pixels 8 more, so the directory starts at 16, the value
    // stored in directoryAt.
    return std::string("II*\0", 4) + LittleEndian32(directoryAt) + pixels + directory;
}

std::string JbigHeader(uint32_t width, uint32_t height) {
    // DL 0, D 0, P 1 plane, reserved, XD, YD, L0 (lines per stripe), MX, MY, order, options.
    std::string header = std::string("\x00\x00\x01\x00", 4) + BigEndian32(width) +
                         BigEndian32(height) + BigEndian32(128) +
                         std::string("\x00\x00\x03\x08", 4);
    // Filler rather than a real coded image: the claimed size is what matters here.
    return header + std::string(48, '\x55');
}

// All three chunks carry correct CRCs, so a decoder has no checksum reason to stop before it
// reaches the claimed size.
std::string PngHeaderOnly(uint32_t width, uint32_t height) {
    const std::string header =
        BigEndian32(width) + BigEndian32(height) + std::string("\x08\x02\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + PngChunk("IHDR", header, true) +
           PngChunk("IDAT", std::string("\x78\x9c\x03\x00\x00\x00\x00\x01", 8), true) +
           PngChunk("IEND", "", true);
}

}  // namespace crafted
