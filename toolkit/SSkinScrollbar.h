#pragma once
// Skin "scrollbar": 4 columns (normal, hover, pushed, disabled) by 2 rows (thumb, rail) of
// equal cells, drawn nine-slice with `margin`.
#include "toolkit/SSkinImgList.h"

class SSkinScrollbar : public SSkinImgList {
public:
    static constexpr int kColumns = 4;
    static constexpr int kRows = 2;

    SSkinScrollbar() { m_states = kColumns; }
    static const char* GetClassNameStatic() { return "scrollbar"; }
    const char* GetKind() const override { return GetClassNameStatic(); }

    // `hasGripper` is accepted and ignored: our bars have no gripper and no arrow buttons.
    bool SetAttribute(const std::string& name, const std::string& value) override;
    CSize GetSkinSize() const override;  // one cell
    // Draw() paints the thumb of a state.
    void Draw(IRenderTarget* rt, const CRect& rect, int state, int alpha = 255) override;
    void DrawThumb(IRenderTarget* rt, const CRect& rect, int state, int alpha = 255);
    void DrawRail(IRenderTarget* rt, const CRect& rect, int alpha = 255);
    // Width of a bar: the cell width (15 for our picture).
    int GetBarWidth() const { return GetSkinSize().cx; }

private:
    CRect CellRect(int column, int row) const;
};
