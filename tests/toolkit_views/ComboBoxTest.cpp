// Combo box: items from the layout and from code, selection from code raising nothing, and
// the popup list: a user's choice raises 19000 once, a click outside only closes it.
#include <gtest/gtest.h>

#include <memory>

#include "platform/headless/HeadlessWindow.h"
#include "tests/toolkit_views/ViewsTestEnv.h"
#include "toolkit/SComboBox.h"
#include "toolkit/SComboDropDown.h"

namespace {

// com_format starts on "second" through curSel 1, while com_empty asks for item 0 without having
// items. The first box spans x 110 to 200 and y 51 to 81, and the popup test's expected rectangle
// is built from these numbers.
const char* const kComboLayout = R"(<SOUI width="300" height="200"><root size="-2,-2">
  <combobox name="com_format" pos="110,51" size="90,30" dropDown="1" dropHeight="150"
            curSel="1" skin="_skin.box_conversion" btnSkin="_skin.btn.combobox">
    <liststyle itemHeight="30" itemSkin="skin_tab_left" colorText="#333333" colorSelText="#ffffff"/>
    <items><item text="first"/><item text="second"/></items>
  </combobox>
  <combobox name="com_empty" pos="10,10" size="90,30" curSel="0">
    <liststyle itemHeight="30"/>
  </combobox>
</root></SOUI>)";

class ComboBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(ViewsPlatform(), nullptr);
        host = std::make_unique<RecordingHost>(kComboLayout);
        ASSERT_TRUE(host->CreateShown(100, 100));
        combo = host->FindChildByName2<SComboBox>("com_format");
        ASSERT_NE(combo, nullptr);
        // The slot takes the event before the host can see it. The test for unhandled events has
        // to remove it first.
        combo->subscribeEvent(EVT_CB_SELCHANGE, Subscriber(&ComboBoxTest::OnSelChange, this));
    }
    void TearDown() override {
        // The host is null if SetUp stopped at the platform check, and TearDown still runs then.
        if (host) host->DestroyWindow();
    }
    // Subscriber is built a second time here, so removal has to match on the object and method it
    // holds, not on the instance that was subscribed.
    void UnsubscribeSlot() {
        EXPECT_TRUE(combo->unsubscribeEvent(EVT_CB_SELCHANGE,
                                            Subscriber(&ComboBoxTest::OnSelChange, this)));
    }
    // The cast relies on this slot being subscribed to EVT_CB_SELCHANGE alone. Returning true
    // marks the event as handled, which keeps it from the host.
    bool OnSelChange(EventArgs* args) {
        slotSelections.push_back(static_cast<EventCBSelChange*>(args)->nCurSel);
        return true;
    }
    void OpenByClick() {
        ClickAt(host.get(), CenterOf(combo->GetWindowRect()));
        ASSERT_TRUE(combo->IsDroppedDown());
        ASSERT_NE(combo->GetDropDownWnd(), nullptr);
    }

    std::unique_ptr<RecordingHost> host;
    // Found in the host's window tree and not released here; it must not be used after the host is
    // destroyed.
    SComboBox* combo = nullptr;
    std::vector<int> slotSelections;
};

