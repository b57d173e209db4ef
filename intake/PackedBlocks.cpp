/*
 * Turns coefficient blocks into the packed form and back in three interchangeable ways: plain
 * loops, byte shuffles, and byte compress and expand. PackBlocks and UnpackBlocks take the fastest
 * way the processor offers and run a loop over the blocks. Packed blocks vary in size and carry no
 * index, so each per-block function returns where its block ends, and the loop starts the next one
 * there. A change to the layout has to be made in all three ways alike.
 */
#include "intake/PackedBlocks.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VX_PACKED_BLOCKS_SHUFFLE 1
#endif

namespace {

// As a signed byte this is -128, which no plain value uses, so the byte alone tells an escape from
// a value.
constexpr uint8_t kEscape = 0x80;
constexpr int kMostPlain = 127;  // values beyond ±127 are escaped (and -128, the escape)

bool Escaped(int16_t value) {
    return value > kMostPlain || value < -kMostPlain;
}

// Writes through two cursors: `out` over the value bytes, `escapes` over the two-byte values that
// start right after them. With 5, -200 and -1 at positions 0, 1 and 3 the mask is 0b1011, the
// bytes are 05 80 FF, and -200 follows in two bytes: 13 bytes in all.
uint8_t* PackOne(const CoefficientBlock& block, uint8_t* out) {
    uint64_t mask = 0;
    for (int k = 0; k < 64; ++k) mask |= uint64_t(block[k] != 0) << k;
    std::memcpy(out, &mask, sizeof mask);
    out += sizeof mask;
    uint8_t* escapes = out + __builtin_popcountll(mask);
    // Clearing the lowest set bit each turn visits the non-zero positions in ascending order, the
    // order unpacking relies on.
    for (uint64_t rest = mask; rest != 0; rest &= rest - 1) {
        const int16_t value = block[__builtin_ctzll(rest)];
        if (Escaped(value)) {
            *out++ = kEscape;
            std::memcpy(escapes, &value, sizeof value);
            escapes += sizeof value;
        } else {
            *out++ = static_cast<uint8_t>(static_cast<int8_t>(value));
        }
    }
    return escapes;
}

const uint8_t* UnpackOne(const uint8_t* in, CoefficientBlock& block) {
    // `block` is a reference to the array, so sizeof gives all 128 bytes; positions missing from
    // the mask are not written later and need this zero.
    std::memset(block, 0, sizeof block);
    uint64_t mask;
    std::memcpy(&mask, in, sizeof mask);
    in += sizeof mask;
    const uint8_t* escapes = in + __builtin_popcountll(mask);
    for (uint64_t rest = mask; rest != 0; rest &= rest - 1) {
        const int k = __builtin_ctzll(rest);
        const uint8_t byte = *in++;
        if (byte == kEscape) {
            std::memcpy(&block[k], escapes, sizeof(int16_t));
            escapes += sizeof(int16_t);
        } else {
            block[k] = static_cast<int8_t>(byte);
        }
    }
    return escapes;
}

#if VX_PACKED_BLOCKS_SHUFFLE

// For each 8-bit mask of eight coefficients: the byte shuffle that gathers the bytes of the
// set lanes at the front (packing), and the one that spreads the front bytes out to the set
// lanes, zero elsewhere (unpacking).
struct Shuffles {
    std::array<std::array<uint8_t, 8>, 256> gather{};
    std::array<std::array<uint8_t, 8>, 256> spread{};
};

// For mask 0b00001010 (lanes 1 and 3) gather begins 1, 3, and spread holds 0 in lane 1 and 1 in
// lane 3; the remaining entries keep 0x80. The two undo each other for the set lanes.
constexpr Shuffles MakeShuffles() {
    Shuffles shuffles;
    for (int mask = 0; mask < 256; ++mask) {
        int next = 0;
        for (int lane = 0; lane < 8; ++lane) {
            shuffles.gather[mask][lane] = 0x80;
            shuffles.spread[mask][lane] = 0x80;  // a set high bit makes the shuffle write zero
        }
        for (int lane = 0; lane < 8; ++lane) {
            if ((mask >> lane & 1) == 0) continue;
            shuffles.gather[mask][next] = uint8_t(lane);
            shuffles.spread[mask][lane] = uint8_t(next);
            ++next;
        }
    }
    return shuffles;
}

constexpr Shuffles kShuffles = MakeShuffles();

// Lets single functions use these instructions without compiling the whole file for them. They may
// run only where ProcessorCanPackWith agrees, so its checks must cover this list.
#define VX_SHUFFLING __attribute__((target("ssse3,popcnt")))

// Where each group of eight coefficients starts among the value bytes, one byte per group
// (the count of set bits in the groups before it), for a mask of set lanes: worked out for
// all eight groups at once, so that no group waits for the one before it.
uint64_t GroupOffsets(uint64_t mask) {
    constexpr uint64_t kOnes = 0x0101010101010101ull;
    // Each pair of bits becomes its own count (11 - 01 = 10, that is two); the next lines add
    // pairs into fours and fours into bytes.
    uint64_t counts = mask - ((mask >> 1) & 0x5555555555555555ull);
    counts = (counts & 0x3333333333333333ull) + ((counts >> 2) & 0x3333333333333333ull);
    counts = (counts + (counts >> 4)) & 0x0F0F0F0F0F0F0F0Full;  // set bits per byte
    // Byte n of the product is the sum of counts 0 to n, at most 64, so no byte carries into the
    // next; the shift moves it up one group. Counts 3, 0, 2 in the lowest groups give 3, 3, 5, and
    // after the shift offsets 0, 3, 3, 5.
    return (counts * kOnes) << 8;                               // sums of the bytes before
}

VX_SHUFFLING uint8_t* PackOneShuffled(const CoefficientBlock& block, uint8_t* out) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i most = _mm_set1_epi16(kMostPlain);
    const __m128i least = _mm_set1_epi16(-kMostPlain);
    const __m128i escape = _mm_set1_epi8(static_cast<char>(kEscape));
    __m128i bytes[8];
    uint64_t mask = 0, outsideMask = 0;
    for (int group = 0; group < 8; ++group) {
        const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + group * 8));
        const __m128i zeros = _mm_cmpeq_epi16(values, zero);
        // Packing the comparison with itself yields the eight lanes as bytes twice over; the low
        // eight bits of the movemask are one bit per lane, inverted to mean non-zero.
        mask |= uint64_t(~uint32_t(_mm_movemask_epi8(_mm_packs_epi16(zeros, zeros))) & 0xFFu)
                << (group * 8);
        // Saturated to a byte; the lanes out of range carry the escape instead.
        const __m128i outside =
            _mm_or_si128(_mm_cmpgt_epi16(values, most), _mm_cmplt_epi16(values, least));
        const __m128i outsideBytes = _mm_packs_epi16(outside, outside);
        outsideMask |= uint64_t(uint32_t(_mm_movemask_epi8(outsideBytes)) & 0xFFu) << (group * 8);
        const __m128i saturated = _mm_packs_epi16(values, values);
        // Saturation alone would turn 300 into 127, indistinguishable from a real 127, so the
        // escape has to replace it.
        bytes[group] = _mm_or_si128(_mm_andnot_si128(outsideBytes, saturated),
                                    _mm_and_si128(outsideBytes, escape));
    }
    std::memcpy(out, &mask, sizeof mask);
    uint8_t* const values = out + sizeof mask;
    const uint64_t offsets = GroupOffsets(mask);
    // In order: each store's bytes past its group's values are overwritten by the next one.
    for (int group = 0; group < 8; ++group) {
        const unsigned set = unsigned(mask >> (group * 8)) & 0xFFu;
        const __m128i gather =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kShuffles.gather[set].data()));
        // A group starts at most 8 bytes further in per earlier group, so even the last eight-byte
        // store ends within 64 bytes of `values`.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(values + ((offsets >> (group * 8)) & 0xFF)),
                         _mm_shuffle_epi8(bytes[group], gather));
    }
    // The escaped values can be written only now: the stores above may have spilled zeros over
    // their place.
    uint8_t* end = values + __builtin_popcountll(mask);
    for (; outsideMask != 0; outsideMask &= outsideMask - 1) {
        std::memcpy(end, &block[__builtin_ctzll(outsideMask)], sizeof(int16_t));
        end += sizeof(int16_t);
    }
    return end;
}

