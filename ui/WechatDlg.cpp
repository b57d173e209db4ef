/*
 * Handles the dialog's close button by shrinking the main window's mask to "0,0" and ending the
 * dialog, after which a posted task has the main window release the object.
 */
#include "ui/WechatDlg.h"

#include "toolkit/SMessageLoop.h"
#include "ui/CMainDlg.h"

BOOL WechatDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result, DWORD) {
    if (msg != WM_INITDIALOG) return FALSE;
    result = 0;
    return TRUE;
}

BOOL WechatDlg::_HandleEvent(EventArgs* args) {
    if (args->GetID() == EVT_CMD && args->nameFrom == "btn_close") {
        if (g_mainDlg)
            if (SWindow* mask = g_mainDlg->FindChildByName("bkgnd_hm"))
                mask->SetAttribute("size", "0,0");
        EndDialog(IDCLOSE);
        return TRUE;
    }
    return SHostDialog::_HandleEvent(args);
}

void WechatDlg::OnFinalMessage() {
    // Freed after the click that closed it has finished unwinding through this dialog.
    WechatDlg* self = this;
    // g_mainDlg is tested when the task runs, not when it is posted, as it may have changed
    // meanwhile.
    SMessageLoop::PostTask([self] {
        if (g_mainDlg) g_mainDlg->ReleaseWechatDlg(self);
    });
}
