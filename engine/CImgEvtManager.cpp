#include "engine/CImgEvtManager.h"

#include <algorithm>
#include <future>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "base/Win32Types.h"
#include "engine/CWorkerPool.h"
#include "engine/WindowMessages.h"
#include "platform/AppFolders.h"

namespace {

// lParam of UM_EVENT_DONE: which kind of event finished.
constexpr intptr_t kDoneItem = 0;      // a probe or a removal
constexpr intptr_t kDoneCompress = 2;  // the batch (hides the progress dialog)
constexpr intptr_t kDoneClear = 3;     // the clearing (hides the progress dialog)

}  // namespace

CImgEvtManager::CImgEvtManager(IImgEvtHost* host, ImageList* items, std::function<void()> runBatch)
    : m_pItems(items), m_host(host), m_runBatch(std::move(runBatch)) {}

void CImgEvtManager::PushBack(int32_t type, int32_t param) {
    m_queue.push_back({type, param});
}

void CImgEvtManager::PushFront(int32_t type, int32_t param) {
    m_queue.insert(m_queue.begin(), ImgEvent{type, param});
    // The running events stay in the queue until they complete; they now stand one further
    // back. No probe starts after them any more: this event runs as soon as they are done.
    if (m_running > 0) ++m_frontInserted;
}

void CImgEvtManager::RemoveAt(int32_t position) {
    if (position < 0 || size_t(position) >= m_queue.size()) return;
    m_queue.erase(m_queue.begin() + position);
}

const ImgEvent* CImgEvtManager::FirstRunning() const {
    if (m_running == 0 || size_t(m_frontInserted) >= m_queue.size()) return nullptr;
    return &m_queue[size_t(m_frontInserted)];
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

bool CImgEvtManager::NeedsProbe(int32_t index) const {
    return index >= 0 && size_t(index) < m_pItems->Count() && !m_pItems->Item(size_t(index)).probed;
}

void CImgEvtManager::DispatchOne() {
    if (m_queue.empty()) return;
    if (m_running > 0) {
        StartFollowingProbes();
        return;
    }
    const ImgEvent event = m_queue.front();
    m_running = 1;
    m_probePool = nullptr;
    switch (event.type) {
        case IMGEVT_PROBE: {
            CWorkerPool* pool = m_host->ProbePool();
            bool started = false;
            if (NeedsProbe(event.param)) {
                started = pool ? StartPoolProbe(*pool, event.param)
                               : StartWorker(&CImgEvtManager::ProbeItem, event.param);
            }
            if (!started) {
                m_host->SendToWindow(UM_EVENT_DONE, 0, kDoneItem);
            } else if (pool) {
                m_probePool = pool;
                StartFollowingProbes();
            }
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
            // The close handler now finds the queue empty and destroys the window. m_running
            // stays set: nothing runs after the close.
            m_host->SendToWindow(WM_CLOSE, 0, 0);
            break;
        default:
            // Not an event this queue knows: finish it so the queue goes on.
            m_host->SendToWindow(UM_EVENT_DONE, 0, kDoneItem);
            break;
    }
}

void CImgEvtManager::StartFollowingProbes() {
    // Only behind probes already running on the pool, and only while nothing waits in front.
    // An event with nothing to probe (an item probed already) is not started here: it would
    // complete at once, ahead of the probes before it. It completes when it reaches the front.
    CWorkerPool* pool = m_probePool;
    if (!pool || pool != m_host->ProbePool()) return;
    const int mostRunning = pool->Workers() * kProbesPerWorker;
    while (m_frontInserted == 0 && m_running > 0 && m_running < mostRunning &&
           m_unanswered.load() < pool->Workers()) {
        const size_t next = size_t(m_running);
        if (next >= m_queue.size()) return;
        const ImgEvent event = m_queue[next];
        if (event.type != IMGEVT_PROBE || !NeedsProbe(event.param)) return;
        // Without a thread it waits, and starts again when it reaches the front.
        if (!StartPoolProbe(*pool, event.param)) return;
        ++m_running;
    }
}

void CImgEvtManager::ProbeWorkerFree() {
    if (m_running > 0) StartFollowingProbes();
}

bool CImgEvtManager::StartPoolProbe(CWorkerPool& pool, int32_t index) {
    // The window thread only hands the request over (Submit never waits for a worker); the
    // item is copied here, where the list belongs, and nothing changes it before the answer
    // (removals and clearing wait for the running probes).
    ImageItem item = m_pItems->Item(size_t(index));
    WorkerTicket ticket = pool.Submit(WorkerRequest::Probe(item.sourcePath, item.thumbnailPath));
    const uint64_t requestId = ticket.id;
    const uint64_t turn = m_nextProbeTurn;
    IImgEvtHost* host = m_host;
    host->WorkerStarted();
    ++m_unanswered;
    try {
        std::thread([this, host, index, turn, item = std::move(item),
                     answer = std::move(ticket.answer)]() mutable {
            WorkerAnswer reply;
            try {
                reply = answer.get();
            } catch (const std::future_error&) {
                // The pool went without answering: the image counts as failed, like a crash.
            }
            --m_unanswered;
            if (!IsTurn(turn)) m_host->SendToWindow(UM_PROBE_WORKER_FREE, 0, 0);
            // No worker could be started: the image is not at fault, so it is probed here,
            // as the batch does. Any other failure (a crash, the time limit) fails the image.
            if (reply.outcome == WorkerOutcome::StartFailed)
                item.Probe();
            else
                ApplyProbeAnswer(reply, item);
            WaitForTurn(turn);
            m_pItems->DeliverProbe(size_t(index), std::move(item));
            m_host->SendToWindow(UM_ITEM_PROBED, uintptr_t(index), 0);
            m_host->SendToWindow(UM_EVENT_DONE, 0, kDoneItem);
            EndTurn();
            // Last action: shutdown may release the window and this queue once it is done.
            host->WorkerFinished();
        }).detach();
    } catch (const std::system_error&) {
        --m_unanswered;
        pool.Abandon(requestId);
        host->WorkerFinished();
        return false;
    }
    ++m_nextProbeTurn;
    return true;
}

bool CImgEvtManager::IsTurn(uint64_t turn) {
    std::lock_guard lock(m_turnMutex);
    return m_answerTurn == turn;
}

void CImgEvtManager::WaitForTurn(uint64_t turn) {
    std::unique_lock lock(m_turnMutex);
    m_turnChanged.wait(lock, [&] { return m_answerTurn == turn; });
}

void CImgEvtManager::EndTurn() {
    {
        std::lock_guard lock(m_turnMutex);
        ++m_answerTurn;
    }
    m_turnChanged.notify_all();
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
    // The worker probes its own copy: the window thread may append items (and move the list)
    // meanwhile. The handler of UM_ITEM_PROBED applies the result.
    if (index >= 0) {
        if (std::optional<ImageItem> item = m_pItems->CopyItem(size_t(index))) {
            item->Probe();
            m_pItems->DeliverProbe(size_t(index), std::move(*item));
        }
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
    // Running events answer in queue order: the one completing is the first running one.
    if (m_running > 0) --m_running;
    if (!m_queue.empty()) {
        const size_t position = std::min(size_t(m_frontInserted), m_queue.size() - 1);
        RemoveAt(int32_t(position));
    }
    if (m_running == 0) {
        m_frontInserted = 0;
        m_probePool = nullptr;
    }
    if (!m_queue.empty()) Dispatch();
}
