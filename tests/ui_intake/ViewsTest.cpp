// The list page: delete controls, removal from rows and tiles, the header's fit to the
// scroll bar, the style switch, and the preview's pixels.
#include <Magick++.h>

#include <cmath>
#include <filesystem>

#include "tests/ui_intake/IntakeFixture.h"
#include "toolkit/SApplication.h"
#include "toolkit/SImageWnd.h"
#include "toolkit/SItemPanel.h"
#include "toolkit/SItemView.h"
#include "toolkit/SPanel.h"
#include "ui/ListAdapters.h"

namespace fs = std::filesystem;

namespace {

using ViewsTest = IntakeFixture;

// "1" per enabled delete control of the visible rows (or tiles), "0" per disabled one.
std::string DeleteStates(IntakeFixture& t, bool tiles, int count,
                         const std::function<SItemPanel*(int)>& panel) {
    std::string states;
    for (int i = 0; i < count; ++i) {
        SItemPanel* item = panel(i);
        SWindow* control =
            item ? item->FindChildByName(tiles ? "btn_thumb_close" : "btn_remove") : nullptr;
        states += !control ? "?" : control->IsDisabled() ? "0" : "1";
    }
    return states;
}

TEST_F(ViewsTest, DeleteControlsWaitForTheLastItemsSuccessfulProbe) {
    auto rows = [&](int count) {
        return DeleteStates(*this, false, count, [&](int i) { return ListRowPanel(i); });
    };
    const std::string first = MakeImage("first.png", 30, 20);
    AddFilesThroughDialog({first});
    EXPECT_EQ(rows(1), "0") << "enabled before the probe ended";
    WaitAllProbed();
    EXPECT_EQ(rows(1), "1");

    AddFilesThroughDialog({MakeImage("second.png", 30, 20)});
    EXPECT_EQ(rows(2), "00");
    // A disabled control asks nothing.
    ClickWindow(ListRowPanel(0)->FindChildByName("btn_remove"));
    EXPECT_EQ(MessageCount(), 0u);
    WaitAllProbed();
    EXPECT_EQ(rows(2), "11");

    // A last item whose probe failed keeps every delete control disabled ...
    AddFilesThroughDialog({MakeFile("broken.jpg", "not a jpeg")});
    WaitAllProbed();
    EXPECT_EQ(rows(3), "000");
    Click("btn_tab_change");
    ASSERT_EQ(StylePage(), 0);
    auto tiles = [&](int count) {
        return DeleteStates(*this, true, count, [&](int i) { return TilePanel(i); });
    };
    EXPECT_EQ(tiles(3), "000");
    // ... until another image is added and probed.
    AddFilesThroughDialog({MakeImage("third.png", 30, 20)});
    EXPECT_EQ(tiles(4), "0000");
    WaitAllProbed();
    EXPECT_EQ(tiles(4), "1111");

    // The failed item's tile shows its name and no picture; selecting it previews nothing.
    SItemPanel* failed = TilePanel(2);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(failed->FindChildByName("text_tv_thumb")->GetWindowText(), "broken.jpg");
    EXPECT_EQ(failed->FindChildByName2<SImageWnd>("img_tv_thumb")->GetImage(), nullptr);
    EXPECT_EQ(failed->GetToolTipText(), "broken.jpg");
    ClickWindow(failed);
    EXPECT_EQ(TileView()->GetSel(), 2);
    EXPECT_EQ(ListView()->GetSel(), 2);
    EXPECT_EQ(dlg->m_previewImage->GetImage(), nullptr);
    EXPECT_FALSE(dlg->FindChildByName("text_pre_loading")->GetWindowRect().IsEmpty());
}

TEST_F(ViewsTest, DeleteRemovesTheClickedTileOrRowAfterConfirmation) {
    std::vector<std::string> paths;
    for (const char* name : {"a.png", "b.png", "c.png"}) paths.push_back(MakeImage(name, 40, 30));
    AddFilesThroughDialog(paths);
    WaitAllProbed();
    const std::string firstThumbnail = dlg->m_items[0].thumbnailPath;
    const std::string middleThumbnail = dlg->m_items[1].thumbnailPath;
    const std::string lastThumbnail = dlg->m_items[2].thumbnailPath;
    Click("btn_tab_change");

    // Cancel changes nothing.
    platform->ScriptMessageBoxAnswer(IDCANCEL);
    ClickWindow(TilePanel(1)->FindChildByName("btn_thumb_close"));
    ASSERT_EQ(MessageCount(), 1u);
    const auto& question = platform->MessageBoxes()[0];
    EXPECT_EQ(question.text, "是否确定删除这张图片?");
    EXPECT_EQ(question.caption, "提示");
    EXPECT_EQ(question.type, UINT(MB_ICONQUESTION | MB_OKCANCEL));
    EXPECT_EQ(question.owner, nullptr);
    WaitAllProbed();
    EXPECT_EQ(dlg->m_items.size(), 3u);

    // OK on the middle tile removes that image; the others keep order and thumbnails.
    platform->ScriptMessageBoxAnswer(IDOK);
    ClickWindow(TilePanel(1)->FindChildByName("btn_thumb_close"));
    WaitAllProbed();
    EXPECT_EQ(SourcePaths(), (std::vector<std::string>{paths[0], paths[2]}));
    EXPECT_FALSE(fs::exists(middleThumbnail));
    EXPECT_EQ(dlg->m_items[0].thumbnailPath, firstThumbnail);
    EXPECT_EQ(dlg->m_items[1].thumbnailPath, lastThumbnail);
    EXPECT_EQ(RowTexts()[1].substr(0, 12), "c.png|40*30|");
    EXPECT_EQ(dlg->m_thumbnails.size(), 2u);
    EXPECT_EQ(TilePanel(1)->FindChildByName("text_tv_thumb")->GetWindowText(), "c.png");
    EXPECT_EQ(MainText("text_imgNum"), "(2个)");
    // The image that moved into the removed place is previewed, once its thumbnail is decoded.
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_previewImage->GetImage() != nullptr; }));
    EXPECT_EQ(dlg->m_previewImage->GetImage(), DecodedThumbnail(1).get());

    // OK on the first row removes the first image.
    Click("btn_tab_change");
    ASSERT_EQ(StylePage(), 1);
    platform->ScriptMessageBoxAnswer(IDOK);
    ClickWindow(ListRowPanel(0)->FindChildByName("btn_remove"));
    WaitAllProbed();
    EXPECT_EQ(SourcePaths(), std::vector<std::string>{paths[2]});
    EXPECT_FALSE(fs::exists(firstThumbnail));
    EXPECT_EQ(ListRowPanel(0)->FindChildByName("filename")->GetWindowText(), "c.png");
}

