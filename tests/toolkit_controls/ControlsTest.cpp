// Controls built from XML, driven by the mouse calls the host window makes, and painted
// offscreen by the real renderer.
#include <Magick++.h>

#include "tests/toolkit_controls/ToolkitFixture.h"
#include "toolkit/SButton.h"
#include "toolkit/SCheckBox.h"
#include "toolkit/SGifPlayer.h"
#include "toolkit/SImageWnd.h"
#include "toolkit/SRadioBox.h"
#include "toolkit/SSkinGif.h"
#include "toolkit/SSkinImgList.h"
#include "toolkit/SSliderBar.h"
#include "toolkit/STabCtrl.h"

namespace {

// Alpha is the top byte, so these are all opaque and can be compared with painted pixels directly.
constexpr COLORREF32 kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kGrey = 0xFF808080,
                     kWhite = 0xFFFFFFFF;
// The fill expected in a checked box.
constexpr COLORREF32 kAccent = 0xFF2F7BF5;

// Records the events a control raises, with what the sender looked like at that moment.
struct EventLog {
    // Values are copied while the event runs, because the control may change again before the test
    // looks.
    struct Entry {
        int id;
        std::string name;
        int position;  // slider events
        bool checked;
    };
    std::vector<Entry> entries;
    bool OnEvent(EventArgs* args) {
        // Stays -1 for events that carry no slider position, which keeps them apart from a real
        // position 0.
        int position = -1;
        if (auto* slider = dynamic_cast<EventSliderPos*>(args)) position = slider->nPos;
        entries.push_back({args->GetID(), args->nameFrom, position, args->Sender()->IsChecked()});
        return true;
    }
    void Watch(SWindow* w, int eventId) {
        // The subscription refers to this log by pointer, so the log must live as long as w can
        // raise the event.
        w->subscribeEvent(eventId, Subscriber(&EventLog::OnEvent, this));
    }
};

// Calls the control directly, without hit testing or a mouse-enter. The point uses the same
// coordinates as GetWindowRect, not the control's own corner, and a disabled control has to ignore
// the press by itself.
void Click(SWindow* w, CPoint pt) {
    w->OnLButtonDown(pt);
    w->OnLButtonUp(pt);
}

class ControlsTest : public ToolkitTest {
protected:
    // A 4-state skin: red, green, blue, grey for normal, hover, pushed, disabled.
    void AddButtonSkin() {
        // Lets any test ask for the skin without adding it twice under the same name.
        if (App().GetSkin("test.btn4")) return;
        auto skin = SAutoRefPtr<SSkinImgList>::Adopt(new SSkinImgList());
        skin->SetAttribute("name", "test.btn4");
        skin->SetAttribute("states", "4");
        skin->SetAttribute("vertical", "1");
        // Each state is a cell of 30 by 12, stacked downwards to match the vertical attribute.
        // That cell is also the size a button takes when its XML gives none.
        skin->SetImage(Strip(30, 12, {kRed, kGreen, kBlue, kGrey}, true).get());
        App().AddSkin(skin.get());
    }
};

TEST_F(ControlsTest, ButtonPaintsItsState) {
    AddButtonSkin();
    auto root = Build(R"(<window><button name="b" pos="10,10" size="60,24" skin="test.btn4"
                           text="OK" colorText="#000000" colorTextHover="#ffffff"/></window>)",
                      {0, 0, 100, 50});
    auto* button = root->FindChildByName2<SButton>("b");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetWindowRect(), CRect(10, 10, 70, 34));

    auto normal = Paint(root.get());
    // Two pixels inside the button's corner, where the skin is expected to show without the label.
    EXPECT_EQ(PixelAt(normal.get(), 12, 12), kRed);
    button->OnMouseEnter();
    auto hover = Paint(root.get());
    EXPECT_EQ(PixelAt(hover.get(), 12, 12), kGreen);
    button->OnLButtonDown({20, 20});
    EXPECT_EQ(PixelAt(Paint(root.get()).get(), 12, 12), kBlue);
    // Ends the press without a release, and the leave then ends the hover, so the grey below can
    // come only from disabling.
    button->OnCaptureLost();
    button->OnMouseLeave();
    button->EnableWindow(false);
    EXPECT_EQ(PixelAt(Paint(root.get()).get(), 12, 12), kGrey);

    // The label is drawn over the skin in the state's colour: black ink when normal, white
    // ink on hover.
    int darkNormal = 0, whiteHover = 0;
    for (int y = 10; y < 34; ++y)
        for (int x = 10; x < 70; ++x) {
            // Each comparison adds 0 or 1, so these count pixels. The tolerance of 60 lets in the
            // softened edges of the glyphs. Both pictures were kept from the earlier paints, so
            // the button's present state does not matter.
            darkNormal += NearColour(PixelAt(normal.get(), x, y), 0xFF000000, 60);
            whiteHover += NearColour(PixelAt(hover.get(), x, y), kWhite, 60);
        }
    EXPECT_GT(darkNormal, 5);
    EXPECT_GT(whiteHover, 5);
}