VX_SHUFFLING const uint8_t* UnpackOneShuffled(const uint8_t* in, CoefficientBlock& block) {
    const __m128i escape = _mm_set1_epi16(-128);
    uint64_t mask;
    std::memcpy(&mask, in, sizeof mask);
    const uint8_t* const values = in + sizeof mask;
    const uint64_t offsets = GroupOffsets(mask);
    uint64_t escapedLanes = 0;
    for (int group = 0; group < 8; ++group) {
        const unsigned set = unsigned(mask >> (group * 8)) & 0xFFu;
        const __m128i spread =
            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(kShuffles.spread[set].data()));
        const __m128i packed = _mm_loadl_epi64(
            reinterpret_cast<const __m128i*>(values + ((offsets >> (group * 8)) & 0xFF)));
        const __m128i bytes = _mm_shuffle_epi8(packed, spread);
        // Each byte into the high half of its 16-bit lane, then shifted down with its sign.
        const __m128i widened = _mm_srai_epi16(_mm_unpacklo_epi8(bytes, bytes), 8);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(block + group * 8), widened);
        // Only an escape can widen to -128, since packing never stores -128 as a plain byte. The
        // loop at the end replaces these placeholders in the block.
        const __m128i escapes = _mm_cmpeq_epi16(widened, escape);
        escapedLanes |=
            uint64_t(uint32_t(_mm_movemask_epi8(_mm_packs_epi16(escapes, escapes))) & 0xFFu)
            << (group * 8);
    }
    in = values + __builtin_popcountll(mask);
    for (; escapedLanes != 0; escapedLanes &= escapedLanes - 1) {
        std::memcpy(&block[__builtin_ctzll(escapedLanes)], in, sizeof(int16_t));
        in += sizeof(int16_t);
    }
    return in;
}