TEST_F(ViewsTest, HeaderMakesRoomForTheScrollBarWhileTheListScrolls) {
    SWindow* header = dlg->FindChildByName("header_lv");
    auto* list = dlg->FindChildByName2<SPanel>("lv_test1");
    ASSERT_NE(header, nullptr);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> paths;
    for (int i = 0; i < 16; ++i)
        paths.push_back(MakeImage("row" + std::to_string(i) + ".png", 8, 8));
    AddFilesThroughDialog(paths);
    WaitAllProbed();
    dlg->UpdateLayoutNow();
    ASSERT_TRUE(list->HasVScrollBar()) << "16 rows should not fit";
    EXPECT_EQ(header->GetWindowRect().right, list->GetWindowRect().right - 15);

    // Removing rows until the bar goes brings the header back to the full width.
    while (list->HasVScrollBar() && !dlg->m_items.empty()) {
        dlg->m_evtManager->PushBack(IMGEVT_REMOVE, 0);
        dlg->m_evtManager->Dispatch();
        dlg->UpdateLayoutNow();
    }
    ASSERT_FALSE(dlg->m_items.empty());
    EXPECT_EQ(header->GetWindowRect().right, list->GetWindowRect().right);
}

TEST_F(ViewsTest, StyleButtonSwitchesBetweenRowsAndTiles) {
    AddFilesThroughDialog({MakeImage("s.png", 10, 10)});
    WaitAllProbed();
    SWindow* button = dlg->FindChildByName("btn_tab_change");
    SApplication& app = SApplication::getSingleton();
    ASSERT_EQ(StylePage(), 1);
    ASSERT_EQ(button->GetSkin(), app.GetSkin("_skin.btn.list"));

    Click("btn_tab_change");
    EXPECT_EQ(StylePage(), 0);
    EXPECT_EQ(button->GetSkin(), app.GetSkin("_skin.btn.list"));
    Click("btn_tab_change");
    EXPECT_EQ(StylePage(), 1);
    EXPECT_EQ(button->GetSkin(), app.GetSkin("_skin.btn.thumbnail"));
    // Both views show the same list.
    EXPECT_EQ(ListView()->GetItemCount(), 1);
    EXPECT_EQ(TileView()->GetItemCount(), 1);
}

