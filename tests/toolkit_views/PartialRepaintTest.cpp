// The host repaints only what was invalidated: after each change of a control's state the
// picture it keeps must equal a picture painted afresh, and a change that moves nothing must
// not repaint the whole window. An attribute set to the value it has changes nothing at all.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/toolkit_views/TestRowAdapter.h"
#include "tests/toolkit_views/ViewsTestEnv.h"
#include "toolkit/SItemPanel.h"
#include "toolkit/SListView.h"

namespace {

// Controls side by side over a tinted root, and a list of 40-pixel rows below them.
const char* const kLayout =
    R"(<SOUI width="400" height="300"><root size="-2,-2" colorBkgnd="#f4f4f4">
  <imgbtn name="btn" pos="10,10" size="-1,-1" skin="_skin.btn.list"/>
  <window name="box" pos="60,10,160,40" colorBkgnd="#ffffff" colorBkgndHover="#ff8800"
          colorText="#333333" colorTextHover="#0000ff">
    <text name="caption" pos="0,0,-0,-0" text="caption"/>
  </window>
  <text name="label" pos="170,10,290,40" text="label" colorText="#000000"/>
  <text name="wrap" pos="300,10" text="w" colorBkgnd="#ddeeff"/>
  <check name="check" pos="10,50,150,80" text="check"/>
  <window name="panel" pos="160,50,300,80" colorBkgnd="#3366cc"/>
  <window name="strip" pos="300,50,-0,80" layout="hbox">
    <text name="grow" size="-1,-2" text="a" colorBkgnd="#ffe0e0"/>
    <window name="after" size="20,-2" colorBkgnd="#00aa00"/>
  </window>
  <listview name="lv" pos="0,90,-0,-0" sbSkin="_skin.scrollbar">
    <template itemHeight="40" colorHover="#f2f2f2" colorSelected="#ceefff" padding="0,0,-2,0">
      <window name="row" size="-2,-2" layout="hbox">
        <text name="label" size="100,-2" colorBkgnd="#fffff0"/>
        <window name="btn_remove" size="60,-2" colorText="#dd2421" colorTextHover="#ff605d">
          <text size="-2,-2" text="delete"/>
        </window>
      </window>
    </template>
  </listview>
</root></SOUI>)";

// Tests change the window through its controls, the adapter or mouse events, then ask the host
// what is pending before Picture paints it. That order matters, because painting clears the
// pending state they check.
class PartialRepaintTest : public ::testing::Test {
public:  // the steps of a table reach the window through the fixture
    void SetUp() override {
        ASSERT_NE(ViewsPlatform(), nullptr);
        host = std::make_unique<RecordingHost>(kLayout);
        ASSERT_TRUE(host->CreateShown());
        list = host->FindChildByName2<SListView>("lv");
        ASSERT_NE(list, nullptr);
        // Twelve 40-pixel rows make 480 pixels in a list 210 high, so there is something to
        // scroll. The fixture keeps its own reference to the adapter until TearDown.
        adapter = new TestRowAdapter(12);
        list->SetAdapter(adapter);
        host->UpdateLayoutNow();
        // Painting once here uses up the repaints caused by creation and the first layout, so each
        // test starts with nothing pending.
        ASSERT_NE(host->Render(), nullptr);
    }
    void TearDown() override {
        // The list lets go of the adapter before the fixture gives up its reference, and both
        // happen while the window still exists.
        if (list) list->SetAdapter(nullptr);
        if (adapter) adapter->Release();
        if (host) host->DestroyWindow();
    }
    // Returns the window by its layout name. "label" is also the name of a cell in the list's
    // rows; those are reached through their item panel instead.
    SWindow* Named(const char* name) const { return host->FindChildByName(name); }
    void MouseAt(SMouseEvent::Kind kind, CPoint pt) {
        SMouseEvent ev;
        ev.kind = kind;
        ev.pt = pt;
        host->OnNativeMouse(ev);
    }
    // The middle of the row label of list position `position` (which must be on screen).
    CPoint RowLabel(int position) const {
        // GetItemPanel gives null for a row that is off screen. The test then fails at the
        // expectation, and the empty point returned avoids using a null pointer.
        SItemPanel* item = list->GetItemPanel(position);
        EXPECT_NE(item, nullptr);
        SWindow* label = item ? item->FindChildByName("label") : nullptr;
        return label ? CenterOf(label->GetWindowRect()) : CPoint{};
    }
    // Paints whatever is pending, after any layout that is due, and returns a copy of the pixels.
    // The copy is needed because the next Render may change the target's own pixels. Several tests
    // call this only to clear the pending state.
    std::vector<uint32_t> Picture() {
        IRenderTarget* rt = host->Render();
        EXPECT_NE(rt, nullptr);
        if (!rt) return {};
        // Widening to size_t before multiplying keeps the pixel count out of int arithmetic.
        return {rt->Pixels(), rt->Pixels() + size_t(rt->Width()) * rt->Height()};
    }

