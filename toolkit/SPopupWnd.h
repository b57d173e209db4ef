#pragma once
// SPopupWnd: a popup host window (menus, drop-down lists): no taskbar entry, takes the
// pointer while shown, and dismisses itself on a click outside its area, on Escape, or when
// it loses the focus it had.
#include <string>

#include "toolkit/SHostWnd.h"

class SPopupWnd : public SHostWnd {
public:
    // An inline layout of an empty popup `width` x `height` whose root paints a 1-pixel
    // `border` (0xAARRGGBB) around its content box; the owner inserts the content by code.
    static std::string MakeLayout(int width, int height, COLORREF32 border);

    explicit SPopupWnd(const std::string& layout) : SHostWnd(layout) {}

    void OnNativeMouse(const SMouseEvent& ev) override;
    void OnNativeKey(const SKeyEvent& ev) override;
    void OnNativeFocus(bool focused) override;

protected:
    void ConfigureNativeWindow(SNativeWindowDesc& desc) override { desc.popup = true; }
    // The user dismissed the popup. Runs inside this window's own event dispatch: hide the
    // window here, destroy it later.
    virtual void OnDismiss() = 0;

private:
    bool m_hadFocus = false;
};

// Text of a colour for layout attributes: "#rrggbbaa".
std::string FormatColor(COLORREF32 color);