TEST_F(ControlsTest, ButtonClickRaisesTheCommand) {
    AddButtonSkin();
    auto root = Build(R"(<window><imgbtn name="ib" pos="0,0" skin="test.btn4"/></window>)",
                      {0, 0, 100, 50});
    SWindow* button = root->FindChildByName("ib");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->GetWindowRect(), CRect(0, 0, 30, 12));  // the skin's size
    EventLog log;
    log.Watch(button, EVT_CMD);
    Click(button, {5, 5});
    // The button covers 30 by 12, so the release at 50,40 is outside it and the log keeps only the
    // entry from the full click.
    button->OnLButtonDown({5, 5});
    button->OnLButtonUp({50, 40});  // released elsewhere: no click
    ASSERT_EQ(log.entries.size(), 1u);
    EXPECT_EQ(log.entries[0].name, "ib");
}

TEST_F(ControlsTest, CheckBoxTogglesOnClickThenRaisesTheCommand) {
    auto root = Build(R"(<window><check name="c" pos="0,0,120,30" text="自动重命名"/></window>)",
                      {0, 0, 120, 30});
    auto* check = root->FindChildByName2<SCheckBox>("c");
    ASSERT_NE(check, nullptr);
    EventLog log;
    log.Watch(check, EVT_CMD);

    // The box is 16 px at the left, vertically centred: y 7..23.
    EXPECT_EQ(PixelAt(Paint(root.get()).get(), 3, 10), kWhite);
    // x 0 is the box's left edge, so this checks the border, while x 3 above checks the fill.
    EXPECT_EQ(PixelAt(Paint(root.get()).get(), 0, 15), 0xFFB0B0B0);
    // x 60 is well to the right of the 16 px box: the label area toggles the box too.
    Click(check, {60, 15});
    EXPECT_TRUE(check->IsChecked());
    EXPECT_EQ(PixelAt(Paint(root.get()).get(), 3, 10), kAccent);
    Click(check, {60, 15});
    EXPECT_FALSE(check->IsChecked());
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_TRUE(log.entries[0].checked);  // the event sees the new state
    EXPECT_FALSE(log.entries[1].checked);

    // Two ways that must not toggle: a release at x 200, beyond the control's right edge at 120,
    // and a full click while disabled. Neither may add to the log.
    check->OnLButtonDown({60, 15});
    check->OnLButtonUp({200, 15});
    check->EnableWindow(false);
    Click(check, {60, 15});
    EXPECT_FALSE(check->IsChecked());
    EXPECT_EQ(log.entries.size(), 2u);
}

TEST_F(ControlsTest, RadioBoxesAreGroupedByParent) {
    auto root = Build(R"(
        <window>
          <window name="group1" pos="0,0,300,30">
            <radio name="r1" pos="0,0,90,30" checked="1" text="one"/>
            <radio name="r2" pos="100,0,190,30" text="two"/>
            <check name="c" pos="200,0,290,30" checked="1" text="box"/>
          </window>
          <window name="group2" pos="0,40,300,70">
            <radio name="r3" pos="0,0,90,30" checked="1" text="three"/>
          </window>
        </window>)",
                      {0, 0, 300, 70});
    SWindow* r1 = root->FindChildByName("r1");
    SWindow* r2 = root->FindChildByName("r2");
    EventLog log;
    log.Watch(r2, EVT_CMD);
    Click(r2, {120, 15});
    EXPECT_TRUE(r2->IsChecked());
    EXPECT_FALSE(r1->IsChecked());
    EXPECT_TRUE(root->FindChildByName("c")->IsChecked());   // not a radio
    EXPECT_TRUE(root->FindChildByName("r3")->IsChecked());  // another group
    Click(r2, {120, 15});  // clicking the checked one keeps it checked
    EXPECT_TRUE(r2->IsChecked());
    // The second click changed no state but still raised the command.
    ASSERT_EQ(log.entries.size(), 2u);
    EXPECT_TRUE(log.entries[0].checked);

    // Checking from code keeps the group consistent as well.
    r1->SetCheck(true);
    EXPECT_FALSE(r2->IsChecked());
    // r2 is the watched radio, and losing its check from code raised no command.
    EXPECT_EQ(log.entries.size(), 2u);
}

