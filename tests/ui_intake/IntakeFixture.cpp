/*
 * Drives the running window the way a user would and reads back what it shows. Inputs are scripted
 * on the platform first and then set off by a click or a drop; results come from the list adapter,
 * the dialog's items and the item windows. The waiting helpers all turn the message loop through
 * PumpUntil and differ only in the condition that ends it. AdapterWatch stands apart: it hooks a
 * callback into an adapter for as long as it is in scope.
 */
#include "tests/ui_intake/IntakeFixture.h"

#include <algorithm>
#include <filesystem>

#include "platform/AppFolders.h"
#include "toolkit/SItemPanel.h"
#include "toolkit/SItemView.h"
#include "toolkit/SListView.h"
#include "toolkit/STabCtrl.h"
#include "toolkit/STileView.h"
#include "ui/ListAdapters.h"

namespace fs = std::filesystem;

class AdapterWatch::Observer : public TObjRefImpl<ILvDataSetObserver> {
public:
    explicit Observer(std::function<void()> onChange) : m_onChange(std::move(onChange)) {}
    void onChanged() override { m_onChange(); }
    void onInvalidated() override {}
    // A tile re-bound for its decoded thumbnail is not a change of the data set.
    void onItemChanged(int) override {}

private:
    std::function<void()> m_onChange;
};

AdapterWatch::AdapterWatch(ILvAdapter* adapter, std::function<void()> onChange)
    : m_adapter(adapter), m_observer(new Observer(std::move(onChange))) {
    m_adapter->registerDataSetObserver(m_observer);
}

AdapterWatch::~AdapterWatch() {
    // Unregistering comes before the release, so the adapter no longer calls an observer whose
    // callback may capture the test's locals by reference. The adapter must outlive the watch.
    m_adapter->unregisterDataSetObserver(m_observer);
    m_observer->Release();
}

void IntakeFixture::AddFilesThroughDialog(const std::vector<std::string>& paths) {
    // The answer has to be in place before the click that asks for it.
    platform->ScriptOpenFileAnswer({true, paths});
    Click("btn_addFile");
}

void IntakeFixture::AddFolderThroughPicker(const std::string& folder) {
    platform->ScriptFolderAnswer({true, folder});
    Click("btn_addFolder");
}

bool IntakeFixture::DropOnHomePage(const std::vector<std::string>& paths) {
    // The drop point is taken from the window rectangle, so the layout must be current. An area at
    // (100, 200) is hit at (105, 205).
    dlg->UpdateLayoutNow();
    SWindow* area = dlg->FindChildByName("imgcanvas_target3");
    if (!area) return false;
    const CRect r = area->GetWindowRect();
    return dlg->DeliverDrop(paths, {r.left + 5, r.top + 5});
}

std::vector<std::string> IntakeFixture::MessagesSince(size_t from) const {
    std::vector<std::string> texts;
    const auto& boxes = platform->MessageBoxes();
    // Take `from` from MessageCount() before the action; with nothing shown since, the result is
    // empty.
    for (size_t i = from; i < boxes.size(); ++i) texts.push_back(boxes[i].text);
    return texts;
}

std::vector<std::string> IntakeFixture::RowTexts() const {
    std::vector<std::string> rows;
    for (int i = 0; i < g_listAdapter->RowCount(); ++i) {
        const ListRow row = g_listAdapter->Row(i);
        rows.push_back(row.fileName + "|" + row.dimensionText + "|" + row.sizeText);
    }
    return rows;
}

std::vector<std::string> IntakeFixture::SourcePaths() const {
    std::vector<std::string> paths;
    for (const ImageItem& item : dlg->m_items) paths.push_back(item.sourcePath);
    return paths;
}

bool IntakeFixture::RowIsLoading(size_t index) const {
    EXPECT_LT(index, size_t(g_listAdapter->RowCount()));
    const ListRow row = g_listAdapter->Row(int(index));
    // One filled column is enough to count as no longer loading, so a failed probe's row, with
    // "-2*-2" as its dimension, does too.
    return row.fileName == kLoading && row.dimensionText == kLoading && row.sizeText == kLoading;
}

SItemView* IntakeFixture::ListView() {
    return dlg->FindChildByName2<SListView>("lv_test1");
}
SItemView* IntakeFixture::TileView() {
    return dlg->FindChildByName2<STileView>("tv_thumb");
}

SItemPanel* IntakeFixture::ListRowPanel(int position) {
    dlg->UpdateLayoutNow();
    SItemView* view = ListView();
    return view ? view->GetItemPanel(position) : nullptr;
}

SItemPanel* IntakeFixture::TilePanel(int position) {
    dlg->UpdateLayoutNow();
    SItemView* view = TileView();
    return view ? view->GetItemPanel(position) : nullptr;
}

int IntakeFixture::MainPage() {
    auto* tab = dlg->FindChildByName2<STabCtrl>("tab_main");
    return tab ? tab->GetCurSel() : -1;
}

int IntakeFixture::StylePage() {
    auto* tab = dlg->FindChildByName2<STabCtrl>("tab_image");
    return tab ? tab->GetCurSel() : -1;
}

SAutoRefPtr<IBitmap> IntakeFixture::DecodedThumbnail(size_t index) {
    SAutoRefPtr<IBitmap> bitmap = dlg->m_list.Thumbnail(index);
    // Stops as soon as nothing is pending, so an image that cannot be decoded gives null without
    // using up the 30 seconds.
    if (!bitmap)
        PumpUntil(
            [&] {
                bitmap = dlg->m_list.Thumbnail(index);
                return bitmap || dlg->m_list.PendingThumbnails() == 0;
            },
            30000);
    return bitmap;
}

bool IntakeFixture::WaitThumbnailsDecoded(int timeoutMs) {
    return PumpUntil([&] { return dlg->m_list.PendingThumbnails() == 0; }, timeoutMs);
}

void IntakeFixture::WaitAllProbed() {
    // A fatal assertion leaves only this function; the calling test carries on.
    ASSERT_TRUE(WaitQueueIdle()) << "the event queue did not finish";
}

bool IntakeFixture::PumpWatching(const std::function<void()>& watch, int timeoutMs) {
    return PumpUntil(
        [&] {
            // Watching before the idle check lets `watch` see the final state as well.
            watch();
            return dlg->m_evtManager->Empty() && !dlg->m_evtManager->IsBusy();
        },
        timeoutMs);
}

std::vector<std::string> IntakeFixture::ThumbnailFiles() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code, a folder that cannot be opened gives an empty list instead of an
    // exception.
    for (const auto& entry : fs::directory_iterator(g_tempFolder, ec))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, and tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

std::string IntakeFixture::MainText(const std::string& name) {
    SWindow* w = dlg->FindChildByName(name);
    return w ? w->GetWindowText() : "<no " + name + ">";
}
