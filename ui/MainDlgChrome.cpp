// Window chrome: caption buttons, closing, size changes, the menu, external links and the
// customer-service dialog.
#include <cstdio>

#include "platform/IPlatform.h"
#include "toolkit/SMenu.h"
#include "ui/CMainDlg.h"
#include "ui/TipDlg.h"
#include "ui/WechatDlg.h"
#include "update/AppConfig.h"
#include "update/UpdateRequest.h"
#include "update/UpdateState.h"

void CMainDlg::OnSize(UINT type, CSize size) {
    if (m_initialized == 0) return;
    SWindow* maximize = FindChildByName("btn_max");
    SWindow* restore = FindChildByName("btn_restore");
    if (!maximize || !restore) return;
    // Any other type, such as SIZE_MINIMIZED, leaves both buttons as they are but still reaches
    // the base class.
    if (type == SIZE_MAXIMIZED) {
        restore->SetAttribute("visible", "1");
        maximize->SetAttribute("visible", "0");
    } else if (type == SIZE_RESTORED) {
        restore->SetAttribute("visible", "0");
        maximize->SetAttribute("visible", "1");
    }
    SHostWnd::OnSize(type, size);
    AdjustListHeader();
}

// Closes in one of two ways. With an empty queue the window is destroyed at once; otherwise the
// closing notice goes up, a close event is queued and the call returns with the window still
// alive.
void CMainDlg::OnClose() {
    if (m_evtManager && !m_evtManager->Empty()) {
        // Work is queued or running: close once the queue reaches the close event.
        ShowProgress(-1, -1);
        // Put at the front, so the close comes before requests that are still waiting.
        m_evtManager->PushFront(IMGEVT_CLOSE, -1);
        // Dispatch is called only when no request is being handled.
        if (!m_evtManager->Empty() && !m_evtManager->IsBusy()) m_evtManager->Dispatch();
        return;
    }
    // The result is ignored: an item without a thumbnail file just makes the call fail.
    for (const ImageItem& item : m_items) std::remove(item.thumbnailPath.c_str());
    // Copied before DestroyWindow, so that no member is read once the window is gone.
    bool startUpdater = m_updatePending;
    DestroyWindow();
    if (startUpdater) StartUpdater();
}

void CMainDlg::OnMenu() {
    CPoint cursor = GetPlatform()->GetCursorPos();
    SMenu menu;
    if (!menu.LoadMenu("SMENU:MENU")) return;
    menu.AppendMenu(0, 3, "意见反馈", 0);
    menu.AppendMenu(0, 4, "检查更新", 0);
    menu.TrackPopupMenu(0, cursor.x, cursor.y, m_hWnd);
}

// Ids 3 and 4 are the entries OnMenu appends; a non-zero notifyCode is not a menu choice and is
// ignored.
void CMainDlg::OnCommand(unsigned notifyCode, unsigned id) {
    if (notifyCode != 0) return;
    switch (id) {
        case 1:
            GetPlatform()->ShellOpen(
                ConfigValue("tutorial_url", "https://www.vexopress.example/tutorial"));
            break;
        case 2:
        case 3:
            OnContactChat();
            break;
        case 4:
            OnCheckForUpdate();
            break;
        default:
            break;
    }
}

void CMainDlg::OnCheckForUpdate() {
    if (!g_updateAvailable) {
        GetPlatform()->MessageBox(GetNative(), "已经是最新版本！", "提示", MB_ICONINFORMATION);
        return;
    }
    TipDlg prompt("发现新版本，是否立即升级到最新版本?", "1、修复预览偶尔导致程序崩溃的问题；",
                  "2、优化程序,提升程序的运行效率；", "3、修复其他累积的bug。", "下载更新", "取消",
                  "更新");
    if (prompt.DoModal(nullptr) != 1) return;
    StartUpdater();
    // A batch that may still run stops before its next image (OnFinalMessage).
    DestroyWindow();
}

void CMainDlg::OnUpdateButton() {
    TipDlg prompt("下载最新版本需先关闭应用程序!", "是否关闭并更新到最新版本？", "", "",
                  "关闭软件更新", "取消", "关闭软件更新");
    if (prompt.DoModal(nullptr) != 1) return;
    // Set before OnClose, which may read it at once; if the close is queued instead, the flag
    // keeps the request until the window goes.
    m_updatePending = true;
    OnClose();
}

void CMainDlg::OnContactChat() {
    // The number comes from the network and reaches a URL handler: percent-encoded, it can
    // only ever be the uin value. Without a number there is nobody to chat with.
    if (g_contactNumber.empty()) return;
    GetPlatform()->ShellOpen("tencent://message/?uin=" + PercentEncode(g_contactNumber));
}

void CMainDlg::OnWebsite() {
    GetPlatform()->ShellOpen(ConfigValue("website_url", "https://www.vexopress.example/"));
}

void CMainDlg::OnWechat() {
    if (SWindow* mask = FindChildByName("bkgnd_hm")) mask->SetAttribute("size", "-2,-2");
    auto dialog = std::make_unique<WechatDlg>();
    dialog->Create(m_hWnd, 0, 0, 0, 0);
    // Sent by hand and handled before the call returns, so the dialog is initialised before it is
    // centred and shown.
    dialog->SendMessage(WM_INITDIALOG, 0, 0);
    dialog->CenterWindow(m_hWnd);
    dialog->ShowWindow(SW_SHOW);
    // The dialog is modeless, so the vector must own it after this method returns.
    m_wechatDlgs.push_back(std::move(dialog));
}

// Erasing the entry destroys the dialog, so the caller must not use `dlg` afterwards. A pointer
// that is not in the vector changes nothing.
void CMainDlg::ReleaseWechatDlg(WechatDlg* dlg) {
    std::erase_if(m_wechatDlgs,
                  [dlg](const std::unique_ptr<WechatDlg>& d) { return d.get() == dlg; });
}
