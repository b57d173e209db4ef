#pragma once
// The image event queue: every slow or list-changing operation on the image list runs
// through it, one event at a time. Probes and the batch run on a new detached worker thread
// each; removals, clearing and closing run on the window thread. Whoever finishes an event
// sends UM_EVENT_DONE to the main window, whose handler calls Complete.
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "intake/ImageItem.h"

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
};

// Guards the item vector against reallocation while a probe worker is inside an item.
extern std::mutex g_itemsLock;

class CImgEvtManager {
public:
    // `runBatch` is the batch event's work; the compression worker runs it.
    CImgEvtManager(IImgEvtHost* host, std::vector<ImageItem>* items,
                   std::function<void()> runBatch);

    void PushBack(int32_t type, int32_t param);
    void PushFront(int32_t type, int32_t param);
    // Starts the event at position 0 unless one is running.
    void Dispatch();
    void RemoveAt(int32_t position);
    // Handler of UM_EVENT_DONE: finishes the running event and starts the next.
    void Complete(int32_t kind);
    // Body of a probe worker.
    void ProbeItem(int32_t index);

    bool Empty() const { return m_queue.empty(); }
    bool IsBusy() const { return m_busy; }
    const std::vector<ImgEvent>& Queue() const { return m_queue; }

private:
    void DispatchOne();
    bool StartWorker(void (CImgEvtManager::*body)(int32_t), int32_t param);
    void RunCompression(int32_t);

    std::vector<ImgEvent> m_queue;
    bool m_busy = false;
    std::vector<ImageItem>* m_pItems;
    bool m_frontInserted = false;

    IImgEvtHost* m_host;
    std::function<void()> m_runBatch;
    // Events that complete at once are completed in a loop, not by nested calls.
    bool m_dispatching = false;
    bool m_dispatchAgain = false;
};
