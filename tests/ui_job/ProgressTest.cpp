// The progress dialog through whole batches: the counter, the mask, starting while a probe
// runs, cancelling during an image, and closing the program during a batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/CWorkerPool.h"
#include "platform/AppFolders.h"
#include "tests/ui_job/JobFixture.h"
#include "toolkit/SApplication.h"
#include "ui/LoadingDlg.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

class ProgressTest : public JobFixture {
protected:
    // n small images in one folder, named img0.png, img1.png, ...
    std::vector<std::string> MakeImages(int n) {
        std::vector<std::string> paths;
        for (int i = 0; i < n; ++i)
            paths.push_back(MakeImage("in/img" + std::to_string(i) + ".png", 24 + i, 16));
        return paths;
    }
    std::string OutputOf(int i) const {
        return TempPath("in/img" + std::to_string(i) + "_vexopress.jpg");
    }
    static CWorkerPool::Options ThreeWorkers() {
        CWorkerPool::Options options;
        options.workers = 3;
        return options;
    }
    // Ten images of different sizes, large ones first, so on three workers the small ones
    // after them are done first.
    std::vector<std::string> MixedImages() {
        const std::pair<int, int> sizes[] = {{1800, 1200}, {1400, 1000}, {1100, 900}, {40, 30},
                                             {64, 48},     {1200, 800},  {20, 20},    {90, 60},
                                             {33, 17},     {8, 8}};
        std::vector<std::string> paths;
        for (size_t i = 0; i < std::size(sizes); ++i)
            paths.push_back(
                MakeImage("in/img" + std::to_string(i) + ".png", sizes[i].first, sizes[i].second));
        return paths;
    }
};

TEST_F(ProgressTest, StartWhileAProbeRunsCountsEveryImageAndLaterProbesFinishAtOnce) {
    const int n = 4;
    struct Seen {
        std::string counter;
        bool firstProbeQueued;  // the first image's own probe event is still in the queue
        bool ownOutputWritten;  // the image announced now is already compressed
        bool previousWritten;   // the image before it is
        bool byBatch;           // announced while the batch runs, not by a probe of its own
    };
    std::vector<Seen> seen;
    int announced = 0;
    WatchViews([&] {
        if (!dlg->m_running) return;  // adding, before the start
        const int i = announced++;
        const auto& queue = dlg->m_evtManager->Queue();
        const bool firstProbeQueued =
            std::any_of(queue.begin(), queue.end(),
                        [](const ImgEvent& e) { return e.type == IMGEVT_PROBE && e.param == 0; });
        seen.push_back({CounterText(), firstProbeQueued, Exists(OutputOf(i)),
                        i > 0 && Exists(OutputOf(i - 1)), BatchRuns()});
        if (i == 2) {
            SaveSnapshot(dlg->m_loadingDlg.get(), "progress_counting");
            SaveSnapshot(dlg, "main_window_masked");
        }
    });
    AddFiles(MakeImages(n));
    Click("btn_start");
    // The batch went in front of the running probe of the first image.
    const auto& queue = dlg->m_evtManager->Queue();
    ASSERT_GE(queue.size(), 2u);
    EXPECT_EQ(queue[0].type, IMGEVT_COMPRESS);
    EXPECT_EQ(queue[1].type, IMGEVT_PROBE);
    EXPECT_EQ(queue[1].param, 0);
    EXPECT_TRUE(dlg->m_evtManager->IsBusy());
    EXPECT_EQ(CounterText(), "0/4");
    // The mask takes the clicks meant for the window's controls.
    EXPECT_TRUE(MaskCovers());
    SWindow* start = dlg->FindChildByName("btn_start");
    const CRect r = start->GetWindowRect();
    EXPECT_EQ(dlg->GetRoot()->HitTest({(r.left + r.right) / 2, (r.top + r.bottom) / 2}),
              dlg->FindChildByName("bkgnd_hm"));

    ASSERT_TRUE(WaitBatchEnd());
    // The probes queued behind the batch found their items probed and ended at once.
    EXPECT_TRUE(dlg->m_evtManager->Empty());
    EXPECT_FALSE(dlg->m_evtManager->IsBusy());

    ASSERT_EQ(seen.size(), size_t(n));
    // The images whose probes were running when the batch was queued (the first one, and
    // with several workers one per worker) by their own probes, before the batch; the others
    // by the batch itself, once those probes' events have ended.
    int own = 0;
    while (own < n && !seen[size_t(own)].byBatch) ++own;
    ASSERT_GE(own, 1);
    EXPECT_EQ(seen[0].counter, "0/4");
    EXPECT_TRUE(seen[0].firstProbeQueued);
    EXPECT_FALSE(seen[0].ownOutputWritten);
    for (int i = 1; i < own; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[size_t(i)].counter, "0/4");
        EXPECT_FALSE(seen[size_t(i)].firstProbeQueued);
        EXPECT_FALSE(seen[size_t(i)].previousWritten);
    }
    for (int i = own; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(seen[size_t(i)].byBatch);
        EXPECT_EQ(seen[size_t(i)].counter, std::to_string(i) + "/4");
        EXPECT_FALSE(seen[size_t(i)].firstProbeQueued);
        EXPECT_FALSE(seen[size_t(i)].ownOutputWritten);
        EXPECT_TRUE(seen[size_t(i)].previousWritten);
    }
    for (int i = 0; i < n; ++i) {
        EXPECT_TRUE(Exists(OutputOf(i))) << i;
        EXPECT_TRUE(dlg->m_items[size_t(i)].probed) << i;
    }
    EXPECT_EQ(CounterText(), "3/4");  // the last image ends the batch, not the counter
    EXPECT_FALSE(MaskCovers());
    EXPECT_EQ(dlg->GetShowState(), SW_SHOWNORMAL);
}

