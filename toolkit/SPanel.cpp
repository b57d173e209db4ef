/*
 * Computes, paints and drives the vertical scroll bar of a window whose content can be taller than
 * itself. The bar, view and thumb rectangles are not stored but worked out on each call from the
 * client rectangle, GetContentHeight and m_scrollPos, so painting, hit testing and dragging use
 * the same geometry. Scrolling by wheel, rail or thumb goes through SetScrollPos, which clamps the
 * position and has OnScrollPosChanged move the content. A press is remembered as belonging to the
 * bar or not, and its release is handled to match.
 */
#include "toolkit/SPanel.h"

#include <strings.h>

#include <algorithm>

#include "toolkit/SApplication.h"
#include "toolkit/SSkinScrollbar.h"

bool SPanel::IsClass(const char* className) const {
    return strcasecmp(className, GetClassNameStatic()) == 0 || SWindow::IsClass(className);
}

bool SPanel::SetAttribute(const std::string& name, const std::string& value, bool loading) {
    if (name == "sbSkin") {
        SApplication* app = SApplication::getSingletonPtr();
        m_sbSkin = SAutoRefPtr<ISkinObj>::Share(app ? app->GetSkin(value) : nullptr);
        if (!loading) Invalidate();
        return true;
    }
    // Every window paints inside its own rectangle, so a panel's content is always clipped to
    // it: the attribute is known and has nothing left to switch.
    if (name == "clipClient") return true;
    return SWindow::SetAttribute(name, value, loading);
}

bool SPanel::HasVScrollBar() const {
    CRect client = GetClientRect();
    // A client 15 pixels wide or less gets no bar, since the bar would leave no width for the
    // content.
    if (client.IsEmpty() || client.Width() <= kScrollBarWidth) return false;
    // Judged at the full width: a bar only narrows the content, which never makes it shorter.
    return GetContentHeight(client.Width()) > client.Height();
}

int SPanel::ContentHeight() const {
    CRect view = GetViewRect();
    return std::max(0, GetContentHeight(view.Width()));
}

CRect SPanel::GetViewRect() const {
    CRect client = GetClientRect();
    if (HasVScrollBar()) client.right -= kScrollBarWidth;
    return client;
}

CRect SPanel::GetScrollBarRect() const {
    if (!HasVScrollBar()) return CRect();
    CRect client = GetClientRect();
    return CRect(client.right - kScrollBarWidth, client.top, client.right, client.bottom);
}

CRect SPanel::GetThumbRect() const {
    CRect bar = GetScrollBarRect();
    if (bar.IsEmpty()) return CRect();
    int viewHeight = bar.Height();
    int content = std::max(ContentHeight(), 1);
    // A view of 300 over content of 1200 gives a thumb of 300 * 300 / 1200 = 75 and a track of
    // 225; at position 450 of 900 the thumb sits 112 pixels below the bar's top. The products are
    // 64-bit because long content could overflow an int.
    int thumbHeight =
        std::clamp(int(int64_t(viewHeight) * viewHeight / content), kMinThumbHeight, viewHeight);
    int track = viewHeight - thumbHeight;
    int maxPos = MaxScrollPos();
    int top = bar.top + (maxPos > 0 ? int(int64_t(track) * m_scrollPos / maxPos) : 0);
    return CRect(bar.left, top, bar.right, top + thumbHeight);
}

bool SPanel::GetScrollRange(bool vertical, int* minPos, int* maxPos) const {
    if (minPos) *minPos = 0;
    // This is the content height, not the largest position: 1200 for a view of 300, where
    // SetScrollPos stops at 900.
    if (maxPos) *maxPos = vertical ? ContentHeight() : 0;
    return true;
}

int SPanel::MaxScrollPos() const {
    return std::max(0, ContentHeight() - GetClientRect().Height());
}

void SPanel::ClampScrollPos() {
    // Sets the position without calling OnScrollPosChanged, so the caller has to move the content
    // itself.
    m_scrollPos = std::clamp(m_scrollPos, 0, MaxScrollPos());
}

void SPanel::SetScrollPos(bool vertical, int pos, bool redraw) {
    if (!vertical) return;
    pos = std::clamp(pos, 0, MaxScrollPos());
    if (pos == m_scrollPos) return;
    m_scrollPos = pos;
    OnScrollPosChanged();
    if (redraw) Invalidate();
}

