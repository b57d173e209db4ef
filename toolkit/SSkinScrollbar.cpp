/*
 * Paints a scroll bar's thumb and rail from a fixed grid of cells in one picture. The state picks
 * the thumb's column, the rail uses the first one, and both go through the inherited DrawPart,
 * which applies margin and tile.
 */
#include "toolkit/SSkinScrollbar.h"

#include <algorithm>

bool SSkinScrollbar::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "hasGripper") return true;
    if (name == "states" || name == "vertical") return true;  // the grid is fixed
    return SSkinImgList::SetAttribute(name, value);
}

CSize SSkinScrollbar::GetSkinSize() const {
    if (!m_image) return {};
    return {m_image->Width() / kColumns, m_image->Height() / kRows};
}

CRect SSkinScrollbar::CellRect(int column, int row) const {
    const CSize cell = GetSkinSize();
    // Only the column is clamped, so callers must pass row 0 or 1.
    column = std::clamp(column, 0, kColumns - 1);
    return {column * cell.cx, row * cell.cy, (column + 1) * cell.cx, (row + 1) * cell.cy};
}

void SSkinScrollbar::Draw(IRenderTarget* rt, const CRect& rect, int state, int alpha) {
    DrawThumb(rt, rect, state, alpha);
}

void SSkinScrollbar::DrawThumb(IRenderTarget* rt, const CRect& rect, int state, int alpha) {
    DrawPart(rt, CellRect(state, 0), rect, alpha);
}

void SSkinScrollbar::DrawRail(IRenderTarget* rt, const CRect& rect, int alpha) {
    DrawPart(rt, CellRect(0, 1), rect, alpha);
}
