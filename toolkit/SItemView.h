#pragma once
// SItemView: what list and tile views share. An adapter gives the item count and binds a
// position to an item window; the view keeps one item window per visible position (spare
// windows are hidden and reused), re-binds the visible ones when the adapter reports a
// change, scrolls, and draws the selected and the hovered item with the template's colours.
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "toolkit/ILvAdapter.h"
#include "toolkit/SPanel.h"

namespace pugi {
class xml_document;
}
class SItemPanel;

class SItemView : public SPanel {
public:
    SItemView();
    ~SItemView() override;

    // Reads the <template> child (itemHeight, itemWidth, colorHover, colorSelected) and
    // keeps a copy of it for the adapter.
    bool InitFromXml(const pugi::xml_node& node) override;
    void UpdateChildrenPosition() override;

    // Registers the view with the adapter (which it keeps a reference to) and binds the
    // visible items. Null detaches the view. Selection and scroll position start over.
    bool SetAdapter(ILvAdapter* adapter);
    ILvAdapter* GetAdapter() const { return m_adapter.get(); }
    int GetItemCount() const { return m_count; }

    // Selects `index` and scrolls it into view; a negative index clears the selection and an
    // index past the end is ignored. No event reports a selection made by code.
    void SetSel(int index, bool notify = false);
    int GetSel() const { return m_sel; }
    // Scrolls the least distance that shows all of item `index`.
    void EnsureVisible(int index);

    // The item window showing `position`, null when that position is not visible.
    SItemPanel* GetItemPanel(int position) const;
    // The <template> element handed to the adapter (empty before InitFromXml).
    pugi::xml_node GetTemplate() const;
    std::optional<COLORREF32> GetHoverColor() const { return m_colorHover; }
    std::optional<COLORREF32> GetSelectedColor() const { return m_colorSelected; }
    int GetItemHeight() const { return m_itemHeight; }

    // Called by an item window the user clicked: selects it.
    void OnItemClicked(SItemPanel* item);

protected:
    // Rectangle of item `position` in content coordinates (0,0 is the top left of the
    // content; the view adds its own offset and the scroll position).
    virtual CRect GetItemRectInContent(int position, int viewWidth) const = 0;
    // The positions that intersect content rows [top, bottom); last < first when none.
    virtual void GetVisibleRange(int viewWidth, int top, int bottom, int& first,
                                 int& last) const = 0;
    int GetScrollLineSize() const override { return std::max(1, m_itemHeight); }
    void OnScrollPosChanged() override { ArrangeItems(false); }
    // Places the visible item windows; binds those that are new to their position, or all
    // of them with `rebindAll`.
    void ArrangeItems(bool rebindAll);

    int m_itemHeight = 30;
    int m_itemWidth = 100;
    int m_count = 0;

private:
    class DataSetObserver;
    friend class DataSetObserver;

    void ArrangeOnce(bool rebindAll);
    void OnDataSetChanged();
    void OnDataSetInvalidated();
    void OnItemChanged(int position);
    SItemPanel* AcquireItem();  // a spare window, else a new empty one
    void DestroyItems();

    SAutoRefPtr<ILvAdapter> m_adapter;
    SAutoRefPtr<DataSetObserver> m_observer;
    std::unique_ptr<pugi::xml_document> m_template;
    std::optional<COLORREF32> m_colorHover, m_colorSelected;
    std::map<int, SItemPanel*> m_visibleItems;  // position -> item window (children of this)
    std::vector<SItemPanel*> m_spareItems;      // hidden, ready for reuse
    int m_sel = -1;
    bool m_ensureSelVisible = false;  // SetSel came before the view had a size
    bool m_arranging = false;
    bool m_arrangeAgain = false;
};
