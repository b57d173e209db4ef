// The image list at scale: a folder of thousands of files, the views told once per change,
// thumbnails decoded only for the tiles on screen, and closing with a long list.
#include <algorithm>
#include <filesystem>
#include <set>

#include "engine/CImgEvtManager.h"
#include "platform/FolderScan.h"
#include "tests/ui_intake/IntakeFixture.h"
#include "toolkit/SApplication.h"
#include "toolkit/SImageWnd.h"
#include "toolkit/SItemPanel.h"
#include "toolkit/SItemView.h"
#include "ui/ListAdapters.h"

namespace fs = std::filesystem;

namespace {

using ScaleTest = IntakeFixture;

// The files of `folder` in the order a scan offers them.
std::vector<std::string> ScanOrder(const std::string& folder) {
    std::vector<std::string> paths;
    FolderScanVisitor visitor;
    visitor.entry = [&](const std::string& path) { paths.push_back(path); };
    ScanFolderTree(folder, visitor);
    return paths;
}

TEST_F(ScaleTest, AFolderOfThousandsIsListedWholeInScanOrderAndOnlyOnce) {
    // Files that are not pictures inside: adding needs only their names, and their probes
    // fail at once.
    for (int i = 0; i < 2500; ++i) MakeFile("big/" + std::to_string(i) + ".jpg", "x");
    for (int i = 0; i < 300; ++i) MakeFile("big/sub/" + std::to_string(i) + ".png", "x");
    const std::string big = TempPath("big");
    const std::vector<std::string> expected = ScanOrder(big);
    ASSERT_EQ(expected.size(), 2800u);

    AddFolderThroughPicker(big);
    EXPECT_EQ(SourcePaths(), expected);
    EXPECT_EQ(MessageCount(), 0u);
    EXPECT_EQ(MainText("text_imgNum"), "(2800个)");
    EXPECT_EQ(MainPage(), 1);
    // The views know the whole list, with the last item selected in both.
    EXPECT_EQ(ListView()->GetItemCount(), 2800);
    EXPECT_EQ(TileView()->GetItemCount(), 2800);
    EXPECT_EQ(ListView()->GetSel(), 2799);
    EXPECT_EQ(TileView()->GetSel(), 2799);

    // The same folder again: everything is listed already, nothing new and no message.
    AddFolderThroughPicker(big);
    EXPECT_EQ(SourcePaths(), expected);
    EXPECT_EQ(MessageCount(), 0u);
}

TEST_F(ScaleTest, BothViewsAreToldOncePerChange) {
    int rows = 0, tiles = 0;
    AdapterWatch rowWatch(g_listAdapter, [&] { ++rows; });
    AdapterWatch tileWatch(g_tileAdapter, [&] { ++tiles; });
    struct Step {
        const char* what;
        std::function<void()> change;
        int notifications;
    };
    std::vector<std::string> three;
    for (const char* name : {"b.png", "c.png", "d.png"}) three.push_back(MakeImage(name, 20, 20));
    const std::string one = MakeImage("a.png", 20, 20);
    const std::vector<Step> steps = {
        // Adding is one change, each probe's end another.
        {"one file added and probed",
         [&] {
             AddFilesThroughDialog({one});
             WaitAllProbed();
         },
         2},
        {"three files in one selection, probed",
         [&] {
             AddFilesThroughDialog(three);
             WaitAllProbed();
         },
         4},
        {"a file listed already", [&] { AddFilesThroughDialog({one}); }, 0},
        {"one removed",
         [&] {
             dlg->m_evtManager->PushBack(IMGEVT_REMOVE, 1);
             dlg->m_evtManager->Dispatch();
             WaitQueueIdle();
         },
         1},
        {"cleared",
         [&] {
             dlg->m_evtManager->PushFront(IMGEVT_CLEAR, -1);
             dlg->m_evtManager->Dispatch();
             WaitQueueIdle();
         },
         1},
    };
    for (const Step& step : steps) {
        const int rowsBefore = rows, tilesBefore = tiles;
        step.change();
        EXPECT_EQ(rows - rowsBefore, step.notifications) << step.what;
        EXPECT_EQ(tiles - tilesBefore, step.notifications) << step.what;
    }
    EXPECT_TRUE(dlg->m_items.empty());
}

TEST_F(ScaleTest, OnlyTheTilesOnScreenHaveTheirThumbnailsDecoded) {
    dlg->m_list.SetThumbnailCacheCapacity(6);
    std::vector<std::string> paths;
    for (int i = 0; i < 40; ++i)
        paths.push_back(MakeImage("many/" + std::to_string(100 + i) + ".png", 24, 16));
    AddFilesThroughDialog(paths);
    WaitAllProbed();
    ASSERT_EQ(dlg->m_thumbnails.size(), 40u);
    Click("btn_tab_change");  // tiles
    ASSERT_EQ(StylePage(), 0);
    ASSERT_NE(TilePanel(39), nullptr) << "the last item is selected and scrolled to";
    ASSERT_TRUE(WaitThumbnailsDecoded()) << "the tiles' thumbnails were not decoded";

    EXPECT_LE(dlg->m_list.DecodedThumbnails(), 6u);
    size_t visible = 0;
    for (int i = 0; i < 40; ++i) {
        SItemPanel* tile = TileView()->GetItemPanel(i);
        if (dlg->m_list.IsThumbnailDecoded(size_t(i))) {
            EXPECT_NE(tile, nullptr) << "tile " << i << " is decoded but not on screen";
        }
        if (!tile) continue;
        ++visible;
        // Every tile on screen shows its picture, cached or not: it holds its own reference.
        auto* image = tile->FindChildByName2<SImageWnd>("img_tv_thumb");
        ASSERT_NE(image, nullptr);
        ASSERT_NE(image->GetImage(), nullptr) << i;
        EXPECT_EQ(image->GetImage()->Width(), 24);
    }
    EXPECT_GT(visible, 0u);
    EXPECT_LT(visible, 40u) << "the test needs tiles off screen";
}

TEST_F(ScaleTest, ClosingWithManyItemsRemovesEveryThumbnailFile) {
    std::vector<std::string> paths;
    for (int i = 0; i < 60; ++i)
        paths.push_back(MakeImage("close/" + std::to_string(i) + ".png", 12, 12));
    AddFilesThroughDialog(paths);
    WaitAllProbed();
    ASSERT_EQ(ThumbnailFiles().size(), 60u);
    dlg->SendMessage(WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !dlg->IsWindow(); }));
    ASSERT_TRUE(PumpUntil([&] { return SApplication::getSingleton().LiveWorkers() == 0; }, 30000));
    EXPECT_TRUE(ThumbnailFiles().empty());
}

TEST_F(ScaleTest, ClosingWhileAProbeIsQueuedRemovesEveryThumbnailFile) {
    std::vector<std::string> paths;
    for (int i = 0; i < 60; ++i)
        paths.push_back(MakeImage("close/" + std::to_string(i) + ".png", 12, 12));
    AddFilesThroughDialog(paths);
    WaitAllProbed();
    // The close waits in the queue behind the new probe, then clears the list.
    AddFilesThroughDialog({MakeImage("close/late.png", 12, 12)});
    ASSERT_FALSE(dlg->m_evtManager->Empty());
    dlg->SendMessage(WM_CLOSE, 0, 0);
    ASSERT_TRUE(PumpUntil([&] { return !dlg->IsWindow(); }));
    ASSERT_TRUE(PumpUntil([&] { return SApplication::getSingleton().LiveWorkers() == 0; }, 30000));
    EXPECT_TRUE(ThumbnailFiles().empty());
}

}  // namespace
