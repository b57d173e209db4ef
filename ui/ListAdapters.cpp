#include "ui/ListAdapters.h"

#include <cstdio>

#include "engine/CImgEvtManager.h"
#include "intake/ImageList.h"
#include "platform/AppFolders.h"
#include "platform/IPlatform.h"
#include "toolkit/SImageWnd.h"
#include "toolkit/SItemPanel.h"
#include "toolkit/SWindow.h"
#include "ui/CMainDlg.h"

namespace {

constexpr const char* kLoadingText = "加载中...";

int SenderPosition(EventArgs* args) {
    return args && args->Sender() ? int(intptr_t(args->Sender()->GetUserData())) : -1;
}

// The delete controls work only once the most recently added item has been probed, so a
// removal never waits behind a long run of probes (and never removes a failed last item).
const char* DeleteEnabled(const ImageList* list) {
    if (!list || list->Empty()) return "0";
    return list->Item(list->Count() - 1).probed ? "1" : "0";
}

// The position clicked, clamped into the list: a click can only come from a bound window, but
// its position may be stale by the time it arrives.
int ClampedPosition(EventArgs* args, int count) {
    int position = SenderPosition(args);
    if (unsigned(position) >= unsigned(count)) position = count - 1;
    return position;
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

// ---- the list's signal ----------------------------------------------------------------------

ImageListWatch::ImageListWatch(ImageList* list, std::function<void()> onChanged,
                               std::function<void(size_t index)> onThumbnail)
    : m_list(list) {
    if (!m_list) return;
    m_subscription = m_list->Subscribe(std::move(onChanged));
    if (onThumbnail) m_thumbnailSubscription = m_list->SubscribeThumbnails(std::move(onThumbnail));
}

ImageListWatch::~ImageListWatch() {
    Detach();
}

void ImageListWatch::Detach() {
    if (m_list) {
        m_list->Unsubscribe(m_subscription);
        if (m_thumbnailSubscription) m_list->Unsubscribe(m_thumbnailSubscription);
    }
    m_list = nullptr;
}

// ---- rows ---------------------------------------------------------------------------------

CTestAdapterFix::CTestAdapterFix(CMainDlg* mainDlg, ImageList* list)
    : m_mainDlg(mainDlg), m_watch(list, [this] { NotifyChanged(); }) {}

CTestAdapterFix::~CTestAdapterFix() = default;

int CTestAdapterFix::getCount() {
    return RowCount();
}

int CTestAdapterFix::RowCount() const {
    return m_watch.List() ? int(m_watch.List()->Count()) : 0;
}

ListRow CTestAdapterFix::Row(int index) const {
    const ImageList* list = m_watch.List();
    if (!list || index < 0 || size_t(index) >= list->Count()) return {};
    if (list->State(size_t(index)) == ItemState::Pending)
        return {kLoadingText, kLoadingText, kLoadingText};
    // A failed probe shows its -1*-1 or -2*-2 and whatever file size it learnt.
    const ImageItem& item = list->Item(size_t(index));
    char dimension[32];
    std::snprintf(dimension, sizeof dimension, "%d*%d", item.width, item.height);
    return {item.fileName, dimension, item.sizeText};
}

void CTestAdapterFix::getView(int position, SWindow* itemWindow,
                              const pugi::xml_node& itemTemplate) {
    if (!itemWindow) return;
    InitItemFromTemplate(itemWindow, itemTemplate);
    // A view told of fewer rows than it shows binds nothing stale.
    if (position < 0 || position >= RowCount()) return;
    const ListRow row = Row(position);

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
    if (remove) remove->SetAttribute("enable", DeleteEnabled(m_watch.List()));
}

void CTestAdapterFix::NotifyChanged() {
    notifyDataSetChanged();
}

bool CTestAdapterFix::OnRowClicked(EventArgs* args) {
    const int position = ClampedPosition(args, RowCount());
    m_mainDlg->RefreshList(position);
    m_mainDlg->ShowPreview(position);
    return true;
}

bool CTestAdapterFix::OnRowDeleteClicked(EventArgs* args) {
    ConfirmAndQueueRemoval(m_mainDlg, SenderPosition(args));
    return true;
}

// ---- tiles --------------------------------------------------------------------------------

CTitleViewAdapter::CTitleViewAdapter(CMainDlg* mainDlg, ImageList* list)
    : m_mainDlg(mainDlg),
      m_watch(
          list, [this] { NotifyChanged(); },
          [this](size_t index) { notifyItemChanged(int(index)); }) {}

CTitleViewAdapter::~CTitleViewAdapter() = default;

int CTitleViewAdapter::getCount() {
    return m_watch.List() ? int(m_watch.List()->Count()) : 0;
}

void CTitleViewAdapter::getView(int position, SWindow* itemWindow,
                                const pugi::xml_node& itemTemplate) {
    if (!itemWindow) return;
    InitItemFromTemplate(itemWindow, itemTemplate);
    ImageList* list = m_watch.List();
    if (!list || position < 0 || size_t(position) >= list->Count()) return;
    const ImageItem& item = list->Item(size_t(position));

    auto* image = itemWindow->FindChildByName2<SImageWnd>("img_tv_thumb");
    SWindow* text = itemWindow->FindChildByName("text_tv_thumb");
    if (list->State(size_t(position)) != ItemState::Pending) {
        // The probe has ended: the name, and the thumbnail once it is decoded (until then, or
        // when it cannot be, no picture). Only tiles on screen are bound, so only their
        // thumbnails are asked for; a decoded one re-binds its tile through the list's
        // thumbnail signal.
        if (text) text->SetWindowText(item.fileName);
        if (image) image->SetImage(list->Thumbnail(size_t(position)).get(), 0);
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
        close->SetAttribute("enable", DeleteEnabled(list));
    }
}

void CTitleViewAdapter::NotifyChanged() {
    notifyDataSetChanged();
}

bool CTitleViewAdapter::OnTileClicked(EventArgs* args) {
    const int position = ClampedPosition(args, getCount());
    m_mainDlg->RefreshList(position);
    m_mainDlg->ShowPreview(position);
    return true;
}

bool CTitleViewAdapter::OnTileDeleteClicked(EventArgs* args) {
    ConfirmAndQueueRemoval(m_mainDlg, SenderPosition(args));
    return true;
}
