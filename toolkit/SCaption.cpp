/*
 * Turns a press into a window move once the pointer has travelled far enough, and a double click
 * into a maximise or restore command for the host.
 */
#include "toolkit/SCaption.h"

#include <cstdlib>

#include "toolkit/SHostWnd.h"

void SCaption::OnLButtonDown(CPoint pt) {
    m_pushed = true;
    m_pressPoint = pt;
}

void SCaption::OnMouseMove(CPoint pt) {
    if (!m_pushed) return;
    // Either axis is enough: with a threshold of 3, an offset of (3, 0) starts the move and (2, 2)
    // does not.
    if (std::abs(pt.x - m_pressPoint.x) < kDragThreshold &&
        std::abs(pt.y - m_pressPoint.y) < kDragThreshold)
        return;
    // The window manager takes the pointer over from here on; the press is ours no more.
    m_pushed = false;
    SHostWnd* host = GetHost();
    if (!host) return;
    host->SetCapture(nullptr);
    if (IPlatformWindow* native = host->GetNative()) native->BeginMoveDrag(m_pressPoint);
}

void SCaption::OnLButtonUp(CPoint pt) {
    m_pushed = false;
}

void SCaption::OnLButtonDblClk(CPoint pt) {
    SHostWnd* host = GetHost();
    if (!host) return;
    const WPARAM command = host->GetShowState() == SW_SHOWMAXIMIZED ? SC_RESTORE : SC_MAXIMIZE;
    host->SendMessage(WM_SYSCOMMAND, command, 0);
}
