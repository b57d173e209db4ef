/*
 * Draws into small off-screen targets of the loaded renderer and reads the pixels back. NewTarget
 * supplies a cleared target and MakeBitmap a source picture; PixelAt then checks chosen points,
 * while InkBounds catches paint that strayed outside the expected area. Rectangles are half open,
 * so right and bottom name the first column and row left unpainted. Colours passed to drawing
 * calls carry straight alpha, whereas pixels read back are premultiplied. Exact comparison is the
 * rule, with a small tolerance where blending or conversion rounds.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/render/LoadedModules.h"

namespace {

constexpr uint32_t kClear = 0x00000000;
constexpr uint32_t kWhite = 0xffffffff;

// Only the bare pointer is passed on, so the vector must hold width * height premultiplied pixels,
// row by row.
SAutoRefPtr<IBitmap> MakeBitmap(int width, int height, const std::vector<uint32_t>& pixels) {
    IImgDecoderFactory* decoder = LoadedModules::Get().decoder.get();
    return SAutoRefPtr<IBitmap>::Adopt(decoder->CreateBitmap(width, height, pixels.data()));
}

TEST(RenderTargetTest, FillRectBlendsItsColourInsideTheRectOnly) {
    struct Case {
        COLORREF32 background;
        COLORREF32 color;
        uint32_t expected;  // premultiplied result inside the rectangle
        int tolerance;
    };
    // Straight 0x80ff0000 turns into 0x80800000 because red is multiplied by alpha: 255 * 128 /
    // 255 = 128. Black at alpha 128 leaves white with 255 - 128 = 127, which is 0x7f.
    const Case cases[] = {
        {kClear, 0xffff0000, 0xffff0000, 0}, {kClear, 0xff00ff00, 0xff00ff00, 0},
        {kClear, 0x80ff0000, 0x80800000, 0},  // translucent over nothing stays translucent
        {kWhite, 0x80000000, 0xff7f7f7f, 1},  // half black over white
        {kWhite, 0x00123456, kWhite, 0},      // fully transparent paints nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.color));
        auto target = NewTarget(20, 10, c.background);
        target->FillRect(CRect(5, 2, 15, 8), c.color);
        // (5, 2) and (14, 7) are the first and last pixels of the rectangle; the three points
        // after them lie just outside its left, right and bottom edges.
        EXPECT_TRUE(NearPixel(PixelAt(target.get(), 5, 2), c.expected, c.tolerance));
        EXPECT_TRUE(NearPixel(PixelAt(target.get(), 14, 7), c.expected, c.tolerance));
        EXPECT_EQ(PixelAt(target.get(), 4, 2), c.background);
        EXPECT_EQ(PixelAt(target.get(), 15, 7), c.background);
        EXPECT_EQ(PixelAt(target.get(), 5, 8), c.background);
    }
}

TEST(RenderTargetTest, ClipsNestAndPopRestoresClipAndOrigin) {
    auto target = NewTarget(60, 60, kClear);
    target->PushClip(CRect(10, 10, 30, 30));
    target->PushClip(CRect(20, 0, 50, 50));  // intersects: 20..30 x 10..30
    target->FillRect(CRect(0, 0, 60, 60), 0xffff0000);
    EXPECT_EQ(InkBounds(target.get(), kClear), CRect(20, 10, 30, 30));
    // Only the outer clip remains, so the next fill reaches 10..30 again.
    target->PopClip();
    target->Clear(kClear);  // clear honours the clip too
    target->FillRect(CRect(0, 0, 60, 60), 0xff00ff00);
    EXPECT_EQ(InkBounds(target.get(), kClear), CRect(10, 10, 30, 30));
    target->PopClip();
    target->Clear(kClear);

    // The origin moves every call, clips included, and PopClip brings the old origin back.
    target->SetOrigin(5, 5);
    target->PushClip(CRect(0, 0, 10, 10));  // device 5..15
    // The clip was fixed in device pixels when it was pushed, so moving the origin now must not
    // shift it.
    target->SetOrigin(40, 40);
    EXPECT_EQ(target->GetOrigin(), (CPoint{40, 40}));
    // With the origin at 40 this covers device 0..60, the whole target, so the clip alone limits
    // the ink to 5..15.
    target->FillRect(CRect(-40, -40, 20, 20), 0xff0000ff);
    target->PopClip();
    EXPECT_EQ(target->GetOrigin(), (CPoint{5, 5}));
    EXPECT_EQ(InkBounds(target.get(), kClear), CRect(5, 5, 15, 15));
    target->FillRect(CRect(0, 0, 2, 2), 0xff0000ff);
    EXPECT_EQ(PixelAt(target.get(), 5, 5), 0xff0000ffu);
    EXPECT_EQ(PixelAt(target.get(), 4, 4), kClear);

    // An empty (even reversed) clip lets nothing through.
    target->SetOrigin(0, 0);
    target->Clear(kClear);
    // Left is 30 and right is 20; a renderer that swapped them would let a 10 x 10 square through.
    target->PushClip(CRect(30, 30, 20, 20));
    target->FillRect(CRect(0, 0, 60, 60), 0xffff0000);
    target->PopClip();
    EXPECT_TRUE(InkBounds(target.get(), kClear).IsEmpty());
}

TEST(RenderTargetTest, DrawRectAndLinesCoverWholePixels) {
    auto target = NewTarget(30, 30, kClear);
    const uint32_t half = 0x80800000;  // 0x80ff0000 over nothing
    target->DrawRect(CRect(10, 10, 20, 20), 0x80ff0000, 2);
    // A second coat at alpha 0x80 would raise the corner to about 0xc0, so the translucent colour
    // exposes overlapping sides.
    EXPECT_EQ(PixelAt(target.get(), 10, 10), half);  // corner painted once, not twice
    EXPECT_EQ(PixelAt(target.get(), 11, 15), half);
    EXPECT_EQ(PixelAt(target.get(), 19, 19), half);
    // The 2 pixel frame lies inside the rectangle, on 10 and 11 and on 18 and 19, so 12 is the
    // first free pixel.
    EXPECT_EQ(PixelAt(target.get(), 12, 12), kClear);  // inside the frame
    EXPECT_EQ(InkBounds(target.get(), kClear), CRect(10, 10, 20, 20));

    target->Clear(kClear);
    // The end point is exclusive: x runs from 2 to 11. A line centred between pixels would spill
    // half its strength into row 4 or 6, which the last two checks rule out.
    target->DrawLine({2, 5}, {12, 5}, 0xff00ff00, 1);
    target->DrawLine({25, 2}, {25, 9}, 0xff00ff00, 1);
    EXPECT_EQ(PixelAt(target.get(), 2, 5), 0xff00ff00u);
    EXPECT_EQ(PixelAt(target.get(), 11, 5), 0xff00ff00u);
    EXPECT_EQ(PixelAt(target.get(), 25, 8), 0xff00ff00u);
    EXPECT_EQ(InkBounds(target.get(), kClear), CRect(2, 2, 26, 9));
    EXPECT_EQ(PixelAt(target.get(), 5, 4), kClear);
    EXPECT_EQ(PixelAt(target.get(), 5, 6), kClear);
}

TEST(RenderTargetTest, UnscaledBitmapKeepsExactPixelsAndAlphaScalesThem) {
    std::vector<uint32_t> pixels;
    // Each pixel gets its own colour, so a shifted or swapped pixel shows up. The largest, i = 14,
    // gives 0xee8c62, so no channel overflows into the next.
    for (int i = 0; i < 15; ++i) pixels.push_back(0xff000000u | (i * 0x110a07u & 0xffffff));
    pixels[7] = 0x80402010;  // a translucent pixel stays as it is
    auto bitmap = MakeBitmap(5, 3, pixels);
    auto target = NewTarget(20, 10, kClear);
    // Source and destination are both 5 x 3, so no filtering may take place and the comparison can
    // be exact.
    target->DrawBitmap(bitmap.get(), CRect(0, 0, 5, 3), CRect(7, 4, 12, 7), 255);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(PixelAt(target.get(), 7 + i % 5, 4 + i / 5), pixels[i]) << i;
    EXPECT_EQ(InkBounds(target.get(), kClear), CRect(7, 4, 12, 7));

    target->Clear(kClear);
    // An alpha of 128 scales all four premultiplied channels by about a half: 0x80402010 at (2,
    // 1), index 7, becomes 0x40201008.
    target->DrawBitmap(bitmap.get(), CRect(0, 0, 5, 3), CRect(0, 0, 5, 3), 128);
    EXPECT_TRUE(NearPixel(PixelAt(target.get(), 2, 1), 0x40201008, 1))
        << std::hex << PixelAt(target.get(), 2, 1);
}

TEST(RenderTargetTest, ScaledStateOfAStripDoesNotBleedIntoItsNeighbours) {
    // Two 4x4 states side by side, red then blue, like an image list.
    std::vector<uint32_t> pixels(8 * 4);
    for (int i = 0; i < 32; ++i) pixels[i] = i % 8 < 4 ? 0xffff0000 : 0xff0000ff;
    auto bitmap = MakeBitmap(8, 4, pixels);
    auto target = NewTarget(40, 40, kClear);
    // Only the blue state is drawn, enlarged 8 times. A filter reading past the source rectangle
    // would mix red into the left columns, so every pixel is compared exactly.
    target->DrawBitmap(bitmap.get(), CRect(4, 0, 8, 4), CRect(4, 4, 36, 36), 255);
    for (int y = 4; y < 36; ++y)
        for (int x = 4; x < 36; ++x)
            ASSERT_EQ(PixelAt(target.get(), x, y), 0xff0000ffu) << x << "," << y;
    EXPECT_EQ(InkBounds(target.get(), kClear), CRect(4, 4, 36, 36));
}

TEST(RenderTargetTest, NineSliceKeepsCornersAndStretchesTheRest) {
    // 12x12 picture, margins of 3: corners carry a fine pattern that any scaling would blur,
    // edges and middle are flat colours.
    const int size = 12, margin = 3;
    // Corners form a checkerboard of white and colours that encode the position: (2, 1) is
    // 0xff002814, from 2 * 20 in green and 1 * 20 in blue. The highest value, 11 * 20 = 220, still
    // fits a channel.
    auto sourcePixel = [&](int x, int y) -> uint32_t {
        bool cornerX = x < margin || x >= size - margin;
        bool cornerY = y < margin || y >= size - margin;
        if (cornerX && cornerY)
            return (x + y) % 2 ? 0xff000000u | (x * 20 << 8 | y * 20) : 0xffffffffu;
        if (cornerY) return 0xffff0000;  // top and bottom edges
        if (cornerX) return 0xff00ff00;  // left and right edges
        return 0xff0000ff;               // middle
    };
    std::vector<uint32_t> pixels;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) pixels.push_back(sourcePixel(x, y));
    auto bitmap = MakeBitmap(size, size, pixels);
    auto target = NewTarget(50, 40, kClear);
    const CRect dst(5, 4, 45, 34);
    // The 6 x 6 middle grows to 34 x 24, as the 40 x 30 destination loses 3 pixels on each side to
    // the margins.
    target->DrawBitmap9(bitmap.get(), CRect(0, 0, size, size), dst,
                        CRect(margin, margin, margin, margin), 255);

    // Compares all four corners in one pass; each is anchored to its own edge of the destination
    // and of the source.
    for (int y = 0; y < margin; ++y) {
        for (int x = 0; x < margin; ++x) {
            SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
            EXPECT_EQ(PixelAt(target.get(), dst.left + x, dst.top + y), sourcePixel(x, y));
            EXPECT_EQ(PixelAt(target.get(), dst.right - margin + x, dst.top + y),
                      sourcePixel(size - margin + x, y));
            EXPECT_EQ(PixelAt(target.get(), dst.left + x, dst.bottom - margin + y),
                      sourcePixel(x, size - margin + y));
            EXPECT_EQ(PixelAt(target.get(), dst.right - margin + x, dst.bottom - margin + y),
                      sourcePixel(size - margin + x, size - margin + y));
        }
    }
    EXPECT_EQ(PixelAt(target.get(), 25, dst.top + 1), 0xffff0000u);
    EXPECT_EQ(PixelAt(target.get(), 25, dst.bottom - 1), 0xffff0000u);
    EXPECT_EQ(PixelAt(target.get(), dst.left + 1, 20), 0xff00ff00u);
    EXPECT_EQ(PixelAt(target.get(), dst.right - 1, 20), 0xff00ff00u);
    // The first and last pixels of the middle touch the margins, where a stretch that mixes in
    // neighbouring slices would show first.
    EXPECT_EQ(PixelAt(target.get(), dst.left + margin, dst.top + margin), 0xff0000ffu);
    EXPECT_EQ(PixelAt(target.get(), dst.right - margin - 1, dst.bottom - margin - 1), 0xff0000ffu);
    EXPECT_EQ(InkBounds(target.get(), kClear), dst);
}

TEST(RenderTargetTest, SavePngRoundTripsThroughTheDecoder) {
    auto target = NewTarget(24, 16, kClear);
    target->FillRect(CRect(0, 0, 12, 16), 0xff336699);
    target->FillRoundRect(CRect(12, 0, 24, 12), 4, 0xffcc8800);
    target->DrawLine({0, 15}, {24, 15}, 0xff000000, 1);
    auto path = std::filesystem::temp_directory_path() / "vx_render_roundtrip.png";
    ASSERT_TRUE(target->SavePng(path.string()));
    auto bitmap =
        SAutoRefPtr<IBitmap>::Adopt(LoadedModules::Get().decoder->DecodeFile(path.string()));
    // The file goes before the assertions, so a failing one leaves nothing behind.
    std::filesystem::remove(path);
    ASSERT_TRUE(bitmap);
    ASSERT_EQ(bitmap->Width(), 24);
    ASSERT_EQ(bitmap->Height(), 16);
    // Antialiased round corners are translucent; PNG keeps them within a unit.
    for (int i = 0; i < 24 * 16; ++i)
        ASSERT_TRUE(NearPixel(bitmap->Pixels()[i], target->Pixels()[i], 1)) << i;
    // A folder that does not exist must be reported through the return value.
    EXPECT_FALSE(target->SavePng("/nonexistent/folder/out.png"));
}

TEST(RenderTargetTest, ResizeGivesANewCanvasWithoutClipOrOrigin) {
    auto target = NewTarget(10, 10, kClear);
    // This clip is never popped; the resize itself has to drop it along with the origin.
    target->PushClip(CRect(0, 0, 1, 1));
    target->SetOrigin(3, 3);
    target->Resize(7, 9);
    EXPECT_EQ(target->Width(), 7);
    EXPECT_EQ(target->Height(), 9);
    EXPECT_EQ(target->GetOrigin(), (CPoint{0, 0}));
    // Clear honours the clip, so filling all of 7 x 9 proves that the 1 x 1 clip is gone.
    target->Clear(0xff00ff00);
    EXPECT_EQ(InkBounds(target.get(), kClear), CRect(0, 0, 7, 9));
}

}  // namespace