TEST_F(ProgressTest, CancelDuringTheThirdOfTenImages) {
    const int n = 10;
    bool cancelled = false;
    std::string statusAfterCancel;
    bool cancelShownAfterCancel = true;
    // The image announced when the cancel came: the third, or the batch's first when the
    // probes running at the start reached further.
    int announced = 0;
    int cancelledAt = -1;
    WatchViews([&] {
        if (!dlg->m_running) return;
        const int i = announced++;
        // The batch announces an image after it decided to do it, before compressing.
        if (cancelled || !BatchRuns() || i < 2) return;
        cancelled = true;
        cancelledAt = i;
        Click("btn_close", dlg->m_loadingDlg.get());
        statusAfterCancel = StatusText();
        cancelShownAfterCancel = CancelShown();
        SaveSnapshot(dlg->m_loadingDlg.get(), "progress_ending");
    });
    AddFiles(MakeImages(n));
    Click("btn_start");
    ASSERT_TRUE(WaitBatchEnd());

    ASSERT_TRUE(cancelled);
    EXPECT_EQ(statusAfterCancel, "正在结束当前操作...");
    EXPECT_FALSE(cancelShownAfterCancel);
    for (int i = 0; i < n; ++i) EXPECT_EQ(Exists(OutputOf(i)), i <= cancelledAt) << "image " << i;
    EXPECT_EQ(CounterText(), std::to_string(cancelledAt) + "/10");
    EXPECT_EQ(platform->ShellOpened(), Names{TempPath("in/")});
    EXPECT_FALSE(ProgressShown());
    EXPECT_FALSE(MaskCovers());
    EXPECT_FALSE(dlg->m_running);

    // The images the batch did not reach are probed by their own events afterwards.
    ASSERT_TRUE(WaitQueueIdle());
    for (int i = 0; i < n; ++i) EXPECT_TRUE(dlg->m_items[size_t(i)].probed) << i;
    for (int i = cancelledAt + 1; i < n; ++i) EXPECT_FALSE(Exists(OutputOf(i))) << i;
}

TEST_F(ProgressTest, ClosingDuringABatchWaitsForItThenClearsAndCloses) {
    const int n = 5;
    struct Shown {
        std::string status;
        bool counter;
        bool cancel;
        std::string counterText;
    };
    std::vector<Shown> shown;
    bool closeRequested = false;
    int announced = 0;
    int closedAt = -1;  // the image announced when the close came
    WatchViews([&] {
        if (!dlg->m_running) return;
        const int i = announced++;
        if (closeRequested && shown.size() == 1) {
            // The next image: the counter is back.
            shown.push_back({StatusText(), CounterShown(), CancelShown(), CounterText()});
        }
        // During the batch, from the second image on (the probes running when it was queued
        // may have announced the first ones).
        if (!closeRequested && BatchRuns() && i >= 1) {
            closedAt = i;
            closeRequested = true;
            dlg->OnNativeCloseRequest();
            EXPECT_TRUE(dlg->IsWindow()) << "the window waits for the batch";
            shown.push_back({StatusText(), CounterShown(), CancelShown(), CounterText()});
            SaveSnapshot(dlg->m_loadingDlg.get(), "progress_closing");
        }
    });
    AddFiles(MakeImages(n));
    Click("btn_start");
    ASSERT_TRUE(PumpUntil([&] { return !dlg->IsWindow(); }));

    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].status, "正在关闭程序...");
    EXPECT_FALSE(shown[0].counter);
    EXPECT_FALSE(shown[0].cancel);
    EXPECT_EQ(shown[1].status, "请稍候，正在努力处理中...");
    EXPECT_TRUE(shown[1].counter);
    EXPECT_TRUE(shown[1].cancel);
    EXPECT_EQ(shown[1].counterText, std::to_string(closedAt + 1) + "/5");
    // The batch ran to its end, opened its folder, then the list was cleared.
    for (int i = 0; i < n; ++i) EXPECT_TRUE(Exists(OutputOf(i))) << i;
    EXPECT_EQ(platform->ShellOpened(), Names{TempPath("in/")});
    EXPECT_TRUE(dlg->m_items.empty());
    // A closing window deletes them on a worker of their own, which shutdown waits for.
    ASSERT_TRUE(PumpUntil([&] { return SApplication::getSingleton().LiveWorkers() == 0; }));
    EXPECT_TRUE(FilesIn(g_tempFolder).empty()) << "thumbnails are deleted with the list";
}

