#pragma once
// SHostDialog: a host window that can run modally. DoModal creates and shows the dialog,
// disables its owner and runs a nested message loop until EndDialog; the loop serves
// messages sent from worker threads like every other loop level.
#include "toolkit/SHostWnd.h"

class SHostDialog : public SHostWnd {
public:
    explicit SHostDialog(const std::string& layoutName);
    ~SHostDialog() override;

    // Returns the code passed to EndDialog.
    virtual int DoModal(HWND owner = nullptr);
    void EndDialog(int code);
    bool IsModalRunning() const { return m_modalRunning; }

    // Buttons with ids IDOK (1), IDCANCEL (2) and IDCLOSE (8) end the dialog with their id
    // unless the program handled the event.
    BOOL _HandleEvent(EventArgs* args) override;
    // WM_CLOSE ends a modal dialog with IDCANCEL.
    LRESULT DefWindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    bool m_modalRunning = false;
    bool m_endRequested = false;
    int m_result = 0;
};
