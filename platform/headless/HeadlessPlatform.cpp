/*
 * Runs a platform without a display: one thread loops over wake-ups, timers, caught quit signals,
 * queued actions and paints, and sleeps briefly when a pass found nothing to do. WakeUp and
 * QueueAction change state under m_mutex and then notify the condition variable, which is how
 * other threads reach a sleeping loop; timers, windows and handlers have no lock and belong to the
 * loop's thread. Callbacks run with the mutex released and may start a nested RunLoop over the
 * same state. Native dialogs return at once with a scripted answer or a dismissal and leave a
 * record.
 */
#include "platform/headless/HeadlessPlatform.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "platform/headless/HeadlessWindow.h"

namespace {
// How long an idle loop sleeps before it looks at keepRunning() again: conditions that
// another thread changes without waking us are noticed within this time.
constexpr auto kIdleWait = std::chrono::milliseconds(5);

// Signals caught in the same pass are served in this order. Each number is a shift count into an
// unsigned, so it must stay below that type's width.
constexpr int kQuitSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Signals caught and not yet served, one bit each. A signal handler may only touch a
// lock-free atomic; the loop looks at it on every pass (at least every kIdleWait).
std::atomic<unsigned> g_caughtSignals{0};
static_assert(std::atomic<unsigned>::is_always_lock_free);

// Runs as the signal handler, possibly in the middle of other code. A signal that arrives twice
// before the loop looks sets the same bit and is served once; SIGINT, number 2, sets the bit of
// value 4.
void NoteSignal(int signal) {
    g_caughtSignals.fetch_or(1u << unsigned(signal));
}
}  // namespace

HeadlessPlatform::HeadlessPlatform() = default;

// Restores the earlier signal actions, then detaches the windows. The walk uses a copy because
// Destroy() calls ForgetWindow, which erases from m_windows.
HeadlessPlatform::~HeadlessPlatform() {
    SetQuitSignalHandler(nullptr);
    // Windows that outlive the platform must not call back into it.
    for (HeadlessWindow* w : std::vector<HeadlessWindow*>(m_windows)) w->Destroy();
}

std::unique_ptr<IPlatformWindow> HeadlessPlatform::CreateNativeWindow(
    IPlatformWindowSink* sink, const SNativeWindowDesc& desc) {
    auto window = std::make_unique<HeadlessWindow>(this, sink, desc);
    // Only a plain pointer is kept; the caller owns the window, whose destructor or Destroy()
    // takes the entry out again.
    m_windows.push_back(window.get());
    return window;
}

void HeadlessPlatform::ForgetWindow(HeadlessWindow* window) {
    m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), window), m_windows.end());
}

// keepRunning is asked before each pass, so a condition that is already false runs no work at all.
void HeadlessPlatform::RunLoop(const std::function<bool()>& keepRunning) {
    ++m_loopDepth;
    // A level entered from inside a wake handler must still serve what is queued.
    {
        std::lock_guard lock(m_mutex);
        m_wakePending = true;
    }
    while (keepRunning()) {
        if (!RunPendingWork()) WaitForWork();
    }
    --m_loopDepth;
}

bool HeadlessPlatform::RunPendingWork() {
    bool worked = false;
    bool wake = false;
    std::function<void()> action;
    {
        std::lock_guard lock(m_mutex);
        wake = std::exchange(m_wakePending, false);
        // One action per pass, popped before it runs: a loop nested inside the action goes on with
        // the next one, and keepRunning() is asked between two actions.
        if (!m_actions.empty()) {
            action = std::move(m_actions.front());
            m_actions.pop_front();
        }
    }
    // The mutex is free again here; a handler that calls WakeUp or QueueAction would otherwise
    // lock it twice and hang.
    if (wake && m_wakeHandler) {
        m_wakeHandler();
        worked = true;
    }
    if (RunDueTimers()) worked = true;
    if (RunCaughtSignals()) worked = true;
    if (action) {
        action();
        worked = true;
    }
    for (HeadlessWindow* w : std::vector<HeadlessWindow*>(m_windows)) {
        // A paint may destroy nothing, but an earlier callback may have destroyed windows.
        if (std::find(m_windows.begin(), m_windows.end(), w) != m_windows.end())
            w->PaintIfPending(m_frameInterval);
    }
    // Paints are not counted: a pass that only painted goes on to WaitForWork, which does not
    // sleep if something is already due.
    return worked;
}

bool HeadlessPlatform::RunDueTimers() {
    bool ran = false;
    Clock::time_point now = Clock::now();
    // Ids are gathered first because a tick may add or remove timers while the map would still be
    // walked.
    std::vector<int> due;
    for (auto& [id, timer] : m_timers) {
        if (!timer.running && timer.due <= now) due.push_back(id);
    }
    for (int id : due) {
        auto it = m_timers.find(id);
        if (it == m_timers.end()) continue;  // removed by an earlier tick
        // Late ticks do not pile up: the next one is an interval from now.
        it->second.due = std::max(it->second.due + it->second.interval, now);
        it->second.running = true;
        // A copy, since the tick may remove its own timer and with it the stored function. The
        // entry is looked up again afterwards for the same reason.
        std::function<bool()> tick = it->second.tick;
        bool keep = tick();
        ran = true;
        it = m_timers.find(id);
        if (it == m_timers.end()) continue;
        if (keep)
            it->second.running = false;
        else
            m_timers.erase(it);
    }
    return ran;
}

