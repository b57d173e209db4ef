#pragma once
// "imgbtn" / "imgBtn": a button drawn from a 4-state skin; optional text in the content box
// (padding) with the window's alignment.
#include "toolkit/SButton.h"

class SImageButton : public SButton {
public:
    static const char* GetClassNameStatic() { return "imgbtn"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }
    // Also a "button", so typed lookups for SButton find image buttons.
    bool IsClass(const char* className) const override;
};
