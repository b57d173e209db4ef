#pragma once
// LoadingDlg: the modeless progress dialog laid over the main window while a batch runs or
// while clearing the list or closing the program waits for running work. Shows an animation
// with the counter, a status line and (while counting) a cancel button.
#include <functional>
#include <utility>

#include "toolkit/SHostDialog.h"

class LoadingDlg : public SHostDialog {
public:
    LoadingDlg();

    // done >= 0: "%d/%d" counter, the usual status line and the cancel button;
    // done -1: closing the program; done -2: clearing the list (no counter, no button).
    void SetProgressText(int done, int total);

    // Called when the user presses the cancel button (the owner stops the batch).
    void SetOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }
    // The cancel button stops the batch before its next image.
    BOOL _HandleEvent(EventArgs* args) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD msgMapId = 0) override;

private:
    std::function<void()> m_onCancel;
};
