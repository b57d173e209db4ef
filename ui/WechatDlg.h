#pragma once
// The customer-service dialog: a fixed picture and a close button. Modeless; every click on
// "btn_wechat" opens another one, and each is freed when it closes.
#include "toolkit/SHostDialog.h"

class WechatDlg : public SHostDialog {
public:
    WechatDlg() : SHostDialog("LAYOUT:XML_WECHAT") {}
    BOOL _HandleEvent(EventArgs* args) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD msgMapId = 0) override;

protected:
    void OnFinalMessage() override;
};
