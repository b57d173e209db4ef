/*
 * Cuts one picture into equal cells along one axis and paints the cell that belongs to a state.
 * Attributes or SetImage fill the shared members, StateRect derives the cell from GetSkinSize, and
 * DrawPart picks the drawing mode; a derived skin can pass it cells of its own.
 */
#include "toolkit/SSkinImgList.h"

#include <algorithm>
#include <cstdlib>

#include "toolkit/SApplication.h"
#include "toolkit/SLayoutParam.h"

bool SSkinImgList::SetAttribute(const std::string& name, const std::string& value) {
    if (name == "src") {
        SApplication* app = SApplication::getSingletonPtr();
        m_image = SAutoRefPtr<IBitmap>::Adopt(app ? app->LoadImage(value) : nullptr);
    } else if (name == "states") {
        // GetSkinSize divides by this, so "0" or text without a number becomes 1.
        m_states = std::max(1, std::atoi(value.c_str()));
    } else if (name == "vertical") {
        m_vertical = ParseSkinBool(value);
    } else if (name == "tile") {
        m_tile = ParseSkinBool(value);
    } else if (name == "margin") {
        SLayoutParam::ParseRect(value, m_margin);
    } else {
        return SSkinObjBase::SetAttribute(name, value);
    }
    return true;
}

void SSkinImgList::SetImage(IBitmap* bitmap) {
    m_image = SAutoRefPtr<IBitmap>::Share(bitmap);
}

CSize SSkinImgList::GetSkinSize() const {
    if (!m_image) return {};
    if (m_vertical) return {m_image->Width(), m_image->Height() / m_states};
    // A remainder is dropped: 62 pixels with 4 states give cells of 15.
    return {m_image->Width() / m_states, m_image->Height()};
}

CRect SSkinImgList::StateRect(int state) const {
    const CSize cell = GetSkinSize();
    // A strip with too few cells repeats its last one: state 3 of 2 cells shows cell 1.
    state = std::clamp(state, 0, m_states - 1);
    if (m_vertical) return {0, state * cell.cy, cell.cx, (state + 1) * cell.cy};
    return {state * cell.cx, 0, (state + 1) * cell.cx, cell.cy};
}

void SSkinImgList::DrawPart(IRenderTarget* rt, const CRect& src, const CRect& dst,
                            int alpha) const {
    // An empty src must stop here, as the tile loops step by its size.
    if (!rt || !m_image || src.IsEmpty() || dst.IsEmpty()) return;
    const bool nineSlice = m_margin.left || m_margin.top || m_margin.right || m_margin.bottom;
    if (nineSlice) {
        rt->DrawBitmap9(m_image.get(), src, dst, m_margin, alpha);
    } else if (m_tile) {
        // Edge tiles overrun dst and need the clip: 10-pixel tiles in 25 pixels start at 0, 10 and
        // 20.
        rt->PushClip(dst);
        for (int y = dst.top; y < dst.bottom; y += src.Height())
            for (int x = dst.left; x < dst.right; x += src.Width())
                rt->DrawBitmap(m_image.get(), src, CRect(x, y, x + src.Width(), y + src.Height()),
                               alpha);
        rt->PopClip();
    } else {
        rt->DrawBitmap(m_image.get(), src, dst, alpha);
    }
}

void SSkinImgList::Draw(IRenderTarget* rt, const CRect& rect, int state, int alpha) {
    DrawPart(rt, StateRect(state), rect, alpha);
}