SWindow* SPanel::HitTest(CPoint pt) {
    if (!IsVisible() || !GetWindowRect().PtInRect(pt)) return nullptr;
    // Tested before the children, so a child reaching under the bar cannot take its clicks.
    if (GetScrollBarRect().PtInRect(pt)) return this;
    return SWindow::HitTest(pt);
}

void SPanel::OnPaint(IRenderTarget* rt) {
    SWindow::OnPaint(rt);
    PaintScrollBar(rt);
}

int SPanel::ThumbState() const {
    if (IsDisabled(true)) return SKIN_DISABLED;
    if (m_draggingThumb) return SKIN_PUSHED;
    if (m_thumbHover) return SKIN_HOVER;
    return SKIN_NORMAL;
}

void SPanel::PaintScrollBar(IRenderTarget* rt) {
    CRect bar = GetScrollBarRect();
    if (bar.IsEmpty()) return;
    CRect thumb = GetThumbRect();
    if (auto* skin = dynamic_cast<SSkinScrollbar*>(m_sbSkin.get())) {
        skin->DrawRail(rt, bar);
        skin->DrawThumb(rt, thumb, ThumbState());
        return;
    }
    // No scrollbar skin: a plain rounded thumb keeps the bar usable.
    static constexpr COLORREF32 kThumbColors[] = {0xFFC8C8C8, 0xFFA8A8A8, 0xFF909090, 0xFFE0E0E0};
    // The colours are indexed by ThumbState, so their order must match the values of the SKIN_
    // constants.
    rt->FillRoundRect(thumb.Deflate(4, 2, 4, 2), 3, kThumbColors[ThumbState()]);
}

void SPanel::OnLButtonDown(CPoint pt) {
    CRect bar = GetScrollBarRect();
    if (!bar.PtInRect(pt)) {
        SWindow::OnLButtonDown(pt);
        return;
    }
    // The bar is not a button: pressing it never raises the panel's command.
    m_pressOnBar = true;
    CRect thumb = GetThumbRect();
    if (thumb.PtInRect(pt)) {
        m_draggingThumb = true;
        m_dragStartY = pt.y;
        m_dragStartPos = m_scrollPos;
        Invalidate();
        return;
    }
    int page = GetClientRect().Height();
    SetScrollPos(true, pt.y < thumb.top ? m_scrollPos - page : m_scrollPos + page);
}

void SPanel::OnLButtonUp(CPoint pt) {
    if (!m_pressOnBar) {
        SWindow::OnLButtonUp(pt);
        return;
    }
    m_pressOnBar = false;
    m_draggingThumb = false;
    m_thumbHover = GetThumbRect().PtInRect(pt);
    Invalidate();
}

void SPanel::OnMouseMove(CPoint pt) {
    if (m_draggingThumb) {
        CRect bar = GetScrollBarRect();
        int track = bar.Height() - GetThumbRect().Height();
        if (track <= 0) return;
        // Measured from the start of the drag, so rounding does not add up over many moves: 45
        // pixels on a track of 225 with 900 to scroll gives 180.
        int moved = int(int64_t(pt.y - m_dragStartY) * MaxScrollPos() / track);
        SetScrollPos(true, m_dragStartPos + moved);
        return;
    }
    bool hover = GetThumbRect().PtInRect(pt);
    if (hover != m_thumbHover) {
        m_thumbHover = hover;
        Invalidate();
    }
}

void SPanel::OnMouseLeave() {
    m_thumbHover = false;
    SWindow::OnMouseLeave();
}

void SPanel::OnCaptureLost() {
    // A button-up may not follow, so the press and the drag end here; the position reached stays.
    m_pressOnBar = false;
    m_draggingThumb = false;
    SWindow::OnCaptureLost();
}

bool SPanel::OnMouseWheel(int delta) {
    if (!HasVScrollBar()) return false;
    // +120 per notch away from the user: the content moves down, the position goes up.
    int step = int(int64_t(-delta) * kWheelLines * GetScrollLineSize() / 120);
    // With the default line size a notch of +120 gives a step of -120 * 3 * 20 / 120 = -60.
    // Multiplying before dividing lets a delta of 40 still move 20 pixels.
    SetScrollPos(true, m_scrollPos + step);
    return true;
}
