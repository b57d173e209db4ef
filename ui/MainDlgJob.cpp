// The batch: the start button with its overwrite question, queuing the batch, and the batch
// job's reports turned into the window's messages (the job itself lives in engine/).
#include <algorithm>
#include <future>

#include "engine/BatchJob.h"
#include "engine/ImageEncoder.h"
#include "engine/OutputRules.h"
#include "engine/PooledBatchJob.h"
#include "engine/WindowMessages.h"
#include "platform/IPlatform.h"
#include "toolkit/SCheckBox.h"
#include "toolkit/SMessageLoop.h"
#include "toolkit/SRadioBox.h"
#include "ui/CMainDlg.h"
#include "ui/TipDlg.h"

namespace {

// Answers of the overwrite question.
constexpr int kOverwriteSources = 1;
constexpr int kSaveRenamed = 2;

// Native dialogs and the shell are used from the window thread only; a worker waits here
// until the window thread has run `work` (every loop level serves such tasks).
template <class Work>
void RunOnWindowThread(Work&& work) {
    if (SMessageLoop::IsWindowThread()) {
        work();
        return;
    }
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    SMessageLoop::PostTask([&] {
        try {
            work();
        } catch (...) {
            // Nothing may throw into the message loop; the worker goes on either way.
        }
        done.set_value();
    });
    finished.wait();
}

}  // namespace

bool CMainDlg::IsControlChecked(const char* name) const {
    SWindow* control = FindChildByName(name);
    return control && control->IsChecked();
}

int CMainDlg::BatchItemCount() const {
    return std::min<int>(*m_itemCount, int(m_items.size()));
}

void CMainDlg::OnStart() {
    if (m_items.empty()) return;
    if (IsControlChecked("original_folder") && !IsControlChecked("auto_rename")) {
        TipDlg question("源文件将被覆盖！", "是否继续执行此操作?", "", "", "覆盖源文件",
                        "重命名保存", "提示");
        const int answer = question.DoModal();
        if (answer == kOverwriteSources) {
            for (size_t i = 0; i < m_list.Count(); ++i)
                m_list.SetOutputName(i, OutputNameOverwrite(m_list.Item(i).fileName));
        } else if (answer == kSaveRenamed) {
            for (size_t i = 0; i < m_list.Count(); ++i)
                m_list.SetOutputName(i, OutputNameRename(m_list.Item(i).fileName));
        } else {
            return;
        }
    }
    m_running = true;
    StartCompression();
}

void CMainDlg::StartCompression() {
    ShowProgress(0, *m_itemCount);
    SWindow* label = FindChildByName("text_quarlity");
    m_quality = ComputeQuality(label ? label->GetWindowText() : std::string(), m_qualityPercent);
    // The worker never touches a control: it takes the folder mode fixed here. The mask keeps
    // the radio buttons from changing until the batch has ended.
    m_batchOriginalFolder = IsControlChecked("original_folder");
    m_batchCustomFolder = IsControlChecked("custom_folder");
    m_evtManager->PushFront(IMGEVT_COMPRESS, -1);
    if (!m_evtManager->Empty() && !m_evtManager->IsBusy()) m_evtManager->Dispatch();
}

BatchSnapshot CMainDlg::TakeBatchSnapshot() const {
    BatchSnapshot snapshot;
    snapshot.items.assign(m_items.begin(), m_items.begin() + BatchItemCount());
    snapshot.settings.originalFolder = m_batchOriginalFolder;
    snapshot.settings.customFolder = m_batchCustomFolder;
    snapshot.settings.outputFolder = m_outputFolder;
    snapshot.settings.format = m_outputFormat;
    snapshot.settings.quality = m_quality;
    snapshot.settings.jpegRoute = m_jpegRoute;
    return snapshot;
}

namespace {

// The batch job's reports, turned into what the main window did for each image.
class MainDlgBatchReport : public IBatchReport {
public:
    explicit MainDlgBatchReport(CMainDlg& dlg) : m_dlg(dlg) {}
    bool KeepRunning() override { return m_dlg.m_running; }
    void ItemProbed(int index, const ImageItem& probed) override {
        m_dlg.StoreProbeResult(index, probed);
    }
    void ItemEnded(int index, const EncodeResult* result) override {
        m_dlg.CompressItem(index, result);
    }

private:
    CMainDlg& m_dlg;
};

}  // namespace

void CMainDlg::CompressAll() {
    m_outOfMemoryShown = false;
    // The list belongs to the window thread: the batch takes its copy there.
    BatchSnapshot snapshot;
    RunOnWindowThread([&] { snapshot = TakeBatchSnapshot(); });
    MainDlgBatchReport report(*this);
    const std::string folder = m_workerPool ? RunBatchJobOnPool(snapshot, report, *m_workerPool)
                                            : RunBatchJob(snapshot, report);
    // A failure to open the folder is of no consequence to the batch.
    if (!folder.empty()) RunOnWindowThread([&] { GetPlatform()->ShellOpen(folder); });
}

void CMainDlg::StoreProbeResult(int index, const ImageItem& probed) {
    RunOnWindowThread([&] {
        if (index >= 0) m_list.StoreProbeResult(size_t(index), probed);
    });
    SendToWindow(UM_ITEM_PROBED, uintptr_t(index), 0);
}

void CMainDlg::CompressItem(int index, const EncodeResult* result) {
    // The out-of-memory box shows once per batch, however many images run out.
    const bool showOutOfMemory =
        result && result->status == EncodeStatus::OutOfMemory && !m_outOfMemoryShown;
    if (showOutOfMemory) m_outOfMemoryShown = true;
    if (result && (result->decoded || showOutOfMemory)) {
        RunOnWindowThread([&] {
            // The views read the item on the window thread; store the size there.
            if (result->decoded && index >= 0 && size_t(index) < m_list.Count())
                m_list.SetPixelSize(size_t(index), result->width, result->height);
            if (showOutOfMemory)
                GetPlatform()->MessageBox(GetNative(), result->message, "提示",
                                          MB_OK | MB_ICONERROR);
        });
    }
    // Image errors and failed writes skip the image without a word; the batch goes on.
    SendToWindow(UM_ITEM_DONE, uintptr_t(index), 0);
}
