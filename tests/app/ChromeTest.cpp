// The main window's chrome on the headless host: the menu and its commands, the links, and the
// customer-service dialog, checked by what the platform was asked to open.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/AppFixture.h"
#include "toolkit/SMenu.h"
#include "toolkit/SMenuPopup.h"
#include "ui/WechatDlg.h"
#include "update/UpdateState.h"

namespace {

// Carries the same number that SetUp puts into g_contactNumber; change the two together.
constexpr const char* kContactUrl = "tencent://message/?uin=800000000";

class ChromeTest : public AppFixture {
protected:
    void SetUp() override {
        // The expected links are the built-in defaults, so values inherited from the shell running
        // the tests must go before the window is set up.
        unsetenv("VEXOPRESS_WEBSITE_URL");
        unsetenv("VEXOPRESS_TUTORIAL_URL");
        AppFixture::SetUp();
        // Assigned after the base SetUp, so that this is the number in force when a test body
        // starts.
        g_contactNumber = "800000000";
    }
    void TearDown() override {
        // The environment belongs to the whole process, so a website address set by a test would
        // otherwise reach the tests that run after it.
        unsetenv("VEXOPRESS_WEBSITE_URL");
        AppFixture::TearDown();
    }
    // What the shell was asked to open since `from`.
    std::vector<std::string> OpenedSince(size_t from) const {
        // The platform's list covers the whole test, so callers note its size before acting and
        // pass that as `from`; it must not exceed the current size.
        const auto& all = platform->ShellOpened();
        return {all.begin() + long(from), all.end()};
    }
};

TEST_F(ChromeTest, TheMenuOffersItsTwoCommandsAndEachReachesItsHandler) {
    struct Case {
        UINT id;
        std::vector<std::string> opened;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {3, {kContactUrl}, {}},         // 意见反馈: the contact chat
        {4, {}, {"已经是最新版本！"}},  // 检查更新 with no newer version
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const size_t opened = platform->ShellOpened().size();
        const size_t boxes = platform->MessageBoxes().size();
        std::vector<std::string> texts;
        CRect popupRect;
        CPoint cursor;
        // The action is queued before the click because it has to run while the menu is up: the
        // menu is being tracked inside it and no longer is once Click returns. It captures locals
        // by reference, which works because they outlive that Click.
        platform->QueueAction([&] {
            cursor = platform->GetCursorPos();
            SMenu* menu = SMenu::GetTrackingMenu();
            // A failed ASSERT leaves only this lambda, not the test. The checks after the click
            // then still run and report the texts that were never collected.
            ASSERT_NE(menu, nullptr);
            for (const SMenuItemInfo& item : menu->GetItems()) texts.push_back(item.text);
            SMenuPopup* popup = menu->GetPopupWnd();
            ASSERT_NE(popup, nullptr);
            popupRect = popup->GetScreenRect();
            // Item windows are named after their command id, so id 3 is looked up as
            // "menu_item_3".
            SWindow* item = popup->FindChildByName("menu_item_" + std::to_string(c.id));
            ASSERT_NE(item, nullptr);
            ClickWindow(item);
        });
        Click("btn_menu");
        EXPECT_EQ(texts, (std::vector<std::string>{"意见反馈", "检查更新"}));
        EXPECT_EQ(popupRect.TopLeft(), cursor) << "the menu opens at the cursor";
        EXPECT_EQ(SMenu::GetTrackingMenu(), nullptr);
        EXPECT_EQ(OpenedSince(opened), c.opened);
        std::vector<std::string> messages;
        // Only the boxes added by this case are collected. Starting at the earlier count keeps a
        // message from a previous round out of the comparison.
        for (size_t i = boxes; i < platform->MessageBoxes().size(); ++i)
            messages.push_back(platform->MessageBoxes()[i].text);
        EXPECT_EQ(messages, c.messages);
    }
}

TEST_F(ChromeTest, CommandIdsOpenTheTutorialAndTheContactChat) {
    struct Case {
        WPARAM wParam;
        std::vector<std::string> opened;
    };
    // Ids 2 and 3 both lead to the contact chat, and 99 stands for an id without a command, which
    // must open nothing.
    const Case cases[] = {
        {1, {"https://www.vexopress.example/tutorial"}},
        {2, {kContactUrl}},
        {3, {kContactUrl}},
        {(1u << 16) | 1u, {}},  // not from a menu or accelerator: ignored
        {99, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wParam);
        const size_t opened = platform->ShellOpened().size();
        // Sending the command straight to the window bypasses the menu, which lets the test reach
        // ids the menu does not list, such as 1 and 2.
        dlg->SendMessage(WM_COMMAND, c.wParam, 0);
        EXPECT_EQ(OpenedSince(opened), c.opened);
    }
}

TEST_F(ChromeTest, LinksOpenTheWebsiteAndTheContactChatWithItsNumberChecked) {
    struct Case {
        const char* what;
        const char* button;
        const char* contact;     // g_contactNumber for the click
        const char* websiteEnv;  // VEXOPRESS_WEBSITE_URL, null: unset
        std::vector<std::string> opened;
    };
    // In the encoded case "&" becomes %26 and "=" becomes %3D, so "123&x=1" stays one uin value
    // instead of adding a second parameter x to the link.
    const Case cases[] = {
        {"website", "btn_web", "800000000", nullptr, {"https://www.vexopress.example/"}},
        {"website from the environment",
         "btn_web",
         "800000000",
         "https://example.org/v",
         {"https://example.org/v"}},
        {"contact chat", "btn_qq", "800000000", nullptr, {kContactUrl}},
        {"contact from the update service",
         "btn_qq",
         "12345",
         nullptr,
         {"tencent://message/?uin=12345"}},
        {"a number with other characters goes into the link percent-encoded",
         "btn_qq",
         "123&x=1",
         nullptr,
         {"tencent://message/?uin=123%26x%3D1"}},
        {"an empty number is not passed on", "btn_qq", "", nullptr, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window already exists at this point, so the cases pass only if the number and the
        // website address are read at the time of the click.
        g_contactNumber = c.contact;
        if (c.websiteEnv)
            setenv("VEXOPRESS_WEBSITE_URL", c.websiteEnv, 1);
        else
            unsetenv("VEXOPRESS_WEBSITE_URL");
        // Taken anew for each case, so an empty `opened` list really means that this click opened
        // nothing.
        const size_t opened = platform->ShellOpened().size();
        Click(c.button);
        EXPECT_EQ(OpenedSince(opened), c.opened);
    }
}

TEST_F(ChromeTest, TheCustomerServiceDialogCoversTheWindowUntilClosedAndIsFreed) {
    SWindow* mask = dlg->FindChildByName("bkgnd_hm");
    ASSERT_NE(mask, nullptr);
    Click("btn_wechat");
    std::vector<SHostWnd*> dialogs = HostsWithLayout("LAYOUT:XML_WECHAT");
    // An ASSERT, since the lines below index dialogs[0].
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0]->IsVisible());
    EXPECT_EQ(dlg->m_wechatDlgs.size(), 1u);
    // Gives the window time to lay itself out again before the mask's rectangle is compared.
    Pump(50);
    // The mask lies over the whole window while the dialog is open.
    EXPECT_EQ(mask->GetWindowRect(), dlg->GetRoot()->GetClientRect());

    Click("btn_close", dialogs[0]);
    // Closing takes effect through the message loop, so the test waits for the window's list to
    // empty. The pointer in `dialogs` must not be used from here on, which is why the next check
    // searches the hosts again.
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_wechatDlgs.empty(); }));
    EXPECT_TRUE(HostsWithLayout("LAYOUT:XML_WECHAT").empty());
    Pump(50);
    // An empty rectangle means the mask no longer covers any part of the window.
    EXPECT_TRUE(mask->GetWindowRect().IsEmpty());
    // The window takes clicks again.
    const size_t opened = platform->ShellOpened().size();
    // A mask left in place would show here as a click that opens no link.
    Click("btn_web");
    EXPECT_EQ(OpenedSince(opened).size(), 1u);
}

}  // namespace
