#pragma once
// "tabctrl": pages (children <page title="..">) of which only the current one is visible; it
// fills the content box below the headers (tabHeight, 0 = no headers). Clicking a header
// selects its page; SetCurSel from code raises no event.
#include <string>

#include "toolkit/SWindow.h"

class STabCtrl : public SWindow {
public:
    static constexpr int kDefaultTabWidth = 80;

    STabCtrl();
    static const char* GetClassNameStatic() { return "tabctrl"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }

    // curSel/cursel, tabHeight, tabWidth, animateSteps (accepted; pages switch at once).
    bool SetAttribute(const std::string& name, const std::string& value,
                      bool loading = false) override;
    void OnInitFinished() override;

    int GetCurSel() const { return m_curSel; }
    // Shows page `index` and hides the others; false when there is no such page.
    bool SetCurSel(int index);
    size_t GetPageCount() const { return GetChildrenCount(); }
    SWindow* GetPage(int index) const;
    std::string GetPageTitle(int index) const;
    int GetTabHeight() const { return m_tabHeight; }

    void UpdateChildrenPosition() override;
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonUp(CPoint pt) override;

private:
    CRect HeaderRect(int index) const;
    void ApplyPageVisibility();

    int m_curSel = 0;
    int m_tabHeight = 0;
    int m_tabWidth = kDefaultTabWidth;
};
