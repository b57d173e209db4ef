#pragma once
// "sliderbar": a value between min and max shown by a rail (bkgndSkin), its filled part
// (posSkin) and a thumb (thumbSkin, 5 states). Dragging the thumb or clicking the rail moves
// it; every change made by the user raises EventSliderPos (17000). SetValue raises nothing.
#include "toolkit/SWindow.h"

class SSliderBar : public SWindow {
public:
    static const char* GetClassNameStatic() { return "sliderbar"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }

    // min, max, value, vertical, thumbSkin, bkgndSkin, posSkin.
    bool SetAttribute(const std::string& name, const std::string& value,
                      bool loading = false) override;
    void OnInitFinished() override;

    int GetValue() const { return m_value; }
    // Clamped into the range; raises no event.
    void SetValue(int value);
    void SetRange(int minValue, int maxValue);
    int GetMin() const { return m_min; }
    int GetMax() const { return m_max; }
    bool IsVertical() const { return m_vertical; }

    // The thumb's rectangle for the current value (host-window coordinates).
    CRect GetThumbRect() const;
    // The value a pointer at `pt` stands for.
    int ValueFromPoint(CPoint pt) const;

    CSize GetDesiredSize(int widthLimit, int heightLimit) override;
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonDown(CPoint pt) override;
    void OnMouseMove(CPoint pt) override;
    void OnLButtonUp(CPoint pt) override;
    void OnMouseLeave() override;
    void OnCaptureLost() override;

private:
    CSize ThumbSize() const;
    int RailThickness() const;
    // The span the thumb's centre travels along the axis.
    void TravelSpan(int& first, int& last) const;
    CRect RailRect() const;
    int ThumbState() const;
    void SetValueByUser(int value);

    int m_min = 0, m_max = 100, m_value = 0;
    bool m_vertical = false;
    bool m_dragging = false;
    bool m_thumbHover = false;
    int m_dragOffset = 0;  // pointer minus thumb centre along the axis when the drag began
    SAutoRefPtr<ISkinObj> m_thumbSkin, m_railSkin, m_posSkin;
};
