#include "engine/CImgEvtManager.h"

#include <system_error>
#include <thread>
#include <utility>

#include "base/Win32Types.h"
#include "engine/WindowMessages.h"
#include "platform/AppFolders.h"

std::mutex g_itemsLock;

namespace {

// lParam of UM_EVENT_DONE: which kind of event finished.
constexpr intptr_t kDoneItem = 0;      // a probe or a removal
constexpr intptr_t kDoneCompress = 2;  // the batch (hides the progress dialog)
constexpr intptr_t kDoneClear = 3;     // the clearing (hides the progress dialog)

}  // namespace

CImgEvtManager::CImgEvtManager(IImgEvtHost* host, std::vector<ImageItem>* items,
                               std::function<void()> runBatch)
    : m_pItems(items), m_host(host), m_runBatch(std::move(runBatch)) {}

void CImgEvtManager::PushBack(int32_t type, int32_t param) {
    m_queue.push_back({type, param});
}

void CImgEvtManager::PushFront(int32_t type, int32_t param) {
    m_queue.insert(m_queue.begin(), ImgEvent{type, param});
    // The running event stays in the queue until it completes; it now stands at position 1.
    if (m_busy) m_frontInserted = true;
}

void CImgEvtManager::RemoveAt(int32_t position) {
    if (position < 0 || size_t(position) >= m_queue.size()) return;
    m_queue.erase(m_queue.begin() + position);
}

void CImgEvtManager::Dispatch() {
    // An event that finishes at once completes (and asks to dispatch again) from inside
    // DispatchOne; running the next one here instead of one level deeper keeps a long run of
    // such events (already probed items after a batch) from nesting without bound.
    if (m_dispatching) {
        m_dispatchAgain = true;
        return;
    }
    m_dispatching = true;
    do {
        m_dispatchAgain = false;
        DispatchOne();
    } while (m_dispatchAgain);
    m_dispatching = false;
}

void CImgEvtManager::DispatchOne() {
    if (m_busy || m_queue.empty()) return;
    const ImgEvent event = m_queue.front();
    m_busy = true;
    switch (event.type) {
        case IMGEVT_PROBE: {
            const bool valid = event.param >= 0 && size_t(event.param) < m_pItems->size();
            if (!valid || (*m_pItems)[size_t(event.param)].probed ||
                !StartWorker(&CImgEvtManager::ProbeItem, event.param))
                m_host->SendToWindow(UM_EVENT_DONE, 0, kDoneItem);
            break;
        }
        case IMGEVT_REMOVE:
            m_host->RemoveItem(event.param);
            m_host->SendToWindow(UM_EVENT_DONE, 0, kDoneItem);
            break;
        case IMGEVT_COMPRESS:
            if (!StartWorker(&CImgEvtManager::RunCompression, -1))
                m_host->SendToWindow(UM_EVENT_DONE, 0, kDoneCompress);
            break;
        case IMGEVT_CLEAR:
            m_host->ClearItems();
            m_queue.clear();
            m_host->HideProgress();
            m_host->SendToWindow(UM_EVENT_DONE, 0, kDoneClear);
            break;
        case IMGEVT_CLOSE:
            m_host->ClearItems();
            m_queue.clear();
            // The close handler now finds the queue empty and destroys the window. m_busy stays
            // set: nothing runs after the close.
            m_host->SendToWindow(WM_CLOSE, 0, 0);
            break;
        default:
            // Not an event this queue knows: finish it so the queue goes on.
            m_host->SendToWindow(UM_EVENT_DONE, 0, kDoneItem);
            break;
    }
}

bool CImgEvtManager::StartWorker(void (CImgEvtManager::*body)(int32_t), int32_t param) {
    IImgEvtHost* host = m_host;
    host->WorkerStarted();
    try {
        std::thread([this, body, param, host] {
            (this->*body)(param);
            // Last action: shutdown may release the window and this queue once it is done.
            host->WorkerFinished();
        }).detach();
        return true;
    } catch (const std::system_error&) {
        // No thread: the caller completes the event itself, so the queue never stalls.
        host->WorkerFinished();
        return false;
    }
}

void CImgEvtManager::ProbeItem(int32_t index) {
    SetCurrentDirToExeFolder();
    {
        // Held for the probe only: the window thread waits on it to append an item, and it
        // must be free before any message is sent, or the two threads would wait on each other.
        std::lock_guard<std::mutex> lock(g_itemsLock);
        if (index >= 0 && size_t(index) < m_pItems->size()) (*m_pItems)[size_t(index)].Probe();
    }
    m_host->SendToWindow(UM_ITEM_PROBED, uintptr_t(index), 0);
    m_host->SendToWindow(UM_EVENT_DONE, 0, kDoneItem);
}

void CImgEvtManager::RunCompression(int32_t) {
    SetCurrentDirToExeFolder();
    if (m_runBatch) m_runBatch();
    m_host->SendToWindow(UM_EVENT_DONE, 0, kDoneCompress);
}

void CImgEvtManager::Complete(int32_t kind) {
    if (kind == kDoneCompress || kind == kDoneClear) m_host->HideProgress();
    m_busy = false;
    RemoveAt(m_frontInserted && m_queue.size() > 1 ? 1 : 0);
    m_frontInserted = false;
    if (!m_queue.empty()) Dispatch();
}