// A 200 px slider without skins: the 16 px thumb's centre travels from x 8 to x 192.
TEST_F(ControlsTest, SliderReportsUserChangesOnly) {
    auto root = Build(R"(<window><sliderbar name="s" pos="0,0" width="200" height="30"
                           value="100" max="100" min="0"/></window>)",
                      {0, 0, 200, 30});
    auto* slider = root->FindChildByName2<SSliderBar>("s");
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->GetValue(), 100);  // value before max in the element still counts
    // At the maximum the centre is at x 192, so the thumb spans 184 to 200. Vertically it is
    // centred in 30 px: (30 - 16) / 2 = 7.
    EXPECT_EQ(slider->GetThumbRect(), CRect(184, 7, 200, 23));
    EventLog log;
    log.Watch(slider, EVT_SLIDER_POS);

    slider->OnLButtonDown({192, 15});  // on the thumb: no change yet
    slider->OnMouseMove({100, 15});
    slider->OnMouseMove({-50, 15});
    slider->OnMouseMove({-20, 15});  // still at the minimum: nothing new
    slider->OnLButtonUp({-20, 15});
    slider->OnMouseMove({150, 15});  // not dragging any more
    ASSERT_EQ(log.entries.size(), 2u);
    // The centre has 184 px of travel starting at x 8, so x 100 gives (100 - 8) / 184 = 50 of 100.
    // The move to x -50 is held at the minimum, 0.
    EXPECT_EQ(log.entries[0].position, 50);
    EXPECT_EQ(log.entries[1].position, 0);
    EXPECT_EQ(log.entries[0].id, EVT_SLIDER_POS);
    EXPECT_EQ(log.entries[0].name, "s");
    EXPECT_EQ(slider->GetValue(), 0);

    // Changes from code raise no event, and 500 is cut to the maximum of 100. That leaves the
    // thumb at the right end for the rail click below.
    slider->SetValue(30);
    slider->SetValue(500);
    EXPECT_EQ(slider->GetValue(), 100);
    EXPECT_EQ(log.entries.size(), 2u);

    // A click on the rail moves the thumb there; grabbing the thumb off-centre keeps the
    // offset while dragging.
    slider->OnLButtonDown({146, 15});
    slider->OnLButtonUp({146, 15});
    ASSERT_EQ(log.entries.size(), 3u);
    // (146 - 8) / 184 is 75 of 100.
    EXPECT_EQ(log.entries[2].position, 75);
    // The thumb's centre is now at 146, so this grabs it 4 px to the right. Moving to 154 puts the
    // centre at 150, and (150 - 8) / 184 gives 77; without the kept offset it would be 79.
    slider->OnLButtonDown({150, 15});
    slider->OnMouseMove({154, 15});
    slider->OnLButtonUp({154, 15});
    ASSERT_EQ(log.entries.size(), 4u);
    EXPECT_EQ(log.entries[3].position, 77);
}

