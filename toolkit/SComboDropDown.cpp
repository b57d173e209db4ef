/*
 * Shows the combo box's items as rows in a popup without copying them: painting, hit testing and
 * scrolling ask the owner for its count, texts and row height each time. BuildList puts one list
 * box into the popup's root, and a click on a row goes straight from that list box to the owner.
 * Popup and list box each hold an owner pointer, and DetachOwner clears both, after which the list
 * acts as if it had no rows.
 */
#include "toolkit/SComboDropDown.h"

#include "toolkit/ISkinObj.h"
#include "toolkit/SComboBox.h"
#include "toolkit/SPanel.h"

// The rows of the popup, drawn by hand: a combo box holds texts, not windows.
class SComboListBox : public SPanel {
public:
    explicit SComboListBox(SComboBox* owner) : m_owner(owner) {
        SetAttribute("colorBkgnd", "#ffffff", true);
    }
    void DetachOwner() { m_owner = nullptr; }

    // The view test keeps the offset from going negative. With the view top at 1, a scroll of 45
    // and rows of 30, y 21 gives 65 / 30, row 2; space below the last row gives -1.
    int RowAt(CPoint pt) const {
        CRect view = GetViewRect();
        if (!m_owner || !view.PtInRect(pt)) return -1;
        int row = (pt.y - view.top + m_scrollPos) / m_owner->GetListItemHeight();
        return row < m_owner->GetCount() ? row : -1;
    }
    // The inverse of RowAt, with the index unchecked: the same numbers put row 2 at 1 + 60 - 45 =
    // 16, so it covers 16 to 46.
    CRect RowRect(int index) const {
        CRect view = GetViewRect();
        int h = m_owner ? m_owner->GetListItemHeight() : 0;
        int top = view.top + index * h - m_scrollPos;
        return CRect(view.left, top, view.right, top + h);
    }
    void ScrollToRow(int index) {
        if (!m_owner || index < 0) return;
        int h = m_owner->GetListItemHeight();
        int viewHeight = GetViewRect().Height();
        // Scrolls just far enough to make the row the last visible one: row 9 at height 30 in a
        // view of 200 gives 300 - 200 = 100. A row that fits without scrolling changes nothing.
        if (index * h + h > viewHeight) SetScrollPos(true, index * h + h - viewHeight);
    }

    void OnPaint(IRenderTarget* rt) override {
        if (m_owner) {
            CRect view = GetViewRect();
            rt->PushClip(view);
            for (int i = 0; i < m_owner->GetCount(); ++i) {
                CRect row = RowRect(i);
                if (row.bottom <= view.top || row.top >= view.bottom) continue;
                bool selected = i == m_owner->GetCurSel();
                // Selection wins over hover. Without an item skin, a row in state 0 gets no fill
                // of its own.
                int state = selected ? 2 : (i == m_hoverRow ? 1 : 0);
                if (ISkinObj* skin = m_owner->GetListItemSkin())
                    skin->Draw(rt, row, state);
                else if (state)
                    rt->FillRect(row, selected ? 0xFF2F7BF5 : 0xFFEEF3FE);
                COLORREF32 color =
                    selected ? m_owner->GetListSelTextColor() : m_owner->GetListTextColor();
                CRect textRect = row.Deflate(SComboBox::kTextInset, 0, SComboBox::kTextInset, 0);
                rt->DrawText(m_owner->GetLBText(i), textRect, m_owner->GetFont(), color,
                             DT_LEFT_ | DT_VCENTER_ | DT_SINGLELINE_ | DT_END_ELLIPSIS_);
            }
            rt->PopClip();
        }
        // Runs after the rows and outside their clip, so whatever the panel draws lies on top of
        // them.
        SPanel::OnPaint(rt);
    }
    void OnMouseMove(CPoint pt) override {
        SPanel::OnMouseMove(pt);
        SetHoverRow(RowAt(pt));
    }
    void OnMouseLeave() override {
        SetHoverRow(-1);
        SPanel::OnMouseLeave();
    }
    void OnLButtonUp(CPoint pt) override {
        bool onRows = IsPushed();  // the panel leaves presses on its scroll bar unpushed
        SPanel::OnLButtonUp(pt);
        // The release point decides: pressing on one row and letting go over another chooses the
        // second.
        int row = RowAt(pt);
        if (onRows && row >= 0 && m_owner) m_owner->OnListItemChosen(row);
    }

protected:
    int GetContentHeight(int) const override {
        return m_owner ? m_owner->GetCount() * m_owner->GetListItemHeight() : 0;
    }
    int GetScrollLineSize() const override { return m_owner ? m_owner->GetListItemHeight() : 20; }
    void OnScrollPosChanged() override { Invalidate(); }

private:
    void SetHoverRow(int row) {
        if (row == m_hoverRow) return;
        m_hoverRow = row;
        Invalidate();
    }

    SComboBox* m_owner;
    int m_hoverRow = -1;
};

SComboDropDown::SComboDropDown(SComboBox* owner, int width, int height)
    : SPopupWnd(MakeLayout(width, height, kBorderColor)), m_owner(owner) {}

SWindow* SComboDropDown::GetList() const {
    return m_list;
}

void SComboDropDown::BuildList() {
    if (m_list || !GetRoot()) return;
    auto list = std::make_unique<SComboListBox>(m_owner);
    list->SetAttribute("pos", "0,0,-0,-0", true);
    m_list = static_cast<SComboListBox*>(GetRoot()->InsertChild(std::move(list)));
    // The list needs its size first, because ScrollToRow works from the view height.
    UpdateLayoutNow();
    if (m_owner) m_list->ScrollToRow(m_owner->GetCurSel());
}

int SComboDropDown::RowAt(CPoint pt) const {
    return m_list ? m_list->RowAt(pt) : -1;
}

CRect SComboDropDown::GetRowRect(int index) const {
    return m_list ? m_list->RowRect(index) : CRect();
}

void SComboDropDown::DetachOwner() {
    m_owner = nullptr;
    if (m_list) m_list->DetachOwner();
}

void SComboDropDown::OnDismiss() {
    // Closing through the owner also resets its open flag; if only the window were hidden, the
    // next DropDown would return early.
    if (m_owner)
        m_owner->CloseUp();
    else
        ShowWindow(SW_HIDE);
}
