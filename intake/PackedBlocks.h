#pragma once

// A compact form of DCT coefficient blocks for keeping a whole picture's coefficients in
// memory. Most coefficients of a photograph's blocks are zero (nearly all of the higher
// frequencies) and nearly all the others are small, so a block is kept as
// - a 64-bit mask of its non-zero positions,
// - one signed byte per non-zero coefficient, in position order: its value, or 0x80 for a
//   value outside -127..127,
// - the two bytes of each such escaped value, in position order.
// A block of a JPEG at everyday quality takes 10 to 30 bytes this way instead of 128.
//
// Both directions work on a whole block at once with AVX-512's byte compress and expand,
// or eight coefficients at a time with SSSE3's byte shuffles, where the processor has them,
// and one coefficient at a time otherwise; every way gives the same bytes.

#include <cstddef>
#include <cstdint>

// 64 coefficients of 16 bits, in the order libjpeg keeps them (JBLOCK).
using CoefficientBlock = int16_t[64];

// The most bytes one packed block takes: the mask, 64 escapes and their values.
constexpr size_t kPackedBlockMostBytes = 8 + 64 * 3;
// Packing writes, and unpacking reads, up to this many bytes past the end of the packed
// blocks: leave that much room after them.
constexpr size_t kPackedBlocksSlack = 64;

// Packs `count` blocks at `out`, which has room for count x kPackedBlockMostBytes +
// kPackedBlocksSlack bytes; returns the end of the packed bytes.
uint8_t* PackBlocks(const CoefficientBlock* blocks, size_t count, uint8_t* out);

// Unpacks `count` blocks packed at `in` into `blocks` (every coefficient written); returns the
// byte after the last one.
const uint8_t* UnpackBlocks(const uint8_t* in, CoefficientBlock* blocks, size_t count);

// The ways, for comparing them; the two functions above take the fastest this processor has.
enum class BlockPacking { OneByOne, Shuffles, Compress };
bool ProcessorCanPackWith(BlockPacking way);
uint8_t* PackBlocksWith(BlockPacking way, const CoefficientBlock* blocks, size_t count,
                        uint8_t* out);
const uint8_t* UnpackBlocksWith(BlockPacking way, const uint8_t* in, CoefficientBlock* blocks,
                                size_t count);
