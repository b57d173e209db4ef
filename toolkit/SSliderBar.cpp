/*
 * Maps a number in a range to a thumb position along an axis and back again. TravelSpan gives both
 * directions the same pixel span, so GetThumbRect and ValueFromPoint stay inverse to each other up
 * to rounding. Pointer input sets the drag state and goes through SetValueByUser, the one path
 * that raises the event, while SetValue and SetRange change the value silently. Painting reads the
 * same geometry and falls back to plain shapes where a skin is not set.
 */
#include "toolkit/SSliderBar.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "toolkit/SApplication.h"

namespace {

constexpr int kDefaultThumb = 16;
constexpr int kDefaultRail = 6;
constexpr COLORREF32 kRailColor = 0xFFE3E3E3;
constexpr COLORREF32 kAccent = 0xFF2F7BF5;
constexpr COLORREF32 kDisabled = 0xFFB8CDF2;

SAutoRefPtr<ISkinObj> SkinByName(const std::string& name) {
    SApplication* app = SApplication::getSingletonPtr();
    return SAutoRefPtr<ISkinObj>::Share(app ? app->GetSkin(name) : nullptr);
}

}  // namespace

bool SSliderBar::SetAttribute(const std::string& name, const std::string& value, bool loading) {
    const int number = std::atoi(value.c_str());
    if (loading && (name == "min" || name == "max" || name == "value")) {
        // The attributes may come in any order; OnInitFinished brings them into line.
        (name == "min" ? m_min : name == "max" ? m_max : m_value) = number;
    } else if (name == "min") {
        // The bound being set wins and pushes the other along: min 150 on a range of 0 to 100
        // gives 150 to 150.
        SetRange(number, std::max(m_max, number));
    } else if (name == "max") {
        SetRange(std::min(m_min, number), number);
    } else if (name == "value") {
        SetValue(number);
    } else if (name == "vertical") {
        m_vertical = value == "1" || value == "true";
    } else if (name == "thumbSkin") {
        m_thumbSkin = SkinByName(value);
    } else if (name == "bkgndSkin") {
        m_railSkin = SkinByName(value);
    } else if (name == "posSkin") {
        m_posSkin = SkinByName(value);
    } else {
        return SWindow::SetAttribute(name, value, loading);
    }
    if (!loading) Invalidate();
    return true;
}

void SSliderBar::OnInitFinished() {
    // The range has to be put in order first, because std::clamp requires its lower bound not to
    // exceed its upper one.
    m_max = std::max(m_min, m_max);
    m_value = std::clamp(m_value, m_min, m_max);
}

void SSliderBar::SetRange(int minValue, int maxValue) {
    m_min = minValue;
    m_max = std::max(minValue, maxValue);
    m_value = std::clamp(m_value, m_min, m_max);
    Invalidate();
}

void SSliderBar::SetValue(int value) {
    value = std::clamp(value, m_min, m_max);
    if (value == m_value) return;
    m_value = value;
    Invalidate();
}

// Clamps like SetValue but also fires the event. The early return keeps a drag from raising one
// event per mouse move while the value stays the same, and the value is stored first so a handler
// reads the new one.
void SSliderBar::SetValueByUser(int value) {
    value = std::clamp(value, m_min, m_max);
    if (value == m_value) return;
    m_value = value;
    Invalidate();
    EventSliderPos evt(this, m_value);
    FireEvent(evt);
}

CSize SSliderBar::ThumbSize() const {
    CSize size = m_thumbSkin ? m_thumbSkin->GetSkinSize() : CSize{};
    // One missing dimension discards both, so the fallback thumb is a square.
    if (size.cx <= 0 || size.cy <= 0) size = {kDefaultThumb, kDefaultThumb};
    return size;
}

int SSliderBar::RailThickness() const {
    const CSize size = m_railSkin ? m_railSkin->GetSkinSize() : CSize{};
    // Thickness is measured across the axis: the skin's width for a vertical bar, its height for a
    // horizontal one.
    const int thickness = m_vertical ? size.cx : size.cy;
    return thickness > 0 ? thickness : kDefaultRail;
}

// Keeps the centre half a thumb away from both ends so the thumb stays inside the client box. A
// box from 0 to 200 with a 16-pixel thumb gives 8 to 192.
void SSliderBar::TravelSpan(int& first, int& last) const {
    const CRect client = GetClientRect();
    const CSize thumb = ThumbSize();
    const int half = (m_vertical ? thumb.cy : thumb.cx) / 2;
    first = (m_vertical ? client.top : client.left) + half;
    // A box shorter than the thumb yields an empty span instead of a reversed one.
    last = std::max(first, (m_vertical ? client.bottom : client.right) - half);
}

CRect SSliderBar::RailRect() const {
    const CRect client = GetClientRect();
    const int thickness = RailThickness();
    int first = 0, last = 0;
    TravelSpan(first, last);
    if (m_vertical) {
        const int left = client.left + (client.Width() - thickness) / 2;
        return {left, first, left + thickness, last};
    }
    const int top = client.top + (client.Height() - thickness) / 2;
    return {first, top, last, top + thickness};
}

