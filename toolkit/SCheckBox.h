#pragma once
// "check": a 16 px box drawn by the toolkit followed by the text. A click toggles the check
// mark and then raises the command event.
#include "toolkit/SWindow.h"

class SCheckBox : public SWindow {
public:
    static constexpr int kBoxSize = 16;
    static constexpr int kTextGap = 6;

    SCheckBox();
    static const char* GetClassNameStatic() { return "check"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }

    CSize GetDesiredSize(int widthLimit, int heightLimit) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonUp(CPoint pt) override;

protected:
    // The box, vertically centred at the left of the content box.
    CRect BoxRect() const;
    // Draws the box for the current state; radio boxes draw a round one.
    virtual void DrawBox(IRenderTarget* rt, const CRect& box);
    // What a completed click does before the command event.
    virtual void OnClicked();
};

// The look shared by the check and radio boxes.
namespace CheckBoxColors {
inline constexpr COLORREF32 kAccent = 0xFF2F7BF5;
inline constexpr COLORREF32 kAccentHover = 0xFF4A8FF7;
inline constexpr COLORREF32 kAccentDisabled = 0xFFB8CDF2;
inline constexpr COLORREF32 kBorder = 0xFFB0B0B0;
inline constexpr COLORREF32 kBorderDisabled = 0xFFDDDDDD;
inline constexpr COLORREF32 kFill = 0xFFFFFFFF;
inline constexpr COLORREF32 kFillDisabled = 0xFFF2F2F2;
}  // namespace CheckBoxColors
