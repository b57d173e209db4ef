#pragma once
// STileView (element "tileview"): tiles of itemWidth x itemHeight filling rows from the left,
// with `marginSize` pixels around and between them; as many columns as fit the view's width
// (at least one).
#include "toolkit/SItemView.h"

class STileView : public SItemView {
public:
    static const char* GetClassNameStatic() { return "tileview"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }
    bool IsClass(const char* className) const override;
    // marginSize; wantTab is accepted (keyboard focus is not used by this view).
    bool SetAttribute(const std::string& name, const std::string& value,
                      bool loading = false) override;

    int GetMarginSize() const { return m_margin; }
    // Columns that fit a view `viewWidth` wide.
    int GetColumnCount(int viewWidth) const;

protected:
    int GetContentHeight(int viewWidth) const override;
    CRect GetItemRectInContent(int position, int viewWidth) const override;
    void GetVisibleRange(int viewWidth, int top, int bottom, int& first, int& last) const override;
    int GetScrollLineSize() const override { return std::max(1, m_itemHeight + m_margin); }

private:
    int m_margin = 0;
};
