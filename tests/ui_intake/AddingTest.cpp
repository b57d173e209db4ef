// Adding files and folders through the scripted dialogs: outcomes, messages, pages.
#include <unistd.h>

#include <filesystem>

#include "tests/ui_intake/IntakeFixture.h"
#include "toolkit/SImageWnd.h"
#include "toolkit/SItemPanel.h"
#include "toolkit/SItemView.h"

namespace fs = std::filesystem;

namespace {

using AddingTest = IntakeFixture;

TEST_F(AddingTest, FileDialogIsAskedForEveryPictureWithSixFilters) {
    // A false answer with no paths plays a cancelled dialog. Each of the two clicks gets its own,
    // scripted before the click that uses it.
    platform->ScriptOpenFileAnswer({false, {}});
    Click("btn_addFile");
    platform->ScriptOpenFileAnswer({false, {}});
    Click("btn_addFile1");  // the big add picture of the home page

    // Asserted rather than expected, because front() below needs an entry.
    ASSERT_EQ(platform->OpenFileDialogs().size(), 2u);
    const auto& dialog = platform->OpenFileDialogs().front();
    EXPECT_EQ(dialog.owner, dlg->GetNative());
    EXPECT_EQ(dialog.title, "");
    EXPECT_TRUE(dialog.multiSelect);
    EXPECT_EQ(dialog.selectedFilter, 0);
    std::vector<std::string> filters;
    for (const SFileFilter& f : dialog.filters) filters.push_back(f.label + " " + f.pattern);
    EXPECT_EQ(filters,
              (std::vector<std::string>{"All files (*.*) *.*", "jpg files(*.jpg) *.jpg",
                                        "jpeg files(*.jpeg) *.jpeg", "png files(*.png) *.png",
                                        "gif files(*.gif) *.gif", "bmp files(*.bmp) *.bmp"}));
    // Cancelled: nothing added, nothing said, still the home page.
    EXPECT_TRUE(dlg->m_items.empty());
    EXPECT_EQ(MessageCount(), 0u);
    EXPECT_EQ(MainPage(), 0);
}

TEST_F(AddingTest, SelectionsAddAcceptedFilesAndReportRefusedOnes) {
    struct Case {
        const char* title;
        std::vector<std::string> names;
        size_t added;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"one refused file", {"notes.txt"}, 0, {"不支持此图片格式！"}},
        {"one accepted file", {"photo.png"}, 1, {}},
        {"a refused file among three",
         {"a.png", "b.txt", "c.JPG"},
         2,
         {"有1个不支持的文件格式无法载入！"}},
        {"only refused files", {"x.txt", "y.doc", "z"}, 0, {"选中的文件均为不支持的文件格式！"}},
        {"a folder whose name has a dot", {"album.old/p.png", "album.old/q.jpeg"}, 2, {}},
    };
    // The counter is global and may already have moved in earlier tests, so the thumbnail names
    // are checked relative to its value here.
    const int firstNumber = g_thumbnailCounter;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Also names the case's folder: the cases start with 0, 0, 1, 3 and 3 items and so use
        // sel0, sel0, sel1, sel3 and sel3. Names within a shared folder differ, so no case adds a
        // file that is already listed.
        const size_t before = dlg->m_items.size();
        const size_t messages = MessageCount();
        std::vector<std::string> paths;
        for (const std::string& name : c.names) {
            const std::string relative = std::string("sel") + std::to_string(before) + "/" + name;
            // Accepted names get a real picture, since they are probed later; the refused ones
            // only need to exist as text.
            paths.push_back(name.ends_with(".png") || name.ends_with(".JPG") ||
                                    name.ends_with(".jpeg")
                                ? MakeImage(relative, 20, 10)
                                : MakeFile(relative, "text"));
        }
        AddFilesThroughDialog(paths);
        EXPECT_EQ(dlg->m_items.size() - before, c.added);
        EXPECT_EQ(MessagesSince(messages), c.messages);
        // Only the boxes raised by this case are checked. They have no owner window, unlike the
        // messages of a folder scan.
        for (size_t i = messages; i < MessageCount(); ++i) {
            const auto& box = platform->MessageBoxes()[i];
            EXPECT_EQ(box.caption, "提示");
            EXPECT_EQ(box.type, UINT(MB_ICONINFORMATION));
            EXPECT_EQ(box.owner, nullptr);
        }
    }
    WaitAllProbed();
    // Refused names still consumed a thumbnail number: notes.txt, photo.png (item 0), a.png,
    // b.txt, c.JPG (item 2), ...
    ASSERT_GE(dlg->m_items.size(), 3u);
    EXPECT_EQ(fs::path(dlg->m_items[0].thumbnailPath).filename(),
              std::to_string(firstNumber + 1) + ".jpg");
    // With firstNumber as n, notes.txt takes n, photo.png n+1, a.png n+2, b.txt n+3 and c.JPG n+4.
    // Item 2 is therefore two numbers past item 1.
    EXPECT_EQ(fs::path(dlg->m_items[2].thumbnailPath).filename(),
              std::to_string(firstNumber + 4) + ".jpg");
    // The cases add 0 + 1 + 2 + 0 + 2 files.
    EXPECT_EQ(MainText("text_imgNum"), "(5个)");
}

