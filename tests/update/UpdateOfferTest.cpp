// The update offer on the headless host: the start-up prompt with the release notes, the
// update button, the menu's "检查更新", the contact link, and an unreachable service.
#include <stdlib.h>

#include <filesystem>

#include "app/AppRuntime.h"
#include "platform/headless/HeadlessPlatform.h"
#include "tests/support/AppFixture.h"
#include "tests/support/HeadlessDriver.h"
#include "tests/update/HttpsStandIn.h"
#include "toolkit/SMessageLoop.h"
#include "update/UpdateState.h"

namespace fs = std::filesystem;

namespace {

// Makes the service offer 321, which beats the program's 320. The notes hold a comma so that they
// show as two lines, and the contact part before the semicolon, 12 34&x=y, holds a space, & and =
// to be escaped in the link test.
constexpr char kNewerAnswer[] =
    R"({"errno":"1000","res":{"OlVersion":"321","UpdateMemo":"修复崩溃,更快",
        "LoadUrl":"qq:12 34&x=y;wx:1"}})";

// One stand-in for the whole test program, stopped and its folder removed at exit.
HttpsStandIn& SharedStandIn() {
    // Ties the folder and the process to one static object: it is built on the first call and
    // destroyed at program exit, and Start is not tried when no folder could be made.
    struct Shared {
        std::string folder;
        HttpsStandIn standIn;
        bool started = false;
        Shared() {
            char pattern[] = "/tmp/vexopress-offer-XXXXXX";
            folder = mkdtemp(pattern) ? pattern : "";
            started = !folder.empty() && standIn.Start(folder);
        }
        ~Shared() {
            std::error_code ec;
            if (!folder.empty()) fs::remove_all(folder, ec);
        }
    };
    static Shared shared;
    // Checked on each call, so each test that depends on a failed start reports it; ASSERT_TRUE
    // cannot be used in a function that returns a value.
    EXPECT_TRUE(shared.started) << shared.standIn.Error();
    return shared.standIn;
}

// The texts a prompt showed, top to bottom.
struct PromptTexts {
    // Filled by position in AnswerNextPrompt from title_name, pro_text, flush_str1 to flush_str3
    // and the two buttons; reordering the members would mix the texts up.
    std::string title, message, line1, line2, line3, ok, cancel;
};

// The application starts inside AppFixture::SetUp and meets the offer there, so each test begins
// with the main window up and one declined prompt already in prompts_.
class UpdateOfferTest : public AppFixture {
protected:
    void SetUp() override {
        checkForUpdates = true;
        HttpsStandIn& standIn = SharedStandIn();
        standIn.SetReply("newer", kNewerAnswer);
        setenv("VEXOPRESS_SERVICE_URL", standIn.Url("/reply/newer/").c_str(), 1);
        setenv("VEXOPRESS_CA_FILE", standIn.CaFile().c_str(), 1);
        AppFixture::SetUp();
    }
    void TearDown() override {
        AppFixture::TearDown();
        unsetenv("VEXOPRESS_SERVICE_URL");
        unsetenv("VEXOPRESS_CA_FILE");
    }
    // Declines the start-up offer, noting what it showed.
    void BeforeStart() override { AnswerNextPrompt("btn_dir_cancel"); }

    // Answers the next prompt with the named button once it is up, recording its texts.
    void AnswerNextPrompt(const std::string& button) {
        // Queued before the step that opens the prompt, because that step returns only after the
        // prompt has been answered. The texts are read first, as the click ends the prompt.
        platform->QueueAction([this, button] {
            std::vector<SHostWnd*> prompts = HostsWithLayout("LAYOUT:XML_TIP");
            // A failure here leaves only the lambda; prompts_ then stays short, and the size check
            // in the test fails too.
            ASSERT_EQ(prompts.size(), 1u);
            auto text = [&](const char* name) {
                return prompts[0]->FindChildByName(name)->GetWindowText();
            };
            prompts_.push_back({text("title_name"), text("pro_text"), text("flush_str1"),
                                text("flush_str2"), text("flush_str3"), text("btn_dir_ok"),
                                text("btn_dir_cancel")});
            Click(button, prompts[0]);
        });
    }

