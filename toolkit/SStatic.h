#pragma once
// "text": a label. Clicks pass through it to what lies beneath; text with line breaks is
// drawn on several lines.
#include "toolkit/SWindow.h"

class SStatic : public SWindow {
public:
    SStatic();
    static const char* GetClassNameStatic() { return "text"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }
    void OnPaint(IRenderTarget* rt) override;
};
