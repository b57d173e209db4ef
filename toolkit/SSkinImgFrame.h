#pragma once
// Skin "imgframe": one picture drawn nine-slice with `margin` (0: stretched). It accepts the
// same attributes as imglist.
#include "toolkit/SSkinImgList.h"

class SSkinImgFrame : public SSkinImgList {
public:
    static const char* GetClassNameStatic() { return "imgframe"; }
    const char* GetKind() const override { return GetClassNameStatic(); }
};