bool HeadlessPlatform::RunCaughtSignals() {
    // Takes all bits in one step, so a signal that arrives during the handler calls waits for the
    // next pass. Without a handler the bits are dropped.
    const unsigned caught = g_caughtSignals.exchange(0);
    if (caught == 0 || !m_quitSignalHandler) return false;
    // Headless dialogs answer at once, so there is never an open one to cancel.
    for (int signal : kQuitSignals) {
        if (caught & (1u << unsigned(signal))) m_quitSignalHandler(signal);
    }
    return true;
}

// The first handler installs NoteSignal and saves the actions it replaces. A later one only swaps
// the function, so the saved actions are not overwritten with our own; null puts them back.
void HeadlessPlatform::SetQuitSignalHandler(std::function<void(int signal)> handler) {
    m_quitSignalHandler = std::move(handler);
    if (m_quitSignalHandler && m_previousSignalActions.empty()) {
        g_caughtSignals = 0;
        struct sigaction action {};
        action.sa_handler = &NoteSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : kQuitSignals)
            sigaction(signal, &action, &m_previousSignalActions[signal]);
    } else if (!m_quitSignalHandler) {
        for (auto& [signal, previous] : m_previousSignalActions)
            sigaction(signal, &previous, nullptr);
        m_previousSignalActions.clear();
    }
}

void HeadlessPlatform::WaitForWork() {
    Clock::time_point until = Clock::now() + kIdleWait;
    // A timer inside its own tick cannot fire, so its due time must not shorten the sleep of a
    // nested loop.
    for (auto& [id, timer] : m_timers) {
        if (!timer.running) until = std::min(until, timer.due);
    }
    for (HeadlessWindow* w : m_windows) {
        if (const auto due = w->PaintDue(m_frameInterval)) until = std::min(until, *due);
    }
    std::unique_lock lock(m_mutex);
    // The condition is tested before sleeping, so a wake-up that came in since the last pass is
    // not lost.
    m_cond.wait_until(lock, until, [this] { return m_wakePending || !m_actions.empty(); });
}

// Several calls before the next pass merge into one call of the wake handler.
void HeadlessPlatform::WakeUp() {
    {
        std::lock_guard lock(m_mutex);
        m_wakePending = true;
    }
    m_cond.notify_all();
}

void HeadlessPlatform::SetWakeHandler(std::function<void()> handler) {
    m_wakeHandler = std::move(handler);
}

void HeadlessPlatform::QueueAction(std::function<void()> action) {
    {
        std::lock_guard lock(m_mutex);
        m_actions.push_back(std::move(action));
    }
    m_cond.notify_all();
}

// Ids count up and are not reused, so removing a finished timer cannot hit a newer one. A negative
// interval becomes 0.
int HeadlessPlatform::AddTimer(int intervalMs, std::function<bool()> tick) {
    int id = m_nextTimerId++;
    auto interval = std::chrono::milliseconds(std::max(intervalMs, 0));
    m_timers[id] = Timer{interval, Clock::now() + interval, std::move(tick)};
    return id;
}

void HeadlessPlatform::RemoveTimer(int timerId) {
    m_timers.erase(timerId);
}

int HeadlessPlatform::DismissAnswer(UINT type) {
    // Only the low four bits choose the buttons: 0x14 is treated as 4.
    switch (type & 0xF) {
        case MB_OKCANCEL:
            return IDCANCEL;
        case MB_YESNO:
            return IDNO;
        default:
            return IDOK;  // a box with only OK answers OK however it is closed
    }
}

// Scripted answers are used in the order they were queued and are not checked against the buttons
// in `type`.
int HeadlessPlatform::MessageBox(IPlatformWindow* owner, const std::string& text,
                                 const std::string& caption, UINT type) {
    int answer = DismissAnswer(type);
    if (!m_messageBoxAnswers.empty()) {
        answer = m_messageBoxAnswers.front();
        m_messageBoxAnswers.pop_front();
    }
    m_messageBoxes.push_back({owner, text, caption, type, answer});
    return answer;
}

bool HeadlessPlatform::OpenFileDialog(IPlatformWindow* owner, const std::string& title,
                                      const std::vector<SFileFilter>& filters, int selectedFilter,
                                      bool multiSelect, std::vector<std::string>& paths) {
    OpenFileRecord record{owner, title, filters, selectedFilter, multiSelect, false};
    // A default answer has ok false, so a dialog without a script counts as cancelled; `paths` is
    // emptied even then.
    OpenFileAnswer answer;
    if (!m_openFileAnswers.empty()) {
        answer = std::move(m_openFileAnswers.front());
        m_openFileAnswers.pop_front();
        record.answered = true;
    }
    m_openFileDialogs.push_back(std::move(record));
    paths.clear();
    if (!answer.ok) return false;
    paths = std::move(answer.paths);
    return true;
}

bool HeadlessPlatform::BrowseForFolder(IPlatformWindow* owner, const std::string& title,
                                       std::string& folder) {
    FolderRecord record{owner, title, false};
    FolderAnswer answer;
    if (!m_folderAnswers.empty()) {
        answer = std::move(m_folderAnswers.front());
        m_folderAnswers.pop_front();
        record.answered = true;
    }
    m_folderDialogs.push_back(record);
    // Unlike OpenFileDialog, a cancelled dialog leaves the caller's string as it was.
    if (!answer.ok) return false;
    folder = answer.folder;
    return true;
}

bool HeadlessPlatform::ShellOpen(const std::string& target) {
    m_shellOpened.push_back(target);
    return m_shellSucceeds;
}

bool HeadlessPlatform::Spawn(const std::string& program, const std::vector<std::string>& args) {
    m_spawned.push_back({program, args});
    return m_shellSucceeds;
}
