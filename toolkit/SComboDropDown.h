#pragma once
// SComboDropDown: the popup list of a combo box: one row per item, the selected row in the
// item skin's third state, the hovered row in its second; scrolls when taller than the
// combo box's dropHeight.
#include "toolkit/SPopupWnd.h"

class SComboBox;
class SComboListBox;  // the rows, defined with the popup

class SComboDropDown : public SPopupWnd {
public:
    static constexpr COLORREF32 kBorderColor = 0xFFD0D0D0;

    // `height` includes the 1-pixel border.
    SComboDropDown(SComboBox* owner, int width, int height);
    // Fills the popup with the owner's rows; call once after Create.
    void BuildList();
    // The row under client point `pt`, -1 when none.
    int RowAt(CPoint pt) const;
    // Client rectangle of row `index` as shown now (after scrolling).
    CRect GetRowRect(int index) const;
    // The list window inside the popup.
    SWindow* GetList() const;
    // The owner is going away: rows no longer report to it.
    void DetachOwner();

protected:
    void OnDismiss() override;

private:
    SComboBox* m_owner;
    SComboListBox* m_list = nullptr;
};
