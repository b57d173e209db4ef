#pragma once
// ImageList: the one store of the image list. It owns the items in list order, knows of each
// whether its probe is still to come, has ended well or has failed, keeps the decoded
// thumbnails of the items on screen in a small cache, and tells its watchers through one
// change signal when anything they show has changed.
//
// Threads, the one rule: the list and every item field are changed on the window thread only,
// always under the list's lock; the window thread reads them without the lock. Any other thread
// never holds a reference into the list: it reads an item through CopyItem and hands a probe's
// result back through DeliverProbe (both take the lock), then announces it with UM_ITEM_PROBED;
// the window thread applies it with ProbeEnded. So a worker never writes a field the window is
// reading, and an append that moves the items never moves one a worker is using.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/ObjRef.h"
#include "base/RenderApi.h"
#include "intake/ImageItem.h"

enum class ItemState {
    Pending,  // added; its probe has not ended yet
    Probed,   // the probe ended well: size, file size and thumbnail file are there
    Failed,   // the probe ended without a picture (width and height are -1 or -2)
};

class ImageList {
public:
    // Decodes a thumbnail file; null when it is missing or cannot be decoded.
    using ThumbnailLoader = std::function<SAutoRefPtr<IBitmap>(const std::string& path)>;
    // Decoded thumbnails kept besides those a view holds on to: a few screens of tiles.
    static constexpr size_t kDefaultThumbnailCache = 96;

    explicit ImageList(ThumbnailLoader loader = {},
                       size_t thumbnailCacheCapacity = kDefaultThumbnailCache);
    ImageList(const ImageList&) = delete;
    ImageList& operator=(const ImageList&) = delete;

    // ---- window thread --------------------------------------------------------------------
    size_t Count() const { return m_items.size(); }
    bool Empty() const { return m_items.empty(); }
    const ImageItem& Item(size_t index) const { return m_items[index]; }
    ItemState State(size_t index) const { return m_states[index]; }
    const std::vector<ImageItem>& Items() const { return m_items; }
    // Items whose probe has ended (well or not).
    size_t FinishedCount() const { return m_finished; }
    // Index of the item added from `sourcePath` (case-sensitive), -1 when none. Does not grow
    // with the list.
    int Find(const std::string& sourcePath) const;

    // Appends a pending item; returns its index.
    size_t Add(ImageItem item);
    // Erases one item (later ones move up) and returns it, so the caller can delete its
    // thumbnail file. `index` must be valid.
    ImageItem Remove(size_t index);
    // Empties the list and returns the items that were in it.
    std::vector<ImageItem> TakeAll();

    void SetOutputName(size_t index, std::string outputName);
    void SetPixelSize(size_t index, int32_t width, int32_t height);
    // A probe the window thread ran itself (the batch's): takes its results when `probed`
    // is still the item at `index`. State changes only with ProbeEnded.
    void StoreProbeResult(size_t index, const ImageItem& probed);
    // The probe of `index` has ended: applies a result a worker delivered, sets the state from
    // the item's `probed` flag and forgets a decoded thumbnail (the file may be new).
    void ProbeEnded(size_t index);

    // The thumbnail of an item whose probe has ended, decoded on first use and kept in the
    // cache; null for a pending item or when the file cannot be decoded.
    SAutoRefPtr<IBitmap> Thumbnail(size_t index);
    // How many decoded thumbnails the cache holds now.
    size_t DecodedThumbnails() const { return m_cache.size(); }
    bool IsThumbnailDecoded(size_t index) const;
    void SetThumbnailCacheCapacity(size_t capacity);

    // The change signal: every watcher is called once per change, in the order they
    // subscribed. Between BeginUpdate and the matching EndUpdate changes are gathered and
    // signalled once at the end.
    int Subscribe(std::function<void()> watcher);
    void Unsubscribe(int id);
    void BeginUpdate() { ++m_updateDepth; }
    void EndUpdate();
    // Signals a change the list cannot see (a view's own state).
    void Changed();

    // ---- any thread -----------------------------------------------------------------------
    // A copy of item `index` taken under the lock; none when there is no such item.
    std::optional<ImageItem> CopyItem(size_t index) const;
    // A worker's probe of item `index` (a copy made with CopyItem), kept until ProbeEnded.
    void DeliverProbe(size_t index, ImageItem probed);

private:
    struct CacheEntry {
        std::string path;
        SAutoRefPtr<IBitmap> bitmap;
    };
    void Forget(const std::string& thumbnailPath);
    void TakeProbeFields(ImageItem& item, const ImageItem& probed);

    mutable std::mutex m_lock;
    std::vector<ImageItem> m_items;
    std::vector<ItemState> m_states;
    // Keys in list order (items are only ever appended), so an index is found by bisection.
    std::vector<uint64_t> m_keys;
    std::unordered_map<std::string, uint64_t> m_keyOfPath;
    uint64_t m_nextKey = 0;
    size_t m_finished = 0;
    std::map<size_t, ImageItem> m_delivered;  // guarded by m_lock

    ThumbnailLoader m_loader;
    size_t m_cacheCapacity;
    std::list<CacheEntry> m_cache;  // most recently used first
    std::unordered_map<std::string, std::list<CacheEntry>::iterator> m_cacheIndex;

    std::vector<std::pair<int, std::function<void()>>> m_watchers;
    int m_nextWatcher = 1;
    int m_updateDepth = 0;
    bool m_changedInUpdate = false;
};

// The thumbnails as the main window's code reads them: entry i is item i's thumbnail, and there
// are as many entries as items whose probe has ended (probes end in list order, so those come
// first). Entries are decoded on demand through the list's cache.
class ThumbnailsView {
public:
    explicit ThumbnailsView(ImageList& list) : m_list(list) {}
    size_t size() const { return m_list.FinishedCount(); }
    bool empty() const { return size() == 0; }
    SAutoRefPtr<IBitmap> operator[](size_t index) const { return m_list.Thumbnail(index); }
    SAutoRefPtr<IBitmap> back() const { return m_list.Thumbnail(size() - 1); }

private:
    ImageList& m_list;
};

// The number of items, read as `*count` where the window's code reads its item count.
class ItemCountView {
public:
    explicit ItemCountView(const ImageList& list) : m_list(list) {}
    int32_t operator*() const { return int32_t(m_list.Count()); }

private:
    const ImageList& m_list;
};
