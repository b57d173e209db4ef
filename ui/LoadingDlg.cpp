#include "ui/LoadingDlg.h"

#include <cstdio>

#include "toolkit/SWindow.h"

LoadingDlg::LoadingDlg() : SHostDialog("LAYOUT:XML_LOADING") {}

void LoadingDlg::SetProgressText(int done, int total) {
    SWindow* describe = FindChildByName("text_describe");
    SWindow* counter = FindChildByName("text_loading");
    SWindow* cancel = FindChildByName("btn_close");
    if (!describe || !counter || !cancel) return;

    if (done == -1 || done == -2) {
        describe->SetWindowText(done == -1 ? "正在关闭程序..." : "正在清空列表数据...");
        counter->SetAttribute("size", "0,0");
        cancel->SetAttribute("visible", "0");
        return;
    }
    describe->SetWindowText("请稍候，正在努力处理中...");
    counter->SetAttribute("size", "-2,-2");
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", done, total);
    counter->SetWindowText(text);
    cancel->SetAttribute("visible", "1");
}

BOOL LoadingDlg::_HandleEvent(EventArgs* args) {
    if (args->GetID() == EVT_CMD && args->nameFrom == "btn_close") {
        if (m_onCancel) m_onCancel();
        if (SWindow* describe = FindChildByName("text_describe"))
            describe->SetWindowText("正在结束当前操作...");
        if (SWindow* cancel = FindChildByName("btn_close")) cancel->SetAttribute("visible", "0");
        return TRUE;
    }
    return SHostDialog::_HandleEvent(args);
}

BOOL LoadingDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result, DWORD) {
    // The dialog lives as long as the main window; a close request from the desktop must not
    // destroy it under a running batch (the cancel button is the way to stop).
    if (msg == WM_CLOSE) {
        result = 0;
        return TRUE;
    }
    return FALSE;
}
