#pragma once
// The operating-system services the toolkit and the program use, behind one interface with
// two hosts: platform/gtk (a real desktop) and platform/headless (offscreen, scripted).
// The toolkit and the program's top level include this; it includes only base/. GTK is
// included only inside platform/gtk/.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/CursorKind.h"
#include "base/Geometry.h"
#include "base/Win32Types.h"

struct IBitmap;
struct IRenderTarget;

struct SMouseEvent {
    enum Kind { Move, Down, Up, DoubleClick, Wheel, Leave };
    Kind kind = Move;
    CPoint pt;           // window client coordinates
    int button = 1;      // 1 left, 2 middle, 3 right
    int wheelDelta = 0;  // +120 per notch away from the user
};

struct SKeyEvent {
    enum Kind { KeyDown, Char };
    Kind kind = KeyDown;
    int keyCode = 0;   // VK_ codes for KeyDown (base/Keys.h)
    std::string text;  // UTF-8 for Char
};

// What a native window tells its toolkit host window. All calls on the window thread.
class IPlatformWindowSink {
public:
    virtual ~IPlatformWindowSink() = default;
    // The window's client size changed or it was minimised/maximised/restored.
    virtual void OnNativeSize(int width, int height, UINT sizeType) = 0;
    // The window may have moved on the screen (by the user or the window manager): it was
    // configured or mapped.
    virtual void OnNativeMoved() {}
    virtual void OnNativeCloseRequest() = 0;
    virtual void OnNativeMouse(const SMouseEvent& ev) = 0;
    virtual void OnNativeKey(const SKeyEvent& ev) = 0;
    virtual void OnNativeFocus(bool focused) = 0;
    // Brings the picture up to date and returns the target holding it (all of the client
    // area; what was not invalidated since the last paint is left as it was).
    virtual IRenderTarget* OnNativePaint() = 0;
    // Drag and drop of local files: true from DragOver when the point can take a drop.
    virtual bool OnNativeDragOver(CPoint pt) = 0;
    virtual void OnNativeDragLeave() = 0;
    virtual void OnNativeDrop(const std::vector<std::string>& paths, CPoint pt) = 0;
};

struct SNativeWindowDesc {
    std::string title;
    std::string layoutName;  // for inspection (layout dump)
    int width = 0, height = 0;
    bool resizable = false;
    bool translucent = false;
    CRect margin;  // resize border inside the window
    int minWidth = 0, minHeight = 0;
    IBitmap* icon = nullptr;  // may be null; the first one given is every window's default
    class IPlatformWindow* owner = nullptr;  // transient parent
    bool popup = false;                      // menus and drop-down lists: no taskbar, grabs input
};

class IPlatformWindow {
public:
    virtual ~IPlatformWindow() = default;
    virtual void Show(int swCommand) = 0;  // SW_SHOW, SW_HIDE, SW_SHOWNORMAL, ...
    virtual int GetShowState() const = 0;  // SW_SHOWNORMAL/MINIMIZED/MAXIMIZED or SW_HIDE
    virtual bool IsShown() const = 0;
    virtual void SysCommand(WPARAM command) = 0;  // SC_MINIMIZE, SC_MAXIMIZE, SC_RESTORE
    virtual CRect GetScreenRect() const = 0;      // outer rectangle on the screen
    virtual void Move(int x, int y) = 0;          // top-left on the screen
    virtual void Resize(int width, int height) = 0;
    virtual void Invalidate() = 0;  // schedule a repaint
    // Schedule a repaint of part of the client area; a window that cannot tell parts apart
    // repaints all of it.
    virtual void InvalidateRect(const CRect& rect) { Invalidate(); }
    virtual void SetCursor(CursorKind cursor) = 0;
    virtual void SetToolTip(const std::string& text) = 0;   // empty hides it
    virtual void BeginMoveDrag(CPoint pt) = 0;              // user drags the caption
    virtual void BeginResizeDrag(int edge, CPoint pt) = 0;  // edge: 1 l, 2 r, 4 t, 8 b (or'd)
    virtual void SetInputEnabled(bool enabled) = 0;         // disabled while a modal child runs
    virtual void Present() = 0;                             // raise, un-minimise and focus
    virtual void SetTitle(const std::string& title) = 0;
    virtual void Destroy() = 0;  // no sink calls afterwards
    virtual void CaptureMouse(bool capture) = 0;
};

struct SFileFilter {
    std::string label;    // "jpg files(*.jpg)"
    std::string pattern;  // "*.jpg"
};

class IPlatform {
public:
    virtual ~IPlatform() = default;
    virtual const char* Name() const = 0;  // "gtk" or "headless"

    virtual std::unique_ptr<IPlatformWindow> CreateNativeWindow(IPlatformWindowSink* sink,
                                                                const SNativeWindowDesc& desc) = 0;
    // Processes native events, timers and wake-ups until keepRunning() is false. Loops nest:
    // a modal dialog runs its own level. Every level serves wake-ups.
    virtual void RunLoop(const std::function<bool()>& keepRunning) = 0;
    // Thread-safe: makes the window thread call the wake handler soon, from any loop level.
    virtual void WakeUp() = 0;
    virtual void SetWakeHandler(std::function<void()> handler) = 0;
    // Repeating timer on the window thread; the callback returns false to stop.
    virtual int AddTimer(int intervalMs, std::function<bool()> tick) = 0;
    virtual void RemoveTimer(int timerId) = 0;
    // Quit signals (SIGTERM, SIGINT, SIGHUP) stop ending the process at once: each one
    // cancels the native dialogs that are open and calls `handler` with the signal's number
    // on the window thread, from whatever loop level runs. Null gives them back their
    // default action.
    virtual void SetQuitSignalHandler(std::function<void(int signal)> handler) = 0;

    // Native dialogs. Each runs modally (serving wake-ups) and returns the user's answer.
    // owner may be null.
    virtual int MessageBox(IPlatformWindow* owner, const std::string& text,
                           const std::string& caption, UINT type) = 0;
    virtual bool OpenFileDialog(IPlatformWindow* owner, const std::string& title,
                                const std::vector<SFileFilter>& filters, int selectedFilter,
                                bool multiSelect, std::vector<std::string>& paths) = 0;
    virtual bool BrowseForFolder(IPlatformWindow* owner, const std::string& title,
                                 std::string& folder) = 0;

    // Shell: open a URL or a folder with the desktop's handler (argument vector, no shell).
    virtual bool ShellOpen(const std::string& target) = 0;
    // Starts a program with arguments, without waiting.
    virtual bool Spawn(const std::string& program, const std::vector<std::string>& args) = 0;

    virtual CPoint GetCursorPos() const = 0;  // screen coordinates
    virtual CRect GetWorkArea() const = 0;    // screen area for centring
};

// The host the process runs on; set once at start-up.
IPlatform* GetPlatform();
void SetPlatform(IPlatform* platform);
