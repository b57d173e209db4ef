/*
 * Sets up the main window and routes its input. The constructor makes the list adapter and the
 * thumbnail subscription, while OnInitDialog creates what needs a live window: event manager,
 * worker pool, loading dialog, drop handler and control bindings. From then on button commands
 * arrive in _HandleEvent and window messages, including the workers' reports, in
 * ProcessWindowMessage. Both views draw from the same m_list through their adapters, and m_running
 * is the flag that lets a batch go on.
 */
#include "ui/CMainDlg.h"

#include "engine/OutputRules.h"
#include "engine/WindowMessages.h"
#include "engine/WorkerJobs.h"
#include "intake/FormatTable.h"
#include "platform/AppFolders.h"
#include "platform/WorkerProcess.h"
#include "toolkit/SApplication.h"
#include "toolkit/SComboBox.h"
#include "toolkit/SImageWnd.h"
#include "toolkit/SListView.h"
#include "toolkit/SSliderBar.h"
#include "toolkit/STileView.h"
#include "ui/ListAdapters.h"
#include "ui/LoadingDlg.h"
#include "ui/WechatDlg.h"
#include "update/AppConfig.h"
#include "update/UpdateState.h"

// Set in OnInitDialog, not in the constructor, so it stays null until the window is being
// initialised.
CMainDlg* g_mainDlg = nullptr;
// The two adapter globals hold the references that the destructor releases. The m_own pointers
// name the same objects and are used there to detach them from the list.
CTestAdapterFix* g_listAdapter = nullptr;
CTitleViewAdapter* g_tileAdapter = nullptr;

CMainDlg::CMainDlg() : SHostWnd("LAYOUT:XML_MAINWND") {
    m_initialized = 0;
    m_running = false;
    g_listAdapter = m_ownListAdapter = new CTestAdapterFix(this, &m_list);
    // The callback captures this, so the destructor has to unsubscribe before the window object
    // goes away.
    m_thumbnailSubscription =
        m_list.SubscribeThumbnails([this](size_t index) { OnThumbnailDecoded(index); });
    m_addFolderPath.clear();
    m_outputFolder.clear();
    m_updatePending = false;
    BuildFormatTable();
}

CMainDlg::~CMainDlg() {
    // Workers are gone by now (shutdown waits for them); release what the window created.
    if (m_loadingDlg) m_loadingDlg->DestroyWindow();
    m_wechatDlgs.clear();
    // The views may hold the adapters a little longer than the list lives.
    if (m_ownListAdapter) m_ownListAdapter->Detach();
    // Null if the window was never initialised, because the tile adapter is created in
    // OnInitDialog, unlike the list adapter.
    if (m_ownTileAdapter) m_ownTileAdapter->Detach();
    // From here on a decoded thumbnail can no longer call into the window.
    m_list.Unsubscribe(m_thumbnailSubscription);
    if (g_listAdapter) g_listAdapter->Release();
    g_listAdapter = nullptr;
    if (g_tileAdapter) g_tileAdapter->Release();
    g_tileAdapter = nullptr;
    // Cleared only if it still points to this window, so another window's registration is left
    // alone.
    if (g_mainDlg == this) g_mainDlg = nullptr;
}

SAutoRefPtr<IBitmap> CMainDlg::LoadThumbnail(const std::string& path) {
    return SAutoRefPtr<IBitmap>::Adopt(SResLoadFromFile::LoadImageW(path));
}

LRESULT CMainDlg::OnInitDialog() {
    g_mainDlg = this;
    // Created only here, which is why ProcessWindowMessage tests the pointer before it passes on
    // worker messages.
    m_evtManager = std::make_unique<CImgEvtManager>(this, &m_list, [this] { CompressAll(); });
    CWorkerPool::Options workers;
    // The worker count is worked out from the "jobs" setting, with an empty text when it is not
    // set, and the number of usable cores.
    workers.workers = WorkerJobsFrom(ConfigValue("jobs", ""), UsableCores());
    m_workerPool = std::make_unique<CWorkerPool>(workers);
    m_qualityPercent = 55;

    m_loadingDlg = std::make_unique<LoadingDlg>();
    // Cancel only clears the flag; it does not interrupt the image being worked on.
    m_loadingDlg->SetOnCancel([this] { m_running = false; });
    m_loadingDlg->Create(m_hWnd);
    m_loadingDlg->CenterWindow(m_hWnd);
    // The dialog is created and centred once and then kept hidden, so its window already exists
    // when it is needed.
    m_loadingDlg->ShowWindow(SW_HIDE);

    m_previewImage = FindChildByName2<SImageWnd>("img_preview");
    m_previewPanel = FindChildByName("bg1_preview");

    SetCurrentDirToExeFolder();

    m_dropHandler = std::make_unique<CImageHandler>(this);
    m_dropHandler->AttachDropTargets(GetRoot());

    m_listView = FindChildByName2<SListView>("lv_test1");
    if (m_listView) m_listView->SetAdapter(g_listAdapter);

    // Items go in at their index in kOutputFormats, so the combo box position doubles as the index
    // of the format; a change to one order has to keep the other in step.
    if (auto* format = FindChildByName2<SComboBox>("com_format")) {
        format->subscribeEvent(EVT_CB_SELCHANGE, Subscriber(&CMainDlg::OnFormatChanged, this));
        for (size_t i = 0; i < kOutputFormats.size(); ++i)
            format->InsertItem(int(i), OutputFormatComboText(kOutputFormats[i].name));
        format->SetCurSel(0);
    }
    // Set directly as well, so a format is chosen even if the layout has no combo box.
    m_outputFormat = kOutputFormats[0].name;
    if (auto* quality = FindChildByName2<SSliderBar>("sb_quarlity"))
        quality->subscribeEvent(EVT_SLIDER_POS, Subscriber(&CMainDlg::OnQualityChanged, this));

    if (g_updateAvailable)
        if (SWindow* update = FindChildByName("btn_update")) update->SetAttribute("visible", "1");

    g_tileAdapter = m_ownTileAdapter = new CTitleViewAdapter(this, &m_list);
    if (auto* tiles = FindChildByName2<STileView>("tv_thumb")) tiles->SetAdapter(g_tileAdapter);

    // Set last, so a nonzero value means that the setup above has run to its end.
    m_initialized = 1;
    return 0;
}

