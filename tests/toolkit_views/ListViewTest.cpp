// List view: binding of visible rows only, re-binding on notification, the scroll range the
// list header is fitted to, selection, and click routing between an item and its controls.
#include <gtest/gtest.h>

#include <memory>
#include <numeric>

#include "tests/toolkit_views/TestRowAdapter.h"
#include "tests/toolkit_views/ViewsTestEnv.h"
#include "toolkit/SItemPanel.h"
#include "toolkit/SListView.h"

namespace {

// 300 x 200 view of 40-pixel rows: five rows fill it exactly.
const char* const kListLayout = R"(<SOUI width="300" height="200"><root size="-2,-2">
  <listview name="lv" pos="0,0,-0,-0" sbSkin="_skin.scrollbar">
    <template itemHeight="40" colorHover="#f2f2f2" colorSelected="#ceefff" padding="0,0,-2,0">
      <window name="row" size="-2,-2" layout="hbox">
        <text name="label" size="100,-2"/>
        <window name="btn_remove" size="60,-2" colorText="#dd2421">
          <text size="-2,-2" text="delete"/>
        </window>
      </window>
    </template>
  </listview>
</root></SOUI>)";

class ListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(ViewsPlatform(), nullptr);
        host = std::make_unique<RecordingHost>(kListLayout);
        ASSERT_TRUE(host->CreateShown());
        list = host->FindChildByName2<SListView>("lv");
        ASSERT_NE(list, nullptr);
    }
    void TearDown() override {
        if (list) list->SetAdapter(nullptr);
        if (adapter) adapter->Release();
        if (host) host->DestroyWindow();
        list = nullptr;
        adapter = nullptr;
        host.reset();
    }
    void Attach(int rows) {
        adapter = new TestRowAdapter(rows);
        list->SetAdapter(adapter);
        host->UpdateLayoutNow();
    }
    int ScrollMax() const {
        int minPos = -1, maxPos = -1;
        list->GetScrollRange(true, &minPos, &maxPos);
        EXPECT_EQ(minPos, 0);
        return maxPos;
    }
    std::vector<int> Sorted(std::vector<int> v) const {
        std::sort(v.begin(), v.end());
        return v;
    }

    std::unique_ptr<RecordingHost> host;
    SListView* list = nullptr;
    TestRowAdapter* adapter = nullptr;
};

std::vector<int> Range(int first, int count) {
    std::vector<int> v(size_t(std::max(count, 0)));
    std::iota(v.begin(), v.end(), first);
    return v;
}

