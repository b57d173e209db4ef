// The batch: the start button with its overwrite question, queuing the batch, the loop the
// compression worker runs, and the compression of one image.
#include <algorithm>
#include <future>
#include <mutex>

#include "engine/ImageEncoder.h"
#include "engine/OutputRules.h"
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
            for (ImageItem& item : m_items) item.outputName = OutputNameOverwrite(item.fileName);
        } else if (answer == kSaveRenamed) {
            for (ImageItem& item : m_items) item.outputName = OutputNameRename(item.fileName);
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

void CMainDlg::CompressAll() {
    std::string lastReachedSource;
    size_t reached = 0;
    m_outOfMemoryShown = false;
    if (BatchItemCount() > 0 && (m_batchOriginalFolder || m_batchCustomFolder)) {
        for (int i = 0; i < BatchItemCount(); ++i) {
            const ImageItem& item = m_items[size_t(i)];
            const std::string outputPath =
                m_batchOriginalFolder ? OutputPathInSourceFolder(item.sourcePath, item.outputName)
                                      : OutputPathInFolder(m_outputFolder, item.outputName);
            lastReachedSource = item.sourcePath;
            reached = size_t(i) + 1;
            if (!m_running) {
                SendToWindow(UM_ITEM_DONE, uintptr_t(i), 0);
                break;
            }
            CompressItem(i, outputPath);
        }
    }
    const std::string folder =
        FolderToOpen(m_batchOriginalFolder, reached, lastReachedSource, m_outputFolder);
    // A failure to open the folder is of no consequence to the batch.
    if (!folder.empty()) RunOnWindowThread([&] { GetPlatform()->ShellOpen(folder); });
}

void CMainDlg::CompressItem(int index, const std::string& outputPath) {
    ImageItem& item = m_items[size_t(index)];
    if (!item.probed) {
        {
            // As a probe worker does; the window thread takes the lock only to append items.
            std::lock_guard<std::mutex> lock(g_itemsLock);
            item.Probe();
        }
        SendToWindow(UM_ITEM_PROBED, uintptr_t(index), 0);
    }

    EncodeResult result;
    try {
        result = EncodeImageFile(item.sourcePath, outputPath, m_quality, m_outputFormat);
    } catch (...) {
        // The encoder reports its failures itself; anything else counts as an image error.
        result.status = EncodeStatus::ImageError;
    }
    const bool showOutOfMemory = result.status == EncodeStatus::OutOfMemory && !m_outOfMemoryShown;
    if (showOutOfMemory) m_outOfMemoryShown = true;
    if (result.decoded || showOutOfMemory) {
        RunOnWindowThread([&] {
            // The views read the item on the window thread; store the size there.
            if (result.decoded) {
                item.width = result.width;
                item.height = result.height;
            }
            if (showOutOfMemory)
                GetPlatform()->MessageBox(GetNative(), result.message, "提示",
                                          MB_OK | MB_ICONERROR);
        });
    }
    // Image errors and failed writes skip the image without a word; the batch goes on.
    SendToWindow(UM_ITEM_DONE, uintptr_t(index), 0);
}
