/*
 * Implements the item window that a view recycles; the view holds the selection and the colours,
 * and the panel asks for them while painting. HitTest decides whether the pointer belongs to a
 * control inside the item or to the item itself. In the second case OnLButtonUp reports the click
 * to the view before the base class handles the release.
 */
#include "toolkit/SItemPanel.h"

#include <strings.h>

#include <cstring>
#include <pugixml.hpp>

#include "toolkit/SHostWnd.h"
#include "toolkit/SItemView.h"

SItemPanel::SItemPanel(SItemView* owner) : m_owner(owner) {
    SetItemPanel(true);
}

bool SItemPanel::IsClass(const char* className) const {
    return strcasecmp(className, GetClassNameStatic()) == 0 || SWindow::IsClass(className);
}

bool SItemPanel::SetAttribute(const std::string& name, const std::string& value, bool loading) {
    static const char* const kViewAttributes[] = {"itemHeight", "itemWidth", "colorHover",
                                                  "colorSelected", "trackMouseEvent"};
    for (const char* attr : kViewAttributes)
        if (name == attr) return true;
    return SWindow::SetAttribute(name, value, loading);
}

bool SItemPanel::IsHoverWithin() const {
    SHostWnd* host = GetHost();
    // Walks up from the window under the pointer, so the item stays highlighted while the pointer
    // is over one of its children.
    for (SWindow* w = host ? host->GetHover() : nullptr; w; w = w->GetParent())
        if (w == this) return true;
    return false;
}

SWindow* SItemPanel::HitTest(CPoint pt) {
    SWindow* hit = SWindow::HitTest(pt);
    if (!hit || hit == this) return hit;
    // A control of the item (a button, a delete cell with its own handler) takes its own
    // click; plain containers and labels leave the click to the item.
    for (SWindow* w = hit; w && w != this; w = w->GetParent()) {
        // Each class name other than exactly "window" counts as a control. The walk covers the
        // ancestors too, so a plain window inside a button keeps its hit.
        bool control = std::strcmp(w->GetObjectClass(), "window") != 0;
        if (control || w->GetEventSet().SlotCount(EVT_CMD) > 0) return hit;
    }
    return this;
}

void SItemPanel::OnPaint(IRenderTarget* rt) {
    if (m_owner) {
        std::optional<COLORREF32> color;
        // A spare panel and a cleared selection are both -1; the second test keeps them from
        // matching.
        if (m_owner->GetSel() == m_position && m_position >= 0)
            color = m_owner->GetSelectedColor();
        else if (IsHoverWithin())
            color = m_owner->GetHoverColor();
        if (color) rt->FillRect(GetWindowRect(), *color);
    }
    SWindow::OnPaint(rt);
}

void SItemPanel::OnLButtonUp(CPoint pt) {
    // The selection is made before the base call, so a handler of the command event already sees
    // this item selected.
    bool clicked = IsPushed() && GetWindowRect().PtInRect(pt) && !IsDisabled(true);
    if (clicked && m_owner) m_owner->OnItemClicked(this);
    // The base raises the command event on this window for the adapter's handler.
    SWindow::OnLButtonUp(pt);
}

bool InitItemFromTemplate(SWindow* itemWindow, const pugi::xml_node& itemTemplate) {
    if (!itemWindow || itemWindow->GetChildrenCount() > 0) return false;
    return itemWindow->InitFromXml(itemTemplate);
}
