// Pictures of the main window, the prompt and the progress dialog, rendered offscreen and
// compared with the reference pictures kept beside this test. Run with
// VX_UPDATE_REFERENCE=1 to replace the references after an intended change of the look.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "tests/support/AppFixture.h"
#include "ui/LoadingDlg.h"
#include "ui/TipDlg.h"

namespace fs = std::filesystem;

namespace {

class SnapshotTest : public AppFixture {
protected:
    // Saves the snapshot and compares it with tests/app/reference/<name>.png.
    void ExpectLooksLikeReference(SHostWnd* host, const std::string& name) {
        std::string shot = SaveSnapshot(host, name);
        std::string reference =
            std::string(VX_SOURCE_DIR) + "/tests/app/reference/" + name + ".png";
        if (std::getenv("VX_UPDATE_REFERENCE")) {
            fs::create_directories(fs::path(reference).parent_path());
            fs::copy_file(shot, reference, fs::copy_options::overwrite_existing);
        }
        ASSERT_TRUE(fs::exists(reference)) << "no reference picture " << reference;
        // Font rasterisation may differ by a shade here and there; the layout may not.
        EXPECT_LT(PngDifference(shot, reference), 0.005)
            << "snapshot " << shot << " differs from " << reference;
    }

    // The caption's logo ("icon" element, ICON_LOGO) is painted: its 22 x 22 box holds the
    // logo's blue, which nothing else of the white caption has.
    void ExpectCaptionLogoDrawn(SHostWnd* host) {
        std::function<SWindow*(SWindow*)> findIcon = [&](SWindow* w) -> SWindow* {
            if (std::string(w->GetObjectClass()) == "icon") return w;
            for (size_t i = 0; i < w->GetChildrenCount(); ++i)
                if (SWindow* found = findIcon(w->GetChild(i))) return found;
            return nullptr;
        };
        SWindow* icon = findIcon(host->GetRoot());
        ASSERT_NE(icon, nullptr) << "no icon in the caption";
        const CRect box = icon->GetWindowRect();
        EXPECT_EQ(box.Width(), 22);
        EXPECT_EQ(box.Height(), 22);
        IRenderTarget* picture = host->OnNativePaint();
        int blue = 0;
        for (int y = box.top; y < box.bottom; ++y)
            for (int x = box.left; x < box.right; ++x) {
                const uint32_t p = picture->Pixels()[y * picture->Width() + x];
                const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                if (b > 180 && r < 120 && b - g > 40) ++blue;
            }
        EXPECT_GT(blue, 22 * 22 / 4) << "the caption logo is not drawn";
    }
};

TEST_F(SnapshotTest, MainWindow) {
    ExpectLooksLikeReference(dlg, "main-window");
}

TEST_F(SnapshotTest, PromptDialog) {
    bool shot = false;
    platform->QueueAction([&] {
        auto tips = HostsWithLayout("LAYOUT:XML_TIP");
        ASSERT_EQ(tips.size(), 1u);
        ExpectLooksLikeReference(tips[0], "prompt-dialog");
        ExpectCaptionLogoDrawn(tips[0]);
        shot = true;
        Click("btn_dir_cancel", tips[0]);
    });
    TipDlg prompt("源文件将被覆盖！", "是否继续执行此操作?", "", "", "覆盖源文件", "重命名保存",
                  "提示");
    EXPECT_EQ(prompt.DoModal(nullptr), 2);
    EXPECT_TRUE(shot);
}

TEST_F(SnapshotTest, ProgressDialog) {
    dlg->ShowProgress(3, 10);
    ASSERT_TRUE(dlg->m_loadingDlg->IsVisible());
    ExpectLooksLikeReference(dlg->m_loadingDlg.get(), "progress-dialog");
    dlg->HideProgress();
    EXPECT_FALSE(dlg->m_loadingDlg->IsVisible());
}

}  // namespace
