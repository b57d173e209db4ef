#include "render/GifFrameScan.h"

#include <cstring>

namespace {

// Skips a chain of data sub-blocks starting at `at`; returns the offset after the terminator
// or `size` when the chain runs past the end.
size_t SkipSubBlocks(const unsigned char* data, size_t size, size_t at) {
    while (at < size) {
        size_t length = data[at];
        at += 1;
        if (length == 0) return at;
        at += length;
    }
    return size;
}

size_t ColorTableBytes(unsigned char flags) {
    return (flags & 0x80) ? 3u * (2u << (flags & 0x07)) : 0u;
}

}  // namespace

int CountGifFrames(const unsigned char* data, size_t size) {
    const size_t kHeader = 13;  // signature, version, logical screen descriptor
    if (size < kHeader || (std::memcmp(data, "GIF87a", 6) && std::memcmp(data, "GIF89a", 6)))
        return 0;
    size_t at = kHeader + ColorTableBytes(data[10]);
    int frames = 0;
    while (at < size) {
        unsigned char introducer = data[at];
        if (introducer == 0x3B) break;  // trailer
        if (introducer == 0x21) {       // extension: label, then sub-blocks
            at = SkipSubBlocks(data, size, at + 2);
        } else if (introducer == 0x2C) {  // image descriptor
            const size_t kDescriptor = 10;
            if (at + kDescriptor > size) break;
            ++frames;
            at += kDescriptor + ColorTableBytes(data[at + 9]);
            at = SkipSubBlocks(data, size, at + 1);  // after the LZW code size
        } else {
            break;  // not a block we know: stop with what we have
        }
    }
    return frames;
}
