/*
 * Keeps the image list as parallel vectors of items, states, keys and versions, where one index
 * means the same item in all four. Workers copy an item out and deliver a probe result into a side
 * map; the window thread merges it in ProbeEnded, which also settles the state. Thumbnails follow
 * a second path: a cache miss becomes a decoder request tagged with key and version, and the
 * answer enters the cache only if both still match. Watchers are called with the lock released,
 * since it is not recursive and they may call back into methods that take it.
 */
#include "intake/ImageList.h"

#include <algorithm>

ImageList::ImageList(ThumbnailLoader loader, TaskPoster poster, size_t thumbnailCacheCapacity)
    : m_cacheCapacity(std::max<size_t>(thumbnailCacheCapacity, 1)) {
    // The decoder needs both functions; without it a cache miss in Thumbnail just returns null.
    if (loader && poster)
        m_decoder = std::make_unique<ThumbnailDecoder>(
            std::move(loader), std::move(poster),
            [this](uint64_t item, uint64_t version, SAutoRefPtr<IBitmap> bitmap) {
                ThumbnailDecoded(item, version, std::move(bitmap));
            },
            kDefaultThumbnailQueue);
}

int ImageList::Find(const std::string& sourcePath) const {
    auto found = m_keyOfPath.find(sourcePath);
    return found == m_keyOfPath.end() ? -1 : IndexOf(found->second);
}

// Bisection works because keys are handed out in rising order, appended, and keep their order when
// one is erased. With keys {0, 2, 5}, id 2 gives index 1, while id 3 lands on 5, does not match
// and gives -1.
int ImageList::IndexOf(uint64_t id) const {
    auto at = std::lower_bound(m_keys.begin(), m_keys.end(), id);
    return at != m_keys.end() && *at == id ? int(at - m_keys.begin()) : -1;
}

size_t ImageList::Add(ImageItem item) {
    const uint64_t key = m_nextKey++;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_keyOfPath[item.sourcePath] = key;
        m_items.push_back(std::move(item));
        m_states.push_back(ItemState::Pending);
        m_keys.push_back(key);
        m_versions.push_back(m_nextVersion++);
    }
    Changed();
    return m_items.size() - 1;
}

ImageItem ImageList::Remove(size_t index) {
    ImageItem removed = m_items[index];
    // Taken before the erase, because afterwards the index names the next item and Forget needs
    // the key of the removed one.
    const uint64_t key = m_keys[index];
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Only an item whose probe ended was counted, so a pending one leaves the count alone.
        if (m_states[index] != ItemState::Pending) --m_finished;
        m_keyOfPath.erase(removed.sourcePath);
        m_items.erase(m_items.begin() + std::ptrdiff_t(index));
        m_states.erase(m_states.begin() + std::ptrdiff_t(index));
        m_keys.erase(m_keys.begin() + std::ptrdiff_t(index));
        m_versions.erase(m_versions.begin() + std::ptrdiff_t(index));
        // A result not yet applied belongs to an index that now means another item.
        m_delivered.clear();
    }
    Forget(key);
    Changed();
    return removed;
}

std::vector<ImageItem> ImageList::TakeAll() {
    std::vector<ImageItem> taken;
    if (m_items.empty()) return taken;  // nothing changes, nobody is told
    {
        std::lock_guard<std::mutex> lock(m_lock);
        taken.swap(m_items);
        m_states = {};
        m_keys = {};
        m_versions = {};
        m_keyOfPath = {};
        m_delivered.clear();
        // The key and version counters are not reset here, so a decode still under way for a taken
        // item cannot match one added later.
        m_finished = 0;
    }
    m_cache.clear();
    m_cacheIndex.clear();
    if (m_decoder) m_decoder->CancelAll();
    Changed();
    return taken;
}

// Sends no change signal, and neither does SetPixelSize; a caller that wants the views told has to
// call Changed.
void ImageList::SetOutputName(size_t index, std::string outputName) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_items[index].outputName = std::move(outputName);
}

void ImageList::SetPixelSize(size_t index, int32_t width, int32_t height) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_items[index].width = width;
        m_items[index].height = height;
    }
}

// Copies only what a probe finds out. The output name stays the list's own, as it may have been
// changed after the worker took its copy.
void ImageList::TakeProbeFields(ImageItem& item, const ImageItem& probed) {
    item.sizeText = probed.sizeText;
    item.width = probed.width;
    item.height = probed.height;
    item.probed = probed.probed;
}

void ImageList::StoreProbeResult(size_t index, const ImageItem& probed) {
    if (index >= m_items.size() || m_items[index].sourcePath != probed.sourcePath) return;
    std::lock_guard<std::mutex> lock(m_lock);
    TakeProbeFields(m_items[index], probed);
}

void ImageList::ProbeEnded(size_t index) {
    if (index >= m_items.size()) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto delivered = m_delivered.find(index);
        if (delivered != m_delivered.end()) {
            // The paths are compared because the result is filed by index alone; one for another
            // item is discarded.
            if (delivered->second.sourcePath == m_items[index].sourcePath)
                TakeProbeFields(m_items[index], delivered->second);
            m_delivered.erase(delivered);
        }
        // An item probed a second time is no longer pending and is not counted twice.
        if (m_states[index] == ItemState::Pending) ++m_finished;
        m_states[index] = m_items[index].probed ? ItemState::Probed : ItemState::Failed;
    }
    // The probe may have rewritten the thumbnail file: what was decoded or asked for before
    // shows the old picture.
    m_versions[index] = m_nextVersion++;
    // The new version is set before this and the signal comes last, so a watcher that asks for the
    // thumbnail at once requests the rewritten file.
    Forget(m_keys[index]);
    Changed();
}

