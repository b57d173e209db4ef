// The image list model: adding, probe results arriving from a worker, removing, clearing, the
// one change signal, the bounded thumbnail cache filled off the calling thread and the
// duplicate lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "intake/ImageList.h"

namespace {

using namespace std::chrono_literals;
constexpr auto kPatience = 30s;  // generous: the machine may be loaded several times over

// A picture that counts the live ones, so a test sees what the cache still holds, and knows
// the file it was decoded from, so a test sees which item it landed on.
struct CountedBitmap : TObjRefImpl<IBitmap> {
    CountedBitmap(std::atomic<int>* live, std::string path) : m_live(live), path(std::move(path)) {
        ++*m_live;
    }
    ~CountedBitmap() override { --*m_live; }
    int Width() const override { return 1; }
    int Height() const override { return 1; }
    const uint32_t* Pixels() const override { return &m_pixel; }
    std::atomic<int>* m_live;
    std::string path;
    uint32_t m_pixel = 0;
};

std::string SourceOf(const SAutoRefPtr<IBitmap>& bitmap) {
    return bitmap ? static_cast<CountedBitmap*>(bitmap.get())->path : "(none)";
}

// The window loop of these tests: tasks posted from any thread wait here until the test's own
// thread runs them.
class TaskQueue {
public:
    ImageList::TaskPoster Poster() {
        return [this](std::function<void()> task) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_tasks.push_back(std::move(task));
            }
            m_posted.notify_all();
        };
    }
    // Runs posted tasks until `done` holds, waiting for more in between; false when it does
    // not hold within the patience.
    bool RunUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + kPatience;
        for (;;) {
            RunPosted();
            if (done()) return true;
            std::unique_lock<std::mutex> lock(m_mutex);
            if (!m_posted.wait_until(lock, until, [this] { return !m_tasks.empty(); }))
                return done();
        }
    }
    // Runs the tasks posted so far; returns how many.
    size_t RunPosted() {
        size_t ran = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_tasks.empty()) return ran;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
            ++ran;
        }
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;
};

// Holds every decode until opened, and tells when a decode is waiting at it.
class Gate {
public:
    void Pass() {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_arrived;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    // Decodes that have reached the gate so far.
    int Arrived() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrived;
    }
    bool WaitArrived(int count) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, kPatience, [&] { return m_arrived >= count; });
    }
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void Close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = false;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_arrived = 0;
    bool m_open = true;
};

class ImageListTest : public ::testing::Test {
protected:
    // Declared before the list: the list's decoder thread uses them until the list is gone.
    TaskQueue window;
    Gate gate;
    std::mutex decodeMutex;
    std::map<std::string, int> decodes;       // thumbnail path -> times decoded
    std::vector<std::string> decodeOrder;     // thumbnail paths in the order decoded
    std::set<std::string> undecodable;        // thumbnail paths the loader cannot decode
    std::set<std::thread::id> decodeThreads;  // threads the loader ran on
    std::atomic<int> liveBitmaps{0};
    ImageList::ThumbnailLoader loader = [this](const std::string& path) {
        gate.Pass();
        std::lock_guard<std::mutex> lock(decodeMutex);
        ++decodes[path];
        decodeOrder.push_back(path);
        decodeThreads.insert(std::this_thread::get_id());
        if (undecodable.count(path)) return SAutoRefPtr<IBitmap>();
        return SAutoRefPtr<IBitmap>::Adopt(new CountedBitmap(&liveBitmaps, path));
    };
    ImageList list{loader, window.Poster()};
    int signals = 0;
    int subscription = list.Subscribe([this] { ++signals; });
    std::vector<size_t> thumbnailSignals;  // indexes the thumbnail signal named
    int thumbnailSubscription =
        list.SubscribeThumbnails([this](size_t index) { thumbnailSignals.push_back(index); });

