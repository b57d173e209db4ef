// The packed form of coefficient blocks: every way of packing this processor has gives the
// same bytes, and unpacking gives back every block exactly, whatever its values.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "intake/PackedBlocks.h"

namespace {

struct Blocks {
    std::vector<int16_t> values;  // 64 per block
    size_t Count() const { return values.size() / 64; }
    CoefficientBlock* Data() { return reinterpret_cast<CoefficientBlock*>(values.data()); }
};

// Blocks with the shapes that matter: empty, full, lone values at the first and last
// positions, the values around the escape boundary and the extremes, a photograph-like
// block (large DC, a few small low frequencies) and random ones of every density.
Blocks Sample() {
    Blocks blocks;
    auto add = [&](const std::vector<std::pair<int, int16_t>>& set) {
        const size_t start = blocks.values.size();
        blocks.values.resize(start + 64, 0);
        for (auto [k, value] : set) blocks.values[start + k] = value;
    };
    add({});
    add({{0, 1}});
    add({{63, -1}});
    for (int16_t value : {127, -127, 128, -128, 129, -129, 255, -256, 32767, -32768})
        add({{0, value}, {9, value}, {63, value}});
    add({{0, 812}, {1, -14}, {8, 6}, {9, 1}, {2, -1}, {16, 2}});
    std::vector<std::pair<int, int16_t>> full;
    for (int k = 0; k < 64; ++k) full.push_back({k, int16_t(k % 2 ? -300 - k : 5 + k)});
    add(full);
    uint32_t state = 2024;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    for (int density : {1, 4, 16, 32, 60}) {
        for (int i = 0; i < 40; ++i) {
            std::vector<std::pair<int, int16_t>> set;
            for (int k = 0; k < 64; ++k) {
                if (int(next() % 64) >= density) continue;
                const uint32_t draw = next();
                // Mostly small values, now and then one that needs the escape.
                const auto value = int16_t(draw % 8 == 0 ? int32_t(draw >> 16) - 32768
                                                         : int32_t(draw >> 24) - 128);
                set.push_back({k, value});
            }
            add(set);
        }
    }
    return blocks;
}

std::vector<BlockPacking> WaysHere() {
    std::vector<BlockPacking> ways;
    for (BlockPacking way :
         {BlockPacking::OneByOne, BlockPacking::Shuffles, BlockPacking::Compress})
        if (ProcessorCanPackWith(way)) ways.push_back(way);
    return ways;
}

std::string NameOf(BlockPacking way) {
    switch (way) {
        case BlockPacking::OneByOne:
            return "one by one";
        case BlockPacking::Shuffles:
            return "shuffles";
        case BlockPacking::Compress:
            return "compress";
    }
    return "?";
}

TEST(PackedBlocksTest, EveryWayPacksToTheSameBytesAndUnpacksExactly) {
    Blocks blocks = Sample();
    const size_t room = blocks.Count() * kPackedBlockMostBytes + kPackedBlocksSlack;
    std::vector<uint8_t> reference(room);
    const size_t referenceSize = size_t(
        PackBlocksWith(BlockPacking::OneByOne, blocks.Data(), blocks.Count(), reference.data()) -
        reference.data());
    reference.resize(referenceSize);
    ASSERT_LT(referenceSize, blocks.Count() * sizeof(CoefficientBlock));

    for (BlockPacking way : WaysHere()) {
        SCOPED_TRACE(NameOf(way));
        // Whatever the memory held before, packing gives the same bytes.
        std::vector<uint8_t> packed(room, 0xA5);
        const uint8_t* end = PackBlocksWith(way, blocks.Data(), blocks.Count(), packed.data());
        ASSERT_EQ(size_t(end - packed.data()), referenceSize);
        packed.resize(referenceSize);
        EXPECT_EQ(packed, reference);

        // Unpacking writes every coefficient, whatever the blocks held before.
        packed.resize(referenceSize + kPackedBlocksSlack, 0x5A);
        Blocks back;
        back.values.assign(blocks.values.size(), 0x1234);
        const uint8_t* read = UnpackBlocksWith(way, packed.data(), back.Data(), blocks.Count());
        EXPECT_EQ(size_t(read - packed.data()), referenceSize);
        EXPECT_EQ(back.values, blocks.values);
    }
}

// A block packs to its mask, one byte per non-zero value and two more per escaped one.
TEST(PackedBlocksTest, SizesFollowTheValues) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, int16_t>> set;
        size_t bytes;
    };
    const Case cases[] = {
        {"empty", {}, 8},
        {"small values", {{0, 127}, {1, -127}, {40, 3}}, 8 + 3},
        {"escaped values", {{0, 128}, {1, -128}, {63, 1000}}, 8 + 3 + 3 * 2},
        {"everything", {}, 0},  // filled below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CoefficientBlock block{};
        size_t expected = c.bytes;
        if (std::string(c.name) == "everything") {
            for (int k = 0; k < 64; ++k) block[k] = -1000;
            expected = kPackedBlockMostBytes;
        }
        for (auto [k, value] : c.set) block[k] = value;
        for (BlockPacking way : WaysHere()) {
            SCOPED_TRACE(NameOf(way));
            uint8_t packed[kPackedBlockMostBytes + kPackedBlocksSlack];
            EXPECT_EQ(size_t(PackBlocksWith(way, &block, 1, packed) - packed), expected);
        }
    }
}

}  // namespace