    std::vector<PromptTexts> prompts_;
};

TEST_F(UpdateOfferTest, StartUpOffersTheNotesAndDecliningShowsTheUpdateButton) {
    ASSERT_EQ(prompts_.size(), 1u);
    const PromptTexts& offer = prompts_[0];
    EXPECT_EQ(offer.title, "更新");
    EXPECT_EQ(offer.message, "发现新版本，是否立即升级到最新版本?");
    // All the notes go into the first line, with the comma turned into two spaces and a newline,
    // so lines two and three stay empty.
    EXPECT_EQ(offer.line1, "修复崩溃  \n更快");
    EXPECT_EQ(offer.line2, "");
    EXPECT_EQ(offer.line3, "");
    EXPECT_EQ(offer.ok, "下载更新");
    EXPECT_EQ(offer.cancel, "取消");
    EXPECT_TRUE(dlg->IsVisible());
    EXPECT_TRUE(dlg->FindChildByName("btn_update")->IsVisible());
    EXPECT_TRUE(platform->Spawned().empty());
}

TEST_F(UpdateOfferTest, UpdateButtonClosesTheWindowThenStartsTheUpdater) {
    AnswerNextPrompt("btn_dir_ok");
    Click("btn_update");
    ASSERT_EQ(prompts_.size(), 2u);
    EXPECT_EQ(prompts_[1].message, "下载最新版本需先关闭应用程序!");
    EXPECT_EQ(prompts_[1].line1, "是否关闭并更新到最新版本？");
    EXPECT_EQ(prompts_[1].ok, "关闭软件更新");
    EXPECT_EQ(prompts_[1].title, "关闭软件更新");
    EXPECT_FALSE(dlg->IsWindow());
    ASSERT_EQ(platform->Spawned().size(), 1u);
    EXPECT_EQ(platform->Spawned()[0].program, UpdaterPath());
    EXPECT_EQ(platform->Spawned()[0].args, (std::vector<std::string>{"320", "320320001"}));
}

TEST_F(UpdateOfferTest, DecliningTheUpdateButtonChangesNothing) {
    AnswerNextPrompt("btn_dir_cancel");
    Click("btn_update");
    EXPECT_EQ(prompts_.size(), 2u);
    EXPECT_TRUE(dlg->IsWindow());
    EXPECT_FALSE(dlg->m_updatePending);
    EXPECT_TRUE(platform->Spawned().empty());
}

TEST_F(UpdateOfferTest, MenuCheckStartsTheUpdaterAndEndsAtOnce) {
    AnswerNextPrompt("btn_dir_ok");
    dlg->SendMessage(WM_COMMAND, 4, 0);
    ASSERT_EQ(prompts_.size(), 2u);
    // This text is not taken from the service's notes, which are 修复崩溃 and 更快 here.
    EXPECT_EQ(prompts_[1].line1, "1、修复预览偶尔导致程序崩溃的问题；");
    EXPECT_EQ(prompts_[1].ok, "下载更新");
    EXPECT_FALSE(dlg->IsWindow());
    ASSERT_EQ(platform->Spawned().size(), 1u);
    EXPECT_EQ(platform->Spawned()[0].args, (std::vector<std::string>{"320", "320320001"}));
}

TEST_F(UpdateOfferTest, ContactLinkCarriesTheServiceNumberPercentEncoded) {
    Click("btn_qq");
    ASSERT_EQ(platform->ShellOpened().size(), 1u);
    // The number 12 34&x=y comes out with the space as %20, & as %26 and = as %3D, so it cannot
    // add a second parameter to the link.
    EXPECT_EQ(platform->ShellOpened()[0], "tencent://message/?uin=12%2034%26x%3Dy");
}

