#include "ui/TipDlg.h"

#include <utility>

#include "toolkit/SWindow.h"

namespace {
constexpr int kCodeOk = 1;
constexpr int kCodeCancel = 2;
constexpr int kCodeClose = 8;
}  // namespace

TipDlg::TipDlg(std::string message, std::string line1, std::string line2, std::string line3,
               std::string okText, std::string cancelText, std::string title)
    : SHostDialog("LAYOUT:XML_TIP"),
      m_title(std::move(title)),
      m_message(std::move(message)),
      m_line1(std::move(line1)),
      m_line2(std::move(line2)),
      m_line3(std::move(line3)),
      m_okText(std::move(okText)),
      m_cancelText(std::move(cancelText)) {}

BOOL TipDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM, LPARAM, LRESULT& result, DWORD) {
    result = 0;
    if (msg == WM_INITDIALOG) {
        OnInitDialog();
        return TRUE;
    }
    // A close request from the desktop (keyboard shortcut, window menu) means the same as the
    // caption's close button. The toolkit's default would answer IDCANCEL, which for the
    // overwrite question is "save renamed" and would start a batch nobody asked for.
    if (msg == WM_CLOSE && IsModalRunning()) {
        CloseWithoutAnswer();
        return TRUE;
    }
    return FALSE;
}

void TipDlg::OnInitDialog() {
    const std::pair<const char*, const std::string*> texts[] = {
        {"title_name", &m_title},          {"pro_text", &m_message}, {"flush_str1", &m_line1},
        {"flush_str2", &m_line2},          {"flush_str3", &m_line3}, {"btn_dir_ok", &m_okText},
        {"btn_dir_cancel", &m_cancelText},
    };
    for (const auto& [name, text] : texts)
        if (SWindow* control = FindChildByName(name)) control->SetWindowText(*text);
}

BOOL TipDlg::_HandleEvent(EventArgs* args) {
    if (args->GetID() != EVT_CMD) return SHostDialog::_HandleEvent(args);
    if (args->nameFrom == "btn_close") {
        CloseWithoutAnswer();
        return TRUE;
    }
    if (args->nameFrom == "btn_dir_cancel") {
        EndDialog(kCodeCancel);
        return TRUE;
    }
    if (args->idFrom == kCodeOk) {
        EndDialog(kCodeOk);
        return TRUE;
    }
    return SHostDialog::_HandleEvent(args);
}

void TipDlg::CloseWithoutAnswer() {
    EndDialog(kCodeClose);
}
