/*
 * Makes ImageMagick's view of a PNG, apart from its pixels, cheap to obtain by decoding a rebuilt
 * copy that holds a single pixel. Bytes in memory go straight to OnePixelStandIn; a file on disk
 * is first reduced by ReadPngSkeleton, whose emptied IDAT chunks still mark where the pixel data
 * stood. DecodeStandIn joins the two paths and hands the copy to DecodeImage. An empty string
 * stands for failure along the way.
 */
#include "intake/PngStandIn.h"

#include <Magick++.h>
#include <zlib.h>

#include "intake/FileBytes.h"
#include "intake/ImageLibrary.h"

namespace {

constexpr std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);

// The caller must ensure four bytes exist at `at`. Going through unsigned char stops bytes from
// 0x80 up being sign-extended into the higher bits. 00 00 01 2C gives 300.
uint32_t BigEndian32(std::string_view bytes, size_t at) {
    const auto byte = [&](size_t i) { return uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

void AppendBigEndian32(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(value >> shift);
}

// The length field counts `data` alone, while the checksum covers type and data, so it starts at
// `typeAt`, past the length. Empty data still makes a complete chunk of 12 bytes.
void AppendChunk(std::string& out, std::string_view type, std::string_view data) {
    AppendBigEndian32(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.append(type);
    out.append(data);
    const auto* checked = reinterpret_cast<const Bytef*>(out.data() + typeAt);
    AppendBigEndian32(out, uint32_t(crc32(crc32(0, nullptr, 0), checked,
                                          static_cast<uInt>(type.size() + data.size()))));
}

// Samples per pixel; a palette pixel is one index. 0 marks an unknown colour type, which
// OnePixelStandIn refuses.
int ChannelsOf(uint8_t colorType) {
    switch (colorType) {
        case 0:
            return 1;
        case 2:
            return 3;
        case 3:
            return 1;
        case 4:
            return 2;
        case 6:
            return 4;
        default:
            return 0;
    }
}

// The compressed pixel data of a one-pixel picture: its one row, unfiltered, all zero. An
// interlaced picture's single pixel sits in the first pass, so the data is the same.
std::string OnePixelData(const PngHeader& header) {
    // Rounded up to whole bytes: 8-bit RGB has 24 bits, so 1 + 3 = 4 bytes; 1-bit gray still needs
    // 1 + 1 = 2.
    const size_t bits = size_t(ChannelsOf(header.colorType)) * header.bitDepth;
    const std::string row(1 + (bits + 7) / 8, '\0');  // the filter byte, then the pixel
    std::string data(compressBound(static_cast<uLong>(row.size())), '\0');
    // Passed in as the room available, it comes back as the bytes used, to which `data` is then
    // cut.
    uLongf length = static_cast<uLongf>(data.size());
    if (compress(reinterpret_cast<Bytef*>(data.data()), &length,
                 reinterpret_cast<const Bytef*>(row.data()),
                 static_cast<uLong>(row.size())) != Z_OK)
        return {};
    data.resize(length);
    return data;
}

}  // namespace

std::string OnePixelStandIn(std::string_view bytes, PngHeader& header) {
    if (bytes.substr(0, kSignature.size()) != kSignature) return {};
    std::string out(kSignature);
    bool pixelDataWritten = false;
    // Twelve bytes are the smallest chunk: length, type and checksum around no data.
    for (size_t at = kSignature.size(); at + 12 <= bytes.size();) {
        const uint32_t length = BigEndian32(bytes, at);
        // Subtracting on the right cannot wrap, as the loop condition holds, whereas adding to a
        // huge `length` could.
        if (length > bytes.size() - at - 12) return {};
        const std::string_view type = bytes.substr(at + 4, 4);
        const std::string_view data = bytes.substr(at + 8, length);
        const std::string_view stored = bytes.substr(at, size_t(length) + 12);
        // Moved on before the branches, so the `continue` below cannot repeat a chunk.
        at += size_t(length) + 12;
        // Only the signature has been written so far, so this is the first chunk.
        if (out.size() == kSignature.size()) {
            if (type != "IHDR" || length != 13) return {};
            header.width = BigEndian32(data, 0);
            header.height = BigEndian32(data, 4);
            header.bitDepth = static_cast<uint8_t>(data[8]);
            header.colorType = static_cast<uint8_t>(data[9]);
            if (ChannelsOf(header.colorType) == 0) return {};
            std::string onePixel;
            AppendBigEndian32(onePixel, 1);
            AppendBigEndian32(onePixel, 1);
            // Keeps the five bytes after the two sizes, so depth, colour type and interlacing stay
            // the file's own.
            onePixel.append(data.substr(8));
            AppendChunk(out, "IHDR", onePixel);
        } else if (type == "IDAT") {
            // The whole pixel went into the first IDAT; the others are dropped.
            if (pixelDataWritten) continue;
            const std::string pixel = OnePixelData(header);
            if (pixel.empty()) return {};
            AppendChunk(out, "IDAT", pixel);
            pixelDataWritten = true;
        } else {
            out.append(stored);
            // Anything after IEND is left out of the copy.
            if (type == "IEND") return pixelDataWritten ? out : std::string();
        }
    }
    return {};
}

bool ReadPngSkeleton(int fd, uint64_t size, std::string& skeleton) {
    skeleton.assign(kSignature.size(), '\0');
    if (!ReadFdAt(fd, 0, skeleton.data(), kSignature.size()) || skeleton != kSignature)
        return false;
    for (uint64_t at = kSignature.size(); at + 12 <= size;) {
        char head[8];
        if (!ReadFdAt(fd, at, head, sizeof head)) return false;
        const uint32_t length = BigEndian32(std::string_view(head, sizeof head), 0);
        if (length > size - at - 12) return false;
        const std::string_view type(head + 4, 4);
        if (type == "IDAT") {
            // OnePixelStandIn looks only at this chunk's type and place, so the data is skipped
            // unread.
            AppendChunk(skeleton, type, {});
        } else {
            const size_t from = skeleton.size();
            skeleton.resize(from + length + 12);
            // Reads again from the chunk's start, so length, type, data and checksum are all kept
            // as stored.
            if (!ReadFdAt(fd, at, skeleton.data() + from, size_t(length) + 12)) return false;
            if (type == "IEND") return true;
        }
        at += uint64_t(length) + 12;
    }
    return false;
}

// Borrows the bytes, which must outlive the input. `fd` stays -1, by which DecodeStandIn knows the
// picture is in memory.
PngInput PngInputOf(std::string_view bytes) {
    PngInput input;
    input.data = reinterpret_cast<const unsigned char*>(bytes.data());
    input.size = bytes.size();
    return input;
}

PngInput PngInputOfFile(int fd, uint64_t size) {
    PngInput input;
    input.fd = fd;
    input.size = size;
    return input;
}

bool DecodeStandIn(const PngInput& input, const std::string& formatKey, Magick::Image& image,
                   PngHeader& header) {
    std::string standIn;
    if (input.fd < 0) {
        standIn = OnePixelStandIn(
            std::string_view(reinterpret_cast<const char*>(input.data), size_t(input.size)),
            header);
    } else {
        // If the skeleton fails, `standIn` stays empty and is refused below like any unsound PNG.
        std::string skeleton;
        if (ReadPngSkeleton(input.fd, input.size, skeleton))
            standIn = OnePixelStandIn(skeleton, header);
    }
    // The copy has the file's signature: its decoder is the file's.
    if (standIn.empty() || DecoderNameFor(standIn, formatKey).rfind("PNG:", 0) != 0) return false;
    DecodeImage(image, std::move(standIn), formatKey);
    return true;
}
