#pragma once
// The adapters of the image list's two views: rows with name, pixel size and file size in
// "lv_test1", tiles with a thumbnail in "tv_thumb". Both read the image list (a placeholder
// until an item's probe has ended) and follow its one change signal; the tiles also follow
// its thumbnail signal, so a thumbnail decoded off the window thread redraws its tile only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/ILvAdapter.h"

class CMainDlg;
class EventArgs;
class ImageList;

// The texts of one list row.
struct ListRow {
    std::string fileName;       // cell "filename" and the row's tooltip
    std::string dimensionText;  // cell "filesize": "width*height"
    std::string sizeText;       // cell "filekb"
};

// Follows the list's change signal, and its thumbnail signal when `onThumbnail` is set, until
// Detach (the window calls it before the list goes).
class ImageListWatch {
public:
    ImageListWatch(ImageList* list, std::function<void()> onChanged,
                   std::function<void(size_t index)> onThumbnail = {});
    ~ImageListWatch();
    void Detach();
    ImageList* List() const { return m_list; }

private:
    ImageList* m_list;
    int m_subscription = 0;
    int m_thumbnailSubscription = 0;
};

class CTestAdapterFix : public TObjRefImpl<LvAdatperImpl<ILvAdapter>> {
public:
    CTestAdapterFix(CMainDlg* mainDlg, ImageList* list);

    int getCount() override;
    void getView(int position, SWindow* itemWindow, const pugi::xml_node& itemTemplate) override;

    // Tells the views that the rows changed (they re-read the count and re-bind).
    void NotifyChanged();
    // The texts of row `index` (all "加载中..." until the item's probe has ended); empty
    // outside the list.
    ListRow Row(int index) const;
    int RowCount() const;
    // Stops following the list (it is about to go).
    void Detach() { m_watch.Detach(); }

    // A click on a row: select and preview it.
    bool OnRowClicked(EventArgs* args);
    // A click on a row's "删除": confirm, then queue the removal.
    bool OnRowDeleteClicked(EventArgs* args);

protected:
    ~CTestAdapterFix() override;

private:
    CMainDlg* m_mainDlg;
    ImageListWatch m_watch;
};

class CTitleViewAdapter : public TObjRefImpl<LvAdatperImpl<ILvAdapter>> {
public:
    CTitleViewAdapter(CMainDlg* mainDlg, ImageList* list);

    int getCount() override;
    void getView(int position, SWindow* itemWindow, const pugi::xml_node& itemTemplate) override;
    void NotifyChanged();
    void Detach() { m_watch.Detach(); }

    // A click on a tile: select and preview it.
    bool OnTileClicked(EventArgs* args);
    // A click on a tile's close button: confirm, then queue the removal.
    bool OnTileDeleteClicked(EventArgs* args);

protected:
    ~CTitleViewAdapter() override;

private:
    CMainDlg* m_mainDlg;
    ImageListWatch m_watch;
};