CRect SSliderBar::GetThumbRect() const {
    const CRect client = GetClientRect();
    const CSize thumb = ThumbSize();
    int first = 0, last = 0;
    TravelSpan(first, last);
    const double ratio = m_max > m_min ? double(m_value - m_min) / (m_max - m_min) : 0.0;
    // With range 0 to 100, value 25 and span 8 to 192 the centre is 8 + 0.25 * 184 = 54. A range
    // without width keeps the thumb at the start.
    const int centre = first + int(std::lround(ratio * (last - first)));
    if (m_vertical) {
        const int left = client.left + (client.Width() - thumb.cx) / 2;
        return {left, centre - thumb.cy / 2, left + thumb.cx, centre - thumb.cy / 2 + thumb.cy};
    }
    const int top = client.top + (client.Height() - thumb.cy) / 2;
    // The far edge is the near edge plus the size, so an odd thumb keeps its width: 15 pixels run
    // from centre - 7 to centre + 8.
    return {centre - thumb.cx / 2, top, centre - thumb.cx / 2 + thumb.cx, top + thumb.cy};
}

int SSliderBar::ValueFromPoint(CPoint pt) const {
    int first = 0, last = 0;
    TravelSpan(first, last);
    // Avoids dividing by a zero span.
    if (last <= first) return m_min;
    const int along = (m_vertical ? pt.y : pt.x) - first;
    // A pointer beyond either end counts as that end, so a drag may leave the bar. Point 54 on
    // span 8 to 192 gives 46 / 184 = 0.25, which is 25 of 100.
    const double ratio = std::clamp(double(along) / (last - first), 0.0, 1.0);
    return m_min + int(std::lround(ratio * (m_max - m_min)));
}

int SSliderBar::ThumbState() const {
    if (IsDisabled(true)) return SKIN_DISABLED;
    // Dragging comes before hover, since OnMouseMove does not update m_thumbHover during a drag.
    if (m_dragging) return SKIN_PUSHED;
    if (m_thumbHover) return SKIN_HOVER;
    return SKIN_NORMAL;
}

CSize SSliderBar::GetDesiredSize(int widthLimit, int heightLimit) {
    const CSize thumb = ThumbSize();
    const CRect& pad = LayoutParam().padding;
    const int across = std::max(m_vertical ? thumb.cx : thumb.cy, RailThickness());
    // The length has no natural size, so a fixed one is offered along the axis.
    const int along = 100;
    return m_vertical ? CSize{across + pad.left + pad.right, along + pad.top + pad.bottom}
                      : CSize{along + pad.left + pad.right, across + pad.top + pad.bottom};
}

void SSliderBar::OnPaint(IRenderTarget* rt) {
    const CRect rail = RailRect();
    const CRect thumb = GetThumbRect();
    const bool disabled = IsDisabled(true);
    CRect filled = rail;
    if (m_vertical)
        filled.bottom = (thumb.top + thumb.bottom) / 2;
    else
        filled.right = (thumb.left + thumb.right) / 2;
    const int radius = RailThickness() / 2;

    if (m_railSkin)
        m_railSkin->Draw(rt, rail, 0);
    else
        rt->FillRoundRect(rail, radius, kRailColor);
    // At the minimum the thumb's centre lies on the rail's start and nothing is filled.
    if (!filled.IsEmpty()) {
        if (m_posSkin)
            m_posSkin->Draw(rt, filled, 0);
        else
            rt->FillRoundRect(filled, radius, disabled ? kDisabled : kAccent);
    }
    if (m_thumbSkin) {
        m_thumbSkin->Draw(rt, thumb, ThumbState());
    } else {
        // Without a skin the thumb is a ring, a coloured disc with a white one 2 pixels smaller on
        // top.
        rt->FillRoundRect(thumb, thumb.Width() / 2, disabled ? kDisabled : kAccent);
        rt->FillRoundRect(thumb.Deflate(2, 2, 2, 2), thumb.Width() / 2 - 2, 0xFFFFFFFF);
    }
    SWindow::OnPaint(rt);
}

void SSliderBar::OnLButtonDown(CPoint pt) {
    m_pushed = true;
    m_dragging = true;
    const CRect thumb = GetThumbRect();
    if (thumb.PtInRect(pt)) {
        // Grabbing the thumb off-centre must not make it jump.
        m_dragOffset = m_vertical ? pt.y - (thumb.top + thumb.bottom) / 2
                                  : pt.x - (thumb.left + thumb.right) / 2;
    } else {
        // A press on the rail brings the thumb's centre to the pointer, and the drag goes on from
        // there.
        m_dragOffset = 0;
        SetValueByUser(ValueFromPoint(pt));
    }
    // The thumb changes to its pushed look even when the value stays the same.
    Invalidate();
}

void SSliderBar::OnMouseMove(CPoint pt) {
    if (m_dragging) {
        CPoint centre = pt;
        if (m_vertical)
            centre.y -= m_dragOffset;
        else
            centre.x -= m_dragOffset;
        SetValueByUser(ValueFromPoint(centre));
        return;
    }
    const bool over = GetThumbRect().PtInRect(pt);
    if (over != m_thumbHover) {
        m_thumbHover = over;
        Invalidate();
    }
}

void SSliderBar::OnLButtonUp(CPoint pt) {
    // A slider reports positions, not clicks: no command event.
    m_pushed = false;
    m_dragging = false;
    Invalidate();
}

void SSliderBar::OnMouseLeave() {
    m_thumbHover = false;
    SWindow::OnMouseLeave();
}

void SSliderBar::OnCaptureLost() {
    // The drag ends here without a button release; otherwise later mouse moves would still change
    // the value.
    m_dragging = false;
    SWindow::OnCaptureLost();
}
