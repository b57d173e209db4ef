#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testexif {

// One directory entry of the first IFD: a SHORT or a RATIONAL with one value.
struct Entry {
    uint16_t tag;
    uint16_t type;  // 3 SHORT, 5 RATIONAL
    uint32_t numerator;
    uint32_t denominator = 1;
};

// An APP1 payload "Exif\0\0" + TIFF header + one IFD with `entries`, in either byte order.
inline std::string Exif(const std::vector<Entry>& entries, bool bigEndian) {
    std::string tiff;
    auto put16 = [&](std::string& to, uint16_t v) {
        bigEndian ? to.append({char(v >> 8), char(v)}) : to.append({char(v), char(v >> 8)});
    };
    auto put32 = [&](std::string& to, uint32_t v) {
        if (bigEndian) {
            to.append({char(v >> 24), char(v >> 16), char(v >> 8), char(v)});
        } else {
            to.append({char(v), char(v >> 8), char(v >> 16), char(v >> 24)});
        }
    };
    tiff += bigEndian ? "MM" : "II";
    put16(tiff, 42);
    put32(tiff, 8);
    put16(tiff, static_cast<uint16_t>(entries.size()));
    const uint32_t dataStart = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    std::string data;
    for (const Entry& e : entries) {
        put16(tiff, e.tag);
        put16(tiff, e.type);
        put32(tiff, 1);
        if (e.type == 5) {
            put32(tiff, dataStart + static_cast<uint32_t>(data.size()));
            put32(data, e.numerator);
            put32(data, e.denominator);
        } else {
            put16(tiff, static_cast<uint16_t>(e.numerator));
            put16(tiff, 0);
        }
    }
    put32(tiff, 0);  // no next directory
    return std::string("Exif\0\0", 6) + tiff + data;
}

}  // namespace testexif
