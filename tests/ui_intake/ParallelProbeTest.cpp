// Probes on a pool of three worker processes through the event queue: several run at once,
// yet the window hears of them in queue order with the right results; the other events wait
// for the running probes; a worker that dies costs its one image.
#include <Magick++.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "engine/CImgEvtManager.h"
#include "engine/CWorkerPool.h"
#include "engine/WorkerService.h"
#include "tests/ui_intake/IntakeFixture.h"
#include "toolkit/SApplication.h"
#include "toolkit/SItemView.h"

namespace fs = std::filesystem;

namespace {

constexpr int kWorkers = 3;

struct Picture {
    std::string name;
    int width, height;
};

class ParallelProbeTest : public IntakeFixture {
protected:
    // Replaces the window's pool with one of kWorkers workers, all started and idle, so the
    // probes find every worker ready.
    void UseThreeWorkers(bool testRequests = false) {
        CWorkerPool::Options options;
        options.workers = kWorkers;
        if (testRequests)
            options.environment.push_back(std::string(kWorkerTestRequestsVariable) + "=1");
        dlg->m_workerPool = std::make_unique<CWorkerPool>(options);
        pool = dlg->m_workerPool.get();
        const std::string warm = MakeImage("warm.png", 8, 8);
        for (int round = 0; round < 5 && pool->WorkerPids().size() < size_t(kWorkers); ++round) {
            std::vector<WorkerTicket> tickets;
            for (int i = 0; i < kWorkers; ++i)
                tickets.push_back(pool->Submit(WorkerRequest::Probe(warm, "")));
            for (WorkerTicket& ticket : tickets)
                ASSERT_EQ(ticket.answer.get().outcome, WorkerOutcome::Answered);
        }
        ASSERT_EQ(pool->WorkerPids().size(), size_t(kWorkers));
        warmUpRequests = pool->RequestsSubmitted();
    }

    std::vector<std::string> MakePictures(const std::vector<Picture>& pictures) {
        std::vector<std::string> paths;
        for (const Picture& p : pictures) paths.push_back(MakeImage(p.name, p.width, p.height));
        return paths;
    }

    // Watches the list from now on: each time an item's probe is announced, the number of
    // items announced so far, and a problem when the announced ones are not the first ones.
    void WatchAnnouncements() {
        m_watch = dlg->m_list.Subscribe([this] {
            const ImageList& list = dlg->m_list;
            mostRunning = std::max(mostRunning, dlg->m_evtManager->Running());
            // A removal lowers the count; only announcements raise it.
            const bool raised = list.FinishedCount() > lastFinished;
            lastFinished = list.FinishedCount();
            if (!raised) return;
            size_t prefix = 0;
            while (prefix < list.Count() && list.State(prefix) != ItemState::Pending) ++prefix;
            if (prefix != lastFinished)
                problems.push_back("announced out of order at " + std::to_string(lastFinished));
            announced.push_back(lastFinished);
        });
    }
    void TearDown() override {
        if (m_watch && dlg) dlg->m_list.Unsubscribe(m_watch);
        IntakeFixture::TearDown();
    }

    static std::vector<size_t> OneByOne(size_t n) {
        std::vector<size_t> counts;
        for (size_t i = 1; i <= n; ++i) counts.push_back(i);
        return counts;
    }

