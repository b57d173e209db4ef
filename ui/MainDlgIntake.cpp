// Filling and emptying the image list: the add buttons, the folder scan, and the removal and
// clearing that the event queue runs.
#include <chrono>
#include <cstdio>
#include <deque>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "intake/IntakeSort.h"
#include "platform/AppFolders.h"
#include "platform/FolderScan.h"
#include "platform/IPlatform.h"
#include "toolkit/SApplication.h"
#include "toolkit/SListView.h"
#include "toolkit/SMessageLoop.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STileView.h"
#include "ui/CMainDlg.h"
#include "ui/FolderScanFeed.h"
#include "ui/ListAdapters.h"

namespace {

constexpr const char* kCaption = "提示";
constexpr int kHomePage = 0;
constexpr int kListPage = 1;
// How long the window thread adds found files before it serves its loop again.
constexpr auto kScanSlice = std::chrono::milliseconds(5);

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
    // The tree is read on a thread of its own; the window thread adds what it found in slices
    // and serves its loop between them, so a folder of thousands of files never freezes the
    // window. The call still returns only when the whole tree is listed, and everything
    // happens in scan order: items, messages and the queue as if the scan ran right here.
    FolderScanFeed feed(folder, [] { SMessageLoop::PostTask([] {}); });
    // Paths queued meanwhile wait for the scan's end, then come in turn.
    struct ScanCount {
        CMainDlg& dlg;
        explicit ScanCount(CMainDlg& d) : dlg(d) { ++dlg.m_folderScans; }
        ~ScanCount() {
            if (--dlg.m_folderScans == 0) dlg.PostOpenQueuedPaths();
        }
    } scanCount(*this);

    // Each folder reports for itself once its entries (and its subfolders) have been offered.
    struct Counts {
        int offered = 0;
        int refused = 0;
    };
    std::vector<Counts> open;
    std::deque<FolderScanEvent> found;
    BulkAdd bulk(*this);
    auto handle = [&](const FolderScanEvent& event) {
        switch (event.kind) {
            case FolderScanEvent::EnterFolder:
                open.push_back({});
                break;
            case FolderScanEvent::Entry: {
                // Every entry that is no folder is offered as a file.
                const std::vector<IntakeDecision> decisions =
                    SortIntakePaths({{event.path, PathKind::RegularFile}});
                ++open.back().offered;
                open.back().refused += CountVerdicts(decisions, IntakeVerdict::Refused);
                OfferFiles(decisions);
                break;
            }
            case FolderScanEvent::LeaveFolder: {
                const Counts counts = open.back();
                open.pop_back();
                // The list shows what was added before the message appears, and follows the
                // probes while it is up.
                bulk.Paused([&] {
                    IPlatformWindow* owner = GetNative();
                    if (counts.offered == 0 || counts.refused == counts.offered)
                        Inform(owner, "\"" + event.path + "\"\n此目录下没可支持的图片格式！");
                    else if (counts.refused > 0)
                        Inform(owner, "\"" + event.path + "\"\n此目录下有" +
                                          std::to_string(counts.refused) +
                                          "张图片格式不支持，无法载入！");
                    if (m_evtManager && !m_evtManager->Empty() && !m_evtManager->IsBusy())
                        m_evtManager->Dispatch();
                });
                break;
            }
        }
    };
    using Clock = std::chrono::steady_clock;
    // A slice lasts from one turn of the loop to the next, however many takes it spans: a
    // scan that keeps up with the adding must not keep the loop waiting. The loop turns
    // only before more adding, never after the last add: a probe ending in that turn would
    // take the selection from the folder's last file.
    Clock::time_point sliceEnd = Clock::now() + kScanSlice;
    for (;;) {
        if (found.empty() && !feed.Take(found)) {
            if (feed.Finished()) break;
            bulk.Paused(
                [&] { GetPlatform()->RunLoop([&] { return IsWindow() && !feed.Ready(); }); });
            if (!IsWindow()) return;  // closed meanwhile: the feed stops its scan
            sliceEnd = Clock::now() + kScanSlice;
            continue;
        }
        if (Clock::now() > sliceEnd) {
            // Let the window draw and answer before the next slice.
            bulk.Paused([&] {
                bool turned = false;
                SMessageLoop::PostTask([&turned] { turned = true; });
                GetPlatform()->RunLoop([&] { return IsWindow() && !turned; });
            });
            if (!IsWindow()) return;
            sliceEnd = Clock::now() + kScanSlice;
        }
        size_t handled = 0;
        while (!found.empty()) {
            const FolderScanEvent event = std::move(found.front());
            found.pop_front();
            handle(event);
            if (!IsWindow()) return;  // a message box's loop let the window close
            if (++handled % 16 == 0 && Clock::now() > sliceEnd) break;
        }
    }
}

