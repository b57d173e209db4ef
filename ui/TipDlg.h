#pragma once
// TipDlg: the program's modal question box. The caller passes every text, runs it with
// DoModal and acts on the code: 1 for "btn_dir_ok", 2 for "btn_dir_cancel", 8 for the
// caption's close button (no answer: the caller does nothing, so no batch starts).
#include <string>

#include "toolkit/SHostDialog.h"

class TipDlg : public SHostDialog {
public:
    // Empty strings leave their rows blank.
    TipDlg(std::string message, std::string line1, std::string line2, std::string line3,
           std::string okText, std::string cancelText, std::string title);

    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD msgMapId = 0) override;
    BOOL _HandleEvent(EventArgs* args) override;

    std::string m_title;
    std::string m_message;
    std::string m_line1;
    std::string m_line2;
    std::string m_line3;
    std::string m_okText;
    std::string m_cancelText;

private:
    void OnInitDialog();
    // The caption's close button: no answer, and no batch either.
    void CloseWithoutAnswer();
};
