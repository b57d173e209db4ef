#pragma once
// The headless host: no display. Windows are records (HeadlessWindow), timers run on real
// steady-clock time, and native dialogs answer from a script while recording what they
// showed. A test queues actions that run inside whatever loop level is running, which is
// how it answers a modal dialog that blocks the test's own code.
//
// [X] windows, show states, sys commands   [X] loop with nesting, wake-ups, timers
// [X] scripted message box / file / folder  [X] recorded shell-open and spawn
// [X] settable cursor position and work area  [X] quit signals through the loop
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/IPlatform.h"

class HeadlessWindow;

class HeadlessPlatform : public IPlatform {
public:
    struct MessageBoxRecord {
        IPlatformWindow* owner = nullptr;
        std::string text;
        std::string caption;
        UINT type = 0;
        int answer = 0;
    };
    struct OpenFileAnswer {
        bool ok = false;
        std::vector<std::string> paths;
    };
    struct OpenFileRecord {
        IPlatformWindow* owner = nullptr;
        std::string title;
        std::vector<SFileFilter> filters;
        int selectedFilter = 0;
        bool multiSelect = false;
        bool answered = false;  // false when no scripted answer was waiting
    };
    struct FolderAnswer {
        bool ok = false;
        std::string folder;
    };
    struct FolderRecord {
        IPlatformWindow* owner = nullptr;
        std::string title;
        bool answered = false;
    };
    struct SpawnRecord {
        std::string program;
        std::vector<std::string> args;
    };

    HeadlessPlatform();
    ~HeadlessPlatform() override;

    const char* Name() const override { return "headless"; }
    std::unique_ptr<IPlatformWindow> CreateNativeWindow(IPlatformWindowSink* sink,
                                                        const SNativeWindowDesc& desc) override;
    void RunLoop(const std::function<bool()>& keepRunning) override;
    void WakeUp() override;
    void SetWakeHandler(std::function<void()> handler) override;
    int AddTimer(int intervalMs, std::function<bool()> tick) override;
    void RemoveTimer(int timerId) override;
    void SetQuitSignalHandler(std::function<void(int signal)> handler) override;

    int MessageBox(IPlatformWindow* owner, const std::string& text, const std::string& caption,
                   UINT type) override;
    bool OpenFileDialog(IPlatformWindow* owner, const std::string& title,
                        const std::vector<SFileFilter>& filters, int selectedFilter,
                        bool multiSelect, std::vector<std::string>& paths) override;
    bool BrowseForFolder(IPlatformWindow* owner, const std::string& title,
                         std::string& folder) override;
    bool ShellOpen(const std::string& target) override;
    bool Spawn(const std::string& program, const std::vector<std::string>& args) override;
    CPoint GetCursorPos() const override { return m_cursorPos; }
    CRect GetWorkArea() const override { return m_workArea; }

    // Scripting (window thread, except QueueAction which any thread may call).
    // Runs `action` at the next iteration of whatever loop level is running.
    void QueueAction(std::function<void()> action);
    void ScriptMessageBoxAnswer(int answer) { m_messageBoxAnswers.push_back(answer); }
    void ScriptOpenFileAnswer(OpenFileAnswer answer) {
        m_openFileAnswers.push_back(std::move(answer));
    }
    void ScriptFolderAnswer(FolderAnswer answer) { m_folderAnswers.push_back(std::move(answer)); }
    void SetCursorPos(CPoint pt) { m_cursorPos = pt; }
    void SetWorkArea(const CRect& area) { m_workArea = area; }
    void SetShellResult(bool succeeds) { m_shellSucceeds = succeeds; }

    // Records.
    const std::vector<MessageBoxRecord>& MessageBoxes() const { return m_messageBoxes; }
    const std::vector<OpenFileRecord>& OpenFileDialogs() const { return m_openFileDialogs; }
    const std::vector<FolderRecord>& FolderDialogs() const { return m_folderDialogs; }
    const std::vector<std::string>& ShellOpened() const { return m_shellOpened; }
    const std::vector<SpawnRecord>& Spawned() const { return m_spawned; }
    // Live windows in creation order.
    const std::vector<HeadlessWindow*>& Windows() const { return m_windows; }
    // How deep loops are nested right now (0 outside any loop).
    int LoopDepth() const { return m_loopDepth; }
    size_t TimerCount() const { return m_timers.size(); }

    // The answer a dialog of message-box type `type` gives when the user dismisses it.
    static int DismissAnswer(UINT type);

    // Paces painting like a display's frame clock: a window paints at most once per
    // interval. Zero (the default, for tests) paints after every pass of the loop; a
    // benchmark standing in for a screen sets a refresh interval, as the desktop host paints
    // once per frame of its frame clock.
    void SetFrameInterval(std::chrono::microseconds interval) { m_frameInterval = interval; }
    // The frame of a 60 Hz display.
    static constexpr std::chrono::microseconds kDisplayFrame{16667};

    // Called by HeadlessWindow.
    void ForgetWindow(HeadlessWindow* window);

private:
    using Clock = std::chrono::steady_clock;
    struct Timer {
        std::chrono::milliseconds interval;
        Clock::time_point due;
        std::function<bool()> tick;
        bool running = false;  // not re-entered from a loop nested inside its own tick
    };

    // One pass: wake-up, due timers, one queued action, pending paints that are due. False
    // when idle.
    bool RunPendingWork();
    bool RunDueTimers();
    // Calls the quit-signal handler for each signal caught since the last pass.
    bool RunCaughtSignals();
    // Waits until work may be due (woken by WakeUp/QueueAction, or a short timeout).
    void WaitForWork();

    std::mutex m_mutex;  // guards m_wakePending and m_actions
    std::condition_variable m_cond;
    bool m_wakePending = false;
    std::deque<std::function<void()>> m_actions;
    std::function<void()> m_wakeHandler;

    std::function<void(int)> m_quitSignalHandler;
    std::map<int, struct sigaction> m_previousSignalActions;

    std::map<int, Timer> m_timers;
    int m_nextTimerId = 1;
    int m_loopDepth = 0;

    std::vector<HeadlessWindow*> m_windows;
    std::chrono::microseconds m_frameInterval{0};
    std::deque<int> m_messageBoxAnswers;
    std::deque<OpenFileAnswer> m_openFileAnswers;
    std::deque<FolderAnswer> m_folderAnswers;
    std::vector<MessageBoxRecord> m_messageBoxes;
    std::vector<OpenFileRecord> m_openFileDialogs;
    std::vector<FolderRecord> m_folderDialogs;
    std::vector<std::string> m_shellOpened;
    std::vector<SpawnRecord> m_spawned;
    bool m_shellSucceeds = true;
    CPoint m_cursorPos;
    CRect m_workArea{0, 0, 1920, 1040};
};
