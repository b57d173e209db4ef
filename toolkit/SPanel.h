#pragma once
// SPanel: a window whose content may be taller than the window, with a vertical scroll bar
// at its right edge. The bar is 15 pixels wide, drawn with the `sbSkin` scrollbar skin and
// shown only while the content is taller than the view. The wheel scrolls three lines, a
// drag of the thumb scrolls with the pointer, a click on the rail moves by one page.
#include "base/ObjRef.h"
#include "toolkit/ISkinObj.h"
#include "toolkit/SWindow.h"

class SPanel : public SWindow {
public:
    static constexpr int kScrollBarWidth = 15;
    static constexpr int kMinThumbHeight = 20;
    static constexpr int kWheelLines = 3;

    static const char* GetClassNameStatic() { return "panel"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }
    bool IsClass(const char* className) const override;
    bool SetAttribute(const std::string& name, const std::string& value,
                      bool loading = false) override;

    // min is 0, max the content height: the bar shows exactly while max exceeds the view
    // height. The horizontal range is always 0..0 (these panels do not scroll sideways).
    bool GetScrollRange(bool vertical, int* minPos, int* maxPos) const;
    int GetScrollPos(bool vertical) const { return vertical ? m_scrollPos : 0; }
    // Clamps into 0..(content height - view height) and moves the content.
    void SetScrollPos(bool vertical, int pos, bool redraw = true);
    bool HasVScrollBar() const;
    // The client rect less the bar when it shows: where the content is visible.
    CRect GetViewRect() const;
    CRect GetScrollBarRect() const;  // empty while the bar is hidden
    CRect GetThumbRect() const;      // empty while the bar is hidden

    SWindow* HitTest(CPoint pt) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonDown(CPoint pt) override;
    void OnLButtonUp(CPoint pt) override;
    void OnMouseMove(CPoint pt) override;
    void OnMouseLeave() override;
    void OnCaptureLost() override;
    bool OnMouseWheel(int delta) override;

protected:
    // Height of everything that scrolls when the content is `viewWidth` wide.
    virtual int GetContentHeight(int viewWidth) const { return GetClientRect().Height(); }
    // Content height for the current view width (less the bar when it shows).
    int ContentHeight() const;
    // Pixels one wheel line moves (the panel default gives 60 per notch).
    virtual int GetScrollLineSize() const { return 20; }
    // The scroll position changed: move the content.
    virtual void OnScrollPosChanged() { UpdateChildrenPosition(); }
    int MaxScrollPos() const;
    // Keeps m_scrollPos within range after the content or the view changed size.
    void ClampScrollPos();

    int m_scrollPos = 0;

private:
    void PaintScrollBar(IRenderTarget* rt);
    int ThumbState() const;

    SAutoRefPtr<ISkinObj> m_sbSkin;
    bool m_draggingThumb = false;
    bool m_pressOnBar = false;
    bool m_thumbHover = false;
    int m_dragStartY = 0;
    int m_dragStartPos = 0;
};
