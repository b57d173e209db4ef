#include "ui/ListAdapters.h"

#include "engine/CImgEvtManager.h"
#include "platform/AppFolders.h"
#include "platform/IPlatform.h"
#include "toolkit/SImageWnd.h"
#include "toolkit/SItemPanel.h"
#include "toolkit/SWindow.h"
#include "ui/CMainDlg.h"

namespace {

constexpr const char* kLoadingText = "加载中...";

// The delete controls work only once the most recently added item has been probed, so a
// removal never waits behind a long run of probes (and never removes a failed last item).
const char* DeleteEnabled(const std::vector<ImageItem>& items, size_t count) {
    if (count == 0 || count > items.size()) return "0";
    return items[count - 1].probed ? "1" : "0";
}

int SenderPosition(EventArgs* args) {
    return args && args->Sender() ? int(intptr_t(args->Sender()->GetUserData())) : -1;
}

// The delete question; queues the removal of `position` when the answer is OK.
void ConfirmAndQueueRemoval(CMainDlg* mainDlg, int position) {
    const int answer = GetPlatform()->MessageBox(nullptr, "是否确定删除这张图片?", "提示",
                                                 MB_ICONQUESTION | MB_OKCANCEL);
    if (answer != IDOK || !mainDlg->m_evtManager) return;
    mainDlg->m_evtManager->PushBack(IMGEVT_REMOVE, position);
    mainDlg->m_evtManager->Dispatch();
}

}  // namespace

// ---- rows ---------------------------------------------------------------------------------

CTestAdapterFix::CTestAdapterFix(CMainDlg* mainDlg, int32_t* itemCount)
    : m_mainDlg(mainDlg), m_itemCount(itemCount) {}

CTestAdapterFix::~CTestAdapterFix() = default;

int CTestAdapterFix::getCount() {
    return int(m_rows.size());
}

void CTestAdapterFix::getView(int position, SWindow* itemWindow,
                              const pugi::xml_node& itemTemplate) {
    if (!itemWindow) return;
    InitItemFromTemplate(itemWindow, itemTemplate);
    // A view told of fewer rows than it shows binds nothing stale.
    if (position < 0 || size_t(position) >= m_rows.size()) return;
    const ListRow& row = m_rows[size_t(position)];

    itemWindow->SetAttribute("tip", row.fileName);
    if (SWindow* cell = itemWindow->FindChildByName("filename")) cell->SetWindowText(row.fileName);
    if (SWindow* cell = itemWindow->FindChildByName("filesize"))
        cell->SetWindowText(row.dimensionText);
    if (SWindow* cell = itemWindow->FindChildByName("filekb")) cell->SetWindowText(row.sizeText);

    SWindow* remove = itemWindow->FindChildByName("btn_remove");
    if (remove) {
        remove->SetUserData(uintptr_t(position));
        remove->subscribeEvent(EVT_CMD, Subscriber(&CTestAdapterFix::OnRowDeleteClicked, this));
    }
    itemWindow->subscribeEvent(EVT_CMD, Subscriber(&CTestAdapterFix::OnRowClicked, this));
    itemWindow->SetUserData(uintptr_t(position));
    if (remove) remove->SetAttribute("enable", DeleteEnabled(m_mainDlg->m_items, m_rows.size()));
}

void CTestAdapterFix::AppendRow(const std::string& fileName, const std::string& dimensionText,
                                const std::string& sizeText) {
    m_rows.push_back({fileName, dimensionText, sizeText});
}

void CTestAdapterFix::RemoveRow(int index) {
    if (index < 0 || size_t(index) >= m_rows.size()) return;
    m_rows.erase(m_rows.begin() + index);
}

void CTestAdapterFix::ClearRows() {
    m_rows.clear();
    m_rows.shrink_to_fit();
}

void CTestAdapterFix::NotifyChanged() {
    notifyDataSetChanged();
}

ListRow* CTestAdapterFix::Row(int index) {
    return index >= 0 && size_t(index) < m_rows.size() ? &m_rows[size_t(index)] : nullptr;
}

bool CTestAdapterFix::OnRowClicked(EventArgs* args) {
    int position = SenderPosition(args);
    const int count = int(m_rows.size());
    if (unsigned(position) >= unsigned(count)) position = count - 1;
    m_mainDlg->RefreshList(position);
    m_mainDlg->ShowPreview(position);
    return true;
}

bool CTestAdapterFix::OnRowDeleteClicked(EventArgs* args) {
    ConfirmAndQueueRemoval(m_mainDlg, SenderPosition(args));
    return true;
}

// ---- tiles --------------------------------------------------------------------------------

CTitleViewAdapter::CTitleViewAdapter(CMainDlg* mainDlg, std::vector<ImageItem>* items,
                                     std::vector<IBitmap*>* thumbnails)
    : m_pItems(items), m_mainDlg(mainDlg), m_pThumbnails(thumbnails) {}

CTitleViewAdapter::~CTitleViewAdapter() = default;

int CTitleViewAdapter::getCount() {
    return int(m_pItems->size());
}

void CTitleViewAdapter::getView(int position, SWindow* itemWindow,
                                const pugi::xml_node& itemTemplate) {
    if (!itemWindow) return;
    InitItemFromTemplate(itemWindow, itemTemplate);
    if (position < 0 || size_t(position) >= m_pItems->size()) return;
    const ImageItem& item = (*m_pItems)[size_t(position)];

    auto* image = itemWindow->FindChildByName2<SImageWnd>("img_tv_thumb");
    SWindow* text = itemWindow->FindChildByName("text_tv_thumb");
    if (size_t(position) < m_pThumbnails->size()) {
        // The probe has ended: the name, and the thumbnail when it could be loaded.
        if (text) text->SetWindowText(item.fileName);
        if (image) image->SetImage((*m_pThumbnails)[size_t(position)], 0);
    } else {
        SetCurrentDirToExeFolder();
        if (text) text->SetWindowText(kLoadingText);
        if (image) image->SetImage(nullptr, 0);
    }
    itemWindow->SetAttribute("tip", item.fileName);

    itemWindow->SetUserData(uintptr_t(position));
    itemWindow->subscribeEvent(EVT_CMD, Subscriber(&CTitleViewAdapter::OnTileClicked, this));

    if (SWindow* close = itemWindow->FindChildByName("btn_thumb_close")) {
        close->SetUserData(uintptr_t(position));
        close->subscribeEvent(EVT_CMD, Subscriber(&CTitleViewAdapter::OnTileDeleteClicked, this));
        close->SetAttribute("enable", DeleteEnabled(*m_pItems, m_pItems->size()));
    }
}

void CTitleViewAdapter::NotifyChanged() {
    notifyDataSetChanged();
}

bool CTitleViewAdapter::OnTileClicked(EventArgs* args) {
    const int position = SenderPosition(args);
    m_mainDlg->RefreshList(position);
    m_mainDlg->ShowPreview(position);
    return true;
}

bool CTitleViewAdapter::OnTileDeleteClicked(EventArgs* args) {
    ConfirmAndQueueRemoval(m_mainDlg, SenderPosition(args));
    return true;
}
