/*
 * Arranges items in a grid whose column count follows the view's width. GetColumnCount is the base
 * of the content height, item rectangles and visible range, so the three agree as long as they get
 * the same viewWidth.
 */
#include "toolkit/STileView.h"

#include <strings.h>

#include <cstdlib>

namespace {

// Floor division that rounds toward minus infinity for negative numerators.
int FloorDiv(int a, int b) {
    // Plain division rounds toward zero; here -1 by 10 gives -((1 + 9) / 10) = -1.
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

}  // namespace

bool STileView::IsClass(const char* className) const {
    return strcasecmp(className, GetClassNameStatic()) == 0 || SItemView::IsClass(className);
}

bool STileView::SetAttribute(const std::string& name, const std::string& value, bool loading) {
    if (name == "marginSize") {
        m_margin = std::max(0, std::atoi(value.c_str()));
        if (!loading) RequestRelayout();
        return true;
    }
    if (name == "wantTab") return true;
    return SItemView::SetAttribute(name, value, loading);
}

int STileView::GetColumnCount(int viewWidth) const {
    int pitch = std::max(1, m_itemWidth + m_margin);
    // The left margin is taken off once and each column brings its right one: width 100, items of
    // 30 and margin 5 give 95 / 35 = 2.
    return std::max(1, (viewWidth - m_margin) / pitch);
}

int STileView::GetContentHeight(int viewWidth) const {
    if (m_count <= 0) return 0;
    int columns = GetColumnCount(viewWidth);
    // Rounds up so a partly filled last row counts.
    int rows = (m_count + columns - 1) / columns;
    return m_margin + rows * (m_itemHeight + m_margin);
}

CRect STileView::GetItemRectInContent(int position, int viewWidth) const {
    int columns = GetColumnCount(viewWidth);
    int x = m_margin + (position % columns) * (m_itemWidth + m_margin);
    int y = m_margin + (position / columns) * (m_itemHeight + m_margin);
    return CRect(x, y, x + m_itemWidth, y + m_itemHeight);
}

void STileView::GetVisibleRange(int viewWidth, int top, int bottom, int& first, int& last) const {
    int columns = GetColumnCount(viewWidth);
    int pitch = std::max(1, m_itemHeight + m_margin);
    // Row r covers [m + r * pitch, m + r * pitch + itemHeight).
    int firstRow = std::max(0, FloorDiv(top - m_margin - m_itemHeight, pitch) + 1);
    int lastRow = FloorDiv(bottom - 1 - m_margin, pitch);
    first = firstRow * columns;
    // Whole rows are reported, so last may exceed the final item, or be below first when nothing
    // shows.
    last = (lastRow + 1) * columns - 1;
}
