/*
 * Finds resolution and orientation values in the first directory of the TIFF structure inside an
 * EXIF block. Both readers pass a callback to one shared walker, which checks the header, settles
 * the byte order and hands over the entries whose count is 1. The callback then fetches the value
 * through the same bounds-checked reader. Offsets count from the TIFF header, six bytes into the
 * data.
 */
#include "intake/ExifTags.h"

#include <cstring>

namespace {

constexpr uint16_t kTagOrientation = 0x0112;
constexpr uint16_t kTagXResolution = 0x011a;
constexpr uint16_t kTagYResolution = 0x011b;
constexpr uint16_t kTagResolutionUnit = 0x0128;
constexpr uint16_t kTypeShort = 3;
constexpr uint16_t kTypeRational = 5;

// The TIFF structure inside the EXIF block, read in its own byte order with bounds checks.
class TiffReader {
public:
    TiffReader(const uint8_t* data, size_t size, bool bigEndian)
        : m_data(data), m_size(size), m_bigEndian(bigEndian) {}

    bool Short(size_t offset, uint16_t& value) const {
        // Subtracting only after the first test cannot wrap, whereas offset + 2 could for a huge
        // offset. On false, `value` keeps what it held.
        if (offset > m_size || m_size - offset < 2) return false;
        const uint8_t* p = m_data + offset;
        value = m_bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
        return true;
    }
    bool Long(size_t offset, uint32_t& value) const {
        if (offset > m_size || m_size - offset < 4) return false;
        const uint8_t* p = m_data + offset;
        value = m_bigEndian
                    ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                    : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    bool m_bigEndian;
};

// One entry of the first directory that holds a single value.
struct SingleValueEntry {
    uint16_t tag;
    uint16_t type;
    size_t valueOffset;  // where the value, or for a rational its offset, is stored
};

// Calls `visit(reader, entry)` for each single-value entry of the first directory, in order,
// until the directory ends or can no longer be read.
template <typename Visit>
void ForEachSingleValueEntry(const uint8_t* data, size_t size, Visit visit) {
    // Spelled out as characters so that sizeof is exactly 6; a string literal would add a
    // terminator and shift the TIFF start by one.
    static const char kHeader[] = {'E', 'x', 'i', 'f', 0, 0};
    if (size < sizeof(kHeader) + 8 || std::memcmp(data, kHeader, sizeof(kHeader)) != 0) return;
    const uint8_t* tiff = data + sizeof(kHeader);
    const size_t tiffSize = size - sizeof(kHeader);
    bool bigEndian;
    if (tiff[0] == 'M' && tiff[1] == 'M') {
        bigEndian = true;
    } else if (tiff[0] == 'I' && tiff[1] == 'I') {
        bigEndian = false;
    } else {
        return;
    }
    const TiffReader reader(tiff, tiffSize, bigEndian);
    uint32_t directory = 0;
    uint16_t count = 0;
    if (!reader.Long(4, directory) || !reader.Short(directory, count)) return;
    for (uint16_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow a two-byte count: with the directory at 8, entry 1 starts at
        // 8 + 2 + 12 = 22 and its value field at 30.
        const size_t entry = size_t(directory) + 2 + size_t(i) * 12;
        uint16_t tag = 0, type = 0;
        uint32_t number = 0;
        if (!reader.Short(entry, tag) || !reader.Short(entry + 2, type) ||
            !reader.Long(entry + 4, number))
            return;
        if (number == 1) visit(reader, SingleValueEntry{tag, type, entry + 8});
    }
}

}  // namespace

ExifResolution ReadExifResolution(const uint8_t* data, size_t size) {
    ExifResolution result;
    ForEachSingleValueEntry(data, size, [&](const TiffReader& reader, SingleValueEntry entry) {
        if ((entry.tag == kTagXResolution || entry.tag == kTagYResolution) &&
            entry.type == kTypeRational) {
            uint32_t where = 0, numerator = 0, denominator = 0;
            // A rational needs eight bytes, so the four-byte value field holds the offset of the
            // numerator, with the denominator right after it. The return skips just this entry;
            // the walk goes on, and a later readable duplicate replaces an earlier value.
            if (!reader.Long(entry.valueOffset, where) || !reader.Long(where, numerator) ||
                !reader.Long(size_t(where) + 4, denominator) || denominator == 0)
                return;
            (entry.tag == kTagXResolution ? result.x : result.y) = double(numerator) / denominator;
        } else if (entry.tag == kTagResolutionUnit && entry.type == kTypeShort) {
            uint16_t unit = 0;
            if (reader.Short(entry.valueOffset, unit)) result.unit = unit;
        }
    });
    return result;
}

uint16_t ReadExifOrientation(const uint8_t* data, size_t size) {
    uint16_t orientation = 0;
    ForEachSingleValueEntry(data, size, [&](const TiffReader& reader, SingleValueEntry entry) {
        // The first non-zero value wins, unlike the resolution tags; a stored 0 still lets a later
        // duplicate be taken.
        if (orientation == 0 && entry.tag == kTagOrientation && entry.type == kTypeShort)
            reader.Short(entry.valueOffset, orientation);
    });
    return orientation;
}
