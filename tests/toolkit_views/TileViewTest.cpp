// Tile view: tiles fill rows from the left with margins, the bar narrows the rows (and may
// take a column), and only visible tiles are bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "tests/toolkit_views/TestRowAdapter.h"
#include "tests/toolkit_views/ViewsTestEnv.h"
#include "toolkit/SItemPanel.h"
#include "toolkit/STileView.h"

namespace {

// 580 wide: four 120-pixel tiles with 20-pixel margins (20 + 4 * 140 = 580) without the bar,
// three with it (565 - 20 < 4 * 140).
const char* const kTileLayout = R"(<SOUI width="580" height="300"><root size="-2,-2">
  <tileview name="tv" pos="0,0,-0,-0" marginSize="20" sbSkin="_skin.scrollbar">
    <template itemWidth="120" itemHeight="120" colorHover="#f7f7f7" colorSelected="#eeeeee">
      <text name="label" pos="0,100,-0,-0"/>
      <imgbtn name="btn_remove" pos="-32,25" size="16,16"/>
    </template>
  </tileview>
</root></SOUI>)";

class TileViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(ViewsPlatform(), nullptr);
        host = std::make_unique<RecordingHost>(kTileLayout);
        ASSERT_TRUE(host->CreateShown());
        tiles = host->FindChildByName2<STileView>("tv");
        ASSERT_NE(tiles, nullptr);
    }
    void TearDown() override {
        if (tiles) tiles->SetAdapter(nullptr);
        if (adapter) adapter->Release();
        if (host) host->DestroyWindow();
    }
    void Attach(int count) {
        adapter = new TestRowAdapter(count);
        tiles->SetAdapter(adapter);
        host->UpdateLayoutNow();
    }

    std::unique_ptr<RecordingHost> host;
    STileView* tiles = nullptr;
    TestRowAdapter* adapter = nullptr;
};

TEST_F(TileViewTest, TilesFillRowsWithMarginsWhileNoBarShows) {
    Attach(6);  // two rows: 20 + 2 * 140 = 300, exactly the view's height
    EXPECT_FALSE(tiles->HasVScrollBar());
    struct Case {
        int position;
        CRect rect;
    };
    const Case cases[] = {
        {0, CRect(20, 20, 140, 140)},
        {3, CRect(440, 20, 560, 140)},
        {4, CRect(20, 160, 140, 280)},
        {5, CRect(160, 160, 280, 280)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("tile " + std::to_string(c.position));
        SItemPanel* tile = tiles->GetItemPanel(c.position);
        ASSERT_NE(tile, nullptr);
        EXPECT_EQ(tile->GetWindowRect(), c.rect);
    }
    // The tile's own controls are laid out inside it by the template.
    EXPECT_EQ(tiles->GetItemPanel(4)->FindChildByName("btn_remove")->GetWindowRect(),
              CRect(108, 185, 124, 201));
}

TEST_F(TileViewTest, BarTakesAColumnAndOnlyVisibleTilesAreBound) {
    Attach(12);  // 3 columns once the bar shows: 4 rows, 20 + 4 * 140 = 580 > 300
    EXPECT_TRUE(tiles->HasVScrollBar());
    EXPECT_EQ(tiles->GetColumnCount(tiles->GetViewRect().Width()), 3);
    int minPos = 0, maxPos = 0;
    tiles->GetScrollRange(true, &minPos, &maxPos);
    EXPECT_EQ(maxPos, 580);
    EXPECT_EQ(tiles->GetItemPanel(3)->GetWindowRect(), CRect(20, 160, 140, 280));
    // Rows 0 and 1 start above 300; row 2 starts at 300 and is not visible.
    std::vector<int> bound = adapter->bound;
    std::sort(bound.begin(), bound.end());
    EXPECT_EQ(bound, (std::vector<int>{0, 1, 2, 3, 4, 5}));

    // Selecting tile 10 (row 3) scrolls its bottom to the view's bottom and binds its row.
    tiles->SetSel(10);
    EXPECT_EQ(tiles->GetScrollPos(true), 560 - 300);
    SItemPanel* tile = tiles->GetItemPanel(10);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->GetWindowRect(), CRect(160, 440 - 260, 280, 560 - 260));
    EXPECT_EQ(int(tile->GetUserData()), 10);
    EXPECT_EQ(tiles->GetItemPanel(0), nullptr);

    // The close button inside a tile keeps its click; the tile's own click selects.
    ClickAt(host.get(), {116, 210});  // btn_remove of tile 9 at (108, 205)
    EXPECT_EQ(adapter->removeClicks, std::vector<int>{9});
    EXPECT_TRUE(adapter->rowClicks.empty());
    ClickAt(host.get(), CenterOf(tiles->GetItemPanel(11)->GetWindowRect()));
    EXPECT_EQ(adapter->rowClicks, std::vector<int>{11});
    EXPECT_EQ(tiles->GetSel(), 11);
}

}  // namespace
