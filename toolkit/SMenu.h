#pragma once
// SMenu: a popup menu. The style comes from a <menu> template resource (colorBkgnd or
// background, itemHeight, iconMargin, textMargin, maxWidth, font, colorText, colorSelected
// for the hovered item); the items are added by code. TrackPopupMenu shows the menu at a
// screen point and runs a nested message loop until an item is chosen or the menu is
// dismissed (click outside, Escape, focus lost). Item windows are named "menu_item_<id>".
#include <memory>
#include <string>
#include <vector>

#include "base/Geometry.h"
#include "base/RenderApi.h"
#include "base/Win32Types.h"

inline constexpr UINT MF_STRING = 0x0;
inline constexpr UINT MF_GRAYED = 0x1;
inline constexpr UINT MF_DISABLED = 0x2;
inline constexpr UINT MF_BYPOSITION = 0x400;
inline constexpr UINT MF_SEPARATOR = 0x800;
inline constexpr UINT TPM_RETURNCMD = 0x100;  // return the id without sending WM_COMMAND

struct SMenuStyle {
    COLORREF32 background = 0xFF333333;
    COLORREF32 textColor = 0xFFFFFFFF;
    COLORREF32 disabledTextColor = 0xFF888888;
    COLORREF32 hoverColor = 0xFF2F7BF5;
    int itemHeight = 30;
    int iconMargin = 4;
    int textMargin = 8;
    int maxWidth = 0;  // 0: as wide as the longest text needs
    SFontDesc font;
};

struct SMenuItemInfo {
    UINT flags = 0;
    UINT id = 0;
    std::string text;
    int iconIndex = -1;
};

class SMenuPopup;

class SMenu {
public:
    static constexpr int kSeparatorHeight = 9;

    SMenu();
    ~SMenu();
    SMenu(const SMenu&) = delete;
    SMenu& operator=(const SMenu&) = delete;

    // Loads the style from a resource address such as "SMENU:MENU"; false when missing.
    bool LoadMenu(const std::string& address);
    bool LoadMenu(const std::string& name, const std::string& type) {
        return LoadMenu(type + ":" + name);
    }

    // Inserts before the item at index `position` (MF_BYPOSITION) or before the item whose
    // id is `position`; appends when there is none.
    bool InsertMenu(UINT position, UINT flags, UINT id, const std::string& text,
                    int iconIndex = -1);
    bool AppendMenu(UINT flags, UINT id, const std::string& text, int iconIndex = -1);
    const std::vector<SMenuItemInfo>& GetItems() const { return m_items; }
    const SMenuStyle& GetStyle() const { return m_style; }

    // Shows the menu with its top left at screen point (x, y) (moved inside the work area)
    // and returns the chosen id, 0 when dismissed. A chosen id is sent to `owner` as
    // WM_COMMAND (wParam = id, high word 0) unless `flags` has TPM_RETURNCMD.
    UINT TrackPopupMenu(UINT flags, int x, int y, HWND owner, const CRect* exclude = nullptr);
    // Ends a running TrackPopupMenu with `id` (0 dismisses).
    void EndMenu(UINT id);
    // The popup while TrackPopupMenu runs, else null.
    SMenuPopup* GetPopupWnd() const { return m_popup.get(); }
    // The innermost menu whose TrackPopupMenu is running (tests reach the popup with it).
    static SMenu* GetTrackingMenu();

    // Size of the popup for the current items and style.
    CSize MeasurePopup() const;

private:
    SMenuStyle m_style;
    std::vector<SMenuItemInfo> m_items;
    std::unique_ptr<SMenuPopup> m_popup;
    bool m_ended = false;
    UINT m_result = 0;
};
