/*
 * Runs a dialog as a nested loop: DoModal blocks until EndDialog sets m_endRequested or the window
 * is gone, then destroys the window and returns m_result.
 */
#include "toolkit/SHostDialog.h"

#include "toolkit/SApplication.h"

SHostDialog::SHostDialog(const std::string& layoutName) : SHostWnd(layoutName) {}

SHostDialog::~SHostDialog() = default;

int SHostDialog::DoModal(HWND owner) {
    if (!m_hWnd && !Create(owner, 0, 0, 0, 0)) return -1;
    // EndDialog called from this message finds m_modalRunning still false and destroys the window
    // at once; IsWindow then ends the loop.
    SendMessage(WM_INITDIALOG, 0, 0);
    CenterWindow(owner);
    IPlatformWindow* ownerNative = owner ? owner->GetNative() : nullptr;
    if (ownerNative) ownerNative->SetInputEnabled(false);
    m_modalRunning = true;
    m_endRequested = false;
    ShowWindow(SW_SHOWNORMAL);
    GetPlatform()->RunLoop([this] { return !m_endRequested && IsWindow(); });
    m_modalRunning = false;
    // The owner's window may have been destroyed during the loop, leaving ownerNative dangling, so
    // IsWindow is asked first.
    if (ownerNative && owner->IsWindow()) ownerNative->SetInputEnabled(true);
    DestroyWindow();
    return m_result;
}

void SHostDialog::EndDialog(int code) {
    m_result = code;
    m_endRequested = true;
    // A modeless dialog ends by closing its window; its owner frees the object.
    if (!m_modalRunning) DestroyWindow();
}

BOOL SHostDialog::_HandleEvent(EventArgs* args) {
    if (args->GetID() != EVT_CMD) return FALSE;
    if (args->idFrom == IDOK || args->idFrom == IDCANCEL || args->idFrom == IDCLOSE) {
        EndDialog(args->idFrom);
        return TRUE;
    }
    return FALSE;
}

LRESULT SHostDialog::DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_CLOSE && m_modalRunning) {
        // Only records the request; DoModal destroys the window after its loop.
        EndDialog(IDCANCEL);
        return 0;
    }
    return SHostWnd::DefWindowProc(msg, wParam, lParam);
}
