/*
 * Shows one child page at a time below a row of equally wide headers. m_curSel is the shared
 * state: SetCurSel checks it, ApplyPageVisibility turns it into visible flags and
 * UpdateChildrenPosition then places the visible page. OnPaint and OnLButtonUp both use
 * HeaderRect, so a click lands on the header that is drawn there.
 */
#include "toolkit/STabCtrl.h"

#include <cstdlib>

#include "toolkit/STabPage.h"

namespace {
constexpr COLORREF32 kHeaderLine = 0xFFE5E5E5;
constexpr COLORREF32 kAccent = 0xFF2F7BF5;
}  // namespace

STabCtrl::STabCtrl() {
    m_textAlign = DT_CENTER_ | DT_VCENTER_ | DT_SINGLELINE_;
}

bool STabCtrl::SetAttribute(const std::string& name, const std::string& value, bool loading) {
    if (name == "curSel" || name == "cursel") {
        const int index = std::atoi(value.c_str());
        if (loading)
            m_curSel = index;  // the pages are not built yet
        else
            SetCurSel(index);
        return true;
    }
    if (name == "tabHeight" || name == "tabWidth") {
        (name == "tabHeight" ? m_tabHeight : m_tabWidth) = std::max(0, std::atoi(value.c_str()));
        if (!loading) {
            RequestRelayout();
            Invalidate();
        }
        return true;
    }
    if (name == "animateSteps") return true;
    return SWindow::SetAttribute(name, value, loading);
}

void STabCtrl::OnInitFinished() {
    // The index read while loading can be checked now that the pages exist; one out of range
    // selects the first page.
    if (m_curSel < 0 || m_curSel >= int(GetPageCount())) m_curSel = 0;
    ApplyPageVisibility();
}

SWindow* STabCtrl::GetPage(int index) const {
    return index >= 0 ? GetChild(size_t(index)) : nullptr;
}

std::string STabCtrl::GetPageTitle(int index) const {
    SWindow* page = GetPage(index);
    // A child of another class still counts as a page and gets a header, but with an empty title.
    if (page && page->IsClass(STabPage::GetClassNameStatic()))
        return static_cast<STabPage*>(page)->GetTitle();
    return {};
}

void STabCtrl::ApplyPageVisibility() {
    // Passing false avoids a layout request for each page; SetCurSel asks for one itself.
    for (size_t i = 0; i < GetPageCount(); ++i) GetChild(i)->SetVisible(int(i) == m_curSel, false);
}

bool STabCtrl::SetCurSel(int index) {
    if (index < 0 || index >= int(GetPageCount())) return false;
    m_curSel = index;
    // Visibility must change before the positions, because UpdateChildrenPosition skips hidden
    // pages.
    ApplyPageVisibility();
    // The page that comes up is laid out at once, so code may read its geometry.
    UpdateChildrenPosition();
    RequestRelayout();
    Invalidate();
    return true;
}

void STabCtrl::UpdateChildrenPosition() {
    CRect pageRect = GetClientRect();
    // In a control shorter than its headers the page rectangle becomes empty rather than reversed.
    pageRect.top = std::min(pageRect.bottom, pageRect.top + m_tabHeight);
    for (size_t i = 0; i < GetPageCount(); ++i) {
        SWindow* page = GetChild(i);
        // A hidden page keeps its old rectangle until it is selected or shown and laid out again.
        if (page->IsVisible()) page->Move(pageRect);
    }
}

CRect STabCtrl::HeaderRect(int index) const {
    const CRect client = GetClientRect();
    // Header 2 with a width of 80 starts 160 pixels from the left edge.
    const int left = client.left + index * m_tabWidth;
    return {left, client.top, left + m_tabWidth, client.top + m_tabHeight};
}

void STabCtrl::OnPaint(IRenderTarget* rt) {
    if (m_tabHeight <= 0) return;
    const CRect client = GetClientRect();
    // The line takes the last pixel row of the header strip and is drawn first, so the 2-pixel
    // mark of the current tab covers it.
    rt->FillRect(
        CRect(client.left, client.top + m_tabHeight - 1, client.right, client.top + m_tabHeight),
        kHeaderLine);
    for (int i = 0; i < int(GetPageCount()); ++i) {
        const CRect header = HeaderRect(i);
        const bool current = i == m_curSel;
        rt->DrawText(GetPageTitle(i), header, GetFont(), current ? kAccent : GetTextColor(),
                     m_textAlign);
        if (current)
            rt->FillRect(CRect(header.left, header.bottom - 2, header.right, header.bottom),
                         kAccent);
    }
}

void STabCtrl::OnLButtonUp(CPoint pt) {
    m_pushed = false;
    for (int i = 0; i < int(GetPageCount()); ++i) {
        // Without a header height there is nothing to click. A release elsewhere just ends the
        // press, and no command is fired.
        if (m_tabHeight > 0 && HeaderRect(i).PtInRect(pt)) {
            SetCurSel(i);
            return;
        }
    }
}
