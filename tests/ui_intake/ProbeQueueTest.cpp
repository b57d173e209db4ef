// Probing real files through the event queue, and the order in which queued events run,
// with the probes on the window's worker pool or, without one, on threads of this process.
#include <Magick++.h>

#include <filesystem>
#include <set>

#include "engine/CImgEvtManager.h"
#include "engine/WindowMessages.h"
#include "tests/ui_intake/IntakeFixture.h"
#include "toolkit/SApplication.h"
#include "toolkit/SImageWnd.h"
#include "toolkit/SItemPanel.h"
#include "toolkit/SItemView.h"
#include "ui/ListAdapters.h"
#include "ui/LoadingDlg.h"

namespace fs = std::filesystem;

namespace {

using ProbeQueueTest = IntakeFixture;

std::string Dimension(int width, int height) {
    return std::to_string(width) + "*" + std::to_string(height);
}

// The same results from the window's worker processes and from probes in this process.
class ProbeResultsTest : public ProbeQueueTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ProbeResultsTest, ProbedFilesGetTheirSizesAndFittedThumbnails) {
    if (!GetParam()) dlg->m_workerPool.reset();
    struct Case {
        const char* name;
        int width, height;
        int thumbWidth, thumbMinHeight, thumbMaxHeight;
    };
    const Case cases[] = {
        {"small.png", 100, 80, 100, 80, 80},      // never enlarged
        {"wide.jpg", 4000, 3000, 395, 296, 296},  // 395 x 296.25
        {"tall.jpg", 3000, 4000, 226, 301, 302},  // fitted width 226.5, passed truncated
        {"strip.gif", 395, 100, 395, 100, 100},   // fits exactly
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) paths.push_back(MakeImage(c.name, c.width, c.height));
    paths.push_back(MakeFile("broken.png", "\x89PNG\r\n\x1a\nthis is not a picture"));

    AddFilesThroughDialog(paths);
    WaitAllProbed();

    ASSERT_EQ(dlg->m_items.size(), paths.size());
    ASSERT_EQ(dlg->m_thumbnails.size(), paths.size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const ImageItem& item = dlg->m_items[i];
        EXPECT_TRUE(item.probed);
        EXPECT_EQ(RowTexts()[i], std::string(c.name) + "|" + Dimension(c.width, c.height) + "|" +
                                     FormatFileSize(int64_t(fs::file_size(paths[i]))));
        Magick::Image thumbnail;
        thumbnail.ping(item.thumbnailPath);
        EXPECT_EQ(int(thumbnail.columns()), c.thumbWidth);
        EXPECT_GE(int(thumbnail.rows()), c.thumbMinHeight);
        EXPECT_LE(int(thumbnail.rows()), c.thumbMaxHeight);
        const SAutoRefPtr<IBitmap> decoded = DecodedThumbnail(i);
        ASSERT_NE(decoded, nullptr);
        EXPECT_EQ(decoded->Width(), c.thumbWidth);
    }

    // The corrupt file stays listed with the image library's failure and no thumbnail.
    const ImageItem& broken = dlg->m_items.back();
    EXPECT_FALSE(broken.probed);
    EXPECT_EQ(RowTexts().back(), "broken.png|-2*-2|");
    EXPECT_EQ(DecodedThumbnail(dlg->m_items.size() - 1), nullptr);
    EXPECT_FALSE(fs::exists(broken.thumbnailPath));
    EXPECT_EQ(MainText("text_imgNum"), "(5个)");
    // The failed item was announced last: it is selected and previewed in its waiting state.
    EXPECT_EQ(ListView()->GetSel(), 4);
    EXPECT_EQ(dlg->m_previewImage->GetImage(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(WorkersOrNot, ProbeResultsTest, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "OnWorkers" : "InProcess");
});

// Three probes run one after the other in the order the images were added; after each, its
// row and tile are filled and the item is selected in both views and previewed.
TEST_F(ProbeQueueTest, ProbesEndInOrderAndTheViewsFollowEachOne) {
    std::vector<std::string> paths, names;
    for (const char* name : {"one.png", "two.png", "three.png"}) {
        paths.push_back(MakeImage(name, 1600, 1200));
        names.push_back(name);
    }
    AddFilesThroughDialog(paths);
    ASSERT_EQ(dlg->m_items.size(), 3u);
    ASSERT_TRUE(dlg->m_evtManager->IsBusy());
    Click("btn_tab_change");  // tiles, so their item windows are bound
    ASSERT_EQ(StylePage(), 0);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(RowIsLoading(size_t(i))) << i;
        ASSERT_NE(TilePanel(i), nullptr) << i;
        EXPECT_EQ(TilePanel(i)->FindChildByName("text_tv_thumb")->GetWindowText(), kLoading);
    }