CMainDlg::BulkAdd::BulkAdd(CMainDlg& dlg) : m_dlg(dlg) {
    if (m_dlg.m_bulkDepth++ == 0) m_dlg.m_list.BeginUpdate();
}

CMainDlg::BulkAdd::~BulkAdd() {
    if (--m_dlg.m_bulkDepth == 0) m_dlg.EndBulkAdd();
}

void CMainDlg::BulkAdd::Paused(const std::function<void()>& meanwhile) {
    m_dlg.EndBulkAdd();
    --m_dlg.m_bulkDepth;
    const int outer = std::exchange(m_dlg.m_bulkDepth, 0);
    meanwhile();
    m_dlg.m_bulkDepth = outer + 1;
    m_dlg.m_list.BeginUpdate();
}

void CMainDlg::EndBulkAdd() {
    // What each add would have done, once for the whole run: the views are told, the count
    // label, the header and the selection follow the last item added.
    // A file listed already selects its row and previews it; an add after it moves the row
    // selection on, not the preview.
    m_list.EndUpdate();
    const int last = std::exchange(m_bulkLastAdded, -1);
    const int listed = std::exchange(m_bulkLastListed, -1);
    const bool listedLast = std::exchange(m_bulkListedLast, false);
    if (!IsWindow()) return;
    if (last >= 0) {
        RefreshList(last);
        if (auto* tiles = FindChildByName2<STileView>("tv_thumb")) tiles->SetSel(last, false);
    }
    if (listed < 0) return;
    if ((listedLast || last < 0) && m_listView) m_listView->SetSel(listed, false);
    ShowPreview(listed);
}