class UnreachableServiceTest : public AppFixture {
protected:
    void SetUp() override {
        checkForUpdates = true;
        setenv("VEXOPRESS_SERVICE_URL",
               ("https://127.0.0.1:" + std::to_string(m_refusing.Port()) + "/").c_str(), 1);
        AppFixture::SetUp();
    }
    void TearDown() override {
        AppFixture::TearDown();
        unsetenv("VEXOPRESS_SERVICE_URL");
    }
    // A member, so the port is bound before SetUp puts it into the URL and stays bound until after
    // TearDown.
    RefusingPort m_refusing;
};

TEST_F(UnreachableServiceTest, NoOfferNoButtonAndTheMenuSaysUpToDate) {
    EXPECT_TRUE(HostsWithLayout("LAYOUT:XML_TIP").empty());
    EXPECT_TRUE(dlg->IsVisible());
    EXPECT_FALSE(dlg->FindChildByName("btn_update")->IsVisible());
    // The same command that opens a prompt in MenuCheckStartsTheUpdaterAndEndsAtOnce ends in a
    // message box here, since the failed check left no newer version known.
    dlg->SendMessage(WM_COMMAND, 4, 0);
    ASSERT_EQ(platform->MessageBoxes().size(), 1u);
    EXPECT_EQ(platform->MessageBoxes()[0].text, "已经是最新版本！");
    EXPECT_EQ(platform->MessageBoxes()[0].caption, "提示");
    EXPECT_EQ(platform->MessageBoxes()[0].type, MB_ICONINFORMATION);
    EXPECT_TRUE(dlg->IsWindow());
    EXPECT_TRUE(platform->Spawned().empty());
    Click("btn_qq");  // the configured number is used
    ASSERT_EQ(platform->ShellOpened().size(), 1u);
    EXPECT_EQ(platform->ShellOpened()[0], "tencent://message/?uin=800000000");
}

// Accepting at start-up starts the updater and ends without a main window.
TEST(UpdateAtStartTest, AcceptingStartsTheUpdaterWithoutAMainWindow) {
    HttpsStandIn& standIn = SharedStandIn();
    standIn.SetReply("newer", kNewerAnswer);
    char pattern[] = "/tmp/vexopress-accept-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string folder = pattern;
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    setenv("VEXOPRESS_UPDATE_CHECK", "1", 1);
    setenv("VEXOPRESS_SERVICE_URL", standIn.Url("/reply/newer/").c_str(), 1);
    setenv("VEXOPRESS_CA_FILE", standIn.CaFile().c_str(), 1);
    InitProcessValues();
    HeadlessPlatform platform;
    HeadlessDriver driver(platform);
    SetPlatform(&platform);
    bool offered = false;
    {
        // The runtime lives in an inner block so that it is gone before SetPlatform(nullptr) takes
        // the platform away from under it.
        AppRuntime runtime;
        runtime.useSingleInstance = false;
        // Queued before Start, which shows the offer and does not return until it is answered; the
        // lambda refers to locals that outlive the call.
        platform.QueueAction([&] {
            for (SHostWnd* host : SMessageLoop::LiveHosts()) {
                if (host->GetLayoutName() != "LAYOUT:XML_TIP") continue;
                offered = true;
                EXPECT_TRUE(driver.Click(host, host->FindChildByName("btn_dir_ok")));
            }
        });
        std::string error;
        EXPECT_EQ(runtime.Start(error), AppRuntime::StartResult::EarlyExit) << error;
        EXPECT_EQ(runtime.MainDlg(), nullptr);
    }
    SetPlatform(nullptr);
    // Shows that the early exit came after the prompt and not from something else.
    EXPECT_TRUE(offered);
    ASSERT_EQ(platform.Spawned().size(), 1u);
    EXPECT_EQ(platform.Spawned()[0].program, UpdaterPath());
    EXPECT_EQ(platform.Spawned()[0].args, (std::vector<std::string>{"320", "320320001"}));
    for (const char* name :
         {"VEXOPRESS_SERVICE_URL", "VEXOPRESS_CA_FILE", "VEXOPRESS_UPDATE_CHECK"})
        unsetenv(name);
    fs::remove_all(folder);
}

}  // namespace