// No path or selection length limit: a folder path far past 260 bytes and a selection of
// hundreds of names.
TEST_F(AddingTest, LongPathsAndLargeSelectionsAreTakenWhole) {
    std::string deep = "long";
    // The length is spread over many nested folders, because file systems also limit a single
    // name, commonly to 255 bytes. Each part ends in the length reached so far, so the parts
    // differ.
    while (deep.size() < 320)
        deep += "/folder-with-a-rather-long-name-" + std::to_string(deep.size());
    std::vector<std::string> paths = {MakeImage(deep + "/first.png", 16, 16)};
    for (int i = 0; i < 400; ++i)
        paths.push_back(MakeFile("many/note" + std::to_string(i) + ".txt", "x"));
    // The accepted files stand first and last, so a selection cut short at either end would lose
    // one of them.
    paths.push_back(MakeImage(deep + "/last.jpg", 16, 16));
    ASSERT_GT(paths.front().size(), 300u);

    AddFilesThroughDialog(paths);
    // All 400 refused names share one message instead of raising one each.
    EXPECT_EQ(MessagesSince(0), std::vector<std::string>{"有400个不支持的文件格式无法载入！"});
    WaitAllProbed();
    EXPECT_EQ(SourcePaths(), (std::vector<std::string>{paths.front(), paths.back()}));
    EXPECT_TRUE(dlg->m_items[0].probed);
    EXPECT_TRUE(dlg->m_items[1].probed);
    // The 16 characters cover the name, the size and both separators; what follows in the row is
    // left open.
    EXPECT_EQ(RowTexts()[0].substr(0, 16), "first.png|16*16|");

    // The folder holds just the two pictures already listed, so the scan must add nothing and
    // leave the count at the one earlier message.
    AddFolderThroughPicker(TempPath(deep));
    EXPECT_EQ(dlg->m_items.size(), 2u) << "the scan adds the same paths again";
    EXPECT_EQ(MessageCount(), 1u);
}

TEST_F(AddingTest, AddingAListedFileAgainSelectsItSilently) {
    const std::string first = MakeImage("first.png", 30, 30);
    const std::string second = MakeImage("second.png", 30, 30);
    AddFilesThroughDialog({first, second});
    WaitAllProbed();
    // The second file has to be selected at this point, or the later selection of row 0 would
    // prove nothing.
    ASSERT_EQ(ListView()->GetSel(), 1);

    AddFilesThroughDialog({first});
    EXPECT_EQ(dlg->m_items.size(), 2u);
    EXPECT_EQ(MessageCount(), 0u);
    EXPECT_EQ(ListView()->GetSel(), 0);
    EXPECT_TRUE(dlg->m_evtManager->Empty());
    // Previewed once its thumbnail is decoded (it may be already).
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_previewImage->GetImage() != nullptr; }));
    // Compares pointers: the preview must show the very image object decoded for item 0, not an
    // equal one.
    EXPECT_EQ(dlg->m_previewImage->GetImage(), DecodedThumbnail(0).get());
}