    CWorkerPool* pool = nullptr;
    uint64_t warmUpRequests = 0;
    std::vector<size_t> announced;
    std::vector<std::string> problems;
    size_t lastFinished = 0;
    int mostRunning = 0;

private:
    int m_watch = 0;
};

std::string RowOf(const std::string& path, int width, int height) {
    return fs::path(path).filename().string() + "|" + std::to_string(width) + "*" +
           std::to_string(height) + "|" + FormatFileSize(int64_t(fs::file_size(path)));
}

// Large pictures first, so the small ones behind them are done by their workers first; the
// window still hears of every probe in list order, each with its own right result.
TEST_F(ParallelProbeTest, ThreeWorkersAnnounceInQueueOrderWithTheRightResults) {
    UseThreeWorkers();
    const std::vector<Picture> pictures = {
        {"huge.png", 2400, 1800}, {"large.jpg", 3200, 2400}, {"big.png", 1600, 1200},
        {"tiny.png", 16, 12},     {"small.gif", 90, 60},     {"wide.jpg", 2000, 500},
        {"mini.png", 33, 17},     {"dot.jpg", 8, 8},
    };
    std::vector<std::string> paths = MakePictures(pictures);
    paths.push_back(MakeFile("broken.png", "\x89PNG\r\n\x1a\nthis is not a picture"));
    WatchAnnouncements();

    AddFilesThroughDialog(paths);
    // Three probes were handed to the pool together; the rest wait in the queue.
    EXPECT_EQ(dlg->m_evtManager->Running(), kWorkers);
    ASSERT_TRUE(
        PumpWatching([&] { mostRunning = std::max(mostRunning, dlg->m_evtManager->Running()); }));

    EXPECT_EQ(announced, OneByOne(paths.size()));
    EXPECT_TRUE(problems.empty()) << problems.front();
    // The workers done with the second and third pictures went on with the next ones while the
    // first was still being probed: more probes ran than there are workers, the later ones
    // waiting for their turn to be announced, and never more than the queue allows.
    EXPECT_GT(mostRunning, kWorkers);
    EXPECT_LE(mostRunning, kWorkers * CImgEvtManager::kProbesPerWorker);
    // Every probe went to the pool, and its workers were busy together, never more of them
    // than there are.
    EXPECT_EQ(pool->RequestsSubmitted() - warmUpRequests, paths.size());
    EXPECT_GE(pool->MostBusyAtOnce(), 2);
    EXPECT_LE(pool->MostBusyAtOnce(), kWorkers);

    const std::vector<std::string> rows = RowTexts();
    ASSERT_EQ(rows.size(), paths.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].name);
        EXPECT_EQ(rows[i], RowOf(paths[i], pictures[i].width, pictures[i].height));
        const ImageItem& item = dlg->m_items[i];
        EXPECT_TRUE(item.probed);
        const SAutoRefPtr<IBitmap> decoded = DecodedThumbnail(i);
        ASSERT_NE(decoded, nullptr);
        double w = pictures[i].width, h = pictures[i].height;
        FitThumbnailSize(w, h);
        EXPECT_EQ(decoded->Width(), int(w));
    }
    EXPECT_EQ(rows.back(), "broken.png|-2*-2|");
    EXPECT_FALSE(fs::exists(dlg->m_items.back().thumbnailPath));
    // The last one announced is selected.
    EXPECT_EQ(ListView()->GetSel(), int(paths.size()) - 1);
}

// A worker killed in the middle of a probe (a decoder crashing on a hostile file) fails that
// image like a corrupt file; the probes around it, on other workers, go on and keep order.
TEST_F(ParallelProbeTest, AWorkerKilledMidProbeFailsThatImageOnly) {
    UseThreeWorkers(true);
    const std::vector<pid_t> before = pool->WorkerPids();
    const std::vector<Picture> pictures = {
        {"first.png", 2400, 1800}, {std::string(kWorkerTestCrashPrefix) + "second.png", 1200, 900},
        {"third.png", 40, 30},     {std::string(kWorkerTestCrashPrefix) + "fourth.jpg", 64, 48},
        {"fifth.jpg", 1600, 1200}, {"sixth.png", 20, 20},
    };
    const std::vector<std::string> paths = MakePictures(pictures);
    WatchAnnouncements();

    AddFilesThroughDialog(paths);
    ASSERT_TRUE(WaitQueueIdle());

    EXPECT_EQ(announced, OneByOne(paths.size()));
    EXPECT_TRUE(problems.empty()) << problems.front();
    const std::vector<std::string> rows = RowTexts();
    ASSERT_EQ(rows.size(), paths.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].name);
        const ImageItem& item = dlg->m_items[i];
        if (pictures[i].name.starts_with(kWorkerTestCrashPrefix)) {
            EXPECT_EQ(rows[i], pictures[i].name + "|-2*-2|");
            EXPECT_FALSE(item.probed);
            EXPECT_EQ(DecodedThumbnail(i), nullptr);
            // The worker's half-written thumbnail is gone.
            EXPECT_FALSE(fs::exists(item.thumbnailPath));
        } else {
            EXPECT_EQ(rows[i], RowOf(paths[i], pictures[i].width, pictures[i].height));
            EXPECT_TRUE(item.probed);
            EXPECT_NE(DecodedThumbnail(i), nullptr);
        }
    }
    // The first three probes went to the three ready workers together: the one given the
    // second picture died and is gone from the pool (the later crash may hit a replacement).
    const std::vector<pid_t> after = pool->WorkerPids();
    size_t gone = 0;
    for (pid_t pid : before) gone += std::find(after.begin(), after.end(), pid) == after.end();
    EXPECT_GE(gone, 1u);
}

// Workers that cannot start (the worker program is missing) do not make good pictures look
// broken: the probes run in this process instead.
TEST_F(ParallelProbeTest, WithoutWorkersTheProbesRunHere) {
    CWorkerPool::Options options;
    options.workers = kWorkers;
    options.workerProgram = TempPath("no-such-worker");
    dlg->m_workerPool = std::make_unique<CWorkerPool>(options);
    const std::vector<Picture> pictures = {
        {"one.png", 640, 480}, {"two.jpg", 800, 600}, {"three.gif", 30, 20}, {"four.png", 12, 9}};
    const std::vector<std::string> paths = MakePictures(pictures);
    WatchAnnouncements();

    AddFilesThroughDialog(paths);
    ASSERT_TRUE(WaitQueueIdle());

    EXPECT_EQ(announced, OneByOne(paths.size()));
    EXPECT_EQ(dlg->m_workerPool->RequestsSubmitted(), paths.size());
    const std::vector<std::string> rows = RowTexts();
    ASSERT_EQ(rows.size(), paths.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(rows[i], RowOf(paths[i], pictures[i].width, pictures[i].height));
        EXPECT_NE(DecodedThumbnail(i), nullptr) << pictures[i].name;
    }
}