SAutoRefPtr<IBitmap> ImageList::Thumbnail(size_t index) {
    if (index >= m_items.size() || m_states[index] == ItemState::Pending) return {};
    const uint64_t key = m_keys[index];
    auto cached = m_cacheIndex.find(key);
    if (cached != m_cacheIndex.end() && cached->second->version == m_versions[index]) {
        // Splicing moves the entry to the front without invalidating the iterator held in
        // m_cacheIndex.
        m_cache.splice(m_cache.begin(), m_cache, cached->second);
        return cached->second->bitmap;
    }
    if (m_decoder) m_decoder->Request(key, m_versions[index], m_items[index].thumbnailPath);
    return {};
}

void ImageList::ThumbnailDecoded(uint64_t item, uint64_t version, SAutoRefPtr<IBitmap> bitmap) {
    const int index = IndexOf(item);
    if (index < 0 || m_versions[size_t(index)] != version) return;
    auto cached = m_cacheIndex.find(item);
    if (cached != m_cacheIndex.end()) m_cache.erase(cached->second);
    // A file that cannot be decoded is remembered too, so a view does not ask again per
    // redraw.
    m_cache.push_front({item, version, std::move(bitmap)});
    m_cacheIndex[item] = m_cache.begin();
    // The capacity is at least one and trimming starts at the back, so the entry just added
    // survives.
    TrimCache();
    // A watcher may subscribe or leave while being told; tell those of this moment.
    const auto watchers = m_watchers;
    for (const Watcher& watcher : watchers)
        if (watcher.thumbnail) watcher.thumbnail(size_t(index));
}

// False for a remembered failed decode, whose entry holds a null bitmap. Asking does not count as
// a use, so the eviction order stays the same.
bool ImageList::IsThumbnailDecoded(size_t index) const {
    if (index >= m_items.size()) return false;
    auto cached = m_cacheIndex.find(m_keys[index]);
    return cached != m_cacheIndex.end() && cached->second->version == m_versions[index] &&
           cached->second->bitmap;
}

void ImageList::SetThumbnailCacheCapacity(size_t capacity) {
    m_cacheCapacity = std::max<size_t>(capacity, 1);
    TrimCache();
}

void ImageList::SetThumbnailQueueCapacity(size_t capacity) {
    if (m_decoder) m_decoder->SetQueueCapacity(capacity);
}

void ImageList::TrimCache() {
    while (m_cache.size() > m_cacheCapacity) {
        // The index entry goes first, as its key is read from the list node about to be destroyed.
        m_cacheIndex.erase(m_cache.back().item);
        m_cache.pop_back();
    }
}

void ImageList::Forget(uint64_t item) {
    if (m_decoder) m_decoder->Cancel(item);
    auto cached = m_cacheIndex.find(item);
    if (cached == m_cacheIndex.end()) return;
    m_cache.erase(cached->second);
    m_cacheIndex.erase(cached);
}

int ImageList::Subscribe(std::function<void()> watcher) {
    // Both kinds of subscription draw ids from one counter, so Unsubscribe needs only the id.
    const int id = m_nextWatcher++;
    m_watchers.push_back({id, std::move(watcher), {}});
    return id;
}

int ImageList::SubscribeThumbnails(std::function<void(size_t index)> watcher) {
    const int id = m_nextWatcher++;
    m_watchers.push_back({id, {}, std::move(watcher)});
    return id;
}

void ImageList::Unsubscribe(int id) {
    std::erase_if(m_watchers, [id](const Watcher& watcher) { return watcher.id == id; });
}

void ImageList::EndUpdate() {
    // Updates nest: going from depth 2 to 1 signals nothing, and only the step to 0 does, if
    // something changed. A call without a matching BeginUpdate is ignored.
    if (m_updateDepth > 0 && --m_updateDepth == 0 && m_changedInUpdate) {
        m_changedInUpdate = false;
        Changed();
    }
}

void ImageList::Changed() {
    if (m_updateDepth > 0) {
        m_changedInUpdate = true;
        return;
    }
    // A watcher may subscribe or leave while being told; tell those of this moment.
    const auto watchers = m_watchers;
    // A watcher that unsubscribes during the round is still called from the copy if its turn had
    // not come.
    for (const Watcher& watcher : watchers)
        if (watcher.changed) watcher.changed();
}

std::optional<ImageItem> ImageList::CopyItem(size_t index) const {
    std::lock_guard<std::mutex> lock(m_lock);
    // Checked under the lock, since the window thread may shorten the list while a worker holds an
    // old index.
    if (index >= m_items.size()) return std::nullopt;
    return m_items[index];
}

void ImageList::DeliverProbe(size_t index, ImageItem probed) {
    std::lock_guard<std::mutex> lock(m_lock);
    // A later result for the same index replaces one not yet applied.
    m_delivered.insert_or_assign(index, std::move(probed));
}
