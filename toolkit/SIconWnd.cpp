/*
 * Loads a bitmap when `src` is set, remembers the size written after the last colon, and paints
 * the bitmap scaled to the client rectangle. Measuring prefers that size to the bitmap's own, so
 * the room an icon takes does not depend on its resolution. Painting does the scaling itself and
 * leaves only the centring to PlacePictureInBox.
 */
#include "toolkit/SIconWnd.h"

#include <algorithm>
#include <cstdlib>

#include "toolkit/SApplication.h"
#include "toolkit/SImageWnd.h"  // PlacePictureInBox

SIconWnd::SIconWnd() {
    m_msgTransparent = true;
}

bool SIconWnd::SetAttribute(const std::string& name, const std::string& value, bool loading) {
    if (name != "src") return SWindow::SetAttribute(name, value, loading);
    SApplication* app = SApplication::getSingletonPtr();
    m_icon = SAutoRefPtr<IBitmap>::Adopt(app ? app->LoadImage(value) : nullptr);
    // The last colon counts, so "A:B:22" gives 22. Without a colon, or without digits after it,
    // the hint is 0 and GetDesiredSize turns to the bitmap.
    const size_t colon = value.rfind(':');
    m_sizeHint = colon == std::string::npos ? 0 : std::atoi(value.c_str() + colon + 1);
    if (!loading) {
        RequestRelayout();
        Invalidate();
    }
    return true;
}

CSize SIconWnd::GetDesiredSize(int widthLimit, int heightLimit) {
    const CRect& pad = LayoutParam().padding;
    if (m_sizeHint > 0)
        return {m_sizeHint + pad.left + pad.right, m_sizeHint + pad.top + pad.bottom};
    if (m_icon)
        return {m_icon->Width() + pad.left + pad.right, m_icon->Height() + pad.top + pad.bottom};
    return SWindow::GetDesiredSize(widthLimit, heightLimit);
}

void SIconWnd::OnPaint(IRenderTarget* rt) {
    if (m_icon && m_icon->Width() > 0 && m_icon->Height() > 0) {
        // Icons are drawn at the window's size, larger or smaller than the picture.
        const CRect box = GetClientRect();
        const CSize size{m_icon->Width(), m_icon->Height()};
        // The smaller ratio fits both directions: a 32 x 32 picture in a 64 x 48 box gets 1.5 and
        // is drawn 48 x 48.
        const double scale =
            std::min(double(box.Width()) / size.cx, double(box.Height()) / size.cy);
        const CSize scaled{std::max(1, int(size.cx * scale + 0.5)),
                           std::max(1, int(size.cy * scale + 0.5))};
        rt->DrawBitmap(m_icon.get(), CRect(0, 0, size.cx, size.cy), PlacePictureInBox(scaled, box),
                       255);
    }
    SWindow::OnPaint(rt);
}
