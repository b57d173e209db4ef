/*
 * Drives the main window the way a user would and reads back what a batch shows and writes. Clicks
 * and dialog answers are scripted ahead on the platform, so an answer has to be queued before the
 * click that needs it. The readers take the live state of the dialog, the event queue or the disk,
 * and treat a missing progress dialog or control as not shown or empty. List changes reach test
 * code through one observer that lives from the first WatchViews call until TearDown.
 */
#include "tests/ui_job/JobFixture.h"

#include <Magick++.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/ObjRef.h"
#include "toolkit/SComboBox.h"
#include "toolkit/SSliderBar.h"
#include "ui/ListAdapters.h"
#include "ui/LoadingDlg.h"

namespace fs = std::filesystem;

namespace {

class ViewsObserver : public TObjRefImpl<ILvDataSetObserver> {
public:
    // Holds a pointer to the fixture's function, not a copy, so a later WatchViews call or the
    // reset in TearDown takes effect without registering again.
    explicit ViewsObserver(std::function<void()>* callback) : m_callback(callback) {}
    void onChanged() override {
        if (*m_callback) (*m_callback)();
    }
    void onInvalidated() override {}
    // A tile re-bound for its decoded thumbnail is not a change of the data set.
    void onItemChanged(int) override {}

private:
    std::function<void()>* m_callback;
};

SWindow* LoadingControl(const CMainDlg* dlg, const char* name) {
    return dlg->m_loadingDlg ? dlg->m_loadingDlg->FindChildByName(name) : nullptr;
}

}  // namespace

void JobFixture::SetUp() {
    AppFixture::SetUp();
    fs::create_directories(TempPath("config"));
    setenv("XDG_CONFIG_HOME", TempPath("config").c_str(), 1);
}

// The callback is emptied first, so a notification during teardown runs no test code. The observer
// leaves the adapter before the base class tears down, and our reference is released only after
// that.
void JobFixture::TearDown() {
    m_onViewsChanged = nullptr;
    if (m_observer && g_tileAdapter) g_tileAdapter->unregisterDataSetObserver(m_observer);
    AppFixture::TearDown();
    if (m_observer) m_observer->Release();
    m_observer = nullptr;
}

void JobFixture::AddFiles(const std::vector<std::string>& paths) {
    platform->ScriptOpenFileAnswer({true, paths});
    Click("btn_addFile");
}

// Only queues the work: `texts` must stay alive until the prompt has been answered. A failed
// assertion inside the action leaves the action, not the test.
void JobFixture::AnswerPrompt(const std::string& button, std::map<std::string, std::string>* texts,
                              const std::string& snapshot) {
    platform->QueueAction([this, button, texts, snapshot] {
        std::vector<SHostWnd*> prompts = HostsWithLayout("LAYOUT:XML_TIP");
        ASSERT_EQ(prompts.size(), 1u);
        SHostWnd* prompt = prompts.front();
        if (texts) {
            for (const char* name : {"title_name", "pro_text", "flush_str1", "flush_str2",
                                     "flush_str3", "btn_dir_ok", "btn_dir_cancel"})
                if (SWindow* control = prompt->FindChildByName(name))
                    (*texts)[name] = control->GetWindowText();
        }
        // Texts and snapshot are taken before the click, which may close the prompt.
        if (!snapshot.empty()) SaveSnapshot(prompt, snapshot);
        if (button.empty())
            prompt->OnNativeCloseRequest();
        else
            Click(button, prompt);
    });
}

