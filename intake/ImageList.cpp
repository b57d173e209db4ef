#include "intake/ImageList.h"

#include <algorithm>

ImageList::ImageList(ThumbnailLoader loader, size_t thumbnailCacheCapacity)
    : m_loader(std::move(loader)), m_cacheCapacity(thumbnailCacheCapacity) {}

int ImageList::Find(const std::string& sourcePath) const {
    auto found = m_keyOfPath.find(sourcePath);
    if (found == m_keyOfPath.end()) return -1;
    auto at = std::lower_bound(m_keys.begin(), m_keys.end(), found->second);
    return at != m_keys.end() && *at == found->second ? int(at - m_keys.begin()) : -1;
}

size_t ImageList::Add(ImageItem item) {
    const uint64_t key = m_nextKey++;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_keyOfPath[item.sourcePath] = key;
        m_items.push_back(std::move(item));
        m_states.push_back(ItemState::Pending);
        m_keys.push_back(key);
    }
    Changed();
    return m_items.size() - 1;
}

ImageItem ImageList::Remove(size_t index) {
    ImageItem removed = m_items[index];
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_states[index] != ItemState::Pending) --m_finished;
        m_keyOfPath.erase(removed.sourcePath);
        m_items.erase(m_items.begin() + std::ptrdiff_t(index));
        m_states.erase(m_states.begin() + std::ptrdiff_t(index));
        m_keys.erase(m_keys.begin() + std::ptrdiff_t(index));
        // A result not yet applied belongs to an index that now means another item.
        m_delivered.clear();
    }
    Forget(removed.thumbnailPath);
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
        m_keyOfPath = {};
        m_delivered.clear();
        m_finished = 0;
    }
    m_cache.clear();
    m_cacheIndex.clear();
    Changed();
    return taken;
}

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
            if (delivered->second.sourcePath == m_items[index].sourcePath)
                TakeProbeFields(m_items[index], delivered->second);
            m_delivered.erase(delivered);
        }
        if (m_states[index] == ItemState::Pending) ++m_finished;
        m_states[index] = m_items[index].probed ? ItemState::Probed : ItemState::Failed;
    }
    Forget(m_items[index].thumbnailPath);
    Changed();
}

SAutoRefPtr<IBitmap> ImageList::Thumbnail(size_t index) {
    if (index >= m_items.size() || m_states[index] == ItemState::Pending) return {};
    const std::string& path = m_items[index].thumbnailPath;
    auto cached = m_cacheIndex.find(path);
    if (cached != m_cacheIndex.end()) {
        m_cache.splice(m_cache.begin(), m_cache, cached->second);
        return cached->second->bitmap;
    }
    SAutoRefPtr<IBitmap> bitmap = m_loader ? m_loader(path) : SAutoRefPtr<IBitmap>();
    if (m_cacheCapacity == 0) return bitmap;
    // A file that cannot be decoded is remembered too, so a view does not retry it per redraw.
    m_cache.push_front({path, bitmap});
    m_cacheIndex[path] = m_cache.begin();
    while (m_cache.size() > m_cacheCapacity) {
        m_cacheIndex.erase(m_cache.back().path);
        m_cache.pop_back();
    }
    return bitmap;
}

bool ImageList::IsThumbnailDecoded(size_t index) const {
    if (index >= m_items.size()) return false;
    auto cached = m_cacheIndex.find(m_items[index].thumbnailPath);
    return cached != m_cacheIndex.end() && cached->second->bitmap;
}

void ImageList::SetThumbnailCacheCapacity(size_t capacity) {
    m_cacheCapacity = capacity;
    while (m_cache.size() > m_cacheCapacity) {
        m_cacheIndex.erase(m_cache.back().path);
        m_cache.pop_back();
    }
}

void ImageList::Forget(const std::string& thumbnailPath) {
    auto cached = m_cacheIndex.find(thumbnailPath);
    if (cached == m_cacheIndex.end()) return;
    m_cache.erase(cached->second);
    m_cacheIndex.erase(cached);
}

int ImageList::Subscribe(std::function<void()> watcher) {
    const int id = m_nextWatcher++;
    m_watchers.emplace_back(id, std::move(watcher));
    return id;
}

void ImageList::Unsubscribe(int id) {
    std::erase_if(m_watchers, [id](const auto& watcher) { return watcher.first == id; });
}

void ImageList::EndUpdate() {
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
    for (const auto& watcher : watchers) watcher.second();
}

std::optional<ImageItem> ImageList::CopyItem(size_t index) const {
    std::lock_guard<std::mutex> lock(m_lock);
    if (index >= m_items.size()) return std::nullopt;
    return m_items[index];
}

void ImageList::DeliverProbe(size_t index, ImageItem probed) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_delivered.insert_or_assign(index, std::move(probed));
}
