// Filling and emptying the image list: the add buttons, the folder scan, and the removal and
// clearing that the event queue runs.
#include <cstdio>
#include <vector>

#include "intake/IntakeSort.h"
#include "platform/AppFolders.h"
#include "platform/FolderScan.h"
#include "platform/IPlatform.h"
#include "toolkit/SListView.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STileView.h"
#include "ui/CMainDlg.h"
#include "ui/ListAdapters.h"

namespace {

constexpr const char* kLoadingText = "加载中...";
constexpr const char* kCaption = "提示";
constexpr int kHomePage = 0;
constexpr int kListPage = 1;

void Inform(IPlatformWindow* owner, const std::string& text) {
    GetPlatform()->MessageBox(owner, text, kCaption, MB_ICONINFORMATION);
}

}  // namespace

void CMainDlg::OnAddFiles() {
    static const std::vector<SFileFilter> kFilters = {
        {"All files (*.*)", "*.*"},       {"jpg files(*.jpg)", "*.jpg"},
        {"jpeg files(*.jpeg)", "*.jpeg"}, {"png files(*.png)", "*.png"},
        {"gif files(*.gif)", "*.gif"},    {"bmp files(*.bmp)", "*.bmp"},
    };
    SetCurrentDirToExeFolder();
    std::vector<std::string> paths;
    if (!GetPlatform()->OpenFileDialog(GetNative(), "", kFilters, 0, true, paths) || paths.empty())
        return;

    // The chooser returns files only.
    std::vector<IntakePath> chosen;
    for (const std::string& path : paths) chosen.push_back({path, PathKind::RegularFile});
    const std::vector<IntakeDecision> decisions = SortIntakePaths(chosen);
    OfferFiles(decisions);
    const int refused = CountVerdicts(decisions, IntakeVerdict::Refused);
    if (paths.size() == 1) {
        if (refused == 1) Inform(nullptr, "不支持此图片格式！");
    } else {
        if (refused == int(paths.size()))
            Inform(nullptr, "选中的文件均为不支持的文件格式！");
        else if (refused > 0)
            Inform(nullptr, "有" + std::to_string(refused) + "个不支持的文件格式无法载入！");
    }
    if (m_evtManager && !m_evtManager->Empty() && !m_evtManager->IsBusy()) m_evtManager->Dispatch();
}

void CMainDlg::OnAddFolder() {
    std::string folder;
    if (!GetPlatform()->BrowseForFolder(GetNative(), "请选择要添加的文件夹", folder)) return;
    m_addFolderPath = folder;
    AddFolder(m_addFolderPath);
    ShowListPage();
}

void CMainDlg::AddFolder(const std::string& folder) {
    // Each folder reports for itself once its entries (and its subfolders) have been offered.
    struct Counts {
        int offered = 0;
        int refused = 0;
    };
    std::vector<Counts> open;
    FolderScanVisitor visitor;
    visitor.enterFolder = [&](const std::string&) { open.push_back({}); };
    visitor.entry = [&](const std::string& path) {
        // Every entry that is no folder is offered as a file.
        const std::vector<IntakeDecision> decisions =
            SortIntakePaths({{path, PathKind::RegularFile}});
        ++open.back().offered;
        open.back().refused += CountVerdicts(decisions, IntakeVerdict::Refused);
        OfferFiles(decisions);
    };
    visitor.leaveFolder = [&](const std::string& scanned) {
        const Counts counts = open.back();
        open.pop_back();
        IPlatformWindow* owner = GetNative();
        if (counts.offered == 0 || counts.refused == counts.offered)
            Inform(owner, "\"" + scanned + "\"\n此目录下没可支持的图片格式！");
        else if (counts.refused > 0)
            Inform(owner, "\"" + scanned + "\"\n此目录下有" + std::to_string(counts.refused) +
                              "张图片格式不支持，无法载入！");
        if (m_evtManager && !m_evtManager->Empty() && !m_evtManager->IsBusy())
            m_evtManager->Dispatch();
    };
    // Folder paths carry no trailing '/', except the root itself.
    ScanFolderTree(folder, visitor);
}

