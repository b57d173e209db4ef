#pragma once
// A folder tree scanned on a thread of its own: what the scan finds is queued, in scan order,
// for the window thread to take in slices, so a large tree never holds the window up.
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct FolderScanEvent {
    enum Kind { EnterFolder, Entry, LeaveFolder } kind;
    std::string path;
};

class FolderScanFeed {
public:
    // Starts scanning `folder`; `wake` is called (on the scanning thread) whenever events
    // wait for a taker that may be asleep, and once at the end.
    FolderScanFeed(const std::string& folder, std::function<void()> wake);
    // Stops the scan early if it still runs, and waits for its thread.
    ~FolderScanFeed();
    FolderScanFeed(const FolderScanFeed&) = delete;
    FolderScanFeed& operator=(const FolderScanFeed&) = delete;

    // Moves every event found so far to the end of `into`; false when none was waiting.
    bool Take(std::deque<FolderScanEvent>& into);
    // Events wait, or the scan has ended.
    bool Ready() const;
    // The scan has ended and every event was taken.
    bool Finished() const;
    void Cancel() { m_cancel = true; }

private:
    void Push(FolderScanEvent event);

    mutable std::mutex m_mutex;
    std::deque<FolderScanEvent> m_events;
    bool m_done = false;
    std::atomic<bool> m_cancel{false};
    std::function<void()> m_wake;
    std::thread m_thread;
};
