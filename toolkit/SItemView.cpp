#include "toolkit/SItemView.h"

#include <pugixml.hpp>

#include "toolkit/SItemPanel.h"

// Forwards the adapter's notifications to the view while the view exists.
class SItemView::DataSetObserver : public TObjRefImpl<ILvDataSetObserver> {
public:
    explicit DataSetObserver(SItemView* view) : m_view(view) {}
    void Detach() { m_view = nullptr; }
    void onChanged() override {
        if (m_view) m_view->OnDataSetChanged();
    }
    void onInvalidated() override {
        if (m_view) m_view->OnDataSetInvalidated();
    }
    void onItemChanged(int position) override {
        if (m_view) m_view->OnItemChanged(position);
    }

private:
    SItemView* m_view;
};

SItemView::SItemView()
    : m_observer(SAutoRefPtr<DataSetObserver>::Adopt(new DataSetObserver(this))),
      m_template(std::make_unique<pugi::xml_document>()) {}

SItemView::~SItemView() {
    m_observer->Detach();
    if (m_adapter) m_adapter->unregisterDataSetObserver(m_observer.get());
}

bool SItemView::InitFromXml(const pugi::xml_node& node) {
    pugi::xml_node tmpl = node.child("template");
    if (tmpl) {
        m_template->reset();
        m_template->append_copy(tmpl);
        m_itemHeight = tmpl.attribute("itemHeight").as_int(m_itemHeight);
        m_itemWidth = tmpl.attribute("itemWidth").as_int(m_itemWidth);
        if (auto a = tmpl.attribute("colorHover")) m_colorHover = ParseColor(a.value());
        if (auto a = tmpl.attribute("colorSelected")) m_colorSelected = ParseColor(a.value());
    }
    // The base skips <template>: no window class has that name.
    return SPanel::InitFromXml(node);
}

pugi::xml_node SItemView::GetTemplate() const {
    return m_template->document_element();
}

bool SItemView::SetAdapter(ILvAdapter* adapter) {
    if (adapter == m_adapter.get()) return true;
    if (m_adapter) m_adapter->unregisterDataSetObserver(m_observer.get());
    DestroyItems();
    m_adapter = SAutoRefPtr<ILvAdapter>::Share(adapter);
    m_count = 0;
    m_sel = -1;
    m_scrollPos = 0;
    if (m_adapter) {
        m_adapter->registerDataSetObserver(m_observer.get());
        m_count = std::max(0, m_adapter->getCount());
    }
    ArrangeItems(true);
    Invalidate();
    return true;
}

void SItemView::OnDataSetChanged() {
    const int before = m_count;
    m_count = m_adapter ? std::max(0, m_adapter->getCount()) : 0;
    if (m_sel >= m_count) m_sel = -1;
    ArrangeItems(true);
    // Re-bound items repaint what their controls change, and moved or hidden ones where they
    // were and are; a new count also changes the scroll bar and may empty rows.
    if (m_count != before) Invalidate();
}

void SItemView::OnDataSetInvalidated() {
    DestroyItems();
    m_count = 0;
    m_sel = -1;
    m_scrollPos = 0;
    Invalidate();
}

void SItemView::OnItemChanged(int position) {
    // Nothing moves: only the window showing that position is bound again (its controls
    // repaint what they change). A position off screen is bound when it scrolls into view.
    SItemPanel* item = GetItemPanel(position);
    if (!item || !m_adapter || position >= m_count) return;
    m_adapter->getView(position, item, GetTemplate());
}

void SItemView::SetSel(int index, bool /*notify: no selection event exists*/) {
    if (index >= m_count) return;
    if (index < 0) index = -1;
    if (index != m_sel) {
        // Only the items losing and taking the selection change; a scroll below repaints
        // the whole view.
        if (SItemPanel* item = GetItemPanel(m_sel)) item->Invalidate();
        m_sel = index;
        if (SItemPanel* item = GetItemPanel(m_sel)) item->Invalidate();
    }
    if (index >= 0) EnsureVisible(index);
}

