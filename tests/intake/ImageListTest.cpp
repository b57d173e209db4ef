// The image list model: adding, probe results arriving from a worker, removing, clearing, the
// one change signal, the bounded thumbnail cache and the duplicate lookup.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "intake/ImageList.h"

namespace {

// A 1 x 1 picture that counts the live ones, so a test sees what the cache still holds.
struct CountedBitmap : TObjRefImpl<IBitmap> {
    explicit CountedBitmap(int* live) : m_live(live) { ++*m_live; }
    ~CountedBitmap() override { --*m_live; }
    int Width() const override { return 1; }
    int Height() const override { return 1; }
    const uint32_t* Pixels() const override { return &m_pixel; }
    int* m_live;
    uint32_t m_pixel = 0;
};

class ImageListTest : public ::testing::Test {
protected:
    ImageList list{[this](const std::string& path) {
        ++decodes[path];
        if (undecodable.count(path)) return SAutoRefPtr<IBitmap>();
        return SAutoRefPtr<IBitmap>::Adopt(new CountedBitmap(&liveBitmaps));
    }};
    std::map<std::string, int> decodes;  // thumbnail path -> times decoded
    std::set<std::string> undecodable;   // thumbnail paths the loader cannot decode
    int liveBitmaps = 0;
    int signals = 0;
    int subscription = list.Subscribe([this] { ++signals; });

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

TEST_F(ImageListTest, ThumbnailsAreDecodedOnDemandAndTheCacheStaysBounded) {
    list.SetThumbnailCacheCapacity(4);
    for (int i = 0; i < 10; ++i) {
        AddPath("/p/" + std::to_string(i) + ".jpg");
        ProbeOnWorker(size_t(i), 100, 80, true);
    }
    EXPECT_EQ(list.DecodedThumbnails(), 0u) << "nothing is decoded before a view asks";
    EXPECT_FALSE(list.Thumbnail(99)) << "outside the list";

    // A screen of three tiles asked for again and again decodes each once.
    for (int round = 0; round < 5; ++round)
        for (size_t i : {0u, 1u, 2u}) EXPECT_TRUE(list.Thumbnail(i));
    for (size_t i : {0u, 1u, 2u}) EXPECT_EQ(decodes[list.Item(i).thumbnailPath], 1);
    EXPECT_EQ(list.DecodedThumbnails(), 3u);

    // Scrolling through all ten keeps at most four decoded; what a view still holds stays
    // alive with the view (shared), the rest is freed.
    SAutoRefPtr<IBitmap> held = list.Thumbnail(0);
    for (size_t i = 0; i < 10; ++i) list.Thumbnail(i);
    EXPECT_EQ(list.DecodedThumbnails(), 4u);
    EXPECT_EQ(liveBitmaps, 5);
    for (size_t i = 6; i < 10; ++i) EXPECT_TRUE(list.IsThumbnailDecoded(i)) << i;
    EXPECT_FALSE(list.IsThumbnailDecoded(0));
    EXPECT_TRUE(held) << "evicted from the cache, still alive for its holder";

    // A new probe of an item makes its thumbnail decode again (the file was rewritten).
    ProbeOnWorker(9, 100, 80, true);
    EXPECT_FALSE(list.IsThumbnailDecoded(9));
    list.Thumbnail(9);
    EXPECT_EQ(decodes[list.Item(9).thumbnailPath], 2);

    held = {};
    list.TakeAll();
    EXPECT_EQ(list.DecodedThumbnails(), 0u);
    EXPECT_EQ(liveBitmaps, 0);
}

TEST_F(ImageListTest, PendingItemsHaveNoThumbnailAndUndecodableOnesAreNotRetried) {
    AddPath("/p/pending.jpg");
    AddPath("/p/broken.jpg");
    undecodable.insert(list.Item(1).thumbnailPath);
    ProbeOnWorker(1, -2, -2, false);
    EXPECT_FALSE(list.Thumbnail(0));
    EXPECT_EQ(decodes.size(), 0u) << "a pending item's file is not read";
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(list.Thumbnail(1));
    EXPECT_EQ(decodes[list.Item(1).thumbnailPath], 1);

    ThumbnailsView view(list);
    EXPECT_EQ(view.size(), 1u) << "one item's probe has ended";
    ItemCountView count(list);
    EXPECT_EQ(*count, 2);
}

}  // namespace