// The preview draws the thumbnail at its own size, centred on the black 395 x 302 panel.
TEST_F(ViewsTest, PreviewCentresTheThumbnailWithoutScaling) {
    struct Case {
        const char* name;
        int width, height;
        int shownWidth, shownHeight;
    };
    const Case cases[] = {{"small.png", 100, 50, 100, 50}, {"large.jpg", 4000, 3000, 395, 296}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AddFilesThroughDialog({MakeImage(c.name, c.width, c.height, "#ff0000")});
        WaitAllProbed();
        ASSERT_TRUE(WaitThumbnailsDecoded());
        SWindow* panel = dlg->FindChildByName("bg1_preview");
        ASSERT_EQ(panel->GetSkin(), SApplication::getSingleton().GetSkin("_skin.black_bg"));
        const std::string shot = SaveSnapshot(dlg, std::string("preview-") + c.name);
        const CRect box = panel->GetWindowRect();
        ASSERT_EQ(box.Width(), 395);
        ASSERT_EQ(box.Height(), 302);
        const CRect image = dlg->m_previewImage->GetWindowRect();
        EXPECT_EQ(image.Width(), c.shownWidth);
        EXPECT_EQ(image.Height(), c.shownHeight);
        EXPECT_EQ(image.left - box.left, (395 - c.shownWidth) / 2);
        EXPECT_EQ(image.top - box.top, (302 - c.shownHeight) / 2);

        Magick::Image picture(shot);
        auto red = [&](int x, int y) {
            Magick::ColorRGB p = picture.pixelColor(size_t(x), size_t(y));
            return p.red() > 0.8 && p.green() < 0.2 && p.blue() < 0.2;
        };
        auto black = [&](int x, int y) {
            Magick::ColorRGB p = picture.pixelColor(size_t(x), size_t(y));
            return p.red() < 0.1 && p.green() < 0.1 && p.blue() < 0.1;
        };
        const int midX = box.left + 395 / 2, midY = box.top + 302 / 2;
        const int top = box.top + (302 - c.shownHeight) / 2;
        EXPECT_TRUE(black(box.left + 1, box.top + 1));
        EXPECT_TRUE(red(midX, midY));
        EXPECT_TRUE(black(midX, top - 1));
        EXPECT_TRUE(red(midX, top + 1));
        EXPECT_TRUE(red(midX, top + c.shownHeight - 2));
        EXPECT_TRUE(black(midX, top + c.shownHeight));
        if (c.shownWidth < 395) {
            const int left = box.left + (395 - c.shownWidth) / 2;
            EXPECT_TRUE(black(left - 1, midY));
            EXPECT_TRUE(red(left + 1, midY));
        }
        EXPECT_TRUE(dlg->FindChildByName("text_pre_loading")->GetWindowRect().IsEmpty());
    }
}

