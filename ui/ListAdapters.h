#pragma once
// The adapters of the image list's two views: rows with name, pixel size and file size in
// "lv_test1", tiles with a thumbnail in "tv_thumb". The list adapter keeps its own row texts
// (a placeholder until the item's probe ended); the tile adapter reads the items and the
// thumbnail bitmaps of the main window directly.
#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/ILvAdapter.h"

class CMainDlg;
class EventArgs;
struct IBitmap;
struct ImageItem;

// The texts of one list row.
struct ListRow {
    std::string fileName;       // cell "filename" and the row's tooltip
    std::string dimensionText;  // cell "filesize": "width*height"
    std::string sizeText;       // cell "filekb"
};

class CTestAdapterFix : public TObjRefImpl<LvAdatperImpl<ILvAdapter>> {
public:
    // Keeps `itemCount` as the window's live count, but counts its own rows.
    CTestAdapterFix(CMainDlg* mainDlg, int32_t* itemCount);

    int getCount() override;
    void getView(int position, SWindow* itemWindow, const pugi::xml_node& itemTemplate) override;

    void AppendRow(const std::string& fileName, const std::string& dimensionText,
                   const std::string& sizeText);
    // Erases one row; an index outside the table does nothing.
    void RemoveRow(int index);
    void ClearRows();
    // Tells the views that the rows changed (they re-read the count and re-bind).
    void NotifyChanged();
    // Row `index`, null outside the table.
    ListRow* Row(int index);
    const std::vector<ListRow>& Rows() const { return m_rows; }

    // A click on a row: select and preview it.
    bool OnRowClicked(EventArgs* args);
    // A click on a row's "删除": confirm, then queue the removal.
    bool OnRowDeleteClicked(EventArgs* args);

protected:
    ~CTestAdapterFix() override;

private:
    CMainDlg* m_mainDlg;
    std::vector<ListRow> m_rows;
    int32_t* m_itemCount;
};

class CTitleViewAdapter : public TObjRefImpl<LvAdatperImpl<ILvAdapter>> {
public:
    CTitleViewAdapter(CMainDlg* mainDlg, std::vector<ImageItem>* items,
                      std::vector<IBitmap*>* thumbnails);

    int getCount() override;
    void getView(int position, SWindow* itemWindow, const pugi::xml_node& itemTemplate) override;
    void NotifyChanged();

    // A click on a tile: select and preview it.
    bool OnTileClicked(EventArgs* args);
    // A click on a tile's close button: confirm, then queue the removal.
    bool OnTileDeleteClicked(EventArgs* args);

protected:
    ~CTitleViewAdapter() override;

private:
    std::vector<ImageItem>* m_pItems;
    CMainDlg* m_mainDlg;
    std::vector<IBitmap*>* m_pThumbnails;
};
