#pragma once
// SMenuPopup: the popup window of an SMenu while TrackPopupMenu runs: one item window per
// menu item, named "menu_item_<id>"; a click on one ends the menu with that id.
#include "toolkit/SPopupWnd.h"

class SMenu;
struct SMenuItemInfo;
struct SMenuStyle;

class SMenuPopup : public SPopupWnd {
public:
    SMenuPopup(SMenu* menu, int width, int height);
    // Adds the item windows; call once after Create.
    void BuildItems();
    BOOL _HandleEvent(EventArgs* args) override;

protected:
    void OnDismiss() override;

private:
    SMenu* m_menu;
};