void CMainDlg::OnClearList() {
    if (m_items.empty()) return;
    if (GetPlatform()->MessageBox(nullptr, "是否清空所有图片?", kCaption,
                                  MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    m_evtManager->PushFront(IMGEVT_CLEAR, -1);
    if (m_evtManager->IsBusy()) ShowProgress(-2, -2);
    m_evtManager->Dispatch();
}

void CMainDlg::OfferFiles(const std::vector<IntakeDecision>& decisions) {
    for (const IntakeDecision& decision : decisions) {
        // A refused name goes to AddImage too: every path offered takes a thumbnail number,
        // and AddImage refuses it by the same rule.
        if (decision.verdict == IntakeVerdict::Image || decision.verdict == IntakeVerdict::Refused)
            AddImage(decision.path);
    }
}

AddOutcome CMainDlg::AddImage(const std::string& path) {
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i].sourcePath != path) continue;
        if (m_listView) m_listView->SetSel(int(i), false);
        ShowPreview(int(i));
        return AddOutcome::AlreadyListed;
    }

    ImageItem item(path);
    if (!item.supported) return AddOutcome::Unsupported;
    {
        // A probe worker may be inside an item that the append would move.
        std::lock_guard<std::mutex> lock(g_itemsLock);
        m_items.push_back(std::move(item));
    }
    ShowListPage();
    g_listAdapter->AppendRow(kLoadingText, kLoadingText, kLoadingText);
    *m_itemCount = int32_t(m_items.size());
    const int index = *m_itemCount - 1;
    RefreshList(index);
    if (auto* tiles = FindChildByName2<STileView>("tv_thumb")) tiles->SetSel(index, false);
    m_evtManager->PushBack(IMGEVT_PROBE, index);
    m_evtManager->Dispatch();
    return AddOutcome::Added;
}

void CMainDlg::OpenPaths(const std::vector<std::string>& paths) {
    if (m_dropHandler) m_dropHandler->AddDroppedPaths(paths);
}

void CMainDlg::ShowListPage() {
    if (auto* tab = FindChildByName2<STabCtrl>("tab_main")) tab->SetCurSel(kListPage);
}

void CMainDlg::RemoveItem(int index) {
    if (index < 0 || size_t(index) >= m_items.size()) return;
    std::remove(m_items[size_t(index)].thumbnailPath.c_str());
    m_items.erase(m_items.begin() + index);
    if (size_t(index) < m_thumbnails.size()) {
        if (m_thumbnails[size_t(index)]) m_thumbnails[size_t(index)]->Release();
        m_thumbnails.erase(m_thumbnails.begin() + index);
    }
    *m_itemCount = int32_t(m_items.size());
    g_listAdapter->RemoveRow(index);
    RefreshList(index);
    ShowPreview(index);
    if (m_items.empty()) {
        // RefreshList leaves the views alone for an empty list; without this they would keep
        // the removed row and show it again when the list page is shown empty.
        g_listAdapter->NotifyChanged();
        g_tileAdapter->NotifyChanged();
        if (auto* tab = FindChildByName2<STabCtrl>("tab_main")) tab->SetCurSel(kHomePage);
    }
}

void CMainDlg::ClearItems() {
    g_listAdapter->ClearRows();
    g_listAdapter->NotifyChanged();
    for (const ImageItem& item : m_items) std::remove(item.thumbnailPath.c_str());
    *m_itemCount = 0;
    m_items.clear();
    m_items.shrink_to_fit();
    ReleaseThumbnails();
    g_tileAdapter->NotifyChanged();
    ShowPreview(-1);
    if (SWindow* label = FindChildByName("text_imgNum")) label->SetWindowText("(0个)");
    if (auto* tab = FindChildByName2<STabCtrl>("tab_main")) tab->SetCurSel(kHomePage);
}

void CMainDlg::RefreshList(int index) {
    if (SWindow* label = FindChildByName("text_imgNum"))
        label->SetWindowText("(" + std::to_string(m_items.size()) + "个)");
    if (m_items.empty()) return;
    const int last = int(m_items.size()) - 1;
    if (index > last) index = last;
    g_listAdapter->NotifyChanged();
    g_tileAdapter->NotifyChanged();
    AdjustListHeader();
    if (m_listView) m_listView->SetSel(index, false);
    if (auto* tiles = FindChildByName2<STileView>("tv_thumb")) tiles->SetSel(index, false);
}