TEST_F(ListViewTest, BindsOnlyVisibleRowsAndReportsOverflowThroughScrollRange) {
    struct Case {
        int rows;
        int boundRows;
        bool bar;
    };
    // Five rows fill the 200-pixel view exactly: no bar until the sixth.
    const Case cases[] = {{0, 0, false}, {3, 3, false}, {5, 5, false}, {6, 5, true}, {40, 5, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("rows " + std::to_string(c.rows));
        TearDown();
        SetUp();
        Attach(c.rows);
        EXPECT_EQ(Sorted(adapter->bound), Range(0, c.boundRows));
        EXPECT_EQ(ScrollMax(), c.rows * 40);
        EXPECT_EQ(ScrollMax() > list->GetWindowRect().Height(), c.bar);
        EXPECT_EQ(list->HasVScrollBar(), c.bar);
        if (c.rows > 0) {
            CRect first = list->GetItemPanel(0)->GetWindowRect();
            EXPECT_EQ(first, CRect(0, 0, c.bar ? 285 : 300, 40));
            // The template's padding reaches the item: its content box is 2 pixels wider.
            EXPECT_EQ(list->GetItemPanel(0)->GetClientRect().right, first.right + 2);
        }
        EXPECT_EQ(list->GetItemPanel(c.boundRows), nullptr);
    }
}

// One item's change re-binds that row alone, and only while it is on screen.
TEST_F(ListViewTest, ItemChangeRebindsThatVisibleRowOnly) {
    Attach(9);  // rows 0-4 visible
    list->SetSel(2);
    struct Case {
        int position;
        std::vector<int> bound;
    };
    const Case cases[] = {{3, {3}}, {0, {0}}, {7, {}}, {-1, {}}, {9, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        adapter->bound.clear();
        if (c.position >= 0 && c.position < 9) adapter->texts[size_t(c.position)] = "changed";
        adapter->notifyItemChanged(c.position);
        EXPECT_EQ(adapter->bound, c.bound);
        if (!c.bound.empty()) {
            EXPECT_EQ(list->GetItemPanel(c.position)->FindChildByName("label")->GetWindowText(),
                      "changed");
        }
    }
    EXPECT_EQ(list->GetSel(), 2) << "the selection stays";
    EXPECT_EQ(list->GetItemPanel(1)->FindChildByName("label")->GetWindowText(), "row 1");
}

TEST_F(ListViewTest, NotificationRebindsVisibleRowsWithNewCountAndTexts) {
    Attach(3);
    adapter->bound.clear();
    adapter->texts[1] = "renamed";
    adapter->notifyDataSetChanged();
    EXPECT_EQ(Sorted(adapter->bound), Range(0, 3));
    EXPECT_EQ(list->GetItemPanel(1)->FindChildByName("label")->GetWindowText(), "renamed");

    // Growing past the view: only the visible rows are bound and the rows narrow for the bar.
    adapter->bound.clear();
    adapter->SetRowCount(9);
    adapter->notifyDataSetChanged();
    host->UpdateLayoutNow();
    EXPECT_EQ(Sorted(adapter->bound), Range(0, 5));
    EXPECT_EQ(ScrollMax(), 360);
    EXPECT_EQ(list->GetItemPanel(4)->GetWindowRect().Width(), 285);

    // Shrinking drops a selection past the end and the bar.
    list->SetSel(8);
    adapter->SetRowCount(2);
    adapter->notifyDataSetChanged();
    host->UpdateLayoutNow();
    EXPECT_EQ(list->GetSel(), -1);
    EXPECT_EQ(list->GetScrollPos(true), 0);
    EXPECT_FALSE(list->HasVScrollBar());
    EXPECT_EQ(list->GetItemPanel(2), nullptr);
    EXPECT_EQ(list->GetItemPanel(1)->GetWindowRect(), CRect(0, 40, 300, 80));
}

TEST_F(ListViewTest, SelectionScrollsTheLeastDistanceIntoView) {
    Attach(20);
    struct Case {
        int select;
        int expectSel;
        int expectScroll;
    };
    const Case cases[] = {
        {12, 12, 13 * 40 - 200},  // below: its bottom edge meets the view's bottom
        {10, 10, 320},            // already visible: no scrolling
        {2, 2, 80},               // above: its top edge meets the view's top
        {25, 2, 80},              // past the end: ignored
        {19, 19, 600},            // the last row: the end of the range
        {-1, -1, 600},            // clears without scrolling
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("select " + std::to_string(c.select));
        list->SetSel(c.select);
        EXPECT_EQ(list->GetSel(), c.expectSel);
        EXPECT_EQ(list->GetScrollPos(true), c.expectScroll);
        if (c.expectSel >= 0) {
            SItemPanel* item = list->GetItemPanel(c.expectSel);
            ASSERT_NE(item, nullptr);
            EXPECT_GE(item->GetWindowRect().top, 0);
            EXPECT_LE(item->GetWindowRect().bottom, 200);
            EXPECT_EQ(int(item->GetUserData()), c.expectSel);
        }
    }
}

TEST_F(ListViewTest, ClickRunsEachHandlerOnceAfterRepeatedBindingAndControlsKeepTheirClicks) {
    Attach(20);
    adapter->notifyDataSetChanged();
    adapter->notifyDataSetChanged();
    SItemPanel* row1 = list->GetItemPanel(1);
    ASSERT_NE(row1, nullptr);
    EXPECT_EQ(row1->GetEventSet().SlotCount(EVT_CMD), 1u);

    // On the label: the item's command, once, and the row is selected.
    ClickAt(host.get(), {50, 60});
    EXPECT_EQ(adapter->rowClicks, std::vector<int>{1});
    EXPECT_TRUE(adapter->removeClicks.empty());
    EXPECT_EQ(list->GetSel(), 1);

    // On the delete cell (over its label): the cell's command only.
    ClickAt(host.get(), {130, 100});
    EXPECT_EQ(adapter->removeClicks, std::vector<int>{2});
    EXPECT_EQ(adapter->rowClicks, std::vector<int>{1});
    EXPECT_TRUE(host->events.empty()) << "handled events must not reach the host";

    // Scrolled by three rows, the recycled windows answer for their new positions.
    WheelAt(host.get(), {50, 60}, -120);
    EXPECT_EQ(list->GetScrollPos(true), 120);
    ClickAt(host.get(), {50, 20});
    ClickAt(host.get(), {130, 20});
    EXPECT_EQ(adapter->rowClicks, (std::vector<int>{1, 3}));
    EXPECT_EQ(adapter->removeClicks, (std::vector<int>{2, 3}));
    EXPECT_EQ(list->GetSel(), 3);
}

TEST_F(ListViewTest, ScrollBarPagesOnTheRailAndFollowsAThumbDrag) {
    Attach(20);  // content 800, view 200: the thumb is 50 high on a 150-pixel track
    CRect bar = list->GetScrollBarRect();
    EXPECT_EQ(bar, CRect(285, 0, 300, 200));
    CRect thumb = list->GetThumbRect();
    EXPECT_EQ(thumb, CRect(285, 0, 300, 50));

    ClickAt(host.get(), {292, 150});  // rail below the thumb: one page down
    EXPECT_EQ(list->GetScrollPos(true), 200);
    EXPECT_TRUE(host->events.empty()) << "the bar raises no command";

    // Drag the thumb by 75 of its 150-pixel track: half of the 600-pixel range.
    list->SetScrollPos(true, 0);
    SMouseEvent ev;
    ev.kind = SMouseEvent::Down;
    ev.pt = {292, 10};
    host->OnNativeMouse(ev);
    ev.kind = SMouseEvent::Move;
    ev.pt = {292, 85};
    host->OnNativeMouse(ev);
    EXPECT_EQ(list->GetScrollPos(true), 300);
    ev.pt = {292, 400};  // beyond the bar: clamped at the end
    host->OnNativeMouse(ev);
    EXPECT_EQ(list->GetScrollPos(true), 600);
    ev.kind = SMouseEvent::Up;
    host->OnNativeMouse(ev);
    EXPECT_EQ(list->GetItemPanel(19)->GetWindowRect().bottom, 200);
}

// Painting: the selected row takes colorSelected, the others keep the view's background.
TEST_F(ListViewTest, SelectedRowIsPaintedWithTheTemplateColour) {
    Attach(3);
    list->SetSel(1);
    IRenderTarget* rt = host->Render();
    ASSERT_NE(rt, nullptr);
    auto pixel = [&](int x, int y) { return rt->Pixels()[y * rt->Width() + x]; };
    EXPECT_EQ(pixel(250, 60), 0xFFCEEFFFu);
    EXPECT_NE(pixel(250, 20), 0xFFCEEFFFu);
    EXPECT_NE(pixel(250, 100), 0xFFCEEFFFu);
}

}  // namespace
