// Files and folders dropped on the home page.
#include "tests/ui_intake/IntakeFixture.h"
#include "ui/CImageHandler.h"

namespace {

using DropTest = IntakeFixture;

std::vector<std::string> FileNames(const std::vector<ImageItem>& items) {
    std::vector<std::string> names;
    for (const ImageItem& item : items) names.push_back(item.fileName);
    return names;
}

TEST_F(DropTest, FolderAndFilesAreAddedInDropOrder) {
    MakeImage("dropped/inside.png", 12, 12);
    const std::string first = MakeImage("z-first.png", 12, 12);
    const std::string second = MakeImage("a-second.jpg", 12, 12);

    ASSERT_TRUE(DropOnHomePage({second, TempPath("dropped"), first}));
    EXPECT_EQ(FileNames(dlg->m_items),
              (std::vector<std::string>{"a-second.jpg", "inside.png", "z-first.png"}));
    EXPECT_EQ(MessageCount(), 0u);
    EXPECT_EQ(MainPage(), 1);
    WaitAllProbed();
}

TEST_F(DropTest, FilesWithoutAnAcceptedExtensionAreRefusedOneByOne) {
    const std::string scan = MakeImage("scan.tif", 12, 12);
    const std::string bare = MakeFile("README", "text");
    const std::string text = MakeFile("notes.txt", "text");

    ASSERT_TRUE(DropOnHomePage({scan, bare, TempPath("vanished.png"), text}));
    EXPECT_TRUE(dlg->m_items.empty());
    // One message per refused file; the path that does not exist is skipped silently.
    ASSERT_EQ(MessageCount(), 3u);
    for (const auto& box : platform->MessageBoxes()) {
        EXPECT_EQ(box.text, "请添加图片格式文件");
        EXPECT_EQ(box.caption, "");
        EXPECT_EQ(box.type, UINT(MB_ICONINFORMATION));
        EXPECT_EQ(box.owner, nullptr);
    }
    EXPECT_EQ(MainPage(), 0);

    const std::string photo = MakeImage("photo.TIFF", 12, 12);
    ASSERT_TRUE(DropOnHomePage({photo}));
    EXPECT_EQ(FileNames(dlg->m_items), std::vector<std::string>{"photo.TIFF"});
    EXPECT_EQ(MessageCount(), 3u);
    WaitAllProbed();
    EXPECT_TRUE(dlg->m_items[0].probed);

    // A listed file dropped again is only selected.
    SDropFiles again{{photo}};
    dlg->m_dropHandler->OnFileDrop(&again);
    EXPECT_EQ(dlg->m_items.size(), 1u);
    EXPECT_EQ(MessageCount(), 3u);
}

// Paths from the command line or from a later start take the drop's road, wherever the window
// stands: order, folder scan, a refused file's own message, a listed file only selected.
TEST_F(DropTest, OpenedPathsAreAddedAsADropOfThem) {
    MakeImage("given/inside.png", 12, 12);
    const std::string first = MakeImage("z-first.png", 12, 12);
    const std::string text = MakeFile("notes.txt", "text");
    const std::string last = MakeImage("a-last.jpg", 12, 12);

    dlg->OpenPaths({first, TempPath("given"), text, TempPath("gone.png"), last});
    EXPECT_EQ(FileNames(dlg->m_items),
              (std::vector<std::string>{"z-first.png", "inside.png", "a-last.jpg"}));
    ASSERT_EQ(MessageCount(), 1u);
    EXPECT_EQ(platform->MessageBoxes()[0].text, "请添加图片格式文件");
    EXPECT_EQ(MainPage(), 1);

    // The list page is up now; the same paths again change nothing and say nothing.
    dlg->OpenPaths({first, last});
    EXPECT_EQ(dlg->m_items.size(), 3u);
    EXPECT_EQ(MessageCount(), 1u);
    WaitAllProbed();
}

// Paths handed over while a batch (or a clearing, or the close) has the list masked wait for
// the mask to come down, then come in the order they were handed over.
TEST_F(DropTest, QueuedPathsWaitForTheMaskAndKeepTheirOrder) {
    const std::string first = MakeImage("z-first.png", 12, 12);
    const std::string second = MakeImage("a-second.jpg", 12, 12);
    const std::string third = MakeImage("m-third.png", 12, 12);

    dlg->ShowProgress(0, 1);
    dlg->QueuePaths({first});
    dlg->QueuePaths({second, third});
    EXPECT_TRUE(dlg->m_items.empty()) << "added while the list was masked";
    dlg->HideProgress();
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_items.size() == 3; }));
    EXPECT_EQ(FileNames(dlg->m_items),
              (std::vector<std::string>{"z-first.png", "a-second.jpg", "m-third.png"}));

    // Without a mask they are added at once.
    const std::string fourth = MakeImage("b-fourth.png", 12, 12);
    dlg->QueuePaths({fourth});
    EXPECT_EQ(dlg->m_items.size(), 4u);
    WaitAllProbed();
}

// The drop target accepts any drag with the link effect and takes only file lists.
TEST(DropTargetTest, OnlyFileListsReachTheHandler) {
    struct Recorder : IFileDropHandler {
        std::vector<std::string> dropped;
        void OnFileDrop(HDROP drop) override {
            for (unsigned i = 0; i < DragQueryFileCount(drop); ++i)
                dropped.push_back(DragQueryFile(drop, i));
        }
    };
    struct Data : TObjRefImpl<IDataObject> {
        explicit Data(std::vector<std::string> paths, bool files)
            : paths(std::move(paths)), files(files) {}
        bool GetFileList(unsigned format, std::vector<std::string>& out) override {
            if (!files || format != CF_HDROP) return false;
            out = paths;
            return true;
        }
        std::vector<std::string> paths;
        bool files;
    };
    Recorder recorder;
    auto target = SAutoRefPtr<CDropTarget>::Adopt(new CDropTarget(&recorder));
    auto text = SAutoRefPtr<Data>::Adopt(new Data({}, false));
    auto files = SAutoRefPtr<Data>::Adopt(new Data({"/a/b.png", "/c"}, true));

    unsigned effect = DROPEFFECT_NONE;
    EXPECT_EQ(target->DragEnter(text.get(), {}, &effect), HRESULT_S_OK);
    EXPECT_EQ(effect, DROPEFFECT_LINK);
    effect = DROPEFFECT_NONE;
    EXPECT_EQ(target->DragOver({}, &effect), HRESULT_S_OK);
    EXPECT_EQ(effect, DROPEFFECT_LINK);

    EXPECT_EQ(target->Drop(text.get(), {}, &effect), HRESULT_S_FALSE);
    EXPECT_TRUE(recorder.dropped.empty());
    effect = DROPEFFECT_NONE;
    EXPECT_EQ(target->Drop(files.get(), {}, &effect), HRESULT_S_OK);
    EXPECT_EQ(effect, DROPEFFECT_LINK);
    EXPECT_EQ(recorder.dropped, (std::vector<std::string>{"/a/b.png", "/c"}));

    // Without a handler a file drop is still accepted.
    auto bare = SAutoRefPtr<CDropTarget>::Adopt(new CDropTarget(nullptr));
    EXPECT_EQ(bare->Drop(files.get(), {}, &effect), HRESULT_S_OK);
}

}  // namespace