// Runs forwards because a block's stores may spill past its end; later blocks overwrite that, and
// the last one spills into the slack.
VX_SHUFFLING uint8_t* PackShuffled(const CoefficientBlock* blocks, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) out = PackOneShuffled(blocks[i], out);
    return out;
}

// The loads may likewise reach into the following block or the slack; what they pick up there is
// dropped by the spread shuffle.
VX_SHUFFLING const uint8_t* UnpackShuffled(const uint8_t* in, CoefficientBlock* blocks,
                                           size_t count) {
    for (size_t i = 0; i < count; ++i) in = UnpackOneShuffled(in, blocks[i]);
    return in;
}

#define VX_COMPRESSING __attribute__((target("avx512f,avx512bw,avx512vbmi2,popcnt,bmi")))

// GCC 12's AVX-512 headers pass an undefined vector as the unused merge source of the
// conversions and insertions below, and then warn that it is uninitialised.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

VX_COMPRESSING uint8_t* PackOneCompressed(const CoefficientBlock& block, uint8_t* out) {
    const __m512i low = _mm512_loadu_si512(block);  // coefficients 0 to 31
    const __m512i high = _mm512_loadu_si512(block + 32);
    const __m512i most = _mm512_set1_epi16(kMostPlain);
    const __m512i least = _mm512_set1_epi16(-kMostPlain);
    const uint64_t mask = uint64_t(_mm512_test_epi16_mask(low, low)) |
                          uint64_t(_mm512_test_epi16_mask(high, high)) << 32;
    uint64_t outside =
        uint64_t(_mm512_cmpgt_epi16_mask(low, most) | _mm512_cmplt_epi16_mask(low, least)) |
        uint64_t(_mm512_cmpgt_epi16_mask(high, most) | _mm512_cmplt_epi16_mask(high, least)) << 32;
    // Saturated to bytes; the lanes out of range carry the escape instead.
    __m512i bytes = _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtsepi16_epi8(low)),
                                       _mm512_cvtsepi16_epi8(high), 1);
    bytes = _mm512_mask_blend_epi8(outside, bytes, _mm512_set1_epi8(static_cast<char>(kEscape)));
    std::memcpy(out, &mask, sizeof mask);
    uint8_t* const values = out + sizeof mask;
    // The set lanes' bytes move to the front and zeros fill the rest, but 64 bytes are written
    // whatever the mask. An all-zero block thus writes 64 bytes past its end, the whole of
    // kPackedBlocksSlack.
    _mm512_storeu_si512(values, _mm512_maskz_compress_epi8(mask, bytes));
    uint8_t* end = values + __builtin_popcountll(mask);
    for (; outside != 0; outside &= outside - 1) {
        std::memcpy(end, &block[__builtin_ctzll(outside)], sizeof(int16_t));
        end += sizeof(int16_t);
    }
    return end;
}

