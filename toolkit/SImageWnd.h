#pragma once
// "img": paints its skin, and over it a picture given by code (SetImage) centred at its own
// size (scaled down to fit, proportions kept, when the window is smaller). With a framed skin
// (nine-slice margin) the picture goes inside the frame. Clicks pass through it.
#include "toolkit/SWindow.h"

class SImageWnd : public SWindow {
public:
    SImageWnd();
    static const char* GetClassNameStatic() { return "img"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }

    // Keeps one reference on `bitmap` (null clears the picture) and relayouts.
    // `filterLevel` is accepted for compatibility; scaling always uses smooth filtering.
    void SetImage(IBitmap* bitmap, int filterLevel = 0);
    IBitmap* GetImage() const { return m_image.get(); }

    CSize GetDesiredSize(int widthLimit, int heightLimit) override;
    void OnPaint(IRenderTarget* rt) override;

private:
    SAutoRefPtr<IBitmap> m_image;
};

// Where a picture of `size` goes inside `box`: centred at its own size, or scaled down to fit
// with its proportions kept when the box is smaller in either direction.
CRect PlacePictureInBox(CSize size, const CRect& box);