TEST_F(ComboBoxTest, ItemsFromLayoutAndCodeWithSelectionFromCodeRaisingNothing) {
    EXPECT_EQ(combo->GetCount(), 2);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(combo->GetWindowText(), "second");
    // curSel of a box without items selects nothing.
    EXPECT_EQ(host->FindChildByName2<SComboBox>("com_empty")->GetCurSel(), -1);

    // Inserting before the selection keeps the same item selected.
    EXPECT_EQ(combo->InsertItem(0, "JPG(.jpg)"), 0);
    // An index past the end appends: 99 with three items present lands at 3.
    EXPECT_EQ(combo->InsertItem(99, "JPEG(.jpeg)"), 3);
    // The selection was 1; the insertion at 0 moved it to 2, and the appended item left it there.
    EXPECT_EQ(combo->GetCurSel(), 2);
    const char* expected[] = {"JPG(.jpg)", "first", "second", "JPEG(.jpeg)"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(combo->GetLBText(i), expected[i]);
    EXPECT_EQ(combo->GetLBText(4), "");
    EXPECT_EQ(combo->GetLBText(-1), "");

    struct Case {
        int index;
        bool accepted;
        int curSel;
        const char* text;
    };
    // The cases run in order on one box, and each starts from the selection the last one left.
    // With four items, 4 and -2 are refused and keep the old index and text, while -1 is accepted
    // and clears both.
    const Case cases[] = {{0, true, 0, "JPG(.jpg)"},
                          {4, false, 0, "JPG(.jpg)"},
                          {3, true, 3, "JPEG(.jpeg)"},
                          {-2, false, 3, "JPEG(.jpeg)"},
                          {-1, true, -1, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE("SetCurSel " + std::to_string(c.index));
        EXPECT_EQ(combo->SetCurSel(c.index), c.accepted);
        EXPECT_EQ(combo->GetCurSel(), c.curSel);
        EXPECT_EQ(combo->GetWindowText(), c.text);
    }
    // Covers the insertions too: moving the selected index from 1 to 2 raised nothing either.
    EXPECT_TRUE(slotSelections.empty());
    EXPECT_TRUE(host->events.empty());
}

TEST_F(ComboBoxTest, ChoosingInThePopupSelectsClosesAndRaisesTheEventOnce) {
    OpenByClick();
    EXPECT_TRUE(host->events.empty()) << "opening raises no command";
    SComboDropDown* popup = combo->GetDropDownWnd();
    auto* native = dynamic_cast<HeadlessWindow*>(popup->GetNative());
    ASSERT_NE(native, nullptr);
    EXPECT_TRUE(native->Desc().popup);
    EXPECT_TRUE(popup->IsVisible());
    // Under the box, as wide as it, two 30-pixel rows inside a 1-pixel border.
    CRect hostRect = host->GetScreenRect();
    // The box's bottom edge is 51 + 30 = 81, and the popup is 2 * 30 + 2 = 62 high, which gives
    // 143. That is below the layout's dropHeight of 150, so the rows decide the height.
    EXPECT_EQ(popup->GetScreenRect(), CRect(hostRect.left + 110, hostRect.top + 81,
                                            hostRect.left + 200, hostRect.top + 143));

    ClickAt(popup, CenterOf(popup->GetRowRect(0)));
    EXPECT_FALSE(combo->IsDroppedDown());
    // The popup object outlives its closing and is only hidden, so the pointer taken before the
    // click can still be asked.
    EXPECT_FALSE(popup->IsVisible());
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_EQ(combo->GetWindowText(), "first");
    EXPECT_EQ(slotSelections, std::vector<int>{0});

    // Opened again, a click outside the list closes it and changes nothing.
    OpenByClick();
    SMouseEvent outside;
    outside.kind = SMouseEvent::Down;
    // The point is relative to the popup, so a negative x lies to the left of it.
    outside.pt = {-20, 10};
    combo->GetDropDownWnd()->OnNativeMouse(outside);
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_FALSE(combo->GetDropDownWnd()->IsVisible());
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_EQ(slotSelections, std::vector<int>{0});
}

TEST_F(ComboBoxTest, UnhandledSelectionChangeReachesTheHostWithTheIndex) {
    UnsubscribeSlot();
    OpenByClick();
    SComboDropDown* popup = combo->GetDropDownWnd();
    // Row 1 is already selected by the layout's curSel. The event therefore follows the user's
    // choice, even when the index stays the same.
    ClickAt(popup, CenterOf(popup->GetRowRect(1)));
    ASSERT_EQ(host->events.size(), 1u);
    EXPECT_EQ(host->events[0].id, EVT_CB_SELCHANGE);
    EXPECT_EQ(host->events[0].name, "com_format");
    EXPECT_EQ(host->events[0].curSel, 1);
}

TEST_F(ComboBoxTest, EscapeClosesAndAnEmptyBoxDoesNotOpen) {
    OpenByClick();
    SKeyEvent escape;
    escape.kind = SKeyEvent::KeyDown;
    // 0x1B is the virtual key code of Escape.
    escape.keyCode = 0x1B;
    combo->GetDropDownWnd()->OnNativeKey(escape);
    EXPECT_FALSE(combo->IsDroppedDown());

    SComboBox* empty = host->FindChildByName2<SComboBox>("com_empty");
    ClickAt(host.get(), CenterOf(empty->GetWindowRect()));
    EXPECT_FALSE(empty->IsDroppedDown());
    // The popup window is not even created for a box without items.
    EXPECT_EQ(empty->GetDropDownWnd(), nullptr);
}

}  // namespace
