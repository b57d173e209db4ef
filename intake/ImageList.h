#pragma once
// ImageList: the one store of the image list. It owns the items in list order, knows of each
// whether its probe is still to come, has ended well or has failed, keeps the decoded
// thumbnails of the items on screen in a small cache, and tells its watchers through one
// change signal when anything they show has changed. Thumbnails are decoded on a thread of
// their own (ThumbnailDecoder): a view asks, draws the item without its picture for now, and
// is told through the thumbnail signal when the picture is there.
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
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/ObjRef.h"
#include "base/RenderApi.h"
#include "intake/ImageItem.h"
#include "intake/ThumbnailDecoder.h"

enum class ItemState {
    Pending,  // added; its probe has not ended yet
    Probed,   // the probe ended well: size, file size and thumbnail file are there
    Failed,   // the probe ended without a picture (width and height are -1 or -2)
};

class ImageList {
public:
    // Decodes a thumbnail file; null when it is missing or cannot be decoded. Runs on the
    // decoder's thread.
    using ThumbnailLoader = ThumbnailDecoder::Loader;
    // Runs a task on the window thread later: how decoded thumbnails come back.
    using TaskPoster = ThumbnailDecoder::Poster;
    // Decoded thumbnails kept besides those a view holds on to: a few screens of tiles.
    static constexpr size_t kDefaultThumbnailCache = 96;
    // Decodes asked for and waiting at most: more tiles than a maximised window shows on a
    // 1920 x 1080 screen, so none on screen is dropped; older ones were scrolled far away.
    static constexpr size_t kDefaultThumbnailQueue = 160;

    // Without a loader or a poster no thumbnail is ever decoded.
    explicit ImageList(ThumbnailLoader loader = {}, TaskPoster poster = {},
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
    // The identity of item `index`: it stays with the item while others are added or removed
    // and is never given to another item. `index` must be valid.
    uint64_t ItemId(size_t index) const { return m_keys[index]; }
    // Index of the item with identity `id`, -1 when it is no longer listed.
    int IndexOf(uint64_t id) const;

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

    // The decoded thumbnail of an item whose probe has ended, from the cache. Null for a
    // pending item, a file that cannot be decoded, or one not decoded yet: that one is asked
    // of the decoder (newest request first) and the thumbnail signal names the item when it
    // is in the cache. Never decodes on the calling thread.
    SAutoRefPtr<IBitmap> Thumbnail(size_t index);
    // How many decoded thumbnails the cache holds now.
    size_t DecodedThumbnails() const { return m_cache.size(); }
    bool IsThumbnailDecoded(size_t index) const;
    // Decodes asked for and not yet in the cache or dropped.
    size_t PendingThumbnails() const { return m_decoder ? m_decoder->Outstanding() : 0; }
    // At least one.
    void SetThumbnailCacheCapacity(size_t capacity);
    // Requests waiting for the decoder at most (at least one).
    void SetThumbnailQueueCapacity(size_t capacity);

    // The change signal: every watcher is called once per change, in the order they
    // subscribed. Between BeginUpdate and the matching EndUpdate changes are gathered and
    // signalled once at the end.
    int Subscribe(std::function<void()> watcher);
    // The thumbnail signal: called with an item's index when its thumbnail has been decoded
    // into the cache (nothing else changed), at once, also between BeginUpdate and EndUpdate.
    int SubscribeThumbnails(std::function<void(size_t index)> watcher);
    // Ends a subscription of either kind.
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
    // A decoded thumbnail of one item's thumbnail file as it was at `version`.
    struct CacheEntry {
        uint64_t item = 0;
        uint64_t version = 0;
        SAutoRefPtr<IBitmap> bitmap;
    };
    struct Watcher {
        int id = 0;
        std::function<void()> changed;          // the change signal, or
        std::function<void(size_t)> thumbnail;  // the thumbnail signal
    };
    // Drops the cached and the asked-for thumbnail of `item`.
    void Forget(uint64_t item);
    void TrimCache();
    // A decode the decoder finished (window thread): kept when the item is still listed and
    // its thumbnail file has not been rewritten since it was asked for.
    void ThumbnailDecoded(uint64_t item, uint64_t version, SAutoRefPtr<IBitmap> bitmap);
    void TakeProbeFields(ImageItem& item, const ImageItem& probed);

    mutable std::mutex m_lock;
    std::vector<ImageItem> m_items;
    std::vector<ItemState> m_states;
    // Keys in list order (items are only ever appended), so an index is found by bisection.
    std::vector<uint64_t> m_keys;
    // Per item, the version of its thumbnail file: renewed when a probe ends (it may have
    // rewritten the file), so a decode of the old file is not taken for the new one.
    std::vector<uint64_t> m_versions;
    uint64_t m_nextVersion = 1;
    std::unordered_map<std::string, uint64_t> m_keyOfPath;
    uint64_t m_nextKey = 0;
    size_t m_finished = 0;
    std::map<size_t, ImageItem> m_delivered;  // guarded by m_lock

    size_t m_cacheCapacity;
    std::list<CacheEntry> m_cache;  // most recently used first
    std::unordered_map<uint64_t, std::list<CacheEntry>::iterator> m_cacheIndex;  // by item

    std::vector<Watcher> m_watchers;
    int m_nextWatcher = 1;
    int m_updateDepth = 0;
    bool m_changedInUpdate = false;

    // Last, so it is the first to go: its thread is joined before anything it hands back to.
    std::unique_ptr<ThumbnailDecoder> m_decoder;
};

// The thumbnails as the main window's code reads them: entry i is item i's thumbnail, and there
// are as many entries as items whose probe has ended (probes end in list order, so those come
// first). An entry not decoded yet is null and asked of the decoder (ImageList::Thumbnail).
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