    // Checked each time the tiles were re-bound: the filled items are always the first ones.
    std::vector<size_t> filledCounts;
    std::vector<std::string> problems;
    AdapterWatch watch(g_tileAdapter, [&] {
        size_t filled = 0;
        while (filled < 3 && !RowIsLoading(filled)) ++filled;
        filledCounts.push_back(filled);
        for (size_t i = filled; i < 3; ++i)
            if (!RowIsLoading(i)) problems.push_back("row " + std::to_string(i) + " filled early");
        if (dlg->m_thumbnails.size() != filled) problems.push_back("thumbnails out of step");
        for (int i = 0; i < 3; ++i) {
            SItemPanel* tile = TileView()->GetItemPanel(i);
            SWindow* text = tile ? tile->FindChildByName("text_tv_thumb") : nullptr;
            const std::string expected = size_t(i) < filled ? names[size_t(i)] : kLoading;
            if (!text || text->GetWindowText() != expected)
                problems.push_back("tile " + std::to_string(i) + " does not show " + expected);
        }
    });
    // Between two messages: the newest probed item is selected in both views and previewed
    // (a picture once its thumbnail is decoded, never another item's meanwhile).
    ASSERT_TRUE(PumpWatching([&] {
        size_t filled = 0;
        while (filled < 3 && !RowIsLoading(filled)) ++filled;
        if (filled == 0) return;
        if (ListView()->GetSel() != int(filled) - 1 || TileView()->GetSel() != int(filled) - 1)
            problems.push_back("the selection does not follow the probe");
        if (dlg->m_previewImage->GetImage() && !dlg->m_list.IsThumbnailDecoded(filled - 1))
            problems.push_back("the preview shows a picture not yet decoded");
    }));

    EXPECT_EQ(filledCounts, (std::vector<size_t>{1, 2, 3}));
    EXPECT_TRUE(problems.empty()) << problems.front();
    EXPECT_EQ(RowTexts()[1].substr(0, 13), "two.png|1600*");
    // The last probe is previewed: its thumbnail, 395 x 296, on the black panel.
    ASSERT_TRUE(WaitThumbnailsDecoded());
    ASSERT_NE(dlg->m_previewImage->GetImage(), nullptr);
    EXPECT_EQ(dlg->m_previewImage->GetImage(), DecodedThumbnail(2).get());
    EXPECT_EQ(dlg->m_previewImage->GetImage()->Width(), 395);
}

// The clearing goes to the front, waits for the running probe, then drops the queued ones.
TEST_F(ProbeQueueTest, RemovingAnImageWhoseProbeIsQueuedRunsTheProbeFirst) {
    std::vector<std::string> paths;
    for (const char* name : {"a.png", "b.png", "c.png"})
        paths.push_back(MakeImage(name, 1200, 900));
    AddFilesThroughDialog(paths);
    ASSERT_EQ(dlg->m_evtManager->Queue().size(), 3u);

    dlg->m_evtManager->PushBack(IMGEVT_REMOVE, 2);
    dlg->m_evtManager->Dispatch();
    ASSERT_EQ(dlg->m_items.size(), 3u) << "the removal overtook the probes";
    const std::string removedThumbnail = dlg->m_items[2].thumbnailPath;
    std::vector<std::string> keptThumbnails = {fs::path(dlg->m_items[0].thumbnailPath).filename(),
                                               fs::path(dlg->m_items[1].thumbnailPath).filename()};
    std::sort(keptThumbnails.begin(), keptThumbnails.end());

    std::vector<std::string> rowsAtEachChange;
    AdapterWatch watch(g_tileAdapter, [&] {
        std::string rows;
        for (size_t i = 0; i < size_t(g_listAdapter->RowCount()); ++i)
            rows += RowIsLoading(i) ? "-" : "+";
        rowsAtEachChange.push_back(rows);
    });
    ASSERT_TRUE(WaitQueueIdle());

    EXPECT_EQ(rowsAtEachChange, (std::vector<std::string>{"+--", "++-", "+++", "++"}));
    EXPECT_EQ(SourcePaths(), (std::vector<std::string>{paths[0], paths[1]}));
    EXPECT_EQ(dlg->m_thumbnails.size(), 2u);
    EXPECT_FALSE(fs::exists(removedThumbnail));
    EXPECT_EQ(ThumbnailFiles(), keptThumbnails);
    EXPECT_EQ(MainText("text_imgNum"), "(2个)");
}

// Events that finish at once (removals, probes of an item already probed) complete one after
// the other in a loop: a run of them does not go one call level deeper per event.
TEST_F(ProbeQueueTest, EventsThatFinishAtOnceCompleteInALoop) {
    std::vector<std::string> paths;
    for (const char* name : {"k0.png", "k1.png", "k2.png", "k3.png"})
        paths.push_back(MakeImage(name, 10, 10));
    AddFilesThroughDialog(paths);
    WaitAllProbed();

    // Where the stack stands each time a removal refreshes the views.
    std::vector<uintptr_t> stackAtEachRemoval;
    AdapterWatch watch(g_tileAdapter, [&] {
        volatile char marker = 0;
        stackAtEachRemoval.push_back(uintptr_t(&marker));
    });
    for (auto [type, param] : {std::pair{IMGEVT_PROBE, 0},
                               {IMGEVT_REMOVE, 3},
                               {IMGEVT_PROBE, 1},
                               {IMGEVT_REMOVE, 2},
                               {IMGEVT_REMOVE, 1},
                               {IMGEVT_PROBE, 9}})
        dlg->m_evtManager->PushBack(type, param);
    dlg->m_evtManager->Dispatch();

    EXPECT_TRUE(dlg->m_evtManager->Empty());
    EXPECT_FALSE(dlg->m_evtManager->IsBusy());
    EXPECT_EQ(SourcePaths(), std::vector<std::string>{paths[0]});
    ASSERT_EQ(stackAtEachRemoval.size(), 3u);
    EXPECT_EQ(stackAtEachRemoval[1], stackAtEachRemoval[0]);
    EXPECT_EQ(stackAtEachRemoval[2], stackAtEachRemoval[0]);
}

