#pragma once
// CMainDlg: the main window. It owns the image list and the job state, creates its
// companion objects when it initialises, and receives every user action through the control
// event dispatcher (_HandleEvent) and the window message dispatcher (ProcessWindowMessage).
// Its handlers live in several files, one per concern:
//   CMainDlg.cpp        construction, initialisation, dispatch tables
//   MainDlgChrome.cpp   caption buttons, close, size, menu, links, customer-service dialog
//   MainDlgIntake.cpp   adding files and folders, removing, clearing, refreshing the list
//   MainDlgViews.cpp    probe results, list header fit, tile/list switch, preview
//   MainDlgSettings.cpp output folder, format and quality controls
//   MainDlgJob.cpp      start, the batch snapshot, the batch job's reports (engine/BatchJob)
//   MainDlgProgress.cpp progress dialog and worker messages
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/BatchJob.h"
#include "engine/CImgEvtManager.h"
#include "engine/CWorkerPool.h"
#include "intake/ImageItem.h"
#include "intake/ImageList.h"
#include "intake/IntakeSort.h"
#include "toolkit/SHostWnd.h"
#include "toolkit/SMessageLoop.h"
#include "ui/CImageHandler.h"

class SListView;
class STileView;
class SImageWnd;
class LoadingDlg;
class WechatDlg;
class CTestAdapterFix;
class CTitleViewAdapter;
struct IBitmap;

// What AddImage did with a path.
enum class AddOutcome { Added, AlreadyListed, Unsupported };

class CMainDlg : public SHostWnd, public IImgEvtHost, public IFileDropHandlerTarget {
public:
    CMainDlg();
    ~CMainDlg() override;

