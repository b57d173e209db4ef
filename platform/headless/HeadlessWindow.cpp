/*
 * Imitates a desktop window with plain fields. Show, SysCommand and Present lead into EnterState,
 * which updates the show state, the rectangles and the state to return to before it tells the
 * sink. EnterState and Resize mark a paint as pending; the platform's loop asks PaintDue how long
 * it may sleep and lets PaintIfPending do the painting. Destroy cuts the links to sink and
 * platform, while the object itself lives on for its owner.
 */
#include "platform/headless/HeadlessWindow.h"

#include "platform/headless/HeadlessPlatform.h"

// Starts hidden at the origin. m_normalRect can copy m_rect because m_rect is declared before it.
HeadlessWindow::HeadlessWindow(HeadlessPlatform* platform, IPlatformWindowSink* sink,
                               const SNativeWindowDesc& desc)
    : m_platform(platform),
      m_sink(sink),
      m_desc(desc),
      m_title(desc.title),
      m_rect(0, 0, desc.width, desc.height),
      m_normalRect(m_rect) {}

HeadlessWindow::~HeadlessWindow() {
    if (m_platform) m_platform->ForgetWindow(this);
}

void HeadlessWindow::Show(int swCommand) {
    switch (swCommand) {
        case SW_HIDE:
            // Hiding twice must not store SW_HIDE as the state that SW_SHOW returns to.
            if (m_showState != SW_HIDE) m_shownState = m_showState;
            m_showState = SW_HIDE;
            return;
        case SW_SHOW:
            if (m_showState == SW_HIDE) EnterState(m_shownState);
            return;
        case SW_SHOWMINIMIZED:
        case SW_MINIMIZE:
            EnterState(SW_SHOWMINIMIZED);
            return;
        case SW_SHOWMAXIMIZED:
            EnterState(SW_SHOWMAXIMIZED);
            return;
        default:  // SW_SHOWNORMAL, SW_RESTORE
            EnterState(SW_SHOWNORMAL);
            return;
    }
}

void HeadlessWindow::SysCommand(WPARAM command) {
    switch (command) {
        case SC_MINIMIZE:
            EnterState(SW_SHOWMINIMIZED);
            break;
        case SC_MAXIMIZE:
            EnterState(SW_SHOWMAXIMIZED);
            break;
        case SC_RESTORE:
            // Like a desktop: restoring a minimised window brings back what it was before.
            EnterState(m_showState == SW_SHOWMINIMIZED && m_shownState == SW_SHOWMAXIMIZED
                           ? SW_SHOWMAXIMIZED
                           : SW_SHOWNORMAL);
            break;
        case SC_CLOSE:
            if (m_sink) m_sink->OnNativeCloseRequest();
            break;
        default:
            break;
    }
}

// Does nothing when the state is already reached or the window is destroyed. A normal 800x600
// window maximised on a 1920x1040 work area keeps 800x600 in m_normalRect and reports 1920x1040;
// minimising then leaves m_rect alone, so the same size is reported with SIZE_MINIMIZED.
void HeadlessWindow::EnterState(int showState) {
    int previous = m_showState;
    if (previous == showState || !m_platform) return;
    if (showState == SW_SHOWMAXIMIZED) {
        // A window minimised from maximised still has the work area in m_rect; saving that would
        // lose the rectangle to restore.
        if (previous != SW_SHOWMINIMIZED || m_shownState != SW_SHOWMAXIMIZED) m_normalRect = m_rect;
        m_rect = m_platform->GetWorkArea();
    } else if (showState == SW_SHOWNORMAL) {
        m_rect = m_normalRect;
    }
    // Remember what a restore from minimised returns to.
    if (showState == SW_SHOWMINIMIZED && previous != SW_HIDE)
        m_shownState = previous;
    else if (showState != SW_SHOWMINIMIZED)
        m_shownState = showState;
    m_showState = showState;
    m_paintPending = true;

    // A window that only becomes visible keeps its size; every other change is reported.
    if (previous == SW_HIDE && showState == SW_SHOWNORMAL) return;
    if (!m_sink) return;
    UINT type = showState == SW_SHOWMINIMIZED   ? SIZE_MINIMIZED
                : showState == SW_SHOWMAXIMIZED ? SIZE_MAXIMIZED
                                                : SIZE_RESTORED;
    // Comes last, so the sink finds the new state in place and may change it again from inside the
    // call.
    m_sink->OnNativeSize(m_rect.Width(), m_rect.Height(), type);
}

void HeadlessWindow::Move(int x, int y) {
    m_rect.Offset(x - m_rect.left, y - m_rect.top);
    // A maximised window keeps its old normal rectangle, so restoring it ignores the move.
    if (m_showState != SW_SHOWMAXIMIZED) m_normalRect = m_rect;
}

void HeadlessWindow::Resize(int width, int height) {
    if (width == m_rect.Width() && height == m_rect.Height()) return;
    m_rect.right = m_rect.left + width;
    m_rect.bottom = m_rect.top + height;
    if (m_showState != SW_SHOWMAXIMIZED) m_normalRect = m_rect;
    m_paintPending = true;
    if (m_sink) {
        m_sink->OnNativeSize(width, height,
                             m_showState == SW_SHOWMAXIMIZED ? SIZE_MAXIMIZED : SIZE_RESTORED);
    }
}

void HeadlessWindow::Present() {
    // Each call is counted, though only a hidden or minimised window changes state.
    ++m_presents;
    if (m_showState == SW_HIDE || m_showState == SW_SHOWMINIMIZED) {
        EnterState(m_shownState == SW_SHOWMAXIMIZED ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
    }
}

// A second call, or the destructor after this one, finds null pointers and does nothing more.
void HeadlessWindow::Destroy() {
    m_sink = nullptr;
    m_showState = SW_HIDE;
    if (m_platform) m_platform->ForgetWindow(this);
    m_platform = nullptr;
}

std::optional<std::chrono::steady_clock::time_point> HeadlessWindow::PaintDue(
    std::chrono::microseconds frame) const {
    if (!m_paintPending || !m_sink) return std::nullopt;
    if (m_showState == SW_HIDE || m_showState == SW_SHOWMINIMIZED) return std::nullopt;
    return m_lastPaint + frame;
}

void HeadlessWindow::PaintIfPending(std::chrono::microseconds frame) {
    const auto due = PaintDue(frame);
    if (!due) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < *due) return;
    // Cleared before the callback, so an Invalidate() during painting asks for another paint. The
    // frame interval counts from the start of this paint.
    m_paintPending = false;
    m_lastPaint = now;
    m_sink->OnNativePaint();
}
