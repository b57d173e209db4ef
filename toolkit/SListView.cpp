/*
 * Maps rows to pixels and back by plain arithmetic, as all rows share one height.
 */
#include "toolkit/SListView.h"

#include <strings.h>

bool SListView::IsClass(const char* className) const {
    return strcasecmp(className, GetClassNameStatic()) == 0 || SItemView::IsClass(className);
}

int SListView::GetContentHeight(int) const {
    return m_count * std::max(1, m_itemHeight);
}

CRect SListView::GetItemRectInContent(int position, int viewWidth) const {
    return CRect(0, position * m_itemHeight, viewWidth, (position + 1) * m_itemHeight);
}

void SListView::GetVisibleRange(int, int top, int bottom, int& first, int& last) const {
    int h = std::max(1, m_itemHeight);
    first = top / h;
    // bottom is exclusive: with 20-pixel rows, 0 to 40 gives rows 0 and 1.
    last = (bottom - 1) / h;
}
