// Popup menu: the style template, item order, and TrackPopupMenu's nested loop ending with a
// chosen id (sent to the owner as WM_COMMAND) or with 0 when dismissed.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "platform/headless/HeadlessWindow.h"
#include "tests/toolkit_views/ViewsTestEnv.h"
#include "toolkit/SMenu.h"
#include "toolkit/SMenuPopup.h"

namespace {

// The root is empty because the owner only has to exist and record the commands sent to it.
const char* const kOwnerLayout = R"(<SOUI width="200" height="100"><root size="-2,-2"/></SOUI>)";

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform = ViewsPlatform();
        ASSERT_NE(platform, nullptr);
        owner = std::make_unique<RecordingHost>(kOwnerLayout);
        ASSERT_TRUE(owner->CreateShown());
        ASSERT_TRUE(menu.LoadMenu("menu", "SMENU"));
        // The loaded template brings the style but no items, so these two, with ids 3 and 4, are
        // the whole menu at the start of each test.
        menu.AppendMenu(0, 3, "意见反馈", 0);
        menu.AppendMenu(0, 4, "检查更新", 0);
    }
    void TearDown() override {
        if (owner) owner->DestroyWindow();
    }
    // Runs `action` on the menu's popup from inside TrackPopupMenu's loop.
    UINT TrackWith(std::function<void(SMenuPopup*)> action, int x = 300, int y = 200) {
        // The action must be queued before the call below, because TrackPopupMenu does not return
        // until the menu has closed. The nested loop then runs it while the popup exists, and the
        // action has to end the menu itself.
        platform->QueueAction([this, action] {
            SMenu* tracking = SMenu::GetTrackingMenu();
            ASSERT_EQ(tracking, &menu);
            seenPopup = tracking->GetPopupWnd();
            action(seenPopup);
        });
        return menu.TrackPopupMenu(0, x, y, owner.get());
    }

    HeadlessPlatform* platform = nullptr;
    std::unique_ptr<RecordingHost> owner;
    SMenu menu;
    SMenuPopup* seenPopup = nullptr;
    // Filled in from inside the loop, since the menu has no popup left to ask once TrackPopupMenu
    // has returned.
    CRect popupRect;
};

TEST_F(MenuTest, StyleComesFromTheTemplateAndItemsKeepTheirOrder) {
    const SMenuStyle& style = menu.GetStyle();
    EXPECT_EQ(style.background, 0xFF333333u);
    EXPECT_EQ(style.itemHeight, 30);
    EXPECT_EQ(style.iconMargin, 4);
    EXPECT_EQ(style.textMargin, 8);
    EXPECT_EQ(style.maxWidth, 95);
    EXPECT_EQ(style.font.size, 14);
    EXPECT_EQ(style.textColor, 0xFFFFFFFFu);

    // With MF_BYPOSITION the first argument is an index; without it, it is the id of the item to
    // insert before.
    menu.InsertMenu(0, MF_BYPOSITION, 1, "first");
    menu.InsertMenu(4, 0, 2, "before 4");  // by command id
    menu.InsertMenu(77, 0, 9, "unknown id appends");
    std::vector<UINT> ids;
    for (const SMenuItemInfo& item : menu.GetItems()) ids.push_back(item.id);
    // From {3, 4}, inserting at position 0 gives {1, 3, 4}, inserting before id 4 gives {1, 3, 2,
    // 4}, and the unknown id 77 puts 9 at the end.
    EXPECT_EQ(ids, (std::vector<UINT>{1, 3, 2, 4, 9}));
    CSize size = menu.MeasurePopup();
    EXPECT_LE(size.cx, 95);
    // Five rows of 30 pixels and 2 pixels in addition make 152.
    EXPECT_EQ(size.cy, 5 * 30 + 2);
    EXPECT_FALSE(SMenu().LoadMenu("SMENU:NO_SUCH_MENU"));
}

TEST_F(MenuTest, ChosenItemIsReturnedAndSentToTheOwner) {
    UINT id = TrackWith([&](SMenuPopup* popup) {
        auto* native = dynamic_cast<HeadlessWindow*>(popup->GetNative());
        ASSERT_NE(native, nullptr);
        EXPECT_TRUE(native->Desc().popup);
        EXPECT_TRUE(popup->IsVisible());
        popupRect = popup->GetScreenRect();
        // An item's window is found by "menu_item_" followed by its command id.
        SWindow* item = popup->FindChildByName("menu_item_4");
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->GetWindowRect().Height(), 30);
        ClickAt(popup, CenterOf(item->GetWindowRect()));
    });
    EXPECT_EQ(id, 4u);
    EXPECT_EQ(popupRect.TopLeft(), (CPoint{300, 200}));
    // Two rows of 30 pixels plus the same 2 pixels that MeasurePopup counts.
    EXPECT_EQ(popupRect.Height(), 62);
    ASSERT_EQ(owner->commands.size(), 1u);
    EXPECT_EQ(owner->commands[0].wParam, WPARAM(4));
    // WM_COMMAND carries the id in the low word; a zero high word is what marks a menu as the
    // source.
    EXPECT_EQ(HIWORD(owner->commands[0].wParam), 0u);
    // Both must be reset by the time the call returns, so that the menu can be tracked again.
    EXPECT_EQ(SMenu::GetTrackingMenu(), nullptr);
    EXPECT_EQ(menu.GetPopupWnd(), nullptr);
}

TEST_F(MenuTest, DismissedMenuReturnsZeroAndSendsNothing) {
    struct Case {
        const char* how;
        std::function<void(SMenuPopup*)> dismiss;
    };
    const Case cases[] = {
        {"click outside",
         [](SMenuPopup* popup) {
             SMouseEvent ev;
             ev.kind = SMouseEvent::Down;
             // Popup coordinates: the point is above and to the left of its corner.
             ev.pt = {-5, -5};
             popup->OnNativeMouse(ev);
         }},
        {"escape",
         [](SMenuPopup* popup) {
             SKeyEvent ev;
             ev.kind = SKeyEvent::KeyDown;
             ev.keyCode = 0x1B;
             popup->OnNativeKey(ev);
         }},
        {"focus lost",
         [](SMenuPopup* popup) {
             // Focus is given first so that the second call is a real loss of it.
             popup->OnNativeFocus(true);
             popup->OnNativeFocus(false);
         }},
    };
    // The same menu object is tracked three times, so each round also shows that a dismissal
    // leaves it usable.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        EXPECT_EQ(TrackWith(c.dismiss), 0u);
        EXPECT_TRUE(owner->commands.empty());
    }
}

TEST_F(MenuTest, MenuNearTheWorkAreaEdgeStaysOnIt) {
    // A 62-pixel popup opened at y 590 would end at 652, past the bottom edge of 600, and x 790
    // leaves only 10 pixels to the right.
    platform->SetWorkArea(CRect(0, 0, 800, 600));
    TrackWith(
        [&](SMenuPopup* popup) {
            popupRect = popup->GetScreenRect();
            popup->OnNativeKey(SKeyEvent{SKeyEvent::KeyDown, 0x1B, {}});
        },
        790, 590);
    // The work area belongs to the platform object, not to this fixture, so it is set back for the
    // tests that follow.
    platform->SetWorkArea(CRect(0, 0, 1920, 1040));
    EXPECT_LE(popupRect.right, 800);
    // No room below: the menu opens upwards from the point.
    EXPECT_EQ(popupRect.bottom, 590);
}

}  // namespace