// A thumbnail wider or taller than the tile's 80 x 80 picture is scaled to fit inside the
// tile's rounded frame, which stays visible around it.
TEST_F(ViewsTest, TileThumbnailsStayInsideTheirFrame) {
    struct Case {
        const char* name;
        int width, height;
    };
    const Case cases[] = {{"wide.png", 400, 100}, {"tall.png", 100, 400}, {"big.png", 300, 300}};
    std::vector<std::string> paths;
    for (const Case& c : cases) paths.push_back(MakeImage(c.name, c.width, c.height, "#ff0000"));
    AddFilesThroughDialog(paths);
    WaitAllProbed();
    Click("btn_tab_change");
    ASSERT_EQ(StylePage(), 0);
    ASSERT_TRUE(WaitThumbnailsDecoded());
    const std::string shot = SaveSnapshot(dlg, "tiles-thumbnails");
    Magick::Image picture(shot);
    auto red = [&](CPoint p) {
        Magick::ColorRGB c = picture.pixelColor(size_t(p.x), size_t(p.y));
        return c.red() > 0.8 && c.green() < 0.2 && c.blue() < 0.2;
    };
    for (int i = 0; i < int(std::size(cases)); ++i) {
        SCOPED_TRACE(cases[i].name);
        ASSERT_NE(TilePanel(i), nullptr);
        const CRect frame = TilePanel(i)->FindChildByName("img_tv_thumb")->GetWindowRect();
        ASSERT_EQ(frame.Width(), 80);
        const int midX = frame.left + 40, midY = frame.top + 40;
        EXPECT_TRUE(red({midX, midY})) << "no picture in the tile";
        // The frame's 1 px border and the 4 px inside it show no picture on any side.
        for (int inset = 0; inset < 4; ++inset) {
            EXPECT_FALSE(red({frame.left + inset, midY})) << "left, " << inset;
            EXPECT_FALSE(red({frame.right - 1 - inset, midY})) << "right, " << inset;
            EXPECT_FALSE(red({midX, frame.top + inset})) << "top, " << inset;
            EXPECT_FALSE(red({midX, frame.bottom - 1 - inset})) << "bottom, " << inset;
        }
    }
}

// A file name too long for its cell is cut with "..." and keeps the cell's padding on the left
// and the right: its first and last columns show only the row's background.
TEST_F(ViewsTest, ACutFileNameKeepsAMarginInsideItsCell) {
    const std::string name =
        "a-file-name-far-too-long-for-the-list-cell-" + std::string(60, 'x') + ".png";
    AddFilesThroughDialog({MakeImage(name, 20, 20)});
    WaitAllProbed();
    ASSERT_EQ(StylePage(), 1);
    SWindow* cell = ListRowPanel(0)->FindChildByName("filename");
    ASSERT_EQ(cell->GetWindowText(), name);
    const std::string shot = SaveSnapshot(dlg, "list-cut-name");
    Magick::Image picture(shot);
    const CRect r = cell->GetWindowRect();
    const Magick::ColorRGB background = picture.pixelColor(size_t(r.left + 1), size_t(r.top + 1));
    auto inked = [&](int x) {
        for (int y = r.top; y < r.bottom; ++y) {
            Magick::ColorRGB c = picture.pixelColor(size_t(x), size_t(y));
            if (std::abs(c.red() - background.red()) > 0.1 ||
                std::abs(c.green() - background.green()) > 0.1 ||
                std::abs(c.blue() - background.blue()) > 0.1)
                return true;
        }
        return false;
    };
    bool textShows = false;
    for (int x = r.left; x < r.right; ++x) textShows = textShows || inked(x);
    EXPECT_TRUE(textShows) << "no text in the cell";
    for (int x = r.left; x < r.left + 6; ++x)
        EXPECT_FALSE(inked(x)) << "text at column " << x - r.left;
    for (int x = r.right - 6; x < r.right; ++x)
        EXPECT_FALSE(inked(x)) << "text at column " << x - r.left;
}

