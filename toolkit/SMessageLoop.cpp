/*
 * Lets other threads hand window messages and functions to the window thread. Senders append to
 * one mutex-guarded queue and wake the platform, whose wake handler runs Drain; a blocking sender
 * then waits on a condition variable until its message is marked done. The same mutex guards the
 * list of live hosts, which decides whether a queued message is still delivered. Init comes first,
 * since it records the window thread and installs the wake handler.
 */
#include "toolkit/SMessageLoop.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/IPlatform.h"
#include "toolkit/SHostWnd.h"

namespace {

struct PendingMessage {
    SHostWnd* host = nullptr;
    UINT msg = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    std::function<void()> task;  // set for PostTask
    // Set for SendCrossThread: the sender waits until `done`.
    bool waits = false;
    bool done = false;
    LRESULT result = 0;
};

std::mutex g_mutex;
std::condition_variable g_doneCv;
std::deque<std::shared_ptr<PendingMessage>> g_queue;
std::vector<SHostWnd*> g_liveHosts;  // in creation order
std::thread::id g_windowThread;

// Called with g_mutex held.
bool Contains(SHostWnd* host) {
    return std::find(g_liveHosts.begin(), g_liveHosts.end(), host) != g_liveHosts.end();
}

std::shared_ptr<PendingMessage> MakeMessage(SHostWnd* host, UINT msg, WPARAM wParam,
                                            LPARAM lParam) {
    auto m = std::make_shared<PendingMessage>();
    m->host = host;
    m->msg = msg;
    m->wParam = wParam;
    m->lParam = lParam;
    return m;
}

void Enqueue(const std::shared_ptr<PendingMessage>& m) {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_queue.push_back(m);
    }
    // Called after the lock is released, because Drain takes the same non-recursive mutex.
    if (IPlatform* p = GetPlatform()) p->WakeUp();
}

}  // namespace

void SMessageLoop::Init() {
    g_windowThread = std::this_thread::get_id();
    if (IPlatform* p = GetPlatform()) p->SetWakeHandler([] { Drain(); });
}

bool SMessageLoop::IsWindowThread() {
    // Before Init the stored id is the default one, which matches no running thread, so every
    // caller then counts as the window thread.
    return g_windowThread == std::thread::id() || std::this_thread::get_id() == g_windowThread;
}

// Must not be called on the window thread: it would block the very thread that has to drain the
// message.
LRESULT SMessageLoop::SendCrossThread(SHostWnd* host, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto m = MakeMessage(host, msg, wParam, lParam);
    m->waits = true;
    Enqueue(m);
    std::unique_lock<std::mutex> lock(g_mutex);
    g_doneCv.wait(lock, [&] { return m->done; });
    return m->result;
}

void SMessageLoop::Post(SHostWnd* host, UINT msg, WPARAM wParam, LPARAM lParam) {
    Enqueue(MakeMessage(host, msg, wParam, lParam));
}

void SMessageLoop::PostTask(std::function<void()> task) {
    auto m = std::make_shared<PendingMessage>();
    m->task = std::move(task);
    Enqueue(m);
}

void SMessageLoop::Drain() {
    // One message at a time: a handler may run a nested loop that drains the rest.
    for (;;) {
        std::shared_ptr<PendingMessage> m;
        bool live = false;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            if (g_queue.empty()) return;
            m = g_queue.front();
            g_queue.pop_front();
            live = m->host && Contains(m->host);
        }
        // The lock is free from here on, so the handler can post messages or register hosts
        // without a deadlock.
        LRESULT result = 0;
        if (m->task)
            m->task();
        else if (live)
            result = m->host->DispatchWindowMessage(m->msg, m->wParam, m->lParam);
        // This runs for a dead host too, with result 0, so its sender does not wait forever.
        if (m->waits) {
            std::lock_guard<std::mutex> lock(g_mutex);
            m->result = result;
            m->done = true;
            // Several senders may be waiting, each for its own flag, so all are woken to reach the
            // right one.
            g_doneCv.notify_all();
        }
    }
}

void SMessageLoop::RegisterHost(SHostWnd* host) {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!Contains(host)) g_liveHosts.push_back(host);
}

void SMessageLoop::UnregisterHost(SHostWnd* host) {
    std::lock_guard<std::mutex> lock(g_mutex);
    std::erase(g_liveHosts, host);
}

bool SMessageLoop::IsLiveHost(SHostWnd* host) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return Contains(host);
}

std::vector<SHostWnd*> SMessageLoop::LiveHosts() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_liveHosts;
}
