#pragma once
// The GTK host: the real desktop. Native windows are undecorated GtkWindows painted from the
// render target (GtkNativeWindow); dialogs are GTK's message dialog and file chooser; the
// loop is GLib's default main context.
//
// [X] loop levels, thread-safe wake-ups, timers   [X] message box, file and folder choosers
// [X] xdg-open and spawn with argument vectors   [X] pointer position, work area
// [X] quit signals through the loop (GLib's signal sources), cancelling open native dialogs
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/IPlatform.h"

typedef struct _GdkCursor GdkCursor;
typedef struct _GSource GSource;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkWidget GtkWidget;

class GtkPlatform : public IPlatform {
public:
    // Opens the display. Null with a one-line reason in `error` when there is none.
    static std::unique_ptr<IPlatform> TryCreate(std::string& error);
    // The same, letting GTK take its own options (--display, ...) out of the command line.
    static std::unique_ptr<IPlatform> TryCreate(int& argc, char**& argv, std::string& error);
    ~GtkPlatform() override;

    const char* Name() const override { return "gtk"; }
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
    CPoint GetCursorPos() const override;
    CRect GetWorkArea() const override;

    // A named cursor of the display, created once ("default", "pointer", "ew-resize", ...).
    GdkCursor* NamedCursor(const char* name);

private:
    GtkPlatform() = default;
    static int OnWake(void* self);
    static int OnTimer(void* data);
    static GtkWindow* ParentOf(IPlatformWindow* owner);
    static int OnQuitSignal(void* data);
    // Runs a native dialog to its answer; a quit signal cancels it meanwhile.
    int RunNativeDialog(GtkWidget* dialog);

    std::mutex m_wakeMutex;           // guards m_wakeSource
    GSource* m_wakeSource = nullptr;  // the pending wake-up, one at a time
    std::function<void()> m_wakeHandler;
    std::map<int, unsigned> m_timers;  // our id -> GLib source id
    int m_nextTimerId = 1;
    std::map<std::string, GdkCursor*> m_cursors;
    std::function<void(int)> m_quitSignalHandler;
    std::vector<unsigned> m_signalSources;     // GLib source ids, one per quit signal
    std::vector<GtkWidget*> m_runningDialogs;  // native dialogs in their loop, innermost last
};