    size_t AddPath(const std::string& path) { return list.Add(ImageItem(path)); }
    // What a probe worker does: probe a copy, hand it back; then the window applies it.
    void ProbeOnWorker(size_t index, int width, int height, bool ok) {
        std::thread worker([&] {
            std::optional<ImageItem> copy = list.CopyItem(index);
            ASSERT_TRUE(copy);
            copy->width = width;
            copy->height = height;
            copy->probed = ok;
            copy->sizeText = ok ? "1.00 KB" : "";
            list.DeliverProbe(index, std::move(*copy));
        });
        worker.join();
        list.ProbeEnded(index);
    }
    void AddProbed(int count) {
        for (int i = 0; i < count; ++i) {
            const size_t index = AddPath("/p/" + std::to_string(list.Count()) + ".jpg");
            ProbeOnWorker(index, 100, 80, true);
        }
    }
    int Decodes(const std::string& path) {
        std::lock_guard<std::mutex> lock(decodeMutex);
        return decodes[path];
    }
    // Turns the test's loop until every decode asked for has landed or been dropped.
    void WaitForDecodes() {
        ASSERT_TRUE(window.RunUntil([&] { return list.PendingThumbnails() == 0; }))
            << list.PendingThumbnails() << " decodes still outstanding";
    }
};

TEST_F(ImageListTest, AddRemoveAndClearSignalOnceEachAndKeepTheOrder) {
    struct Step {
        const char* what;
        std::function<void()> change;
        std::vector<std::string> names;
    };
    const std::vector<Step> steps = {
        {"add a", [&] { AddPath("/p/a.jpg"); }, {"a.jpg"}},
        {"add b", [&] { AddPath("/p/b.png"); }, {"a.jpg", "b.png"}},
        {"add c", [&] { AddPath("/p/c.gif"); }, {"a.jpg", "b.png", "c.gif"}},
        {"remove the middle", [&] { list.Remove(1); }, {"a.jpg", "c.gif"}},
        {"clear", [&] { list.TakeAll(); }, {}},
        {"add after clear", [&] { AddPath("/p/b.png"); }, {"b.png"}},
    };
    for (const Step& step : steps) {
        const int before = signals;
        step.change();
        EXPECT_EQ(signals, before + 1) << step.what;
        std::vector<std::string> names;
        for (const ImageItem& item : list.Items()) names.push_back(item.fileName);
        EXPECT_EQ(names, step.names) << step.what;
        for (size_t i = 0; i < list.Count(); ++i)
            EXPECT_EQ(list.State(i), ItemState::Pending) << step.what;
    }
}

TEST_F(ImageListTest, UpdatesGatherTheirChangesIntoOneSignal) {
    list.BeginUpdate();
    for (int i = 0; i < 50; ++i) AddPath("/p/" + std::to_string(i) + ".jpg");
    list.BeginUpdate();  // nested: still one signal, at the outer end
    list.Remove(0);
    list.EndUpdate();
    EXPECT_EQ(signals, 0);
    list.EndUpdate();
    EXPECT_EQ(signals, 1);
    list.BeginUpdate();
    list.EndUpdate();
    EXPECT_EQ(signals, 1) << "an update without a change signals nothing";
    list.TakeAll();
    EXPECT_EQ(signals, 2);
    list.TakeAll();
    EXPECT_EQ(signals, 2) << "emptying an empty list changes nothing";
    list.Unsubscribe(subscription);
    AddPath("/p/late.jpg");
    EXPECT_EQ(signals, 2) << "a watcher that left is not told";
}

TEST_F(ImageListTest, ProbeResultsArriveFromAWorkerAndChangeTheStateOnceApplied) {
    for (const char* path : {"/p/a.jpg", "/p/broken.png", "/p/c.jpg"}) AddPath(path);
    EXPECT_EQ(list.FinishedCount(), 0u);

    std::thread worker([&] {
        std::optional<ImageItem> copy = list.CopyItem(0);
        ASSERT_TRUE(copy);
        copy->width = 640;
        copy->height = 480;
        copy->probed = true;
        list.DeliverProbe(0, std::move(*copy));
    });
    worker.join();
    // Delivered, not yet applied: the window still sees the pending item as it was.
    EXPECT_EQ(list.State(0), ItemState::Pending);
    EXPECT_FALSE(list.Item(0).probed);
    const int before = signals;
    list.ProbeEnded(0);
    EXPECT_EQ(signals, before + 1);
    EXPECT_EQ(list.State(0), ItemState::Probed);
    EXPECT_EQ(list.Item(0).width, 640);
    EXPECT_EQ(list.FinishedCount(), 1u);

    ProbeOnWorker(1, -2, -2, false);
    EXPECT_EQ(list.State(1), ItemState::Failed);
    EXPECT_EQ(list.Item(1).width, -2);
    EXPECT_EQ(list.FinishedCount(), 2u);
    EXPECT_EQ(list.State(2), ItemState::Pending);

    // The batch probes on the window thread's behalf; a result for another item is dropped.
    ImageItem other("/p/other.jpg");
    other.probed = true;
    other.width = 9;
    list.StoreProbeResult(2, other);
    EXPECT_EQ(list.Item(2).width, 0);
    ImageItem again = list.Item(1);
    again.probed = true;
    again.width = again.height = 10;
    list.StoreProbeResult(1, again);
    list.ProbeEnded(1);
    EXPECT_EQ(list.State(1), ItemState::Probed) << "a second probe that worked";
    EXPECT_EQ(list.FinishedCount(), 2u) << "an item is counted as finished once";

    list.Remove(0);
    EXPECT_EQ(list.FinishedCount(), 1u);
    EXPECT_EQ(list.TakeAll().size(), 2u);
    EXPECT_EQ(list.FinishedCount(), 0u);
}