// Closing with probes queued waits for the running one, then clears and closes; no
// thumbnail of a listed item is left behind.
// Clearing the list and closing the window while a probe runs: both wait for that probe,
// then drop every queued probe and empty the list. One probe at a time, in this process
// (ParallelProbeTest has the same with several probes on worker processes).
struct StopWhileProbingCase {
    const char* name;
    const char* button;
    bool closes;  // the window goes away at the end
};

void PrintTo(const StopWhileProbingCase& c, std::ostream* os) {
    *os << c.name;
}

class StopWhileProbingTest : public ProbeQueueTest,
                             public ::testing::WithParamInterface<StopWhileProbingCase> {};

TEST_P(StopWhileProbingTest, WaitsForTheRunningProbeThenDropsTheQueue) {
    const StopWhileProbingCase& c = GetParam();
    dlg->m_workerPool.reset();
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(MakeImage("big" + std::to_string(i) + ".png", 2000, 1500));
    AddFilesThroughDialog(paths);
    ASSERT_TRUE(dlg->m_evtManager->IsBusy());

    if (!c.closes) platform->ScriptMessageBoxAnswer(IDYES);
    const size_t boxes = MessageCount();
    Click(c.button);
    if (!c.closes) {
        ASSERT_EQ(MessageCount(), boxes + 1);
        EXPECT_EQ(platform->MessageBoxes().back().text, "是否清空所有图片?");
        EXPECT_EQ(platform->MessageBoxes().back().type, UINT(MB_YESNO | MB_ICONQUESTION));
    } else {
        EXPECT_EQ(MessageCount(), boxes);
        EXPECT_TRUE(dlg->IsWindow()) << "closed while a probe was running";
    }
    // Nothing is dropped while the probe runs: the new event stands first, the probe second.
    ASSERT_EQ(dlg->m_items.size(), 4u);
    ASSERT_EQ(dlg->m_evtManager->Queue().size(), 5u);
    EXPECT_EQ(dlg->m_evtManager->Queue()[0].type, c.closes ? IMGEVT_CLOSE : IMGEVT_CLEAR);
    EXPECT_EQ(dlg->m_evtManager->Queue()[1].type, IMGEVT_PROBE);
    EXPECT_TRUE(dlg->m_loadingDlg->IsVisible()) << "no progress dialog while the event waits";
    const std::string firstThumbnail = fs::path(dlg->m_items[0].thumbnailPath).filename();

    // What the list looked like at each change: items, filled rows, thumbnail files.
    std::vector<std::string> changes;
    AdapterWatch watch(g_tileAdapter, [&] {
        size_t filled = 0;
        for (size_t i = 0; i < size_t(g_listAdapter->RowCount()); ++i) filled += !RowIsLoading(i);
        std::string files;
        // A closing window leaves its thumbnail files to a thread of their own.
        if (!dlg->m_items.empty() || !c.closes)
            for (const std::string& name : ThumbnailFiles()) files += " " + name;
        changes.push_back(std::to_string(dlg->m_items.size()) + " items, " +
                          std::to_string(filled) + " filled," + files);
    });
    if (c.closes) {
        ASSERT_TRUE(PumpUntil([&] { return !dlg->IsWindow(); }));
        ASSERT_TRUE(PumpUntil([&] { return SApplication::getSingleton().LiveWorkers() == 0; }));
    } else {
        ASSERT_TRUE(WaitQueueIdle());
    }

    // The running probe reported, then the list was emptied; no queued probe ran.
    EXPECT_EQ(changes, (std::vector<std::string>{"4 items, 1 filled, " + firstThumbnail,
                                                 "0 items, 0 filled,"}));
    EXPECT_TRUE(ThumbnailFiles().empty());
    if (c.closes) return;  // the window is gone
    EXPECT_TRUE(dlg->m_items.empty());
    EXPECT_TRUE(dlg->m_thumbnails.empty());
    EXPECT_EQ(*dlg->m_itemCount, 0);
    EXPECT_EQ(MainText("text_imgNum"), "(0个)");
    EXPECT_EQ(MainPage(), 0);
    EXPECT_EQ(dlg->m_previewImage->GetImage(), nullptr);
    EXPECT_FALSE(dlg->m_loadingDlg->IsVisible());
}

INSTANTIATE_TEST_SUITE_P(ClearOrClose, StopWhileProbingTest,
                         ::testing::Values(StopWhileProbingCase{"Clearing", "btn_empty", false},
                                           StopWhileProbingCase{"Closing", "btn_close", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