void JobFixture::MoveSlider(int value) {
    auto* slider = dlg->FindChildByName2<SSliderBar>("sb_quarlity");
    ASSERT_NE(slider, nullptr);
    if (slider->GetValue() == value) return;
    dlg->UpdateLayoutNow();
    const CRect rect = slider->GetWindowRect();
    const int y = (rect.top + rect.bottom) / 2;
    for (int x = rect.left; x < rect.right; ++x) {
        const CPoint pt{x, y};
        // Tries the rail's middle row pixel by pixel from the left. Points under the thumb are
        // skipped, so the press lands on the rail itself.
        if (slider->ValueFromPoint(pt) != value || slider->GetThumbRect().PtInRect(pt)) continue;
        SMouseEvent ev;
        ev.pt = pt;
        for (auto kind : {SMouseEvent::Move, SMouseEvent::Down, SMouseEvent::Up}) {
            ev.kind = kind;
            dlg->OnNativeMouse(ev);
        }
        ASSERT_EQ(slider->GetValue(), value);
        return;
    }
    FAIL() << "no point of the slider's rail stands for " << value;
}

void JobFixture::ChooseFormat(int index) {
    auto* combo = dlg->FindChildByName2<SComboBox>("com_format");
    ASSERT_NE(combo, nullptr);
    Click("com_format");
    ASSERT_TRUE(combo->IsDroppedDown());
    // The row is chosen by a direct call, not by a mouse click on the open list.
    combo->OnListItemChosen(index);
    ASSERT_EQ(combo->GetCurSel(), index);
}

void JobFixture::WatchViews(std::function<void()> onChanged) {
    m_onViewsChanged = std::move(onChanged);
    if (!m_observer) {
        m_observer = new ViewsObserver(&m_onViewsChanged);
        g_tileAdapter->registerDataSetObserver(m_observer);
    }
}

bool JobFixture::BatchRuns() const {
    const ImgEvent* running = dlg->m_evtManager->FirstRunning();
    return running && running->type == IMGEVT_COMPRESS;
}

std::string JobFixture::CounterText() const {
    SWindow* counter = LoadingControl(dlg, "text_loading");
    return counter ? counter->GetWindowText() : std::string();
}

std::string JobFixture::StatusText() const {
    SWindow* status = LoadingControl(dlg, "text_describe");
    return status ? status->GetWindowText() : std::string();
}

bool JobFixture::CounterShown() const {
    SWindow* counter = LoadingControl(dlg, "text_loading");
    if (!counter) return false;
    // Layout is brought up to date first, since the rectangle is what decides here.
    dlg->m_loadingDlg->UpdateLayoutNow();
    return !counter->GetWindowRect().IsEmpty();
}

bool JobFixture::CancelShown() const {
    SWindow* cancel = LoadingControl(dlg, "btn_close");
    return cancel && cancel->IsVisible(true);
}

bool JobFixture::ProgressShown() const {
    return dlg->m_loadingDlg && dlg->m_loadingDlg->IsVisible();
}

bool JobFixture::MaskCovers() const {
    SWindow* mask = dlg->FindChildByName("bkgnd_hm");
    if (!mask) return false;
    dlg->UpdateLayoutNow();
    const CRect root = dlg->GetRoot()->GetClientRect();
    const CRect covered = mask->GetWindowRect();
    // The mask may be larger than the window, but not smaller: with a root of 800x600, a mask of
    // 800x560 intersects to 800x560 and fails.
    return !covered.IsEmpty() && covered.Intersect(root) == root;
}

bool JobFixture::WaitBatchEnd(int timeoutMs) {
    // Also true before a batch has started, so call it after the click on start.
    return PumpUntil([&] { return !ProgressShown() && !dlg->m_evtManager->IsBusy(); }, timeoutMs);
}

JpegInfo JobFixture::ReadJpeg(const std::string& path) {
    JpegInfo info;
    try {
        Magick::Image image;
        image.read(path);
        // Reached only when the read did not throw; otherwise the defaults stay, with `readable`
        // false.
        info.readable = true;
        info.format = image.magick();
        info.width = image.columns();
        info.height = image.rows();
        info.quality = image.quality();
    } catch (const Magick::Exception&) {
    }
    return info;
}

std::string JobFixture::ReadBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

bool JobFixture::Exists(const std::string& path) {
    return fs::exists(path);
}

std::vector<std::string> JobFixture::FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a missing folder yields an empty list instead of throwing. Subfolders
    // are listed too, by name.
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}