TEST_F(ControlsTest, TabShowsOnlyTheCurrentPage) {
    auto root = Build(R"(
        <window>
          <tabctrl name="t" pos="0,0,-0,-0" tabHeight="0" animateSteps="0" curSel="1">
            <page title="A"><window name="pa" pos="0,0,-0,-0"/></page>
            <page title="B"><window name="pb" pos="10,10,-10,-10"/></page>
            <page title="C"/>
          </tabctrl>
        </window>)",
                      {0, 0, 200, 100});
    auto* tab = root->FindChildByName2<STabCtrl>("t");
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->GetPageCount(), 3u);
    EXPECT_EQ(tab->GetPageTitle(2), "C");
    // One digit per page, so a single comparison shows that exactly the expected page is visible.
    auto visiblePages = [&] {
        std::string shown;
        for (int i = 0; i < 3; ++i) shown += tab->GetPage(i)->IsVisible() ? '1' : '0';
        return shown;
    };
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_EQ(visiblePages(), "010");
    // With tabHeight 0 the pages get the whole 200 by 100, and negative edges count from the far
    // side: -10,-10 becomes 190,90.
    EXPECT_EQ(root->FindChildByName("pb")->GetWindowRect(), CRect(10, 10, 190, 90));
    // The point lies inside both "pa" and "pb", so the answer tells whether hidden pages are
    // skipped.
    EXPECT_EQ(root->HitTest({50, 50}), root->FindChildByName("pb"));

    EXPECT_TRUE(tab->SetCurSel(0));
    EXPECT_EQ(visiblePages(), "100");
    EXPECT_EQ(root->FindChildByName("pa")->GetWindowRect(), CRect(0, 0, 200, 100));
    EXPECT_EQ(root->HitTest({50, 50}), root->FindChildByName("pa"));
    // Three pages allow 0 to 2. Anything else is refused and must leave both the selection and the
    // visible page as they were.
    EXPECT_FALSE(tab->SetCurSel(3));
    EXPECT_FALSE(tab->SetCurSel(-1));
    EXPECT_EQ(tab->GetCurSel(), 0);
    EXPECT_EQ(visiblePages(), "100");

    // Headers take the top of the control; the lower-case attribute works too.
    auto headed = Build(R"(<window><tabctrl name="t" pos="0,0,-0,-0" tabHeight="30" cursel="0">
                             <page title="A"><window name="pa" pos="0,0,-0,-0"/></page>
                             <page title="B"/></tabctrl></window>)",
                        {0, 0, 200, 100});
    EXPECT_EQ(headed->FindChildByName("pa")->GetWindowRect(), CRect(0, 30, 200, 100));
    SWindow* headedTab = headed->FindChildByName("t");
    // y 10 falls in the 30 px header strip, above the pages.
    Click(headedTab, {100, 10});  // the second header
    EXPECT_EQ(static_cast<STabCtrl*>(headedTab)->GetCurSel(), 1);
}

TEST_F(ControlsTest, ImageWindowKeepsOneReferenceAndCentresThePicture) {
    auto root = Build(R"(<window layout="vbox"><img name="i" size="-1,-1"/>
                           <img name="big" size="60,40"/><img name="small" size="10,5"/>
                           <img name="square" size="10,10"/></window>)",
                      {0, 0, 100, 100});
    auto picture = Strip(20, 10, {kRed}, false);
    auto* image = root->FindChildByName2<SImageWnd>("i");
    ASSERT_NE(image, nullptr);
    image->SetImage(picture.get());
    // AddRef returns the new count, which makes it a probe; the Release after it puts the count
    // back.
    EXPECT_EQ(picture->AddRef(), 3);  // ours, the window's and this call's
    picture->Release();
    root->FindChildByName2<SImageWnd>("big")->SetImage(picture.get());
    root->FindChildByName2<SImageWnd>("small")->SetImage(picture.get());
    root->FindChildByName2<SImageWnd>("square")->SetImage(picture.get());
    // Lays the column out again now that the pictures are set. "i" has size -1 and so takes the
    // picture's 20 by 10, which puts "big" at y 10.
    root->Move({0, 0, 100, 100});
    EXPECT_EQ(image->GetWindowRect(), CRect(0, 0, 20, 10));

    auto target = Paint(root.get());
    // "big" is at y 10..50: the picture sits at its own size in the middle, x 20..40.
    EXPECT_EQ(PixelAt(target.get(), 30, 30), kRed);
    // x 15 is inside "big" but left of the picture, so a picture stretched to fill the window
    // would fail here.
    EXPECT_EQ(PixelAt(target.get(), 15, 30), kWhite);
    // "small" (y 50..55) is smaller than the picture: it is squeezed in.
    EXPECT_TRUE(NearColour(PixelAt(target.get(), 8, 53), kRed));
    EXPECT_EQ(PixelAt(target.get(), 12, 53), kWhite);
    // "square" (y 55..65) keeps the picture's proportions: 10 x 5, centred at y 57..62.
    EXPECT_EQ(PixelAt(target.get(), 5, 56), kWhite);
    EXPECT_TRUE(NearColour(PixelAt(target.get(), 5, 59), kRed));
    EXPECT_EQ(PixelAt(target.get(), 5, 63), kWhite);

    image->SetImage(nullptr);
    // Had the cleared window kept its reference, this would read 6.
    EXPECT_EQ(picture->AddRef(), 5);  // ours, "big", "small", "square" and this call's
    picture->Release();
    EXPECT_EQ(image->GetImage(), nullptr);
}

