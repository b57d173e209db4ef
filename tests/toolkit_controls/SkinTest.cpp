// Skins: which part of the picture each state draws, nine-slice margins, scroll-bar parts
// and animation frames.
#include <Magick++.h>

#include "tests/toolkit_controls/ToolkitFixture.h"
#include "toolkit/SSkinGif.h"
#include "toolkit/SSkinImgFrame.h"
#include "toolkit/SSkinImgList.h"
#include "toolkit/SSkinScrollbar.h"

namespace {

constexpr COLORREF32 kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kGrey = 0xFF808080,
                     kBlack = 0xFF000000, kWhite = 0xFFFFFFFF;

// The new skin goes straight into a smart pointer, so a test that stops early at an ASSERT needs
// no cleanup of its own.
template <class Skin>
SAutoRefPtr<Skin> NewSkin() {
    return SAutoRefPtr<Skin>::Adopt(new Skin());
}

class SkinTest : public ToolkitTest {
protected:
    // White is used by none of the pictures in these tests, so a white pixel means that nothing
    // was drawn there.
    SAutoRefPtr<IRenderTarget> Target(int width, int height) {
        auto target = SAutoRefPtr<IRenderTarget>::Adopt(
            ToolkitEnvironment::Get().render->CreateRenderTarget(width, height));
        target->Clear(kWhite);
        return target;
    }
};

// Out-of-range states are clamped to the nearest cell: with four states, 9 draws the last one
// (grey) and -1 the first (red).
TEST_F(SkinTest, ImgListDrawsTheStateAskedFor) {
    const std::vector<COLORREF32> states = {kRed, kGreen, kBlue, kGrey};
    struct Case {
        bool vertical;
        int state;
        COLORREF32 expected;
    };
    const Case cases[] = {
        {false, 0, kRed}, {false, 1, kGreen}, {false, 3, kGrey}, {false, 9, kGrey},
        {true, 0, kRed},  {true, 2, kBlue},   {true, -1, kRed},
    };
    for (const Case& c : cases) {
        auto skin = NewSkin<SSkinImgList>();
        skin->SetAttribute("states", "4");
        skin->SetAttribute("vertical", c.vertical ? "1" : "0");
        // The pointer returned by Strip is a temporary that goes away at the end of this
        // statement, so the skin has to hold the picture itself for the Draw further down.
        skin->SetImage(Strip(10, 6, states, c.vertical).get());
        // The picture is 40 x 6 or 10 x 24 depending on the direction, but the skin size is that
        // of a single cell in both cases.
        EXPECT_EQ(skin->GetSkinSize(), (CSize{10, 6}));
        EXPECT_EQ(skin->GetStates(), 4);
        auto target = Target(40, 30);
        skin->Draw(target.get(), CRect(5, 5, 35, 25), c.state);
        // The point 20,15 is the middle of the target rectangle, well away from any blending at
        // its edges.
        EXPECT_EQ(PixelAt(target.get(), 20, 15), c.expected)
            << "vertical " << c.vertical << " state " << c.state;
        EXPECT_EQ(PixelAt(target.get(), 2, 2), kWhite);  // nothing outside the rectangle
    }
}

// A 9 x 9 picture: 3 px black border around a red centre. Drawn into 30 x 30, nine-slice
// keeps the border 3 px wide; stretched, it grows to 10 px.
TEST_F(SkinTest, MarginDrawsNineSlice) {
    // Starts all black; the loops below then turn columns and rows 3 to 5 red, which leaves the 3
    // px border.
    std::vector<uint32_t> pixels(81, kBlack);
    for (int y = 3; y < 6; ++y)
        for (int x = 3; x < 6; ++x) pixels[y * 9 + x] = kRed;
    auto picture = SAutoRefPtr<IBitmap>::Adopt(Decoder()->CreateBitmap(9, 9, pixels.data()));

    auto frame = NewSkin<SSkinImgFrame>();
    frame->SetAttribute("margin", "3,3,3,3");
    frame->SetImage(picture.get());
    auto sliced = Target(30, 30);
    frame->Draw(sliced.get(), CRect(0, 0, 30, 30), 0);
    // The sample points tell the two ways of drawing apart. With slices the centre covers 3 to 27,
    // so x = 7 and y = 22 are red; with plain stretching it would cover only 10 to 20 and both
    // would be black.
    EXPECT_EQ(PixelAt(sliced.get(), 1, 15), kBlack);
    EXPECT_TRUE(NearColour(PixelAt(sliced.get(), 7, 15), kRed));
    EXPECT_TRUE(NearColour(PixelAt(sliced.get(), 15, 22), kRed));
    EXPECT_EQ(PixelAt(sliced.get(), 15, 28), kBlack);

    // No margin is set here, so the whole picture is scaled by 30/9. Target column 7 then falls on
    // source column 7 * 9 / 30, about 2, which is still border.
    auto stretched = NewSkin<SSkinImgFrame>();
    stretched->SetImage(picture.get());
    auto plain = Target(30, 30);
    stretched->Draw(plain.get(), CRect(0, 0, 30, 30), 0);
    EXPECT_TRUE(NearColour(PixelAt(plain.get(), 7, 15), kBlack));

    // One value stands for all four margins, on imglist as well.
    auto list = NewSkin<SSkinImgList>();
    list->SetAttribute("margin", "3");
    EXPECT_EQ(list->GetMargin(), CRect(3, 3, 3, 3));
}

TEST_F(SkinTest, ScrollbarThumbAndRailCells) {
    // 4 columns x 2 rows of 15 x 15: row 0 thumbs, row 1 rails.
    std::vector<uint32_t> pixels(60 * 30);
    const COLORREF32 thumbs[4] = {kRed, kGreen, kBlue, kGrey};
    // The column index x / 15 picks the thumb colour, so each state has a cell of its own, while
    // rows 15 to 29 are black throughout.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 60; ++x) pixels[y * 60 + x] = y < 15 ? thumbs[x / 15] : kBlack;
    auto skin = NewSkin<SSkinScrollbar>();
    skin->SetAttribute("name", "_skin.sb");
    skin->SetAttribute("margin", "3");
    // Only the acceptance of this attribute is checked: SetAttribute has to report it as known.
    EXPECT_TRUE(skin->SetAttribute("hasGripper", "0"));
    skin->SetImage(
        SAutoRefPtr<IBitmap>::Adopt(Decoder()->CreateBitmap(60, 30, pixels.data())).get());
    EXPECT_EQ(skin->GetName(), "_skin.sb");
    // The cell size comes from dividing the picture by its grid: 60 / 4 columns and 30 / 2 rows
    // give 15 x 15, and the bar is as wide as one cell.
    EXPECT_EQ(skin->GetSkinSize(), (CSize{15, 15}));
    EXPECT_EQ(skin->GetBarWidth(), 15);
    for (int state = 0; state < 4; ++state) {
        auto target = Target(15, 80);
        // The bar is 80 px long but the cell only 15. With margins of 3 the sample at 7,40 lies in
        // the stretched middle, so it shows the cell's own colour.
        skin->DrawThumb(target.get(), CRect(0, 0, 15, 80), state);
        EXPECT_EQ(PixelAt(target.get(), 7, 40), thumbs[state]) << "state " << state;
    }
    auto rail = Target(15, 80);
    skin->DrawRail(rail.get(), CRect(0, 0, 15, 80));
    EXPECT_EQ(PixelAt(rail.get(), 7, 40), kBlack);
}

TEST_F(SkinTest, ImgListLoadsItsPictureByResourceAddress) {
    // No provider knows the address: the skin stays empty instead of failing later.
    auto skin = NewSkin<SSkinImgList>();
    // SetAttribute still returns true, since the attribute itself is known. The failed lookup
    // shows only in the null image and the zero size.
    EXPECT_TRUE(skin->SetAttribute("src", "png:NO_SUCH_PICTURE"));
    EXPECT_EQ(skin->GetImage(), nullptr);
    EXPECT_EQ(skin->GetSkinSize(), (CSize{0, 0}));
    auto target = Target(10, 10);
    // Drawing an empty skin has to be harmless and leave the white background as it was.
    skin->Draw(target.get(), CRect(0, 0, 10, 10), 0);
    EXPECT_EQ(PixelAt(target.get(), 5, 5), kWhite);
}

// Encodes three 12 x 10 frames, each of one colour, into a GIF in memory, so the test needs no
// picture file. InitializeMagick must have run before.
std::vector<unsigned char> ThreeFrameGif() {
    std::vector<Magick::Image> frames;
    const char* colours[] = {"red", "lime", "blue"};
    const size_t delays[] = {8, 8, 20};  // hundredths of a second
    for (int i = 0; i < 3; ++i) {
        Magick::Image frame(Magick::Geometry(12, 10), Magick::Color(colours[i]));
        frame.animationDelay(delays[i]);
        frame.magick("GIF");
        frames.push_back(frame);
    }
    Magick::Blob blob;
    Magick::writeImages(frames.begin(), frames.end(), &blob);
    const auto* data = static_cast<const unsigned char*>(blob.data());
    // Copies the bytes out, because the blob owns its data and is destroyed on return.
    return {data, data + blob.length()};
}

TEST_F(SkinTest, GifKeepsEveryFrameAndDelay) {
    // Has to come before ThreeFrameGif, which already creates ImageMagick images.
    Magick::InitializeMagick(nullptr);
    const std::vector<unsigned char> bytes = ThreeFrameGif();
    auto gif = NewSkin<SSkinGif>();
    ASSERT_TRUE(gif->LoadFromMemory(bytes.data(), bytes.size()));
    ASSERT_EQ(gif->GetFrameCount(), 3);
    EXPECT_EQ(gif->GetSkinSize(), (CSize{12, 10}));
    // The file stores hundredths of a second and the skin reports milliseconds: 8 becomes 80, and
    // 20 becomes 200.
    EXPECT_EQ(gif->GetFrameDelay(0), 80);
    EXPECT_EQ(gif->GetFrameDelay(2), 200);
    // Four entries for three frames: index 3 wraps round to frame 0 and is red again.
    const COLORREF32 expected[] = {kRed, kGreen, kBlue, kRed};
    for (int frame = 0; frame < 4; ++frame) {
        auto target = Target(24, 20);
        gif->DrawFrame(target.get(), CRect(0, 0, 24, 20), frame);
        EXPECT_TRUE(NearColour(PixelAt(target.get(), 12, 10), expected[frame])) << frame;
    }
    // Begins with a genuine GIF signature, so the loader must reject it for what follows. The size
    // passed on includes the closing zero byte, 14 in all.
    const unsigned char notAPicture[] = "GIF89a-broken";
    EXPECT_FALSE(gif->LoadFromMemory(notAPicture, sizeof notAPicture));
    EXPECT_EQ(gif->GetFrameCount(), 3);  // the old frames stay
}

TEST_F(SkinTest, FactoriesKnowEveryElement) {
    for (const char* element : {"imglist", "imgframe", "scrollbar", "gif"}) {
        auto skin = SAutoRefPtr<ISkinObj>::Adopt(App().CreateSkinByName(element));
        // An unknown element would give null, so the pointer is asserted before GetKind is called
        // on it.
        ASSERT_TRUE(skin) << element;
        EXPECT_STREQ(skin->GetKind(), element);
    }
    // Both "imgbtn" and "imgBtn" are listed: the factory and IsClass must each accept either
    // spelling.
    for (const char* element : {"window", "caption", "text", "img", "imgbtn", "imgBtn", "button",
                                "check", "radio", "edit", "sliderbar", "tabctrl", "page",
                                "imgcanvas", "gifplayer", "listview", "tileview"}) {
        auto window = App().CreateWindowByName(element);
        ASSERT_TRUE(window) << element;
        EXPECT_TRUE(window->IsClass(element)) << element;
    }
}

}  // namespace
