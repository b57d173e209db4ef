/*
 * Shows a shared bitmap centred over the window's skin, and holds the fitting arithmetic that icon
 * windows use as well. SetImage swaps the reference and asks for a new layout only if the
 * picture's size changed and the content decides the layout. GetDesiredSize then reports the new
 * size, and OnPaint places the picture inside the skin's margin.
 */
#include "toolkit/SImageWnd.h"

#include <algorithm>

#include "toolkit/ISkinObj.h"

CRect PlacePictureInBox(CSize size, const CRect& box) {
    if (size.cx <= 0 || size.cy <= 0) return box;
    if (size.cx > box.Width() || size.cy > box.Height()) {
        // Too large: scaled down to fit, keeping its proportions.
        const double scale =
            std::min(double(box.Width()) / size.cx, double(box.Height()) / size.cy);
        // Rounds to the nearest pixel but keeps at least 1, so a thin picture does not vanish: 400
        // x 1 in a 100 x 100 box becomes 100 x 1.
        size = {std::max(1, int(size.cx * scale + 0.5)), std::max(1, int(size.cy * scale + 0.5))};
    }
    const int left = box.left + (box.Width() - size.cx) / 2;
    const int top = box.top + (box.Height() - size.cy) / 2;
    return {left, top, left + size.cx, top + size.cy};
}

SImageWnd::SImageWnd() {
    m_msgTransparent = true;
}

void SImageWnd::SetImage(IBitmap* bitmap, int filterLevel) {
    if (bitmap == m_image.get()) return;  // pictures do not change once decoded
    // The old size is read before the swap, since assigning m_image may release the last reference
    // to the old bitmap.
    const CSize before = m_image ? CSize{m_image->Width(), m_image->Height()} : CSize{};
    m_image = SAutoRefPtr<IBitmap>::Share(bitmap);
    const CSize after = m_image ? CSize{m_image->Width(), m_image->Height()} : CSize{};
    // A wrap-content picture window takes the picture's size.
    if (!(before == after) && ContentDecidesLayout()) RequestRelayout();
    Invalidate();
}

CSize SImageWnd::GetDesiredSize(int widthLimit, int heightLimit) {
    if (!m_image) return SWindow::GetDesiredSize(widthLimit, heightLimit);
    const CRect& pad = LayoutParam().padding;
    return {m_image->Width() + pad.left + pad.right, m_image->Height() + pad.top + pad.bottom};
}

void SImageWnd::OnPaint(IRenderTarget* rt) {
    if (m_image) {
        const CRect src(0, 0, m_image->Width(), m_image->Height());
        CRect box = GetClientRect();
        if (ISkinObj* skin = GetSkin()) {
            const CRect frame = skin->GetContentMargin();
            box = box.Deflate(frame.left, frame.top, frame.right, frame.bottom);
        }
        if (!box.IsEmpty())
            rt->DrawBitmap(m_image.get(), src, PlacePictureInBox({src.Width(), src.Height()}, box),
                           255);
    }
    SWindow::OnPaint(rt);
}
