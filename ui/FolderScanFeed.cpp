/*
 * Runs ScanFolderTree on its own thread and turns every visitor callback into an event queued
 * under m_mutex. The taker is woken when the queue stops being empty and when the scan ends, and
 * drains it with Take until Finished. Cancelling works by an exception that Push throws through
 * the scan, so it takes effect at the next event.
 */
#include "ui/FolderScanFeed.h"

#include <functional>

#include "platform/FolderScan.h"

namespace {
// Thrown by the visitor to leave a cancelled scan; no folder is open while a visitor runs.
struct ScanCancelled {};
}  // namespace

FolderScanFeed::FolderScanFeed(const std::string& folder, std::function<void()> wake)
    : m_wake(std::move(wake)) {
    m_thread = std::thread([this, folder] {
        FolderScanVisitor visitor;
        visitor.enterFolder = [this](const std::string& path) {
            Push({FolderScanEvent::EnterFolder, path});
        };
        visitor.entry = [this](const std::string& path) { Push({FolderScanEvent::Entry, path}); };
        visitor.leaveFolder = [this](const std::string& path) {
            Push({FolderScanEvent::LeaveFolder, path});
        };
        try {
            ScanFolderTree(folder, visitor);
        } catch (const ScanCancelled&) {
        }
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
        }
        // Called with the mutex released, so a wake that calls Ready or Take cannot deadlock.
        if (m_wake) m_wake();
    });
}

FolderScanFeed::~FolderScanFeed() {
    Cancel();
    // The final wake runs even after a cancel, so whatever it uses must outlive this join.
    m_thread.join();
}

void FolderScanFeed::Push(FolderScanEvent event) {
    if (m_cancel) throw ScanCancelled{};
    bool wasEmpty = false;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        wasEmpty = m_events.empty();
        m_events.push_back(std::move(event));
    }
    // One wake per batch: the taker empties the queue whenever it takes.
    if (wasEmpty && m_wake) m_wake();
}

bool FolderScanFeed::Take(std::deque<FolderScanEvent>& into) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_events.empty()) return false;
    if (into.empty())
        into.swap(m_events);
    else
        for (FolderScanEvent& event : m_events) into.push_back(std::move(event));
    // After the loop the queue still holds moved-from events; left there, they would be taken
    // again and keep Push from waking.
    m_events.clear();
    return true;
}

bool FolderScanFeed::Ready() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done || !m_events.empty();
}

bool FolderScanFeed::Finished() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_done && m_events.empty();
}