TEST_F(ControlsTest, LabelsLetClicksThroughAndBreakLines) {
    auto root = Build(R"(<window><text name="one" pos="0,0,100,60" text="Ag"/>
                           <text name="two" pos="100,0,200,60" text="Ag&#10;Ag"/></window>)",
                      {0, 0, 200, 60});
    // The point is inside the first label, yet the window behind it is what gets hit.
    EXPECT_EQ(root->HitTest({10, 10}), root.get());
    auto target = Paint(root.get());
    // Measures from the first to the last row holding any pixel that is not white, between two x
    // limits. With no ink at all it returns -60, which the assertion on the single line catches
    // before it is used.
    auto inkHeight = [&](int left, int right) {
        int top = 60, bottom = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = left; x < right; ++x)
                if (PixelAt(target.get(), x, y) != kWhite) {
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
        return bottom - top;
    };
    const int single = inkHeight(0, 100);
    ASSERT_GT(single, 0);
    // Two lines must be over one and a half times as tall as one: a 12 px line asks for more than
    // 18. Text drawn on one line despite the break would fail.
    EXPECT_GT(inkHeight(100, 200), single * 3 / 2);
}

TEST_F(ControlsTest, GifPlayerDrawsTheCurrentFrameUnderItsChildren) {
    Magick::InitializeMagick(nullptr);
    std::vector<Magick::Image> frames;
    // "lime" is the full-strength green that matches kGreen; the colour named "green" is darker.
    for (const char* colour : {"red", "lime"}) {
        frames.emplace_back(Magick::Geometry(20, 20), Magick::Color(colour));
        // The delay is in hundredths of a second. The test does not wait for it but steps the
        // frames by hand.
        frames.back().animationDelay(8);
        // The images have no file name to take a format from, so it is set here; writeImages then
        // encodes both frames into one animated GIF.
        frames.back().magick("GIF");
    }
    Magick::Blob blob;
    Magick::writeImages(frames.begin(), frames.end(), &blob);
    auto gif = SAutoRefPtr<SSkinGif>::Adopt(new SSkinGif());
    gif->SetAttribute("name", "test.gif");
    // The size and frames come from this data, so it has to load before the player below is built
    // with the skin.
    ASSERT_TRUE(gif->LoadFromMemory(blob.data(), blob.length()));
    App().AddSkin(gif.get());

    auto root = Build(R"(<window><gifplayer name="g" pos="10,10" skin="test.gif">
                           <window name="over" pos="0,0,5,5" colorBkgnd="#0000ff"/>
                         </gifplayer></window>)",
                      {0, 0, 60, 60});
    auto* player = root->FindChildByName2<SGifPlayer>("g");
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->GetWindowRect(), CRect(10, 10, 30, 30));
    EXPECT_EQ(player->GetSkin(), nullptr);  // not painted a second time as a background
    auto first = Paint(root.get());
    EXPECT_TRUE(NearColour(PixelAt(first.get(), 20, 20), kRed));
    // The child covers 10 to 15 on both axes, so blue at 12,12 shows it is painted over the frame.
    EXPECT_EQ(PixelAt(first.get(), 12, 12), kBlue);
    player->AdvanceFrame();
    EXPECT_TRUE(NearColour(PixelAt(Paint(root.get()).get(), 20, 20), kGreen));
    player->AdvanceFrame();
    // There are two frames, so the second advance wraps round to the first.
    EXPECT_EQ(player->GetCurrentFrame(), 0);
}

}  // namespace
