/*
 * Keeps a list of texts with one selected index and opens a popup on demand to choose from it. A
 * click reaches OnLButtonUp, which calls DropDown or CloseUp; the popup reads the items back
 * through its owner pointer and reports a chosen row to OnListItemChosen, which closes, selects
 * and then fires the event. m_dropped tells whether the list is open, while m_dropWnd may outlive
 * that as a hidden window until the next DropDown or the destructor.
 */
#include "toolkit/SComboBox.h"

#include <strings.h>

#include <cstdlib>
#include <pugixml.hpp>

#include "platform/IPlatform.h"
#include "toolkit/ISkinObj.h"
#include "toolkit/SApplication.h"
#include "toolkit/SComboDropDown.h"
#include "toolkit/SHostWnd.h"

namespace {

SAutoRefPtr<ISkinObj> SkinByName(const std::string& name) {
    SApplication* app = SApplication::getSingletonPtr();
    return SAutoRefPtr<ISkinObj>::Share(app ? app->GetSkin(name) : nullptr);
}

}  // namespace

SComboBox::SComboBox() = default;

// The popup's owner pointer is cleared before its window is destroyed, so a dismissal raised on
// the way cannot call back into this half-destroyed object.
SComboBox::~SComboBox() {
    if (m_dropWnd) {
        m_dropWnd->DetachOwner();
        m_dropWnd->DestroyWindow();
    }
}

bool SComboBox::IsClass(const char* className) const {
    return strcasecmp(className, GetClassNameStatic()) == 0 || SWindow::IsClass(className);
}

bool SComboBox::InitFromXml(const pugi::xml_node& node) {
    // The base skips <liststyle> and <items>: no window class has those names.
    SWindow::InitFromXml(node);
    if (pugi::xml_node style = node.child("liststyle")) {
        // At least 1, because the popup divides by this height to find the row under the mouse.
        m_listItemHeight = std::max(1, style.attribute("itemHeight").as_int(m_listItemHeight));
        if (auto a = style.attribute("itemSkin")) m_itemSkin = SkinByName(a.value());
        if (auto a = style.attribute("colorText"))
            m_listTextColor = ParseColor(a.value()).value_or(m_listTextColor);
        if (auto a = style.attribute("colorSelText"))
            m_listSelTextColor = ParseColor(a.value()).value_or(m_listSelTextColor);
    }
    for (pugi::xml_node item : node.child("items").children("item")) {
        SApplication* app = SApplication::getSingletonPtr();
        std::string text = item.attribute("text").value();
        InsertItem(-1, app ? app->ResolveValue(text) : text);
    }
    // Applied last, since the index can only be checked once the items are in. One past the end
    // clears the selection: curSel 3 with three items gives -1.
    if (m_initialSel >= 0) SetCurSel(m_initialSel < GetCount() ? m_initialSel : -1);
    return true;
}

bool SComboBox::SetAttribute(const std::string& name, const std::string& value, bool loading) {
    if (name == "curSel" || name == "cursel") {
        int index = std::atoi(value.c_str());
        if (loading)
            m_initialSel = index;
        else
            SetCurSel(index);
        return true;
    }
    if (name == "dropHeight") {
        m_dropHeight = std::max(1, std::atoi(value.c_str()));
        return true;
    }
    if (name == "btnSkin") {
        m_btnSkin = SkinByName(value);
        if (!loading) Invalidate();
        return true;
    }
    // Only the drop-down-list kind exists: nothing to switch.
    if (name == "dropDown") return true;
    return SWindow::SetAttribute(name, value, loading);
}

int SComboBox::InsertItem(int index, const std::string& text) {
    if (index < 0 || index > GetCount()) index = GetCount();
    m_items.insert(m_items.begin() + index, text);
    // An insert at or before the selected item moves it down: with item 2 selected, inserting at 1
    // makes it item 3.
    if (m_curSel >= index) ++m_curSel;
    return index;
}

bool SComboBox::SetCurSel(int index) {
    if (index < -1 || index >= GetCount()) return false;
    m_curSel = index;
    // The window text is the shown text, so inspection reads what the user sees.
    SetWindowText(index >= 0 ? m_items[size_t(index)] : std::string());
    Invalidate();
    return true;
}