TEST_F(ImageListTest, AResultDeliveredForAnItemThatMovedIsNotAppliedToAnother) {
    AddPath("/p/a.jpg");
    AddPath("/p/b.jpg");
    std::optional<ImageItem> copy = list.CopyItem(1);
    ASSERT_TRUE(copy);
    copy->probed = true;
    copy->width = 5;
    list.DeliverProbe(1, std::move(*copy));
    list.Remove(0);  // b moves to index 0; nothing stands at 1 any more
    list.ProbeEnded(0);
    EXPECT_FALSE(list.Item(0).probed);
    EXPECT_EQ(list.State(0), ItemState::Failed);
    EXPECT_FALSE(list.CopyItem(1));
}

TEST_F(ImageListTest, FindsListedPathsWithoutScanningAndForgetsRemovedOnes) {
    for (int i = 0; i < 1000; ++i) AddPath("/p/" + std::to_string(i) + ".jpg");
    EXPECT_EQ(list.Find("/p/0.jpg"), 0);
    EXPECT_EQ(list.Find("/p/999.jpg"), 999);
    EXPECT_EQ(list.Find("/p/1000.jpg"), -1);
    EXPECT_EQ(list.Find("/P/0.jpg"), -1) << "paths compare case-sensitively";
    list.Remove(10);
    EXPECT_EQ(list.Find("/p/10.jpg"), -1);
    EXPECT_EQ(list.Find("/p/11.jpg"), 10) << "later items moved up";
    AddPath("/p/10.jpg");
    EXPECT_EQ(list.Find("/p/10.jpg"), 999);
    list.TakeAll();
    EXPECT_EQ(list.Find("/p/11.jpg"), -1);
}

