#pragma once
// "caption": a plain container whose background moves the host window when dragged and
// maximises or restores it on a double click.
#include "toolkit/SWindow.h"

class SCaption : public SWindow {
public:
    // Pixels the pointer must travel while pressed before the move starts.
    static constexpr int kDragThreshold = 3;

    static const char* GetClassNameStatic() { return "caption"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }

    void OnLButtonDown(CPoint pt) override;
    void OnMouseMove(CPoint pt) override;
    void OnLButtonUp(CPoint pt) override;
    void OnLButtonDblClk(CPoint pt) override;

private:
    CPoint m_pressPoint;
};