std::string SComboBox::GetLBText(int index) const {
    return index >= 0 && index < GetCount() ? m_items[size_t(index)] : std::string();
}

bool SComboBox::IsDroppedDown() const {
    return m_dropped;
}

void SComboBox::DropDown() {
    SHostWnd* host = GetHost();
    if (m_dropped || m_items.empty() || !host || !host->IsWindow()) return;
    // The previous popup was only hidden (it closed from inside its own event handling).
    if (m_dropWnd) {
        m_dropWnd->DestroyWindow();
        m_dropWnd.reset();
    }
    const CRect& rect = GetWindowRect();
    int width = std::max(rect.Width(), 1);
    // The added 2 is the top and bottom border. With the default sizes 3 items give 92, and 10
    // items are capped at 200 and give 202.
    int height = std::min(m_dropHeight, GetCount() * m_listItemHeight) + 2;
    CRect screen = host->GetScreenRect();
    int x = screen.left + rect.left;
    int y = screen.top + rect.bottom;
    // Open upwards when the list would leave the work area at the bottom.
    CRect work = GetPlatform()->GetWorkArea();
    // Flips only when the list also fits above. With a work area from 0 to 1040, a box at 1000 to
    // 1030 and height 92, the bottom would be 1122, so y becomes 908.
    if (y + height > work.bottom && screen.top + rect.top - height >= work.top)
        y = screen.top + rect.top - height;

    m_dropWnd = std::make_unique<SComboDropDown>(this, width, height);
    if (!m_dropWnd->Create(host, x, y, width, height)) {
        m_dropWnd.reset();
        return;
    }
    // Must follow Create, as BuildList does nothing without a root window.
    m_dropWnd->BuildList();
    m_dropWnd->ShowWindow(SW_SHOW);
    m_dropped = true;
    Invalidate();
}

void SComboBox::CloseUp() {
    if (!m_dropped) return;
    m_dropped = false;
    // Only hidden: a row click gets here from the list box's own OnLButtonUp, and destroying the
    // popup would delete an object whose method is still running.
    if (m_dropWnd) m_dropWnd->ShowWindow(SW_HIDE);
    Invalidate();
}

void SComboBox::OnListItemChosen(int index) {
    CloseUp();
    // Choosing the row that is already selected also succeeds and fires the event.
    if (!SetCurSel(index)) return;
    EventCBSelChange evt(this, index);
    FireEvent(evt);
}

CRect SComboBox::GetButtonRect() const {
    CRect client = GetClientRect();
    // Without a skin, a square as high as the client area is still kept free of text.
    CSize size = m_btnSkin ? m_btnSkin->GetSkinSize() : CSize{client.Height(), client.Height()};
    size.cx = std::min(size.cx, client.Width());
    size.cy = std::min(size.cy, client.Height());
    int top = client.top + (client.Height() - size.cy) / 2;
    return CRect(client.right - size.cx - 1, top, client.right - 1, top + size.cy);
}

void SComboBox::OnPaint(IRenderTarget* rt) {
    CRect button = GetButtonRect();
    CRect textRect = GetClientRect();
    textRect.left += kTextInset;
    textRect.right = button.left;
    if (!m_text.empty())
        rt->DrawText(m_text, textRect, GetFont(), GetTextColor(),
                     DT_LEFT_ | DT_VCENTER_ | DT_SINGLELINE_ | DT_END_ELLIPSIS_);
    if (m_btnSkin) {
        int state = IsDisabled(true)            ? SKIN_DISABLED
                    : (m_dropped || IsPushed()) ? SKIN_PUSHED
                    : IsHover()                 ? SKIN_HOVER
                                                : SKIN_NORMAL;
        m_btnSkin->Draw(rt, button, state);
    }
}

void SComboBox::OnLButtonUp(CPoint pt) {
    // A combo box opens its list instead of raising a command.
    bool clicked = IsPushed() && GetWindowRect().PtInRect(pt) && !IsDisabled(true);
    m_pushed = false;
    Invalidate();
    if (!clicked) return;
    if (m_dropped)
        CloseUp();
    else
        DropDown();
}
