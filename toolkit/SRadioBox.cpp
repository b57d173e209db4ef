/*
 * Makes checking one radio box uncheck its siblings, and draws the round mark in its checked,
 * hovered and disabled looks.
 */
#include "toolkit/SRadioBox.h"

using namespace CheckBoxColors;

void SRadioBox::SetCheck(bool checked) {
    SCheckBox::SetCheck(checked);
    SWindow* parent = GetParent();
    // An uncheck stops here, so the SetCheck(false) calls below do not walk the siblings again.
    if (!checked || !parent) return;
    for (size_t i = 0; i < parent->GetChildrenCount(); ++i) {
        SWindow* sibling = parent->GetChild(i);
        if (sibling != this && sibling->IsClass(GetClassNameStatic()) && sibling->IsChecked())
            sibling->SetCheck(false);
    }
}

void SRadioBox::OnClicked() {
    // Not a toggle: clicking a checked radio box leaves it checked.
    SetCheck(true);
}

void SRadioBox::DrawBox(IRenderTarget* rt, const CRect& box) {
    const bool disabled = IsDisabled(true);
    const int radius = box.Width() / 2;
    if (IsChecked()) {
        rt->FillRoundRect(box, radius,
                          disabled  ? kAccentDisabled
                          : m_hover ? kAccentHover
                                    : kAccent);
        // For a box 16 wide the radius is 8, and the inner dot is 6 wide with radius 3.
        rt->FillRoundRect(box.Deflate(5, 5, 5, 5), radius - 5, kFill);
        return;
    }
    rt->FillRoundRect(box, radius, disabled ? kBorderDisabled : m_hover ? kAccent : kBorder);
    rt->FillRoundRect(box.Deflate(1, 1, 1, 1), radius - 1, disabled ? kFillDisabled : kFill);
}
