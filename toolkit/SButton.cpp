/*
 * Handles the button's own attributes and leaves the rest to SWindow; any focusable value but "1"
 * or "true" turns focus off.
 */
#include "toolkit/SButton.h"

bool SButton::SetAttribute(const std::string& name, const std::string& value, bool loading) {
    if (name == "focusable") {
        m_focusable = value == "1" || value == "true";
        return true;
    }
    if (name == "animate") return true;  // state changes are drawn at once
    return SWindow::SetAttribute(name, value, loading);
}
