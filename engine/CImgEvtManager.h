#pragma once
// The image event queue: every slow or list-changing operation on the image list runs
// through it, in order. Probes and the batch run on a new detached worker thread each;
// removals, clearing and closing run on the window thread. Whoever finishes an event sends
// UM_EVENT_DONE to the main window, whose handler calls Complete, which removes one event.
//
// Probes with a worker pool: while probe events stand at the front, up to one per pool worker
// run at once, each waited for on a thread of its own. They answer (UM_ITEM_PROBED, then
// UM_EVENT_DONE) strictly in queue order, a later one waiting for the one before it, so the
// window sees exactly what one-at-a-time probing shows. Any other event waits until every
// running probe has answered, and no new probe starts once an event was pushed to the front.
// Without a pool one probe runs at a time, in this process.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "intake/ImageList.h"

class CWorkerPool;

enum ImgEventType : int32_t {
    IMGEVT_PROBE = 0,
    IMGEVT_REMOVE = 1,
    IMGEVT_COMPRESS = 2,
    IMGEVT_CLEAR = 3,
    IMGEVT_CLOSE = 4,
};

struct ImgEvent {
    int32_t type;
    int32_t param;  // item index, or -1
};

// The main window as the queue sees it. SendToWindow is synchronous from any thread.
class IImgEvtHost {
public:
    virtual ~IImgEvtHost() = default;
    virtual intptr_t SendToWindow(uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
    virtual void RemoveItem(int index) = 0;
    virtual void ClearItems() = 0;
    virtual void HideProgress() = 0;
    virtual void WorkerStarted() = 0;   // a worker thread is about to start
    virtual void WorkerFinished() = 0;  // that worker will send nothing more
    // The pool probes run on; null probes in this process. Window thread.
    virtual CWorkerPool* ProbePool() { return nullptr; }
};

class CImgEvtManager {
public:
    // `runBatch` is the batch event's work; the compression worker runs it.
    CImgEvtManager(IImgEvtHost* host, ImageList* items, std::function<void()> runBatch);

    void PushBack(int32_t type, int32_t param);
    void PushFront(int32_t type, int32_t param);
    // Starts the event at position 0 unless one is running; with a pool, also starts the probes
    // that follow the running ones while a worker is free for them.
    void Dispatch();
    // Handler of UM_PROBE_WORKER_FREE: a probe answered ahead of its turn, so its worker takes
    // the next queued probe instead of idling until the probes before it are announced.
    void ProbeWorkerFree();
    void RemoveAt(int32_t position);
    // Handler of UM_EVENT_DONE: finishes the earliest running event and starts what may
    // start next.
    void Complete(int32_t kind);
    // Body of a probe worker: probes a copy of the item and hands the result to the list.
    void ProbeItem(int32_t index);

    bool Empty() const { return m_queue.empty(); }
    bool IsBusy() const { return m_running > 0; }
    // Events started and not yet completed (several only for probes on a pool).
    int Running() const { return m_running; }
    // Running probes per worker at most, counting the ones answered and waiting for their turn
    // to be announced (a large picture before them holds them back). The pool itself never has
    // more unanswered probes than workers.
    static constexpr int kProbesPerWorker = 4;
    // The earliest running event, the next to complete; null when none runs.
    const ImgEvent* FirstRunning() const;
    const std::vector<ImgEvent>& Queue() const { return m_queue; }

private:
    void DispatchOne();
    bool StartWorker(void (CImgEvtManager::*body)(int32_t), int32_t param);
    void RunCompression(int32_t);
    // The probe event for item `index` has work to do (a listed item not probed yet).
    bool NeedsProbe(int32_t index) const;
    // Hands item `index` to the pool and starts the thread that waits for it and answers in
    // its turn. False when no thread could be started (nothing is left running then).
    bool StartPoolProbe(CWorkerPool& pool, int32_t index);
    // Starts the probe events right after the running ones while probes run on the pool.
    void StartFollowingProbes();
    // Waits until the probe started as number `turn` may answer / lets the next one answer.
    bool IsTurn(uint64_t turn);
    void WaitForTurn(uint64_t turn);
    void EndTurn();

    std::vector<ImgEvent> m_queue;
    // The running events stand at positions [m_frontInserted, m_frontInserted + m_running).
    int m_running = 0;
    // Events pushed to the front while events ran; the running ones stand behind them.
    int m_frontInserted = 0;
    // The running events are probes on this pool (null: whatever runs is alone).
    CWorkerPool* m_probePool = nullptr;
    ImageList* m_pItems;

    // Pool probes answer in the order they were started: number m_nextProbeTurn is started
    // next (window thread); m_answerTurn may answer now.
    uint64_t m_nextProbeTurn = 0;
    std::mutex m_turnMutex;
    std::condition_variable m_turnChanged;
    uint64_t m_answerTurn = 0;  // guarded by m_turnMutex
    // Probes handed to the pool and not answered yet.
    std::atomic<int> m_unanswered{0};

    IImgEvtHost* m_host;
    std::function<void()> m_runBatch;
    // Events that complete at once are completed in a loop, not by nested calls.
    bool m_dispatching = false;
    bool m_dispatchAgain = false;
};
