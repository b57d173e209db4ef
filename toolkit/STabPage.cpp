/*
 * Stores a page's title as resolved by the application and leaves other attributes to SWindow.
 */
#include "toolkit/STabPage.h"

#include "toolkit/SApplication.h"

bool STabPage::SetAttribute(const std::string& name, const std::string& value, bool loading) {
    if (name != "title") return SWindow::SetAttribute(name, value, loading);
    SApplication* app = SApplication::getSingletonPtr();
    m_title = app ? app->ResolveValue(value) : value;
    if (!loading) Invalidate();
    return true;
}
