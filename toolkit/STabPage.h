#pragma once
// "page": one page of a tab control, a plain container with a `title`.
#include "toolkit/SWindow.h"

class STabPage : public SWindow {
public:
    static const char* GetClassNameStatic() { return "page"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }
    bool SetAttribute(const std::string& name, const std::string& value,
                      bool loading = false) override;
    const std::string& GetTitle() const { return m_title; }

private:
    std::string m_title;
};