void CMainDlg::OnClearList() {
    if (m_list.Empty()) return;
    if (GetPlatform()->MessageBox(nullptr, "是否清空所有图片?", kCaption,
                                  MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    m_evtManager->PushFront(IMGEVT_CLEAR, -1);
    if (m_evtManager->IsBusy()) ShowProgress(-2, -2);
    m_evtManager->Dispatch();
}

void CMainDlg::OfferFiles(const std::vector<IntakeDecision>& decisions) {
    BulkAdd bulk(*this);
    for (const IntakeDecision& decision : decisions) {
        // A refused name goes to AddImage too: every path offered takes a thumbnail number,
        // and AddImage refuses it by the same rule.
        if (decision.verdict == IntakeVerdict::Image || decision.verdict == IntakeVerdict::Refused)
            AddImage(decision.path);
    }
}

AddOutcome CMainDlg::AddImage(const std::string& path) {
    if (const int listed = m_list.Find(path); listed >= 0) {
        if (m_bulkDepth > 0) {
            // Within a run of adds the selection and the preview follow at its end.
            m_bulkLastListed = listed;
            m_bulkListedLast = true;
            return AddOutcome::AlreadyListed;
        }
        if (m_listView) m_listView->SetSel(listed, false);
        ShowPreview(listed);
        return AddOutcome::AlreadyListed;
    }

    ImageItem item(path);
    if (!item.supported) return AddOutcome::Unsupported;
    // The views are told once the list page is up, with the new row's placeholder texts.
    m_list.BeginUpdate();
    const int index = int(m_list.Add(std::move(item)));
    ShowListPage();
    m_list.EndUpdate();
    if (m_bulkDepth > 0) {
        // A run of adds refreshes once at its end.
        m_bulkLastAdded = index;
        m_bulkListedLast = false;
    } else {
        RefreshList(index);
        if (auto* tiles = FindChildByName2<STileView>("tv_thumb")) tiles->SetSel(index, false);
    }
    m_evtManager->PushBack(IMGEVT_PROBE, index);
    m_evtManager->Dispatch();
    return AddOutcome::Added;
}

void CMainDlg::OpenPaths(const std::vector<std::string>& paths) {
    if (m_dropHandler) m_dropHandler->AddDroppedPaths(paths);
}

void CMainDlg::QueuePaths(std::vector<std::string> paths) {
    m_queuedPaths.push_back(std::move(paths));
    OpenQueuedPaths();
}

void CMainDlg::OpenQueuedPaths() {
    if (m_openingQueued || m_folderScans > 0 || m_masked) return;
    m_openingQueued = true;
    while (!m_queuedPaths.empty() && IsWindow() && !m_masked) {
        const std::vector<std::string> paths = std::move(m_queuedPaths.front());
        m_queuedPaths.pop_front();
        OpenPaths(paths);
    }
    m_openingQueued = false;
}

void CMainDlg::PostOpenQueuedPaths() {
    if (m_queuedPaths.empty()) return;
    SMessageLoop::PostTask([this] {
        if (SMessageLoop::IsLiveHost(this)) OpenQueuedPaths();
    });
}

void CMainDlg::ShowListPage() {
    // Switching lays the page out at once: only when it is not up yet (every add asks).
    if (auto* tab = FindChildByName2<STabCtrl>("tab_main"); tab && tab->GetCurSel() != kListPage)
        tab->SetCurSel(kListPage);
}

void CMainDlg::RemoveItem(int index) {
    if (index < 0 || size_t(index) >= m_list.Count()) return;
    // The thumbnail file goes before the views are told (and its decoded copy with the item).
    m_list.BeginUpdate();
    const ImageItem removed = m_list.Remove(size_t(index));
    std::remove(removed.thumbnailPath.c_str());
    m_list.EndUpdate();
    RefreshList(index);
    ShowPreview(index);
    if (m_list.Empty()) {
        if (auto* tab = FindChildByName2<STabCtrl>("tab_main")) tab->SetCurSel(kHomePage);
    }
}

void CMainDlg::ClearItems() {
    // Every thumbnail file is gone by the time the views are told; when the window closes
    // they go on a thread of their own (shutdown waits for it), so the window goes at once.
    m_list.BeginUpdate();
    RemoveThumbnailFiles(m_list.TakeAll(), m_closing);
    m_list.EndUpdate();
    ShowPreview(-1);
    if (SWindow* label = FindChildByName("text_imgNum")) label->SetWindowText("(0个)");
    if (auto* tab = FindChildByName2<STabCtrl>("tab_main")) tab->SetCurSel(kHomePage);
}

void CMainDlg::RefreshList(int index) {
    if (SWindow* label = FindChildByName("text_imgNum"))
        label->SetWindowText("(" + std::to_string(m_list.Count()) + "个)");
    if (m_list.Empty()) return;
    const int last = int(m_list.Count()) - 1;
    if (index > last) index = last;
    // The views were told of the change by the list itself.
    AdjustListHeader();
    if (m_listView) m_listView->SetSel(index, false);
    if (auto* tiles = FindChildByName2<STileView>("tv_thumb")) tiles->SetSel(index, false);
}

void CMainDlg::RemoveThumbnailFiles(std::vector<ImageItem> items, bool offWindowThread) {
    auto gone = std::make_shared<std::vector<std::string>>();
    gone->reserve(items.size());
    for (ImageItem& item : items) gone->push_back(std::move(item.thumbnailPath));
    auto removeAll = [gone] {
        for (const std::string& path : *gone) std::remove(path.c_str());
    };
    if (!offWindowThread || gone->empty()) {
        removeAll();
        return;
    }
    // Counted as a worker: the program's shutdown waits for it before the process ends.
    SApplication& app = SApplication::getSingleton();
    app.WorkerStarted();
    try {
        std::thread([&app, removeAll] {
            removeAll();
            app.WorkerFinished();
        }).detach();
    } catch (const std::system_error&) {
        app.WorkerFinished();
        removeAll();
    }
}
