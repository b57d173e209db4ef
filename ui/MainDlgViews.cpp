// What the list page shows: probe results turned into rows and tiles, the list header's fit
// to the scroll bar, the switch between tiles and rows, and the preview.
#include <cstdio>

#include "toolkit/SApplication.h"
#include "toolkit/SImageWnd.h"
#include "toolkit/SListView.h"
#include "toolkit/STabCtrl.h"
#include "ui/CMainDlg.h"
#include "ui/ListAdapters.h"

namespace {

constexpr int kTilesPage = 0;
constexpr int kRowsPage = 1;

}  // namespace

LRESULT CMainDlg::OnItemProbed(int index) {
    if (index < 0 || size_t(index) >= m_list.Count()) return 0;
    // The row and the tile now show the probe's results (the views are told once); the tile's
    // thumbnail is decoded when the tile is on screen. An item probed again (by the batch)
    // gets its new thumbnail the same way.
    m_list.ProbeEnded(size_t(index));
    RefreshList(index);
    ShowPreview(index);
    return 0;
}

void CMainDlg::AdjustListHeader() {
    SWindow* header = FindChildByName("header_lv");
    if (!m_listView || !header) return;
    const CRect rect = m_listView->GetWindowRect();
    int minPos = 0, maxPos = 0;
    m_listView->GetScrollRange(true, &minPos, &maxPos);
    // The titles stay above their columns whether or not the scroll bar takes its 15 pixels.
    if (maxPos > rect.Height()) {
        header->SetAttribute("pos", "0,0,-15,40");
        header->SetAttribute("padding", "0,0,-1,0");
    } else {
        header->SetAttribute("pos", "0,0,-0,40");
        header->SetAttribute("padding", "0,0,-2,0");
    }
}

void CMainDlg::OnTabChange() {
    SWindow* button = FindChildByName("btn_tab_change");
    auto* styles = FindChildByName2<STabCtrl>("tab_image");
    if (!button || !styles) return;
    switch (styles->GetCurSel()) {
        case kRowsPage:
            styles->SetCurSel(kTilesPage);
            button->SetAttribute("skin", "_skin.btn.list");
            break;
        case kTilesPage:
            styles->SetCurSel(kRowsPage);
            button->SetAttribute("skin", "_skin.btn.thumbnail");
            break;
        default:
            break;
    }
}

void CMainDlg::ShowPreview(int index) {
    SWindow* loading = FindChildByName("text_pre_loading");
    auto showWaiting = [&] {
        if (m_previewPanel) m_previewPanel->SetAttribute("skin", "_skin.empty_background.bg");
        if (m_previewImage) m_previewImage->SetImage(nullptr, 0);
        if (loading) loading->SetAttribute("size", "-2,-2");
    };
    const int count = int(m_items.size());
    if (count == 0) {
        m_previewItem.reset();
        showWaiting();
        return;
    }
    if (index < 0) index = 0;
    if (index >= count) index = count - 1;

    // The list's decoded thumbnail: the preview and the item's tile share one decode, and a
    // thumbnail rewritten by a later probe was dropped from the cache when that probe ended.
    // One not decoded yet comes through OnThumbnailDecoded.
    m_previewItem = m_list.ItemId(size_t(index));
    const SAutoRefPtr<IBitmap> bitmap = m_list.Thumbnail(size_t(index));
    if (!bitmap) {
        showWaiting();
        return;
    }
    if (m_previewImage) m_previewImage->SetImage(bitmap.get(), 0);
    if (loading) loading->SetAttribute("size", "0,0");
    if (m_previewPanel) m_previewPanel->SetAttribute("skin", "_skin.black_bg");
}

void CMainDlg::OnThumbnailDecoded(size_t index) {
    // The window's controls are gone once it is destroyed; a decode may land after that.
    if (!IsWindow() || !m_previewItem || index >= m_list.Count()) return;
    if (m_list.ItemId(index) == *m_previewItem) ShowPreview(int(index));
}
