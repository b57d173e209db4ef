#pragma once
// "imgcanvas": a container that paints its skin; the program registers drop targets on it.
#include "toolkit/SWindow.h"

class SImgCanvas : public SWindow {
public:
    static const char* GetClassNameStatic() { return "imgcanvas"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }
};
