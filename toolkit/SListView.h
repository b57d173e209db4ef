#pragma once
// SListView (element "listview"): one item per row, rows of the template's itemHeight as wide
// as the view (less the scroll bar while it shows).
#include "toolkit/SItemView.h"

class SListView : public SItemView {
public:
    static const char* GetClassNameStatic() { return "listview"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }
    bool IsClass(const char* className) const override;

protected:
    int GetContentHeight(int viewWidth) const override;
    CRect GetItemRectInContent(int position, int viewWidth) const override;
    void GetVisibleRange(int viewWidth, int top, int bottom, int& first, int& last) const override;
};