TEST_F(ImageListTest, ThumbnailsAreDecodedOffTheAskingThreadAndTheCacheStaysBounded) {
    list.SetThumbnailCacheCapacity(4);
    AddProbed(10);
    EXPECT_EQ(list.DecodedThumbnails(), 0u) << "nothing is decoded before a view asks";
    EXPECT_FALSE(list.Thumbnail(99)) << "outside the list";
    EXPECT_EQ(list.PendingThumbnails(), 0u);

    // A screen of three tiles asks: nothing yet, the decodes run on the decoder's thread and
    // land, each named by the thumbnail signal, when the loop turns.
    for (size_t i : {0u, 1u, 2u}) EXPECT_FALSE(list.Thumbnail(i)) << "decoded on the asking thread";
    EXPECT_TRUE(thumbnailSignals.empty());
    WaitForDecodes();
    std::sort(thumbnailSignals.begin(), thumbnailSignals.end());
    EXPECT_EQ(thumbnailSignals, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(signals, 20) << "the change signal is not raised for a thumbnail";
    {
        std::lock_guard<std::mutex> lock(decodeMutex);
        ASSERT_EQ(decodeThreads.size(), 1u);
        EXPECT_NE(*decodeThreads.begin(), std::this_thread::get_id());
    }
    // Asked for again and again, each is decoded once.
    for (int round = 0; round < 5; ++round)
        for (size_t i : {0u, 1u, 2u})
            EXPECT_EQ(SourceOf(list.Thumbnail(i)), list.Item(i).thumbnailPath);
    for (size_t i : {0u, 1u, 2u}) EXPECT_EQ(Decodes(list.Item(i).thumbnailPath), 1);
    EXPECT_EQ(list.DecodedThumbnails(), 3u);
    EXPECT_EQ(list.PendingThumbnails(), 0u);

    // Scrolling through all ten, the loop turning at each tile, keeps at most four decoded;
    // what a view still holds stays alive with the view (shared), the rest is freed.
    SAutoRefPtr<IBitmap> held = list.Thumbnail(0);
    for (size_t i = 0; i < 10; ++i) {
        list.Thumbnail(i);
        WaitForDecodes();
    }
    EXPECT_EQ(list.DecodedThumbnails(), 4u);
    EXPECT_EQ(liveBitmaps, 5);
    for (size_t i = 6; i < 10; ++i) EXPECT_TRUE(list.IsThumbnailDecoded(i)) << i;
    EXPECT_FALSE(list.IsThumbnailDecoded(0));
    EXPECT_TRUE(held) << "evicted from the cache, still alive for its holder";

    // A new probe of an item makes its thumbnail decode again (the file was rewritten).
    ProbeOnWorker(9, 100, 80, true);
    EXPECT_FALSE(list.IsThumbnailDecoded(9));
    EXPECT_FALSE(list.Thumbnail(9));
    WaitForDecodes();
    EXPECT_TRUE(list.Thumbnail(9));
    EXPECT_EQ(Decodes(list.Item(9).thumbnailPath), 2);

    held = {};
    list.TakeAll();
    EXPECT_EQ(list.DecodedThumbnails(), 0u);
    EXPECT_EQ(liveBitmaps, 0);
}

// Tiles flicked past faster than they decode: the newest requests are decoded first and only
// as many wait as the cache holds; the rest are dropped, and asked again when seen again.
TEST_F(ImageListTest, TheNewestRequestsAreDecodedFirstAndTheOldestDropped) {
    list.SetThumbnailCacheCapacity(4);
    list.SetThumbnailQueueCapacity(4);
    AddProbed(10);
    gate.Close();
    list.Thumbnail(0);
    ASSERT_TRUE(gate.WaitArrived(1)) << "the first decode never started";
    for (size_t i = 1; i < 10; ++i) list.Thumbnail(i);
    list.Thumbnail(7);  // seen again: first in line
    EXPECT_EQ(list.PendingThumbnails(), 5u) << "one running, four waiting";
    gate.Open();
    WaitForDecodes();
    std::vector<std::string> expected;
    for (size_t i : {0u, 7u, 9u, 8u, 6u}) expected.push_back(list.Item(i).thumbnailPath);
    {
        std::lock_guard<std::mutex> lock(decodeMutex);
        EXPECT_EQ(decodeOrder, expected);
    }
    for (size_t i : {6u, 7u, 8u, 9u}) EXPECT_TRUE(list.IsThumbnailDecoded(i)) << i;
    EXPECT_EQ(list.DecodedThumbnails(), 4u);
    EXPECT_EQ(liveBitmaps, 4);

    EXPECT_FALSE(list.Thumbnail(3));
    WaitForDecodes();
    EXPECT_EQ(SourceOf(list.Thumbnail(3)), list.Item(3).thumbnailPath);
}

// What happens to the list while a decode runs never puts a picture on the wrong item.
TEST_F(ImageListTest, ADecodeLandsOnItsOwnItemWhateverTheListDidMeanwhile) {
    struct Case {
        const char* what;
        std::function<void()> meanwhile;
        // Where b's picture must land (-1: nowhere), and what stands there.
        int landsAt;
    };
    const std::vector<Case> cases = {
        {"a later item is added", [&] { AddProbed(1); }, 1},
        {"an earlier item is removed", [&] { list.Remove(0); }, 0},
        {"the item itself is removed", [&] { list.Remove(1); }, -1},
        {"the list is cleared and filled again",
         [&] {
             list.TakeAll();
             AddProbed(3);
         },
         -1},
        {"the item is probed again (its file rewritten)", [&] { ProbeOnWorker(1, 100, 80, true); },
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.TakeAll();
        AddProbed(3);  // a, b, c
        const std::string b = list.Item(1).thumbnailPath;
        thumbnailSignals.clear();
        gate.Close();
        const int arrived = gate.Arrived();
        EXPECT_FALSE(list.Thumbnail(1));
        ASSERT_TRUE(gate.WaitArrived(arrived + 1)) << "the decode never started";
        c.meanwhile();
        gate.Open();
        WaitForDecodes();
        if (c.landsAt >= 0) {
            EXPECT_EQ(thumbnailSignals, std::vector<size_t>{size_t(c.landsAt)});
            EXPECT_EQ(list.Item(size_t(c.landsAt)).thumbnailPath, b);
            EXPECT_EQ(SourceOf(list.Thumbnail(size_t(c.landsAt))), b);
            EXPECT_EQ(list.DecodedThumbnails(), 1u);
        } else {
            EXPECT_TRUE(thumbnailSignals.empty());
            EXPECT_EQ(list.DecodedThumbnails(), 0u) << "a picture landed on another item";
            for (size_t i = 0; i < list.Count(); ++i) EXPECT_FALSE(list.IsThumbnailDecoded(i));
        }
        EXPECT_EQ(liveBitmaps, int(list.DecodedThumbnails())) << "a dropped picture is freed";
        // Asked again, every item gets its own picture.
        for (size_t i = 0; i < list.Count(); ++i) list.Thumbnail(i);
        WaitForDecodes();
        for (size_t i = 0; i < list.Count(); ++i)
            EXPECT_EQ(SourceOf(list.Thumbnail(i)), list.Item(i).thumbnailPath) << i;
    }
}

// The list's decoder goes with the list: a decode running then is finished and waited for,
// and its picture, posted to a loop that runs later, reaches nobody and is freed.
TEST_F(ImageListTest, TheDecoderDoesNotOutliveItsList) {
    int told = 0;
    auto other = std::make_unique<ImageList>(loader, window.Poster());
    other->SubscribeThumbnails([&](size_t) { ++told; });
    other->Add(ImageItem("/q/one.jpg"));
    std::thread worker([&] {
        other->DeliverProbe(0, [] {
            ImageItem probed("/q/one.jpg");
            probed.probed = true;
            return probed;
        }());
    });
    worker.join();
    other->ProbeEnded(0);
    gate.Close();
    other->Thumbnail(0);
    ASSERT_TRUE(gate.WaitArrived(1));
    std::thread opener([&] { gate.Open(); });
    other.reset();
    opener.join();
    EXPECT_EQ(window.RunPosted(), 1u) << "the running decode was finished and posted";
    EXPECT_EQ(told, 0);
    EXPECT_EQ(liveBitmaps, 0);
}

TEST_F(ImageListTest, PendingItemsHaveNoThumbnailAndUndecodableOnesAreNotRetried) {
    AddPath("/p/pending.jpg");
    AddPath("/p/broken.jpg");
    {
        std::lock_guard<std::mutex> lock(decodeMutex);
        undecodable.insert(list.Item(1).thumbnailPath);
    }
    ProbeOnWorker(1, -2, -2, false);
    EXPECT_FALSE(list.Thumbnail(0));
    EXPECT_EQ(list.PendingThumbnails(), 0u) << "a pending item's file is not asked for";
    EXPECT_FALSE(list.Thumbnail(1));
    WaitForDecodes();
    EXPECT_EQ(thumbnailSignals, std::vector<size_t>{1}) << "a failed decode is news too";
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(list.Thumbnail(1));
    EXPECT_EQ(list.PendingThumbnails(), 0u) << "a file that cannot be decoded is not retried";
    EXPECT_EQ(Decodes(list.Item(1).thumbnailPath), 1);
    EXPECT_EQ(Decodes(list.Item(0).thumbnailPath), 0);

    ThumbnailsView view(list);
    EXPECT_EQ(view.size(), 1u) << "one item's probe has ended";
    ItemCountView count(list);
    EXPECT_EQ(*count, 2);
}

// Identities stay with their items and are never given again.
TEST_F(ImageListTest, ItemIdentitiesFollowTheirItems) {
    AddProbed(3);
    const uint64_t a = list.ItemId(0), b = list.ItemId(1), c = list.ItemId(2);
    EXPECT_NE(a, b);
    list.Remove(0);
    EXPECT_EQ(list.IndexOf(a), -1);
    EXPECT_EQ(list.IndexOf(b), 0);
    EXPECT_EQ(list.IndexOf(c), 1);
    list.TakeAll();
    AddProbed(1);
    EXPECT_EQ(list.IndexOf(b), -1);
    EXPECT_NE(list.ItemId(0), a);
    EXPECT_NE(list.ItemId(0), b);
    EXPECT_NE(list.ItemId(0), c);
}

}  // namespace