TEST_F(ProgressTest, ThreeWorkersCountInListOrderExactlyAsOneAtATime) {
    dlg->m_workerPool = std::make_unique<CWorkerPool>(ThreeWorkers());
    const int n = 10;
    struct Seen {
        std::string counter;
        std::string outputs;  // which outputs exist, '1' or '0' per image
        bool byBatch;         // announced by the batch, not by a probe running at the start
    };
    std::vector<Seen> seen;
    WatchViews([&] {
        if (!dlg->m_running) return;
        std::string outputs;
        for (int i = 0; i < n; ++i) outputs += Exists(OutputOf(i)) ? '1' : '0';
        seen.push_back({CounterText(), outputs, BatchRuns()});
    });
    AddFiles(MixedImages());
    Click("btn_start");
    ASSERT_TRUE(WaitBatchEnd(120000));

    // The probes running when the batch was queued announce their images first, before the
    // batch starts. Each image the batch announces (its probe results) comes with the counter
    // of the images before it, and exactly those images have their outputs: never a jump,
    // never backwards.
    ASSERT_EQ(seen.size(), size_t(n));
    int own = 0;
    while (own < n && !seen[size_t(own)].byBatch) ++own;
    for (int i = 0; i < own; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(seen[size_t(i)].counter, "0/10");
        EXPECT_EQ(seen[size_t(i)].outputs, std::string(size_t(n), '0'));
    }
    for (int i = own; i < n; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(seen[size_t(i)].byBatch);
        EXPECT_EQ(seen[size_t(i)].counter, std::to_string(i) + "/10");
        EXPECT_EQ(seen[size_t(i)].outputs,
                  std::string(size_t(i), '1') + std::string(size_t(n - i), '0'));
    }
    for (int i = 0; i < n; ++i) EXPECT_TRUE(Exists(OutputOf(i))) << i;
    EXPECT_EQ(ReadJpeg(OutputOf(0)).width, 1800u);
    EXPECT_EQ(platform->ShellOpened(), Names{TempPath("in/")});
}

TEST_F(ProgressTest, ACancelOnThreeWorkersLeavesAPrefixAndNoTemporaryFile) {
    dlg->m_workerPool = std::make_unique<CWorkerPool>(ThreeWorkers());
    const int n = 10;
    bool cancelled = false;
    int announced = 0;
    int cancelledAt = -1;  // as in CancelDuringTheThirdOfTenImages
    WatchViews([&] {
        if (!dlg->m_running) return;
        const int i = announced++;
        if (cancelled || !BatchRuns() || i < 2) return;
        cancelled = true;
        cancelledAt = i;
        Click("btn_close", dlg->m_loadingDlg.get());
    });
    const std::vector<std::string> sources = MixedImages();
    AddFiles(sources);
    Click("btn_start");
    ASSERT_TRUE(WaitBatchEnd(120000));

    ASSERT_TRUE(cancelled);
    Names expected;
    for (int i = 0; i < n; ++i) expected.push_back("img" + std::to_string(i) + ".png");
    for (int i = 0; i <= cancelledAt; ++i)
        expected.push_back("img" + std::to_string(i) + "_vexopress.jpg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesIn(TempPath("in")), expected);  // no output after the prefix, no temporary file
    EXPECT_EQ(CounterText(), std::to_string(cancelledAt) + "/10");
    EXPECT_EQ(platform->ShellOpened(), Names{TempPath("in/")});
    EXPECT_FALSE(dlg->m_running);
}

}  // namespace