void SItemView::EnsureVisible(int index) {
    if (index < 0 || index >= m_count) return;
    CRect view = GetViewRect();
    if (view.IsEmpty()) {
        // Not laid out yet (a hidden page): scroll when the view gets its size.
        m_ensureSelVisible = index == m_sel;
        return;
    }
    CRect item = GetItemRectInContent(index, view.Width());
    if (item.top < m_scrollPos)
        SetScrollPos(true, item.top);
    else if (item.bottom > m_scrollPos + view.Height())
        SetScrollPos(true, item.bottom - view.Height());
}

SItemPanel* SItemView::GetItemPanel(int position) const {
    auto it = m_visibleItems.find(position);
    return it == m_visibleItems.end() ? nullptr : it->second;
}

void SItemView::OnItemClicked(SItemPanel* item) {
    if (item->m_position >= 0) SetSel(item->m_position);
}

void SItemView::UpdateChildrenPosition() {
    ArrangeItems(false);
}

void SItemView::ArrangeItems(bool rebindAll) {
    // Binding may set attributes that ask the host for a new layout, which may come back
    // here at once: finish this pass first, then run one more.
    if (m_arranging) {
        m_arrangeAgain = true;
        return;
    }
    m_arranging = true;
    for (int pass = 0; pass < 3; ++pass) {
        m_arrangeAgain = false;
        ArrangeOnce(rebindAll && pass == 0);
        if (!m_arrangeAgain) break;
    }
    m_arranging = false;
}

void SItemView::ArrangeOnce(bool rebindAll) {
    CRect view = GetViewRect();
    if (m_ensureSelVisible && !view.IsEmpty()) {
        m_ensureSelVisible = false;
        if (m_sel >= 0 && m_sel < m_count) {
            CRect item = GetItemRectInContent(m_sel, view.Width());
            if (item.top < m_scrollPos)
                m_scrollPos = item.top;
            else if (item.bottom > m_scrollPos + view.Height())
                m_scrollPos = item.bottom - view.Height();
        }
    }
    ClampScrollPos();

    int first = 0, last = -1;
    if (m_adapter && m_count > 0 && !view.IsEmpty() && IsVisible())
        GetVisibleRange(view.Width(), m_scrollPos, m_scrollPos + view.Height(), first, last);
    first = std::max(first, 0);
    last = std::min(last, m_count - 1);

    // Windows whose position scrolled away become spare.
    for (auto it = m_visibleItems.begin(); it != m_visibleItems.end();) {
        if (it->first >= first && it->first <= last) {
            ++it;
            continue;
        }
        it->second->m_position = -1;
        it->second->SetVisible(false, false);
        m_spareItems.push_back(it->second);
        it = m_visibleItems.erase(it);
    }

    pugi::xml_node tmpl = GetTemplate();
    for (int pos = first; pos <= last; ++pos) {
        SItemPanel* item = GetItemPanel(pos);
        bool bind = rebindAll;
        if (!item) {
            item = AcquireItem();
            m_visibleItems[pos] = item;
            bind = true;
        }
        item->m_position = pos;
        item->SetVisible(true, false);
        if (bind) m_adapter->getView(pos, item, tmpl);
        CRect rect = GetItemRectInContent(pos, view.Width());
        rect.Offset(view.left, view.top - m_scrollPos);
        item->Move(rect);
    }
}

SItemPanel* SItemView::AcquireItem() {
    if (!m_spareItems.empty()) {
        SItemPanel* item = m_spareItems.back();
        m_spareItems.pop_back();
        return item;
    }
    auto item = std::make_unique<SItemPanel>(this);
    item->SetVisible(false, false);
    return static_cast<SItemPanel*>(InsertChild(std::move(item)));
}

void SItemView::DestroyItems() {
    for (auto& [pos, item] : m_visibleItems) RemoveChild(item);
    for (SItemPanel* item : m_spareItems) RemoveChild(item);
    m_visibleItems.clear();
    m_spareItems.clear();
}
