#pragma once
// A native window of the headless host: a record of what the toolkit asked of it (show
// state, screen rectangle, title, input, cursor, tooltip). Its picture is whatever the sink's
// OnNativePaint returns; tests read these records and drive the sink directly.
#include <chrono>
#include <optional>
#include <string>

#include "platform/IPlatform.h"

class HeadlessPlatform;

class HeadlessWindow : public IPlatformWindow {
public:
    HeadlessWindow(HeadlessPlatform* platform, IPlatformWindowSink* sink,
                   const SNativeWindowDesc& desc);
    ~HeadlessWindow() override;

    // IPlatformWindow
    void Show(int swCommand) override;
    int GetShowState() const override { return m_showState; }
    bool IsShown() const override { return m_showState != SW_HIDE; }
    void SysCommand(WPARAM command) override;
    CRect GetScreenRect() const override { return m_rect; }
    void Move(int x, int y) override;
    void Resize(int width, int height) override;
    void Invalidate() override { m_paintPending = true; }
    void SetCursor(CursorKind cursor) override { m_cursor = cursor; }
    void SetToolTip(const std::string& text) override { m_toolTip = text; }
    void BeginMoveDrag(CPoint pt) override { ++m_moveDrags; }
    void BeginResizeDrag(int edge, CPoint pt) override { m_lastResizeEdge = edge; }
    void SetInputEnabled(bool enabled) override { m_inputEnabled = enabled; }
    void Present() override;
    void SetTitle(const std::string& title) override { m_title = title; }
    void Destroy() override;
    void CaptureMouse(bool capture) override { m_mouseCaptured = capture; }

    // What tests inspect.
    IPlatformWindowSink* Sink() const { return m_sink; }  // null once destroyed
    const SNativeWindowDesc& Desc() const { return m_desc; }
    const std::string& Title() const { return m_title; }
    bool InputEnabled() const { return m_inputEnabled; }
    bool MouseCaptured() const { return m_mouseCaptured; }
    bool IsDestroyed() const { return m_sink == nullptr; }
    CursorKind Cursor() const { return m_cursor; }
    const std::string& ToolTip() const { return m_toolTip; }
    int MoveDragCount() const { return m_moveDrags; }
    int LastResizeEdge() const { return m_lastResizeEdge; }
    int PresentCount() const { return m_presents; }
    // A repaint was asked for and has not run yet (a new window has not painted at all).
    bool PaintPending() const { return m_paintPending; }

    // Paints when a repaint is pending, the window is visible and its last paint is at least
    // `frame` ago (called by the loop).
    void PaintIfPending(std::chrono::microseconds frame);
    // When the pending repaint is due, if one is pending and the window is visible.
    std::optional<std::chrono::steady_clock::time_point> PaintDue(
        std::chrono::microseconds frame) const;

private:
    // Enters a show state, moving the rectangle and telling the sink like a desktop would.
    void EnterState(int showState);

    HeadlessPlatform* m_platform;
    IPlatformWindowSink* m_sink;
    SNativeWindowDesc m_desc;
    std::string m_title;
    int m_showState = SW_HIDE;
    int m_shownState = SW_SHOWNORMAL;  // the state SW_SHOW returns to
    CRect m_rect;
    CRect m_normalRect;  // where a maximised window goes back to
    bool m_inputEnabled = true;
    bool m_mouseCaptured = false;
    bool m_paintPending = true;
    std::chrono::steady_clock::time_point m_lastPaint{};
    CursorKind m_cursor{};
    std::string m_toolTip;
    int m_moveDrags = 0;
    int m_lastResizeEdge = 0;
    int m_presents = 0;
};
