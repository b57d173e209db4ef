#pragma once
// "radio": a round check box grouped with the radio boxes under the same parent: checking
// one (by a click or by code) unchecks the others. A click always raises the command event.
#include "toolkit/SCheckBox.h"

class SRadioBox : public SCheckBox {
public:
    static const char* GetClassNameStatic() { return "radio"; }
    const char* GetObjectClass() const override { return GetClassNameStatic(); }
    void SetCheck(bool checked) override;

protected:
    void DrawBox(IRenderTarget* rt, const CRect& box) override;
    void OnClicked() override;
};