    // Dispatchers.
    BOOL _HandleEvent(EventArgs* args) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD msgMapId = 0) override;

    // Initialisation (WM_INITDIALOG).
    LRESULT OnInitDialog();

    // Window chrome.
    void OnClose();
    void OnSize(UINT type, CSize size);
    void OnMenu();
    void OnCommand(unsigned notifyCode, unsigned id);
    void OnContactChat();
    void OnWebsite();
    void OnWechat();
    void OnUpdateButton();
    void OnCheckForUpdate();

    // Intake.
    void OnAddFiles();
    void OnAddFolder();
    void OnClearList();
    AddOutcome AddImage(const std::string& path) override;
    // Adds the accepted files of an intake sort in order (folders and skipped paths aside).
    void OfferFiles(const std::vector<IntakeDecision>& decisions);
    void AddFolder(const std::string& folder) override;
    // Paths from the command line or from a later start, added exactly as a drop of them.
    void OpenPaths(const std::vector<std::string>& paths);
    // OpenPaths in turn: each list of paths is opened after the ones queued before it, and
    // not while an earlier one or a folder scan is still adding (their message boxes and
    // scans serve the loop, where the next list arrives) nor while a batch, a clearing or
    // the close has the list masked. Window thread.
    void QueuePaths(std::vector<std::string> paths);
    void ShowListPage() override;
    // A run of adds (a multiple selection, a drop, a folder scan) while it lives: the views
    // are told and the list refreshed once at its end (or at Flush), not once per item.
    class BulkAdd {
    public:
        explicit BulkAdd(CMainDlg& dlg);
        ~BulkAdd();
        // Shows what was added so far and runs `meanwhile` (a message box, a turn of the
        // loop) with the list refreshing as usual.
        void Paused(const std::function<void()>& meanwhile);

    private:
        CMainDlg& m_dlg;
    };
    void RemoveItem(int index) override;
    void ClearItems() override;
    void RefreshList(int index);

    // Views and preview.
    LRESULT OnItemProbed(int index);
    void AdjustListHeader();
    void OnTabChange();
    // Shows item `index` (clamped into the list) in the preview: its thumbnail when decoded,
    // else the waiting look until the list's thumbnail signal brings it.
    void ShowPreview(int index);
    // The list decoded the thumbnail of item `index`: the preview takes it if it shows that
    // item.
    void OnThumbnailDecoded(size_t index);

    // Output settings.
    void OnOriginalFolder();
    void OnCustomFolder();
    void OnSelectFolder();
    void OnAutoRename();
    bool OnFormatChanged(EventArgs* args);
    bool OnQualityChanged(EventArgs* args);

    // The batch.
    void OnStart();
    void StartCompression();
    // On the compression worker: runs the batch job on a snapshot taken on the window thread,
    // forwards its reports and opens the output folder at the end.
    void CompressAll();
    // The end of image `index` (result null: the batch stopped before it): stores the decoded
    // size, shows an out-of-memory failure, and sends UM_ITEM_DONE.
    void CompressItem(int index, const EncodeResult* result);
    // A probe the batch ran: the result goes into the list, then UM_ITEM_PROBED.
    void StoreProbeResult(int index, const ImageItem& probed);
    // The items the batch may reach and the settings fixed at its start. Window thread.
    BatchSnapshot TakeBatchSnapshot() const;

    // Progress.
    void ShowProgress(int done, int total);
    void HideProgress() override;
    LRESULT OnItemDone(int index);

    // IImgEvtHost: the queue's way back into the window.
    LRESULT SendToWindow(uint32_t msg, uintptr_t wParam, intptr_t lParam) override;
    void WorkerStarted() override;
    void WorkerFinished() override;
    CWorkerPool* ProbePool() override { return m_workerPool.get(); }

    // Members, in declaration order.
    SListView* m_listView = nullptr;
    int32_t m_initialized = 0;
    bool m_updatePending = false;
    std::string m_addFolderPath;
    SImageWnd* m_previewImage = nullptr;
    SWindow* m_previewPanel = nullptr;
    // The image list; m_items, m_thumbnails and m_itemCount below are views of it.
    ImageList m_list{&CMainDlg::LoadThumbnail, &SMessageLoop::PostTask};
    ItemCountView m_itemCount{m_list};
    std::string m_outputFolder;
    int32_t m_quality = 0;
    int32_t m_qualityPercent = 0;
    std::string m_outputFormat;
    std::atomic<bool> m_running{false};
    const std::vector<ImageItem>& m_items = m_list.Items();
    ThumbnailsView m_thumbnails{m_list};  // entry i belongs to item i, once its probe ended
    std::unique_ptr<CImgEvtManager> m_evtManager;
    std::unique_ptr<CImageHandler> m_dropHandler;
    std::unique_ptr<LoadingDlg> m_loadingDlg;

    // Customer-service dialogs still open (each click opens another).
    std::vector<std::unique_ptr<WechatDlg>> m_wechatDlgs;
    void ReleaseWechatDlg(WechatDlg* dlg);

    // batch
    // Folder mode taken when the batch is queued; the batch snapshot reads these, never the
    // controls.
    bool m_batchOriginalFolder = true;
    bool m_batchCustomFolder = false;
    // How JPEG sources become JPEG outputs; the benchmark sets ImageMagickOnly to compare.
    JpegRoute m_jpegRoute = JpegRoute::Direct;
    // The out-of-memory box was shown in this batch: it stops an unattended batch, so once
    // is enough. Compression worker only.
    bool m_outOfMemoryShown = false;
    // The image worker processes the batch and the probes run on; made at initialisation (its
    // workers start with the first request) and ended with the window.
    std::unique_ptr<CWorkerPool> m_workerPool;
    bool IsControlChecked(const char* name) const;
    // Items the batch loop may reach: the live count, bounded by the list itself.
    int BatchItemCount() const;
    // Sets m_outputFolder and shows it in "edit_outpath".
    void SetOutputFolder(const std::string& folder);
    void EnableFolderControls(bool enable);

    // Decodes a thumbnail file for the list's cache; runs on the list's decoder thread.
    static SAutoRefPtr<IBitmap> LoadThumbnail(const std::string& path);

protected:
    void OnFinalMessage() override;

private:
    void EndBulkAdd();
    // Opens the queued lists of paths unless something is still adding or the list is masked.
    void OpenQueuedPaths();
    // The same, from the loop (once the adding or masking that held them back has ended).
    void PostOpenQueuedPaths();
    std::deque<std::vector<std::string>> m_queuedPaths;
    bool m_openingQueued = false;  // OpenQueuedPaths is adding
    int m_folderScans = 0;         // AddFolder calls under way
    bool m_masked = false;         // the progress mask is up
    // Deletes the items' thumbnail files, here or on a thread of their own.
    void RemoveThumbnailFiles(std::vector<ImageItem> items, bool offWindowThread);
    // The window is closing: the close event's clearing need not wait for the files.
    bool m_closing = false;
    // The identity of the item the preview shows or waits for; none when it shows nothing.
    std::optional<uint64_t> m_previewItem;
    int m_thumbnailSubscription = 0;
    int m_bulkDepth = 0;
    int m_bulkLastAdded = -1;       // last item added in the current run, -1 when none
    int m_bulkLastListed = -1;      // last path of the run found listed already, -1 when none
    bool m_bulkListedLast = false;  // that path came after the last item added

    // The adapters this window made (the globals may name another window's): they stop
    // following the list before it goes.
    CTestAdapterFix* m_ownListAdapter = nullptr;
    CTitleViewAdapter* m_ownTileAdapter = nullptr;
};

// The main window, for workers and dialogs.
extern CMainDlg* g_mainDlg;
extern CTestAdapterFix* g_listAdapter;
extern CTitleViewAdapter* g_tileAdapter;
