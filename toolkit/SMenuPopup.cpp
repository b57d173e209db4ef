/*
 * Builds the window that shows a menu's rows and turns what the user does there into a call to
 * SMenu::EndMenu. The constructor makes an empty layout of the given size, BuildItems then stacks
 * one row window per item, and a command from a row or a dismissal of the popup ends the menu. The
 * rows and the popup keep pointing into the SMenu, so it must outlive them.
 */
#include "toolkit/SMenuPopup.h"

#include "toolkit/SMenu.h"

namespace {

// One row of the menu: the hovered row takes the highlight colour; a separator is a line.
class SMenuItemWnd : public SWindow {
public:
    SMenuItemWnd(const SMenuStyle& style, const SMenuItemInfo& item)
        : m_style(style), m_item(item) {
        if (item.flags & MF_SEPARATOR) {
            m_msgTransparent = true;
        } else {
            SetName("menu_item_" + std::to_string(item.id));
            m_text = item.text;
        }
        if (item.flags & (MF_GRAYED | MF_DISABLED)) EnableWindow(false, false);
    }
    UINT GetMenuId() const { return m_item.id; }

    void OnPaint(IRenderTarget* rt) override {
        const CRect& rect = GetWindowRect();
        if (m_item.flags & MF_SEPARATOR) {
            // With the separator height of 9, y is top + 4, so the one-pixel line has four pixels
            // above it and four below.
            int y = rect.top + rect.Height() / 2;
            rt->FillRect(
                CRect(rect.left + m_style.iconMargin, y, rect.right - m_style.iconMargin, y + 1),
                0x40FFFFFF);
            return;
        }
        bool disabled = IsDisabled(true);
        if (IsHover() && !disabled) rt->FillRect(rect, m_style.hoverColor);
        CRect textRect =
            rect.Deflate(m_style.iconMargin + m_style.textMargin, 0, m_style.textMargin, 0);
        rt->DrawText(m_item.text, textRect, m_style.font,
                     disabled ? m_style.disabledTextColor : m_style.textColor,
                     DT_LEFT_ | DT_VCENTER_ | DT_SINGLELINE_ | DT_END_ELLIPSIS_);
    }

private:
    const SMenuStyle& m_style;
    SMenuItemInfo m_item;
};

}  // namespace

SMenuPopup::SMenuPopup(SMenu* menu, int width, int height)
    : SPopupWnd(MakeLayout(width, height, menu->GetStyle().background)), m_menu(menu) {}

void SMenuPopup::BuildItems() {
    SWindow* root = GetRoot();
    // The child count keeps a second call from adding the rows twice.
    if (!root || root->GetChildrenCount() > 0) return;
    const SMenuStyle& style = m_menu->GetStyle();
    root->SetAttribute("colorBkgnd", FormatColor(style.background), true);
    // Rows are stacked downwards: with itemHeight 30, an item, a separator and an item get the
    // tops 0, 30 and 39 and end at 69.
    int top = 0;
    for (const SMenuItemInfo& info : m_menu->GetItems()) {
        int height = (info.flags & MF_SEPARATOR) ? SMenu::kSeparatorHeight : style.itemHeight;
        auto item = std::make_unique<SMenuItemWnd>(style, info);
        item->SetAttribute(
            "pos", "0," + std::to_string(top) + ",-0," + std::to_string(top + height), true);
        root->InsertChild(std::move(item));
        top += height;
    }
    UpdateLayoutNow();
}

BOOL SMenuPopup::_HandleEvent(EventArgs* args) {
    if (args->GetID() != EVT_CMD) return FALSE;
    auto* item = dynamic_cast<SMenuItemWnd*>(args->Sender());
    if (!item) return FALSE;
    // EndMenu takes 0 as a dismissal, so an item meant to be chosen needs a nonzero id.
    m_menu->EndMenu(item->GetMenuId());
    return TRUE;
}

void SMenuPopup::OnDismiss() {
    m_menu->EndMenu(0);
}
