#pragma once
// SComboBox (element "combobox"): a drop-down list without typing. Shows the selected item's
// text in its frame skin with an arrow button (`btnSkin`, 4 states) at the right. A click
// opens a popup list (<liststyle itemHeight itemSkin colorText colorSelText>, at most
// `dropHeight` high); choosing an item closes it, selects the item and raises
// EventCBSelChange (19000). Selecting from code raises nothing.
#include <memory>
#include <string>
#include <vector>

#include "base/ObjRef.h"
#include "toolkit/ISkinObj.h"
#include "toolkit/SWindow.h"

class SComboDropDown;

class SComboBox : public SWindow {
public:
    static constexpr int kTextInset = 5;

    SComboBox();
    ~SComboBox() override;

    static const char* GetClassNameStatic() { return "combobox"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }
    bool IsClass(const char* className) const override;
    // Reads <liststyle> and <items><item text=".."/></items>, then `curSel`.
    bool InitFromXml(const pugi::xml_node& node) override;
    bool SetAttribute(const std::string& name, const std::string& value,
                      bool loading = false) override;

    // Inserts at `index` (appends when out of range); returns the index used. The selected
    // item stays selected.
    int InsertItem(int index, const std::string& text);
    int GetCount() const { return int(m_items.size()); }
    int GetCurSel() const { return m_curSel; }
    // Selects `index` (-1 clears) without raising an event; false when out of range.
    bool SetCurSel(int index);
    // Text of item `index`, empty when out of range.
    std::string GetLBText(int index) const;

    // The popup list.
    void DropDown();
    void CloseUp();
    bool IsDroppedDown() const;
    // The popup host window while it exists (tests and inspection click its rows).
    SComboDropDown* GetDropDownWnd() const { return m_dropWnd.get(); }
    // The user chose row `index` in the popup.
    void OnListItemChosen(int index);

    // List style, read by the popup.
    int GetListItemHeight() const { return m_listItemHeight; }
    ISkinObj* GetListItemSkin() const { return m_itemSkin.get(); }
    COLORREF32 GetListTextColor() const { return m_listTextColor; }
    COLORREF32 GetListSelTextColor() const { return m_listSelTextColor; }
    // Where the arrow button is drawn.
    CRect GetButtonRect() const;

    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonUp(CPoint pt) override;

private:
    std::vector<std::string> m_items;
    int m_curSel = -1;
    int m_initialSel = -1;  // curSel from the layout, applied once the items are read
    int m_dropHeight = 200;
    int m_listItemHeight = 30;
    SAutoRefPtr<ISkinObj> m_btnSkin;
    SAutoRefPtr<ISkinObj> m_itemSkin;
    COLORREF32 m_listTextColor = 0xFF333333;
    COLORREF32 m_listSelTextColor = 0xFFFFFFFF;
    std::unique_ptr<SComboDropDown> m_dropWnd;
    bool m_dropped = false;
};
