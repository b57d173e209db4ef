#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "intake/ThumbnailPixels.h"

namespace {

// A one-channel picture from rows of single-digit samples: {"12", "34"}.
PixelPicture FromRows(const std::vector<std::string>& rows) {
    PixelPicture picture{static_cast<int>(rows[0].size()), static_cast<int>(rows.size()), 1, {}};
    for (const std::string& row : rows)
        for (char c : row) picture.samples.push_back(static_cast<uint8_t>(c - '0'));
    return picture;
}

std::vector<std::string> RowsOf(const PixelPicture& picture) {
    std::vector<std::string> rows;
    for (int y = 0; y < picture.height; ++y) {
        std::string row;
        for (int x = 0; x < picture.width; ++x)
            row += static_cast<char>('0' + picture.samples[size_t(y) * picture.width + x]);
        rows.push_back(row);
    }
    return rows;
}

// The stored picture 3 wide, 2 high, and how each orientation shows it upright.
TEST(TurnUpright, EachOrientationShowsTheStoredPictureAsExifSays) {
    const PixelPicture stored = FromRows({"123", "456"});
    struct Case {
        int orientation;
        std::vector<std::string> upright;
    };
    const Case cases[] = {
        {0, {"123", "456"}},      // no tag
        {1, {"123", "456"}},      // as stored
        {2, {"321", "654"}},      // mirrored left to right
        {3, {"654", "321"}},      // half a turn
        {4, {"456", "123"}},      // mirrored top to bottom
        {5, {"14", "25", "36"}},  // along the main diagonal
        {6, {"41", "52", "63"}},  // a quarter clockwise
        {7, {"63", "52", "41"}},  // along the other diagonal
        {8, {"36", "25", "14"}},  // a quarter anticlockwise
        {9, {"123", "456"}},      // not an orientation
    };
    for (const Case& c : cases) {
        const PixelPicture upright = TurnUpright(stored, c.orientation);
        EXPECT_EQ(RowsOf(upright), c.upright) << c.orientation;
        EXPECT_EQ(OrientationSwapsSides(c.orientation), c.upright.size() == 3) << c.orientation;
    }
}

TEST(TurnUpright, KeepsTheChannelsOfAPixelTogether) {
    PixelPicture stored{2, 1, 3, {10, 20, 30, 40, 50, 60}};
    const PixelPicture turned = TurnUpright(stored, 6);
    EXPECT_EQ(turned.width, 1);
    EXPECT_EQ(turned.height, 2);
    EXPECT_EQ(turned.samples, (std::vector<uint8_t>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(TurnUpright(stored, 2).samples, (std::vector<uint8_t>{40, 50, 60, 10, 20, 30}));
}

PixelPicture Filled(int width, int height, int channels, uint8_t (*sample)(int x, int y, int c)) {
    PixelPicture picture{width, height, channels, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) picture.samples.push_back(sample(x, y, c));
    return picture;
}

TEST(ResizeTriangle, ShrinksWithoutAliasingAndKeepsFlatAreasExact) {
    // A one-pixel checkerboard shrunk by any factor is an even gray, not a pattern.
    const PixelPicture checkers =
        Filled(160, 120, 1, [](int x, int y, int) -> uint8_t { return (x + y) % 2 ? 255 : 0; });
    for (int width : {80, 37, 20, 7}) {
        const int height = width * 3 / 4;
        const PixelPicture small = ResizeTriangle(checkers, width, height);
        ASSERT_EQ(small.width, width);
        ASSERT_EQ(small.height, height);
        for (uint8_t sample : small.samples) EXPECT_NEAR(sample, 128, 12) << width;
    }
    // Flat colour stays exactly that colour, in every channel, at any size.
    const PixelPicture flat =
        Filled(99, 41, 3, [](int, int, int c) -> uint8_t { return uint8_t(40 + 90 * c); });
    for (auto [width, height] : {std::pair{10, 4}, {99, 41}, {150, 70}, {1, 1}}) {
        const PixelPicture resized = ResizeTriangle(flat, width, height);
        ASSERT_EQ(resized.samples.size(), size_t(width) * height * 3);
        for (size_t i = 0; i < resized.samples.size(); ++i)
            ASSERT_EQ(resized.samples[i], 40 + 90 * (i % 3)) << width << "x" << height;
    }
}

TEST(ResizeTriangle, KeepsAnEdgeWhereItWasAndTheSameSizeUntouched) {
    // Left half dark, right half bright: shrunk by 4, the edge stays in the middle, blended
    // only in the two columns either side of it.
    const PixelPicture halves =
        Filled(400, 8, 1, [](int x, int, int) -> uint8_t { return x < 200 ? 20 : 220; });
    const PixelPicture small = ResizeTriangle(halves, 100, 2);
    for (int x = 0; x < 100; ++x) {
        const uint8_t sample = small.samples[size_t(x)];
        if (x < 49) EXPECT_EQ(sample, 20) << x;
        if (x > 50) EXPECT_EQ(sample, 220) << x;
    }
    const PixelPicture noise = Filled(
        13, 7, 3, [](int x, int y, int c) -> uint8_t { return uint8_t(x * 31 + y * 17 + c); });
    EXPECT_EQ(ResizeTriangle(noise, 13, 7).samples, noise.samples);
}

}  // namespace