// Thumbnails are decoded off the window thread: a tile re-bound for its probe shows no picture
// yet, and takes it (alone, with the preview if it shows that item) when the decode lands, on
// the item it was decoded for even if the list changed in between.
TEST_F(ViewsTest, TilesAndThePreviewTakeTheirThumbnailsWhenDecoded) {
    struct Picture {
        const char* name;
        int width, height;  // small enough to be their own thumbnails
    };
    const Picture pictures[] = {
        {"one.png", 300, 200}, {"two.jpg", 200, 150}, {"three.png", 100, 50}};
    std::vector<std::string> paths;
    for (const Picture& p : pictures) paths.push_back(MakeImage(p.name, p.width, p.height));
    AddFilesThroughDialog(paths);
    Click("btn_tab_change");  // tiles, so their item windows are bound
    ASSERT_EQ(StylePage(), 0);

    // Each time the views re-bind, no item whose probe has just ended is decoded yet: it
    // was not decoded while its tile was bound.
    std::vector<std::string> problems;
    size_t probedBefore = 0;
    AdapterWatch watch(g_tileAdapter, [&] {
        const size_t probed = dlg->m_list.FinishedCount();
        for (size_t i = probedBefore; i < probed; ++i) {
            if (dlg->m_list.IsThumbnailDecoded(i))
                problems.push_back("item " + std::to_string(i) + " decoded while bound");
            SItemPanel* tile = TileView()->GetItemPanel(int(i));
            auto* image = tile ? tile->FindChildByName2<SImageWnd>("img_tv_thumb") : nullptr;
            if (image && image->GetImage())
                problems.push_back("tile " + std::to_string(i) + " shows a picture at once");
        }
        probedBefore = probed;
    });
    WaitAllProbed();
    EXPECT_EQ(probedBefore, std::size(pictures));
    EXPECT_TRUE(problems.empty()) << problems.front();

    // Once decoded, each tile shows its own picture and the preview the last item's.
    ASSERT_TRUE(WaitThumbnailsDecoded());
    auto tileImage = [&](int position) -> IBitmap* {
        SItemPanel* tile = TilePanel(position);
        auto* image = tile ? tile->FindChildByName2<SImageWnd>("img_tv_thumb") : nullptr;
        return image ? image->GetImage() : nullptr;
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(pictures[i].name);
        ASSERT_NE(tileImage(i), nullptr);
        EXPECT_EQ(tileImage(i)->Width(), pictures[i].width);
        EXPECT_EQ(tileImage(i), dlg->m_list.Thumbnail(size_t(i)).get());
    }
    ASSERT_NE(dlg->m_previewImage->GetImage(), nullptr);
    EXPECT_EQ(dlg->m_previewImage->GetImage()->Width(), pictures[2].width);

    // The first item is removed while the third one's thumbnail is being decoded again: the
    // picture lands on the third item, now second, and the preview follows the removal.
    dlg->m_list.Thumbnail(0);
    dlg->m_list.SetThumbnailCacheCapacity(1);  // only the first stays decoded
    ASSERT_FALSE(dlg->m_list.IsThumbnailDecoded(2));
    dlg->ShowPreview(2);
    EXPECT_EQ(dlg->m_previewImage->GetImage(), nullptr) << "the preview waits for the decode";
    ASSERT_GT(dlg->m_list.PendingThumbnails(), 0u);
    dlg->RemoveItem(0);
    ASSERT_TRUE(WaitThumbnailsDecoded());
    ASSERT_NE(tileImage(1), nullptr);
    EXPECT_EQ(tileImage(1)->Width(), pictures[2].width);
    ASSERT_NE(tileImage(0), nullptr);
    EXPECT_EQ(tileImage(0)->Width(), pictures[1].width);
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_previewImage->GetImage() != nullptr; }));
    EXPECT_EQ(dlg->m_previewImage->GetImage()->Width(), pictures[1].width);
}

// A row click selects and previews its item; the pictures are kept for a person to look at.
TEST_F(ViewsTest, RowClickSelectsAndPreviewsOnTheListPage) {
    const char* colours[] = {"#d04040", "#40a040", "#4060d0", "#d0a020"};
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i)
        paths.push_back(MakeImage("photo" + std::to_string(i + 1) + (i % 2 ? ".png" : ".jpg"),
                                  400 + 300 * i, 300 + 100 * i, colours[i]));
    paths.push_back(MakeFile("damaged.png", "broken"));
    AddFilesThroughDialog(paths);
    WaitAllProbed();
    ASSERT_EQ(ListView()->GetSel(), 4);
    ClickWindow(ListRowPanel(1));
    EXPECT_EQ(ListView()->GetSel(), 1);
    EXPECT_EQ(TileView()->GetSel(), 1);
    // The preview shows the item's thumbnail once it is decoded.
    ASSERT_TRUE(PumpUntil([&] { return dlg->m_previewImage->GetImage() != nullptr; }));
    EXPECT_EQ(dlg->m_previewImage->GetImage(), DecodedThumbnail(1).get());
    SaveSnapshot(dlg, "intake-list-rows");
    Click("btn_tab_change");
    ASSERT_TRUE(WaitThumbnailsDecoded());
    SaveSnapshot(dlg, "intake-list-tiles");
}

}  // namespace
