#pragma once
// "button": a 4-state skin (normal, hover, pushed, disabled) with centred text whose colour
// follows the state (colorText, colorTextHover, colorTextPush, colorTextDisable). A click
// raises the command event.
#include "toolkit/SWindow.h"

class SButton : public SWindow {
public:
    static const char* GetClassNameStatic() { return "button"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }
    // focusable (default 1), animate (accepted, no animation).
    bool SetAttribute(const std::string& name, const std::string& value,
                      bool loading = false) override;
    bool IsFocusable() const override { return m_focusable && !IsDisabled(true); }

private:
    bool m_focusable = true;
};