VX_COMPRESSING const uint8_t* UnpackOneCompressed(const uint8_t* in, CoefficientBlock& block) {
    uint64_t mask;
    std::memcpy(&mask, in, sizeof mask);
    const uint8_t* const values = in + sizeof mask;
    // Expand is the inverse of compress: successive bytes go to the set lanes and the others
    // become zero. The load takes 64 bytes even when few belong to this block.
    const __m512i bytes = _mm512_maskz_expand_epi8(mask, _mm512_loadu_si512(values));
    _mm512_storeu_si512(block, _mm512_cvtepi8_epi16(_mm512_castsi512_si256(bytes)));
    _mm512_storeu_si512(block + 32, _mm512_cvtepi8_epi16(_mm512_extracti64x4_epi64(bytes, 1)));
    uint64_t escaped = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8(static_cast<char>(kEscape)));
    in = values + __builtin_popcountll(mask);
    for (; escaped != 0; escaped &= escaped - 1) {
        std::memcpy(&block[__builtin_ctzll(escaped)], in, sizeof(int16_t));
        in += sizeof(int16_t);
    }
    return in;
}

VX_COMPRESSING uint8_t* PackCompressed(const CoefficientBlock* blocks, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) out = PackOneCompressed(blocks[i], out);
    return out;
}

VX_COMPRESSING const uint8_t* UnpackCompressed(const uint8_t* in, CoefficientBlock* blocks,
                                               size_t count) {
    for (size_t i = 0; i < count; ++i) in = UnpackOneCompressed(in, blocks[i]);
    return in;
}

#pragma GCC diagnostic pop

#endif

uint8_t* PackOneByOne(const CoefficientBlock* blocks, size_t count, uint8_t* out) {
    for (size_t i = 0; i < count; ++i) out = PackOne(blocks[i], out);
    return out;
}

const uint8_t* UnpackOneByOne(const uint8_t* in, CoefficientBlock* blocks, size_t count) {
    for (size_t i = 0; i < count; ++i) in = UnpackOne(in, blocks[i]);
    return in;
}

// The static is initialised once, on the first call and thread-safely, so later calls do not ask
// the processor again. The widest way is tried first.
BlockPacking FastestWay() {
    static const BlockPacking fastest =
        ProcessorCanPackWith(BlockPacking::Compress)   ? BlockPacking::Compress
        : ProcessorCanPackWith(BlockPacking::Shuffles) ? BlockPacking::Shuffles
                                                       : BlockPacking::OneByOne;
    return fastest;
}

}  // namespace

bool ProcessorCanPackWith(BlockPacking way) {
    switch (way) {
        case BlockPacking::OneByOne:
            return true;
#if VX_PACKED_BLOCKS_SHUFFLE
        case BlockPacking::Shuffles:
            return __builtin_cpu_supports("ssse3") && __builtin_cpu_supports("popcnt");
        case BlockPacking::Compress:
            return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vbmi2") && __builtin_cpu_supports("popcnt") &&
                   __builtin_cpu_supports("bmi");
#endif
        default:
            return false;
    }
}

// Does not check the processor: ask ProcessorCanPackWith first, or an x86 processor without the
// instructions will stop the program at them. Where the x86 ways are not built, any `way` ends in
// the plain loop.
uint8_t* PackBlocksWith(BlockPacking way, const CoefficientBlock* blocks, size_t count,
                        uint8_t* out) {
#if VX_PACKED_BLOCKS_SHUFFLE
    if (way == BlockPacking::Compress) return PackCompressed(blocks, count, out);
    if (way == BlockPacking::Shuffles) return PackShuffled(blocks, count, out);
#endif
    return PackOneByOne(blocks, count, out);
}

const uint8_t* UnpackBlocksWith(BlockPacking way, const uint8_t* in, CoefficientBlock* blocks,
                                size_t count) {
#if VX_PACKED_BLOCKS_SHUFFLE
    if (way == BlockPacking::Compress) return UnpackCompressed(in, blocks, count);
    if (way == BlockPacking::Shuffles) return UnpackShuffled(in, blocks, count);
#endif
    return UnpackOneByOne(in, blocks, count);
}

uint8_t* PackBlocks(const CoefficientBlock* blocks, size_t count, uint8_t* out) {
    return PackBlocksWith(FastestWay(), blocks, count, out);
}

// Takes no size for `in`: the masks alone decide how much is read, so `count` must not exceed the
// number of blocks packed there.
const uint8_t* UnpackBlocks(const uint8_t* in, CoefficientBlock* blocks, size_t count) {
    return UnpackBlocksWith(FastestWay(), in, blocks, count);
}