TEST_F(AddingTest, FolderScanReportsEachLevelForItself) {
    // top holds only subfolders; sub1 holds a refused file besides its picture; sub1/deeper
    // is empty.
    MakeImage("top/sub1/a.png", 10, 10);
    MakeFile("top/sub1/readme.txt", "x");
    // Creates deeper without any file in it, a level that must report for itself.
    fs::create_directories(TempPath("top/sub1/deeper"));
    MakeImage("top/sub2/b.jpg", 10, 10);
    const std::string top = TempPath("top");

    AddFolderThroughPicker(top);
    ASSERT_EQ(platform->FolderDialogs().size(), 1u);
    EXPECT_EQ(platform->FolderDialogs()[0].title, "请选择要添加的文件夹");
    EXPECT_EQ(dlg->m_addFolderPath, top);

    std::vector<std::string> names;
    for (const ImageItem& item : dlg->m_items) names.push_back(item.fileName);
    // Sorted because the test does not depend on the order in which sub1 and sub2 are scanned.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.jpg"}));

    std::vector<std::string> messages = MessagesSince(0);
    std::sort(messages.begin(), messages.end());
    // Three of the four levels speak up. top and deeper have no file of their own, and sub1 counts
    // its single refused file; sub2 holds only an accepted picture and stays silent.
    std::vector<std::string> expected = {
        "\"" + top + "\"\n此目录下没可支持的图片格式！",
        "\"" + top + "/sub1/deeper\"\n此目录下没可支持的图片格式！",
        "\"" + top + "/sub1\"\n此目录下有1张图片格式不支持，无法载入！",
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(messages, expected);
    for (const auto& box : platform->MessageBoxes()) {
        EXPECT_EQ(box.owner, dlg->GetNative()) << "folder messages belong to the main window";
        EXPECT_EQ(box.type, UINT(MB_ICONINFORMATION));
    }
    // Depth first: the top folder reports after everything below it.
    EXPECT_EQ(platform->MessageBoxes().back().text,
              "\"" + top + "\"\n此目录下没可支持的图片格式！");
    WaitAllProbed();
    EXPECT_EQ(MainPage(), 1);
}

TEST_F(AddingTest, EmptyFolderIsReportedAndTheListPageShown) {
    fs::create_directories(TempPath("nothing"));
    // The trailing slash is passed on purpose: the expected message quotes the folder without it.
    AddFolderThroughPicker(TempPath("nothing") + "/");
    EXPECT_EQ(MessagesSince(0), (std::vector<std::string>{"\"" + TempPath("nothing") +
                                                          "\"\n此目录下没可支持的图片格式！"}));
    EXPECT_TRUE(dlg->m_items.empty());
    // Even a fruitless scan leaves the home page, whereas a cancelled file dialog stays on it.
    EXPECT_EQ(MainPage(), 1);

    // A folder that cannot be listed counts as a level without files.
    AddFolderThroughPicker(TempPath("missing"));
    // Starts at 1 to skip the message of the first folder.
    EXPECT_EQ(MessagesSince(1), (std::vector<std::string>{"\"" + TempPath("missing") +
                                                          "\"\n此目录下没可支持的图片格式！"}));
}

// Both links lead back to loop, one from a level below and one from loop itself. A scan that
// followed them without noticing would keep descending or meet the same pictures again.
TEST_F(AddingTest, FolderScanEndsOnSymbolicLinkCycles) {
    MakeImage("loop/a.png", 10, 10);
    MakeImage("loop/inner/b.png", 10, 10);
    // A relative link target is resolved from the link's own folder, so ".." in loop/inner means
    // loop.
    ASSERT_EQ(symlink("..", TempPath("loop/inner/up").c_str()), 0);
    ASSERT_EQ(symlink(TempPath("loop").c_str(), TempPath("loop/self").c_str()), 0);

    AddFolderThroughPicker(TempPath("loop"));
    std::vector<std::string> names;
    for (const ImageItem& item : dlg->m_items) names.push_back(item.fileName);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.png", "b.png"}));
    // Each real level holds an accepted picture, so any message would have to come from a wrongly
    // reported link.
    EXPECT_EQ(MessageCount(), 0u);
    WaitAllProbed();
}

TEST_F(AddingTest, PagesFollowTheList) {
    EXPECT_EQ(MainPage(), 0);
    const std::string only = MakeImage("only.png", 40, 40);
    AddFilesThroughDialog({only});
    EXPECT_EQ(MainPage(), 1);
    EXPECT_EQ(MainText("text_imgNum"), "(1个)");
    WaitAllProbed();
    // Copied now, because the item is gone from m_items when the file's deletion is checked.
    const std::string thumbnail = dlg->m_items[0].thumbnailPath;
    ASSERT_TRUE(fs::exists(thumbnail));

    // Removing the only item deletes its thumbnail and returns to the home page.
    platform->ScriptMessageBoxAnswer(IDOK);
    SItemPanel* row = ListRowPanel(0);
    ASSERT_NE(row, nullptr);
    ClickWindow(row->FindChildByName("btn_remove"));
    WaitAllProbed();
    EXPECT_TRUE(dlg->m_items.empty());
    EXPECT_FALSE(fs::exists(thumbnail));
    EXPECT_EQ(MainText("text_imgNum"), "(0个)");
    EXPECT_EQ(MainPage(), 0);
    // The view is checked apart from m_items, since it could keep a stale row after the data is
    // gone.
    EXPECT_EQ(ListView()->GetItemCount(), 0) << "the view still shows the removed row";

    // Clearing asks first; No keeps the list.
    AddFilesThroughDialog({only});
    WaitAllProbed();
    platform->ScriptMessageBoxAnswer(IDNO);
    Click("btn_empty");
    WaitAllProbed();
    EXPECT_EQ(dlg->m_items.size(), 1u);
    platform->ScriptMessageBoxAnswer(IDYES);
    Click("btn_empty");
    WaitAllProbed();
    EXPECT_TRUE(dlg->m_items.empty());
    EXPECT_EQ(MainPage(), 0);
    // An empty list asks nothing.
    const size_t asked = MessageCount();
    // No answer is scripted for this click, and the unchanged count shows that no box came up.
    Click("btn_empty");
    EXPECT_EQ(MessageCount(), asked);
}

}  // namespace
