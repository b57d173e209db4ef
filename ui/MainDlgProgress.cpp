// The progress dialog over the main window, and the per-image completion message.
#include "toolkit/SWindow.h"
#include "ui/CMainDlg.h"
#include "ui/LoadingDlg.h"

namespace {
// The mask inside the main window that keeps its controls from taking clicks.
void SetMaskSize(CMainDlg& window, const char* size) {
    if (SWindow* mask = window.FindChildByName("bkgnd_hm")) mask->SetAttribute("size", size);
}
}  // namespace

void CMainDlg::ShowProgress(int done, int total) {
    SetMaskSize(*this, "-2,-2");
    m_masked = true;
    if (!m_loadingDlg) return;
    m_loadingDlg->SetProgressText(done, total);
    m_loadingDlg->CenterWindow(m_hWnd);
    // A minimised window keeps its dialog hidden; the end of the work restores both.
    if (GetShowState() != SW_SHOWMINIMIZED) m_loadingDlg->ShowWindow(SW_SHOW);
}

void CMainDlg::HideProgress() {
    ShowWindow(SW_SHOWNORMAL);
    if (m_loadingDlg) m_loadingDlg->ShowWindow(SW_HIDE);
    SetMaskSize(*this, "0,0");
    m_masked = false;
    // Paths handed over during the batch come now, as a drop after it would.
    PostOpenQueuedPaths();
}

LRESULT CMainDlg::OnItemDone(int index) {
    if (!m_running) return 0;
    const int count = *m_itemCount;
    if (index + 1 < count)
        ShowProgress(index + 1, count);
    else
        m_running = false;  // the last image: the batch is over
    return 0;
}
