/*
 * Runs a popup menu modally. Style comes from the root element of a layout document and items from
 * InsertMenu and AppendMenu; TrackPopupMenu measures them, places the popup and spins a nested
 * loop. EndMenu, called while that loop runs, records the chosen id and lets the loop finish,
 * after which the popup is destroyed and the id is returned or also sent to the owner.
 */
#include "toolkit/SMenu.h"

#include <algorithm>
#include <pugixml.hpp>

#include "platform/IPlatform.h"
#include "toolkit/SApplication.h"
#include "toolkit/SMenuPopup.h"
#include "toolkit/SWindow.h"

namespace {

// Menus whose TrackPopupMenu is running, innermost last (window thread only).
std::vector<SMenu*> g_trackingMenus;

int IntAttribute(const pugi::xml_node& node, const char* name, int fallback) {
    pugi::xml_attribute a = node.attribute(name);
    return a ? a.as_int(fallback) : fallback;
}

}  // namespace

SMenu::SMenu() {
    if (SApplication* app = SApplication::getSingletonPtr()) m_style.font = app->GetDefaultFont();
}

SMenu::~SMenu() {
    if (m_popup) m_popup->DestroyWindow();
}

bool SMenu::LoadMenu(const std::string& address) {
    SApplication* app = SApplication::getSingletonPtr();
    pugi::xml_document doc;
    if (!app || !app->LoadXmlDocument(address, doc)) return false;
    pugi::xml_node menu = doc.document_element();
    if (!menu) return false;
    // A colour that is absent or does not parse leaves the current one in place.
    auto color = [&](const char* name, COLORREF32& out) {
        if (auto a = menu.attribute(name))
            out = ParseColor(app->ResolveValue(a.value())).value_or(out);
    };
    color("background", m_style.background);
    // Read after "background", so this one wins when both are given.
    color("colorBkgnd", m_style.background);
    color("colorText", m_style.textColor);
    color("colorTextDisable", m_style.disabledTextColor);
    color("colorSelected", m_style.hoverColor);
    // At least 1, so that a zero or negative attribute cannot give items without height.
    m_style.itemHeight = std::max(1, IntAttribute(menu, "itemHeight", m_style.itemHeight));
    m_style.iconMargin = IntAttribute(menu, "iconMargin", m_style.iconMargin);
    m_style.textMargin = IntAttribute(menu, "textMargin", m_style.textMargin);
    m_style.maxWidth = IntAttribute(menu, "maxWidth", m_style.maxWidth);
    if (auto a = menu.attribute("font")) ParseFont(a.value(), m_style.font);
    return true;
}

bool SMenu::InsertMenu(UINT position, UINT flags, UINT id, const std::string& text, int iconIndex) {
    size_t index = m_items.size();
    // With MF_BYPOSITION, position is an index, cut to the item count: 9 in a menu of three
    // appends. Otherwise it is the id of the item to insert before, the first match counts, and an
    // unknown id appends.
    if (flags & MF_BYPOSITION) {
        index = std::min<size_t>(position, m_items.size());
    } else {
        auto it = std::find_if(m_items.begin(), m_items.end(),
                               [&](const SMenuItemInfo& item) { return item.id == position; });
        index = size_t(it - m_items.begin());
    }
    // MF_BYPOSITION only tells how to read position, so it is not stored with the item.
    m_items.insert(m_items.begin() + long(index),
                   SMenuItemInfo{flags & ~MF_BYPOSITION, id, text, iconIndex});
    return true;
}

bool SMenu::AppendMenu(UINT flags, UINT id, const std::string& text, int iconIndex) {
    m_items.push_back(SMenuItemInfo{flags & ~MF_BYPOSITION, id, text, iconIndex});
    return true;
}

CSize SMenu::MeasurePopup() const {
    int height = 2;  // the border
    int textWidth = 0;
    SAutoRefPtr<IRenderTarget> rt;
    // A 1 by 1 target is enough, as it only measures text. Without one the text width stays 0 and
    // the height is still right.
    if (SApplication* app = SApplication::getSingletonPtr())
        if (IRenderFactory* factory = app->GetRenderFactory())
            rt = SAutoRefPtr<IRenderTarget>::Adopt(factory->CreateRenderTarget(1, 1));
    for (const SMenuItemInfo& item : m_items) {
        height += (item.flags & MF_SEPARATOR) ? kSeparatorHeight : m_style.itemHeight;
        if (rt && !(item.flags & MF_SEPARATOR))
            textWidth = std::max(textWidth, rt->MeasureText(item.text, m_style.font).cx);
    }
    // Icon margin 20, text margin 6 and a widest text of 80 give 2 + 20 + 12 + 80 = 114; a
    // maxWidth of 100 cuts that to 100, while 0 or less sets no limit.
    int width = 2 + m_style.iconMargin + 2 * m_style.textMargin + textWidth;
    if (m_style.maxWidth > 0) width = std::min(width, m_style.maxWidth);
    return {std::max(width, 1), height};
}

UINT SMenu::TrackPopupMenu(UINT flags, int x, int y, HWND owner, const CRect* /*exclude*/) {
    IPlatform* platform = GetPlatform();
    // A menu that is already showing is not opened twice; 0 also stands for "nothing chosen".
    if (m_popup || m_items.empty() || !platform) return 0;
    CSize size = MeasurePopup();
    // Keep the whole menu on the work area; open upwards when there is no room below.
    CRect work = platform->GetWorkArea();
    if (x + size.cx > work.right) x = work.right - size.cx;
    x = std::max(x, work.left);
    // With a work area from 0 to 1000, a menu 300 high at y 900 opens upwards at 600. One 900 high
    // at y 200 fits neither way and is moved up to 100. The left and top limits are applied last,
    // so an oversized menu keeps its top left corner visible.
    if (y + size.cy > work.bottom)
        y = y - size.cy >= work.top ? y - size.cy : work.bottom - size.cy;
    y = std::max(y, work.top);

    m_popup = std::make_unique<SMenuPopup>(this, size.cx, size.cy);
    if (!m_popup->Create(owner, x, y, size.cx, size.cy)) {
        m_popup.reset();
        return 0;
    }
    m_popup->BuildItems();
    m_popup->ShowWindow(SW_SHOW);
    m_ended = false;
    m_result = 0;
    g_trackingMenus.push_back(this);
    // Runs until EndMenu is called or the popup window is destroyed some other way, in which case
    // the result stays 0. A menu opened meanwhile is tracked and popped inside this call, which
    // keeps the stack in order.
    platform->RunLoop([this] { return !m_ended && m_popup->IsWindow(); });
    g_trackingMenus.pop_back();
    m_popup->DestroyWindow();
    m_popup.reset();

    // Copied because the popup is already gone here: a WM_COMMAND handler may open this menu again
    // and overwrite m_result.
    UINT id = m_result;
    if (id && owner && owner->IsWindow() && !(flags & TPM_RETURNCMD))
        owner->SendMessage(WM_COMMAND, id, 0);
    return id;
}

void SMenu::EndMenu(UINT id) {
    // The first call decides the result; later ones are ignored.
    if (!m_popup || m_ended) return;
    m_result = id;
    m_ended = true;
    // Only hidden here; TrackPopupMenu destroys the popup once its loop has returned. The wake-up
    // makes that loop test its condition again.
    m_popup->ShowWindow(SW_HIDE);
    if (IPlatform* platform = GetPlatform()) platform->WakeUp();
}

SMenu* SMenu::GetTrackingMenu() {
    return g_trackingMenus.empty() ? nullptr : g_trackingMenus.back();
}