// Tells the caller whether the event was used: FALSE for other event types and unknown controls,
// TRUE after a handler ran. Most controls are matched by name, but two go by the ids 10001 and
// 10002, so neither may change in the layout alone. Both add buttons lead to OnAddFiles.
BOOL CMainDlg::_HandleEvent(EventArgs* args) {
    if (args->GetID() != EVT_CMD) return FALSE;
    const std::string& name = args->nameFrom;
    if (name == "btn_close")
        OnClose();
    else if (name == "btn_min")
        SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    else if (name == "btn_max")
        SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    else if (name == "btn_restore")
        SendMessage(WM_SYSCOMMAND, SC_RESTORE, 0);
    else if (name == "btn_addFile")
        OnAddFiles();
    else if (name == "btn_addFolder")
        OnAddFolder();
    else if (name == "btn_empty")
        OnClearList();
    else if (name == "btn_selectFolder")
        OnSelectFolder();
    else if (name == "btn_start")
        OnStart();
    else if (name == "btn_menu")
        OnMenu();
    else if (args->idFrom == 10001)
        OnOriginalFolder();
    else if (args->idFrom == 10002)
        OnCustomFolder();
    else if (name == "auto_rename")
        OnAutoRename();
    else if (name == "btn_tab_change")
        OnTabChange();
    else if (name == "btn_qq")
        OnContactChat();
    else if (name == "btn_wechat")
        OnWechat();
    else if (name == "btn_web")
        OnWebsite();
    else if (name == "btn_update")
        OnUpdateButton();
    else if (name == "btn_addFile1")
        OnAddFiles();
    else
        return FALSE;
    return TRUE;
}

// TRUE means the message is dealt with and result holds the answer; FALSE leaves it to further
// handling.
BOOL CMainDlg::ProcessWindowMessage(HWND, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                    DWORD) {
    result = 0;
    switch (msg) {
        case WM_CREATE:
            return FALSE;
        case WM_INITDIALOG:
            result = OnInitDialog();
            return TRUE;
        case WM_CLOSE:
            OnClose();
            return TRUE;
        case WM_SIZE:
            // The low word of lParam is the width and the high word the height: 0x02580320 is 800
            // by 600.
            OnSize(UINT(wParam),
                   CSize{int(LOWORD(uintptr_t(lParam))), int(HIWORD(uintptr_t(lParam)))});
            return TRUE;
        case WM_COMMAND:
            OnCommand(HIWORD(wParam), LOWORD(wParam));
            return TRUE;
        case UM_ITEM_PROBED:
            // The handler's return value becomes the message's result, so the sender can get an
            // answer; UM_ITEM_DONE works the same way.
            result = OnItemProbed(int(wParam));
            return TRUE;
        case UM_PROBE_WORKER_FREE:
            if (m_evtManager) m_evtManager->ProbeWorkerFree();
            return TRUE;
        case UM_EVENT_DONE:
            if (m_evtManager) m_evtManager->Complete(int32_t(lParam));
            return TRUE;
        case UM_ITEM_DONE:
            result = OnItemDone(int(wParam));
            return TRUE;
        case UM_PRESENT:
            if (GetNative()) GetNative()->Present();
            return TRUE;
        default:
            return FALSE;
    }
}

// Passes on the value from SendMessage, so the sender receives the result of the handler.
LRESULT CMainDlg::SendToWindow(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    return SendMessage(msg, wParam, lParam);
}

// Each call needs a matching WorkerFinished, since shutdown waits for the workers.
void CMainDlg::WorkerStarted() {
    SApplication::getSingleton().WorkerStarted();
}
void CMainDlg::WorkerFinished() {
    SApplication::getSingleton().WorkerFinished();
}

// Clears the same flag as the loading dialog's cancel callback, so closing the window and
// cancelling stop a batch in the same way.
void CMainDlg::OnFinalMessage() {
    // A batch still running stops before its next image; nothing more reaches the window.
    m_running = false;
}
