/*
 * Draws a box with optional text beside it and toggles the check on a click. Measuring and
 * painting both place the text after the box and the same gap, so the two must change together.
 */
#include "toolkit/SCheckBox.h"

#include <algorithm>

using namespace CheckBoxColors;

SCheckBox::SCheckBox() {
    m_textAlign = DT_LEFT_ | DT_VCENTER_ | DT_SINGLELINE_;
}

CRect SCheckBox::BoxRect() const {
    const CRect client = GetClientRect();
    const int top = client.top + (client.Height() - kBoxSize) / 2;
    return {client.left, top, client.left + kBoxSize, top + kBoxSize};
}

CSize SCheckBox::GetDesiredSize(int widthLimit, int heightLimit) {
    // The base measures the text (plus padding); the box and the gap come before it.
    CSize text = m_text.empty() ? CSize{} : SWindow::GetDesiredSize(widthLimit, heightLimit);
    const CRect& pad = LayoutParam().padding;
    if (m_text.empty()) return {kBoxSize + pad.left + pad.right, kBoxSize + pad.top + pad.bottom};
    // The base width already includes the horizontal padding, so only the box and gap are added.
    // The height is that of the taller part.
    return {text.cx + kBoxSize + kTextGap, std::max(text.cy, kBoxSize + pad.top + pad.bottom)};
}

void SCheckBox::DrawBox(IRenderTarget* rt, const CRect& box) {
    const bool disabled = IsDisabled(true);
    if (IsChecked()) {
        rt->FillRoundRect(box, 3, disabled ? kAccentDisabled : m_hover ? kAccentHover : kAccent);
        // The tick: a short stroke down to the bottom-left third, a long one up to the right.
        const CPoint a{box.left + 4, box.top + 8}, b{box.left + 7, box.top + 11},
            c{box.left + 12, box.top + 5};
        rt->DrawLine(a, b, 0xFFFFFFFF, 2);
        rt->DrawLine(b, c, 0xFFFFFFFF, 2);
        return;
    }
    rt->FillRoundRect(box, 3, disabled ? kBorderDisabled : m_hover ? kAccent : kBorder);
    // The fill is inset by one pixel over the border colour, which leaves a one-pixel frame.
    rt->FillRoundRect(box.Deflate(1, 1, 1, 1), 2, disabled ? kFillDisabled : kFill);
}

void SCheckBox::OnPaint(IRenderTarget* rt) {
    const CRect box = BoxRect();
    DrawBox(rt, box);
    if (m_text.empty()) return;
    CRect textRect = GetClientRect();
    textRect.left = box.right + kTextGap;
    DrawWindowText(rt, textRect);
}

void SCheckBox::OnClicked() {
    SetCheck(!IsChecked());
}

void SCheckBox::OnLButtonUp(CPoint pt) {
    const bool wasPushed = m_pushed;
    m_pushed = false;
    Invalidate();
    // The pushed look is already cleared here, so a release outside the control cancels the click.
    if (!wasPushed || !m_rect.PtInRect(pt) || IsDisabled(true)) return;
    // Toggled before the command is raised, so a handler reads the new state.
    OnClicked();
    FireCommand();
}
