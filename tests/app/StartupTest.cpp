// Start-up to the shown main window, the layout contract, messages across threads, and the
// loop's end.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "app/NamedIdTable.h"
#include "engine/WindowMessages.h"
#include "tests/support/AppFixture.h"
#include "toolkit/SComboBox.h"
#include "toolkit/SMessageLoop.h"
#include "toolkit/STabCtrl.h"
#include "ui/TipDlg.h"

namespace {

// Checks the started program through its shown main window: which controls it finds, what they
// show first, how ids and messages reach them, and how its loops end. The window tests share the
// fixture's dlg and platform, while the id table test needs neither. Where a call blocks in a
// loop, the user's actions are queued on the platform beforehand, because they can only run from
// inside that loop. The worker tests rely on the same fact: a send from another thread completes
// only while the window thread is serving messages.
struct ControlRow {
    const char* name;
    const char* className;
};

// Every control the program binds to by name, with the class it needs.
const ControlRow kMainWindowControls[] = {
    {"btn_close", "imgbtn"},
    {"btn_max", "imgbtn"},
    {"btn_restore", "imgbtn"},
    {"btn_min", "imgbtn"},
    {"btn_menu", "imgbtn"},
    {"btn_addFile", "button"},
    {"btn_addFolder", "button"},
    {"btn_empty", "button"},
    {"original_folder", "radio"},
    {"custom_folder", "radio"},
    {"edit_outpath", "edit"},
    {"btn_selectFolder", "button"},
    {"btn_start", "button"},
    {"tab_main", "tabctrl"},
    {"imgcanvas_target1", "imgcanvas"},
    {"imgcanvas_target2", "imgcanvas"},
    {"imgcanvas_target3", "imgcanvas"},
    {"imgcanvas_target4", "imgcanvas"},
    {"btn_addFile1", "imgcanvas"},
    {"btn_web", "imgbtn"},
    {"btn_qq", "imgbtn"},
    {"btn_wechat", "imgbtn"},
    {"btn_update", "imgbtn"},
    {"bkgnd_hm", "window"},
    {"text_imgNum", "text"},
    {"btn_tab_change", "imgbtn"},
    {"tab_image", "tabctrl"},
    {"tv_thumb", "tileview"},
    {"header_lv", "window"},
    {"lv_test1", "listview"},
    {"bg1_preview", "window"},
    {"img_preview", "img"},
    {"text_pre_loading", "text"},
    {"auto_rename", "check"},
    {"com_format", "combobox"},
    {"sb_quarlity", "sliderbar"},
    {"text_quarlity", "text"},
};

class StartupTest : public AppFixture {};

TEST_F(StartupTest, MainWindowBindsEveryControlByNameAndClass) {
    // EXPECT rather than ASSERT lets the loop finish, so one run names every missing control. The
    // class is part of the search because similar names differ in kind: btn_addFile is a button,
    // btn_addFile1 an imgcanvas.
    for (const ControlRow& row : kMainWindowControls)
        EXPECT_NE(dlg->GetRoot()->FindChildByNameAndClass(row.name, row.className, -1), nullptr)
            << row.name << " as " << row.className;
    EXPECT_EQ(dlg->GetTitle(), "Vexopress");
    EXPECT_EQ(dlg->GetLayoutSize(), (CSize{1020, 670}));
    EXPECT_TRUE(dlg->IsVisible());
    EXPECT_EQ(dlg->m_initialized, 1);
    EXPECT_EQ(g_mainDlg, dlg);
    EXPECT_NE(dlg->m_listView, nullptr);
    EXPECT_NE(dlg->m_previewImage, nullptr);
    EXPECT_NE(dlg->m_previewPanel, nullptr);
    EXPECT_EQ(dlg->m_qualityPercent, 55);
    EXPECT_EQ(dlg->m_outputFormat, "jpg");
}

TEST_F(StartupTest, InitialStateOfTheWindow) {
    EXPECT_FALSE(dlg->FindChildByName("btn_update")->IsVisible());
    EXPECT_FALSE(dlg->FindChildByName("btn_restore")->IsVisible());
    auto* tabMain = dlg->FindChildByName2<STabCtrl>("tab_main");
    // ASSERT ends the test here on null, before the next line dereferences the pointer.
    ASSERT_NE(tabMain, nullptr);
    EXPECT_EQ(tabMain->GetCurSel(), 0);
    auto* format = dlg->FindChildByName2<SComboBox>("com_format");
    ASSERT_NE(format, nullptr);
    ASSERT_EQ(format->GetCount(), 2);
    EXPECT_EQ(format->GetLBText(0), "JPG(.jpg)");
    EXPECT_EQ(format->GetLBText(1), "JPEG(.jpeg)");
    EXPECT_EQ(format->GetCurSel(), 0);
    EXPECT_TRUE(dlg->FindChildByName("original_folder")->IsChecked());
    // The path field and its button start disabled while original_folder is the checked choice.
    EXPECT_TRUE(dlg->FindChildByName("edit_outpath")->IsDisabled());
    EXPECT_TRUE(dlg->FindChildByName("btn_selectFolder")->IsDisabled());
    EXPECT_TRUE(dlg->FindChildByName("auto_rename")->IsChecked());
    // The label starts at 100 although m_qualityPercent starts at 55, so neither can be used to
    // check the other.
    EXPECT_EQ(dlg->FindChildByName("text_quarlity")->GetWindowText(), "100");
    EXPECT_EQ(dlg->FindChildByName("bkgnd_hm")->GetWindowRect().Width(), 0);
}

TEST(NamedIdTableTest, SortedWithFixedIdsAndTheRestAbove65535) {
    // Stops before row 0 is read if the table is empty, and keeps a nearly empty table from
    // passing the loop.
    ASSERT_GT(kNamedIdCount, 50);
    EXPECT_STREQ(kNamedIdTable[0].name, "_name_start");
    std::set<int> seen;
    for (int i = 0; i < kNamedIdCount; ++i) {
        const SNamedID& row = kNamedIdTable[i];
        if (i > 0) {
            // Wrapped in std::string because < on two char pointers would compare addresses. The
            // order is by bytes and strict, so a repeated name fails too: btn_dir_cancel comes
            // before btn_dir_ok because c is less than o.
            EXPECT_LT(std::string(kNamedIdTable[i - 1].name), std::string(row.name)) << row.name;
        }
        // insert returns false in second when the id is already in the set, which catches
        // duplicates that are not neighbours.
        EXPECT_TRUE(seen.insert(row.id).second) << "duplicate id " << row.id;
        std::string name = row.name;
        // Four names have fixed ids; the others start at 65535, that value included. The 2 of
        // btn_dir_cancel is also the result the modal dialog test expects after clicking that
        // button.
        if (name == "btn_dir_ok")
            EXPECT_EQ(row.id, 1);
        else if (name == "btn_dir_cancel")
            EXPECT_EQ(row.id, 2);
        else if (name == "original_folder")
            EXPECT_EQ(row.id, 10001);
        else if (name == "custom_folder")
            EXPECT_EQ(row.id, 10002);
        else
            EXPECT_GE(row.id, 65535) << name;
    }
}

TEST_F(StartupTest, LayoutsCarryTheirIdsFromTheTable) {
    EXPECT_EQ(dlg->FindChildByName("original_folder")->GetID(), 10001);
    EXPECT_EQ(dlg->FindChildByName("custom_folder")->GetID(), 10002);
    // Compares pointers: the lookup by id and the one by name must reach the same control object.
    EXPECT_EQ(dlg->FindChildByID(10002), dlg->FindChildByName("custom_folder"));
}

TEST_F(StartupTest, ClickOnAControlOutsideTheEventTableDoesNothing) {
    // The drop areas of the home page have names but no entry in the table.
    size_t boxes = platform->MessageBoxes().size();
    // Both counts are taken before the click, so only what the click adds can fail the test.
    size_t files = platform->OpenFileDialogs().size();
    Click("imgcanvas_target2");
    Pump(50);
    EXPECT_EQ(platform->MessageBoxes().size(), boxes);
    EXPECT_EQ(platform->OpenFileDialogs().size(), files);
    EXPECT_TRUE(dlg->IsWindow());
}

TEST_F(StartupTest, SizeMessagesBeforeInitialisationChangeNothing) {
    // A second main window takes over the process-wide list adapter in its constructor and
    // releases it when it goes; the running window's adapter is put back afterwards.
    CTestAdapterFix* listAdapter = g_listAdapter;
    {
        CMainDlg second;
        ASSERT_NE(second.Create(nullptr), nullptr);
        // The low word of LPARAM is the width and the high word the height, here 1020 by 670. The
        // message says maximized, yet the maximize button must stay and the restore button remain
        // hidden.
        second.SendMessage(WM_SIZE, SIZE_MAXIMIZED, LPARAM((670 << 16) | 1020));
        EXPECT_FALSE(second.FindChildByName("btn_restore")->IsVisible());
        EXPECT_TRUE(second.FindChildByName("btn_max")->IsVisible());
        second.DestroyWindow();
    }
    // Must follow the inner scope: second's destructor releases the adapter, so restoring it
    // earlier would be undone.
    g_listAdapter = listAdapter;
    g_mainDlg = dlg;
}

TEST_F(StartupTest, SendMessageFromAWorkerWaitsUntilTheWindowHandledIt) {
    // UM_ITEM_DONE with no batch running is a no-op message that still round-trips.
    std::atomic<int> stage{0};
    std::atomic<bool> handledBeforeReturn{false};
    std::thread worker([&] {
        // stage is 1 before the send and 2 after it, so its value tells whether the worker is
        // still inside SendMessage.
        stage = 1;
        dlg->SendMessage(WM_USER + 77, 0, 0);  // unhandled: returns 0 after the window saw it
        handledBeforeReturn = SMessageLoop::IsLiveHost(dlg);
        stage = 2;
    });
    // Until the window thread serves its loop, the worker stays blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // This thread has only slept and served nothing, so a send that returned without waiting would
    // already show 2 here.
    EXPECT_EQ(stage.load(), 1);
    EXPECT_TRUE(PumpUntil([&] { return stage == 2; }, 5000));
    // Join only after pumping: joining first would deadlock, with this thread waiting for the
    // worker and the worker for this thread to serve its message.
    worker.join();
    EXPECT_TRUE(handledBeforeReturn);
}

TEST_F(StartupTest, SendMessageFromAWorkerIsServedWhileAModalDialogRuns) {
    std::atomic<bool> sent{false};
    std::atomic<bool> dialogWasOpen{false};
    std::thread worker;
    // The worker is started from inside the action, so its message is sent when DoModal is already
    // running and only the dialog's loop can serve it.
    platform->QueueAction([&] {
        // Runs inside the modal loop: the prompt is up.
        dialogWasOpen = !HostsWithLayout("LAYOUT:XML_TIP").empty();
        worker = std::thread([&] {
            dlg->SendMessage(UM_ITEM_DONE, 0, 0);
            sent = true;
        });
    });
    platform->QueueAction([&] {
        // Keep the dialog open until the worker's message was handled, then close it.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // A nested loop that runs while the condition is true. The five-second deadline ends it if
        // the message is never handled, so the dialog is still closed and the test fails instead
        // of hanging here.
        platform->RunLoop([&] { return !sent && std::chrono::steady_clock::now() < deadline; });
        for (SHostWnd* tip : HostsWithLayout("LAYOUT:XML_TIP")) Click("btn_dir_cancel", tip);
    });
    TipDlg prompt("message", "", "", "", "ok", "cancel", "title");
    // Blocks until the second action clicks cancel, so both actions have to be queued before this
    // line.
    int result = prompt.DoModal(nullptr);
    worker.join();
    EXPECT_TRUE(dialogWasOpen);
    EXPECT_TRUE(sent);
    EXPECT_EQ(result, 2);
}

TEST_F(StartupTest, ClosingTheMainWindowEndsTheLoopWithItsResult) {
    platform->QueueAction([&] { Click("btn_close"); });
    auto* runtime = dlg;  // the loop of the runtime ends when the window is destroyed
    // Run blocks until the window is gone, which is why the click on btn_close was queued first.
    int code = SApplication::getSingleton().Run(runtime->m_hWnd);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(dlg->IsWindow());
}

}  // namespace
