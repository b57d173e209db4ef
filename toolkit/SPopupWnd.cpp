#include "toolkit/SPopupWnd.h"

#include <cstdio>

#include "base/Keys.h"

std::string FormatColor(COLORREF32 color) {
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", (color >> 16) & 0xFF, (color >> 8) & 0xFF,
                  color & 0xFF, (color >> 24) & 0xFF);
    return text;
}

std::string SPopupWnd::MakeLayout(int width, int height, COLORREF32 border) {
    // The root paints the border; its 1-pixel padding leaves the body to the content, which
    // the owner inserts by code and which paints the background.
    return "<SOUI width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) +
           "\"><root size=\"-2,-2\" padding=\"1,1,1,1\" colorBkgnd=\"" + FormatColor(border) +
           "\"/></SOUI>";
}

void SPopupWnd::OnNativeMouse(const SMouseEvent& ev) {
    if (ev.kind == SMouseEvent::Down && GetRoot() && !GetRoot()->GetWindowRect().PtInRect(ev.pt)) {
        OnDismiss();
        return;
    }
    SHostWnd::OnNativeMouse(ev);
}

void SPopupWnd::OnNativeKey(const SKeyEvent& ev) {
    if (ev.kind == SKeyEvent::KeyDown && ev.keyCode == VK_ESCAPE) {
        OnDismiss();
        return;
    }
    SHostWnd::OnNativeKey(ev);
}

void SPopupWnd::OnNativeFocus(bool focused) {
    SHostWnd::OnNativeFocus(focused);
    // Only a focus the popup had counts: some hosts never give popups the focus at all.
    if (focused) {
        m_hadFocus = true;
    } else if (m_hadFocus) {
        m_hadFocus = false;
        OnDismiss();
    }
}