    std::unique_ptr<RecordingHost> host;
    SListView* list = nullptr;
    TestRowAdapter* adapter = nullptr;
};

TEST_F(PartialRepaintTest, KeptPictureEqualsAFreshPaintAfterEachChange) {
    struct Step {
        const char* what;
        std::function<void(PartialRepaintTest&)> change;
    };
    // The steps build on each other: a release needs the press before it, and showing the panel
    // needs it hidden. A step added or moved changes the state in which all later ones run.
    const Step steps[] = {
        {"hover the image button",
         [](auto& t) {
             t.MouseAt(SMouseEvent::Move, {20, 20});
         }},
        {"press it",
         [](auto& t) {
             t.MouseAt(SMouseEvent::Down, {20, 20});
         }},
        {"release it",
         [](auto& t) {
             t.MouseAt(SMouseEvent::Up, {20, 20});
         }},
        {"hover a box whose caption takes its colours",
         [](auto& t) {
             t.MouseAt(SMouseEvent::Move, {100, 25});
         }},
        {"leave the box for the check box",
         [](auto& t) {
             t.MouseAt(SMouseEvent::Move, {20, 65});
         }},
        {"new text in a label of fixed size",
         [](auto& t) { t.Named("label")->SetWindowText("another label"); }},
        {"longer text in a label that wraps its text",
         [](auto& t) { t.Named("wrap")->SetWindowText("wider"); }},
        {"check the box", [](auto& t) { t.Named("check")->SetCheck(true); }},
        {"disable the box", [](auto& t) { t.Named("check")->EnableWindow(false); }},
        {"background colour attribute",
         [](auto& t) { t.Named("panel")->SetAttribute("colorBkgnd", "#cc3366"); }},
        {"hide the panel", [](auto& t) { t.Named("panel")->SetVisible(false); }},
        {"show it again", [](auto& t) { t.Named("panel")->SetVisible(true); }},
        {"hide it without a layout", [](auto& t) { t.Named("panel")->SetVisible(false, false); }},
        {"text that pushes its neighbour along",
         [](auto& t) { t.Named("grow")->SetWindowText("abcdef"); }},
        {"and lets it come back", [](auto& t) { t.Named("grow")->SetWindowText("a"); }},
        {"a window removed", [](auto& t) { t.Named("strip")->DestroyAllChildren(); }},
        {"a row's text changes",
         [](auto& t) {
             // The adapter's text is changed before the notification, because re-binding the row
             // reads it from there.
             t.adapter->texts[1] = "changed row";
             t.adapter->notifyItemChanged(1);
         }},
        {"select a row", [](auto& t) { t.list->SetSel(2); }},
        {"select another", [](auto& t) { t.list->SetSel(0); }},
        {"hover inside a row (its label)",
         [](auto& t) { t.MouseAt(SMouseEvent::Move, t.RowLabel(1)); }},
        {"hover inside another row", [](auto& t) { t.MouseAt(SMouseEvent::Move, t.RowLabel(3)); }},
        {"hover a row's delete cell",
         [](auto& t) {
             const CRect cell =
                 t.list->GetItemPanel(3)->FindChildByName("btn_remove")->GetWindowRect();
             t.MouseAt(SMouseEvent::Move, CenterOf(cell));
         }},
        {"from there to another row's delete cell (a control of the row)",
         [](auto& t) {
             // The pointer comes from row 3's cell, so two rows change their look in one move: the
             // one left and the one entered.
             const CRect cell =
                 t.list->GetItemPanel(1)->FindChildByName("btn_remove")->GetWindowRect();
             t.MouseAt(SMouseEvent::Move, CenterOf(cell));
         }},
        {"scroll the list with the wheel",
         [](auto& t) { WheelAt(t.host.get(), t.RowLabel(3), -120); }},
        {"the adapter reports a change of the same rows",
         [](auto& t) {
             t.adapter->texts[0] = "first row, new text";
             t.adapter->texts[2] = "";
             t.adapter->notifyDataSetChanged();
         }},
        {"rows removed",
         [](auto& t) {
             // Three rows need 120 of the list's 210 pixels, so the scroll bar goes, and the area
             // below the rows has to be painted over.
             t.adapter->SetRowCount(3);
             t.adapter->notifyDataSetChanged();
         }},
        {"the pointer leaves the window",
         [](auto& t) {
             t.MouseAt(SMouseEvent::Leave, {-1, -1});
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(*this);
        // None of these repaints the whole window, a new layout included: what moved and
        // what changed is repainted.
        EXPECT_FALSE(host->IsFullRepaintPending());
        // The kept picture must be taken before InvalidateAll; after that call, the next paint
        // covers the whole window and would hide any area the step failed to invalidate.
        const std::vector<uint32_t> kept = Picture();
        host->InvalidateAll();
        const std::vector<uint32_t> fresh = Picture();
        // Equal sizes are asserted first because the loop indexes both pictures by the length of
        // one.
        ASSERT_EQ(kept.size(), fresh.size());
        // differ counts every unequal pixel, while first stays at the earliest, as it is set only
        // when the count was still 0.
        size_t differ = 0, first = 0;
        for (size_t i = 0; i < kept.size(); ++i)
            if (kept[i] != fresh[i] && differ++ == 0) first = i;
        // 400 is the layout's width, so a pixel index splits into column and row: 4105 is x 105, y
        // 10.
        EXPECT_EQ(differ, 0u) << "first at x " << first % 400 << ", y " << first / 400;
    }
}

TEST_F(PartialRepaintTest, RepaintsOnlyTheChangedWindow) {
    SWindow* label = Named("label");
    // The label's four coordinates fix its size, so new text needs no layout and dirties just its
    // own rectangle.
    label->SetWindowText("new");
    ASSERT_FALSE(host->IsFullRepaintPending());
    EXPECT_EQ(host->GetDirtyRects(), std::vector<CRect>{label->GetWindowRect()});
    // Painting empties the list of dirty rectangles.
    Picture();
    EXPECT_TRUE(host->GetDirtyRects().empty());
    // A paint with nothing invalidated gives the kept picture back as it is.
    const std::vector<uint32_t> before = Picture();
    EXPECT_EQ(Picture(), before);
}

TEST_F(PartialRepaintTest, ThePointerRepaintsOnlyWindowsThatShowIt) {
    // Over the plain root, then the plain panel, then a box with a hover colour.
    MouseAt(SMouseEvent::Move, {5, 85});
    Picture();
    // The panel has a background colour but none for hovering, so entering and pressing it changes
    // nothing that can be seen.
    MouseAt(SMouseEvent::Move, {200, 65});
    MouseAt(SMouseEvent::Down, {200, 65});
    MouseAt(SMouseEvent::Up, {200, 65});
    // The hover is tracked all the same; only the repaint is left out.
    EXPECT_EQ(host->GetHover(), Named("panel"));
    EXPECT_TRUE(host->GetDirtyRects().empty());
    EXPECT_FALSE(host->IsFullRepaintPending());
    MouseAt(SMouseEvent::Move, {100, 25});
    // One rectangle is enough, as the caption that takes the box's hover colours lies inside it.
    // The panel that was left adds none.
    EXPECT_EQ(host->GetDirtyRects(), std::vector<CRect>{Named("box")->GetWindowRect()});
}

TEST_F(PartialRepaintTest, HiddenParentsKeepTheirChildrenFromRepainting) {
    SWindow* box = Named("box");
    // The second argument leaves out the new layout, so only the visibility changes.
    box->SetVisible(false, false);
    Picture();
    // The caption is not hidden itself; it is its hidden parent that keeps the change from
    // dirtying anything.
    Named("caption")->SetWindowText("unseen");
    EXPECT_FALSE(host->IsFullRepaintPending());
    EXPECT_TRUE(host->GetDirtyRects().empty());
}

TEST_F(PartialRepaintTest, AnAttributeSetToItsValueChangesNothing) {
    SWindow* wrap = Named("wrap");
    SWindow* panel = Named("panel");
    struct Case {
        SWindow* window;
        const char* attribute;
        const char* value;
    };
    // Most values repeat the layout above. The padding of zeros and visible "1" are not written
    // there and stand for the state a window has without them.
    const Case unchanged[] = {
        {panel, "pos", "160,50,300,80"},
        {panel, "colorBkgnd", "#3366cc"},
        {panel, "visible", "1"},
        {wrap, "pos", "300,10"},
        {wrap, "size", "-1,-1"},
        {wrap, "text", "w"},
        {wrap, "padding", "0,0,0,0"},
        {Named("box"), "colorTextHover", "#0000ff"},
        {Named("btn"), "skin", "_skin.btn.list"},
    };
    wrap->SetAttribute("size", "-1,-1");  // the layout gave it no size: now it has one
    // Uses up the layout and repaint that giving wrap a size may have caused, so the loop starts
    // with nothing pending.
    Picture();
    for (const Case& c : unchanged) {
        SCOPED_TRACE(std::string(c.attribute) + "=" + c.value);
        // An unchanged value still counts as accepted: true tells that the attribute was
        // understood, not that something changed.
        EXPECT_TRUE(c.window->SetAttribute(c.attribute, c.value));
        EXPECT_FALSE(host->IsLayoutPending());
        EXPECT_FALSE(host->IsFullRepaintPending());
        EXPECT_TRUE(host->GetDirtyRects().empty());
    }
    // A new value still does its work: a colour repaints its window, a layout value lays
    // out again before the next paint.
    panel->SetAttribute("colorBkgnd", "#cc3366");
    // A colour moves nothing, so it must not ask for a layout.
    EXPECT_FALSE(host->IsLayoutPending());
    EXPECT_EQ(host->GetDirtyRects(), std::vector<CRect>{panel->GetWindowRect()});
    wrap->SetAttribute("pos", "310,10");
    EXPECT_TRUE(host->IsLayoutPending());
    // The pending layout runs as part of this paint, so the new position can be read only
    // afterwards.
    Picture();
    EXPECT_EQ(wrap->GetWindowRect().left, 310);
}

TEST_F(PartialRepaintTest, TextLaysOutOnlyWhereItDecidesASize) {
    struct Case {
        const char* window;
        bool layout;
    };
    // The caption is the counterpart of "wrap": it is stretched to its parent's edges, so its text
    // has no say in its size.
    const Case cases[] = {
        {"label", false},  // four coordinates
        {"wrap", true},    // its size follows its text
        {"grow", true},    // the same, in a box
        {"caption", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.window);
        // Runs the layout the previous case left pending. Without it, "wrap" would make the check
        // for the next window come out true whatever that window does.
        Picture();
        Named(c.window)->SetWindowText(std::string("new text of ") + c.window);
        EXPECT_EQ(host->IsLayoutPending(), c.layout);
    }
    // A row's text: the row is sized by the list, whatever its cells hold.
    Picture();
    adapter->texts[0] = "a much longer text for the first row";
    // Row 0 is on screen, so this re-binds it at once, and the longer text reaches its label
    // before the check.
    adapter->notifyItemChanged(0);
    EXPECT_FALSE(host->IsLayoutPending());
}

}  // namespace
