#pragma once
// The running program with helpers for the image list: adding through the scripted dialogs,
// reading rows, tiles and messages, and watching the list while the probes run.
#include <functional>
#include <string>
#include <vector>

#include "base/RenderApi.h"
#include "tests/support/AppFixture.h"

class SItemPanel;
class SItemView;
struct ILvAdapter;

// Calls `onChange` each time `adapter` tells its views that the data changed, right after the
// views re-bound (they registered first); stops when it goes out of scope.
class AdapterWatch {
public:
    AdapterWatch(ILvAdapter* adapter, std::function<void()> onChange);
    ~AdapterWatch();
    AdapterWatch(const AdapterWatch&) = delete;
    AdapterWatch& operator=(const AdapterWatch&) = delete;

private:
    class Observer;
    ILvAdapter* m_adapter;
    Observer* m_observer;
};

class IntakeFixture : public AppFixture {
protected:
    static constexpr const char* kLoading = "加载中...";

    // Answers the open-file dialog with `paths` and clicks "btn_addFile".
    void AddFilesThroughDialog(const std::vector<std::string>& paths);
    // Answers the folder picker with `folder` and clicks "btn_addFolder".
    void AddFolderThroughPicker(const std::string& folder);
    // Drops `paths` on the home page's drop area.
    bool DropOnHomePage(const std::vector<std::string>& paths);

    // Message box texts shown since `from` (an index into the platform's records).
    std::vector<std::string> MessagesSince(size_t from) const;
    size_t MessageCount() const { return platform->MessageBoxes().size(); }

    // Rows of the list adapter as "name|dimension|size".
    std::vector<std::string> RowTexts() const;
    std::vector<std::string> SourcePaths() const;
    bool RowIsLoading(size_t index) const;

    // Lays the window out and returns the item window of `position` in the view (null when
    // it is not shown).
    SItemPanel* ListRowPanel(int position);
    SItemPanel* TilePanel(int position);
    SItemView* ListView();
    SItemView* TileView();
    int MainPage();
    int StylePage();

    // Pumps until the queue is idle; fails the test when it is not within the time.
    void WaitAllProbed();
    // The thumbnail of item `index` once decoded: asks the list and turns the loop until the
    // decode has landed. Null when the item has none (pending, or not decodable).
    SAutoRefPtr<IBitmap> DecodedThumbnail(size_t index);
    // Turns the loop until every thumbnail asked for has been decoded (or dropped).
    bool WaitThumbnailsDecoded(int timeoutMs = 30000);
    // Pumps until idle and calls `watch` on every pass of the loop in between.
    bool PumpWatching(const std::function<void()>& watch, int timeoutMs = 30000);

    // Names of the files in the thumbnail folder, sorted.
    std::vector<std::string> ThumbnailFiles() const;
    std::string MainText(const std::string& name);
};