// A removal, a clearing or a closing asked for while three probes run waits until all three
// have been announced; the clearing and the closing then drop the queued probes unstarted.
struct EventWhileProbingCase {
    const char* name;
    int32_t event;
};

void PrintTo(const EventWhileProbingCase& c, std::ostream* os) {
    *os << c.name;
}

class EventWhileProbingTest : public ParallelProbeTest,
                              public ::testing::WithParamInterface<EventWhileProbingCase> {};

TEST_P(EventWhileProbingTest, WaitsForEveryRunningProbe) {
    const EventWhileProbingCase& c = GetParam();
    UseThreeWorkers();
    std::vector<std::string> paths = MakePictures({{"p0.png", 2400, 1800},
                                                   {"p1.png", 16, 16},
                                                   {"p2.png", 1800, 1200},
                                                   {"p3.png", 30, 20},
                                                   {"p4.png", 2000, 1500}});
    WatchAnnouncements();
    AddFilesThroughDialog(paths);
    ASSERT_EQ(dlg->m_evtManager->Running(), kWorkers);
    const std::vector<std::string> running = {dlg->m_items[0].thumbnailPath,
                                              dlg->m_items[1].thumbnailPath,
                                              dlg->m_items[2].thumbnailPath};

    // Each change of the list: items, items announced.
    std::vector<std::string> changes;
    std::vector<std::string> strays;
    struct Unsubscribe {
        ImageList& list;
        int id;
        ~Unsubscribe() { list.Unsubscribe(id); }
    } watch{dlg->m_list, 0};
    watch.id = dlg->m_list.Subscribe([&] {
        changes.push_back(std::to_string(dlg->m_list.Count()) + " items, " +
                          std::to_string(dlg->m_list.FinishedCount()) + " announced");
        // No thumbnail of a probe that was not running may appear.
        for (size_t i = 3; i < dlg->m_list.Count(); ++i)
            if (fs::exists(dlg->m_list.Item(i).thumbnailPath))
                strays.push_back(dlg->m_list.Item(i).fileName);
    });
    switch (c.event) {
        case IMGEVT_REMOVE:
            // What the list's delete button does once it is confirmed.
            dlg->m_evtManager->PushBack(IMGEVT_REMOVE, 1);
            dlg->m_evtManager->Dispatch();
            break;
        case IMGEVT_CLEAR:
            platform->ScriptMessageBoxAnswer(IDYES);
            Click("btn_empty");
            break;
        case IMGEVT_CLOSE:
            Click("btn_close");
            ASSERT_TRUE(dlg->IsWindow()) << "closed while probes were running";
            break;
    }
    ASSERT_EQ(dlg->m_items.size(), 5u) << "the event overtook the running probes";
    if (c.event == IMGEVT_CLOSE) {
        ASSERT_TRUE(PumpUntil([&] { return !dlg->IsWindow(); }));
        ASSERT_TRUE(PumpUntil([&] { return SApplication::getSingleton().LiveWorkers() == 0; }));
        EXPECT_EQ(changes,
                  (std::vector<std::string>{"5 items, 1 announced", "5 items, 2 announced",
                                            "5 items, 3 announced", "0 items, 0 announced"}));
        EXPECT_TRUE(strays.empty()) << strays.front();
        EXPECT_TRUE(ThumbnailFiles().empty());
        return;
    }
    ASSERT_TRUE(WaitQueueIdle());
    EXPECT_TRUE(problems.empty()) << problems.front();
    if (c.event == IMGEVT_REMOVE) {
        // Queued behind every probe, the removal runs after all five.
        EXPECT_EQ(announced, OneByOne(5));
        ASSERT_EQ(changes.size(), 6u);
        EXPECT_EQ(changes.back(), "4 items, 4 announced");
        EXPECT_EQ(SourcePaths(),
                  (std::vector<std::string>{paths[0], paths[2], paths[3], paths[4]}));
        EXPECT_FALSE(fs::exists(running[1]));
    } else {
        EXPECT_EQ(changes,
                  (std::vector<std::string>{"5 items, 1 announced", "5 items, 2 announced",
                                            "5 items, 3 announced", "0 items, 0 announced"}));
        EXPECT_TRUE(strays.empty()) << strays.front();
        EXPECT_TRUE(ThumbnailFiles().empty());
        EXPECT_TRUE(dlg->m_items.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(RemoveClearOrClose, EventWhileProbingTest,
                         ::testing::Values(EventWhileProbingCase{"Removing", IMGEVT_REMOVE},
                                           EventWhileProbingCase{"Clearing", IMGEVT_CLEAR},
                                           EventWhileProbingCase{"Closing", IMGEVT_CLOSE}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
