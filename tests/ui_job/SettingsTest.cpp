// The settings strip on the real window: output names through the controls, the quality
// label, and the output folder controls with their default folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/ui_job/JobFixture.h"
#include "toolkit/SComboBox.h"

namespace fs = std::filesystem;

namespace {

// The tests work the controls by their names and then check both the visible text and the dialog's
// members, so a control that no longer matches its stored setting is noticed.
class SettingsTest : public JobFixture {
protected:
    std::string EditText() const { return dlg->FindChildByName("edit_outpath")->GetWindowText(); }
    bool FolderControlsEnabled() const {
        // A mismatch is recorded as a non-fatal failure and the call still returns, with false,
        // because true needs both controls enabled.
        const bool edit = !dlg->FindChildByName("edit_outpath")->IsDisabled();
        const bool button = !dlg->FindChildByName("btn_selectFolder")->IsDisabled();
        EXPECT_EQ(edit, button) << "the edit box and the chooser button go together";
        return edit && button;
    }
    // HOME must be set in the environment, since a null pointer cannot become a std::string.
    std::string Home() const { return std::getenv("HOME"); }
};

TEST_F(SettingsTest, OutputNamesFollowTheRenameBoxAndTheFormatBox) {
    AddFiles({MakeImage("in/photo.png", 20, 10)});
    ASSERT_TRUE(WaitQueueIdle());
    ASSERT_EQ(dlg->m_items.size(), 1u);
    // This reference is used only before more files are added. The later checks index the list
    // again and so do not depend on the item keeping its address.
    const ImageItem& photo = dlg->m_items[0];
    EXPECT_EQ(photo.outputName, "photo_vexopress.jpg");

    struct Step {
        const char* what;
        std::function<void()> act;
        const char* outputName;
    };
    // The order matters, as each step starts from the state the last one left. Turning the rename
    // box off brings back "photo.png", and turning it on again adds the suffix but keeps ".png",
    // because the format box has not changed. Only the following choice replaces the extension.
    const Step steps[] = {
        {"uncheck auto_rename", [&] { Click("auto_rename"); }, "photo.png"},
        {"check auto_rename", [&] { Click("auto_rename"); }, "photo_vexopress.png"},
        {"choose JPEG(.jpeg)", [&] { ChooseFormat(1); }, "photo_vexopress.jpeg"},
        {"choose JPG(.jpg)", [&] { ChooseFormat(0); }, "photo_vexopress.jpg"},
        {"choose JPEG(.jpeg) again", [&] { ChooseFormat(1); }, "photo_vexopress.jpeg"},
    };
    for (const Step& step : steps) {
        step.act();
        EXPECT_EQ(dlg->m_items[0].outputName, step.outputName) << step.what;
    }
    EXPECT_EQ(dlg->m_outputFormat, "jpeg");
    auto* combo = dlg->FindChildByName2<SComboBox>("com_format");
    EXPECT_EQ(combo->GetLBText(combo->GetCurSel()), "JPEG(.jpeg)");

    // An item created now still gets ".jpg"; the format box applies only when it changes.
    AddFiles({MakeImage("in/later.gif", 20, 10)});
    ASSERT_TRUE(WaitQueueIdle());
    ASSERT_EQ(dlg->m_items.size(), 2u);
    EXPECT_EQ(dlg->m_items[1].outputName, "later_vexopress.jpg");
    EXPECT_EQ(dlg->m_items[0].outputName, "photo_vexopress.jpeg");
    EXPECT_EQ(dlg->m_outputFormat, "jpeg");
}

TEST_F(SettingsTest, QualityLabelShowsTheSliderValue) {
    AddFiles({MakeImage("in/photo.png", 20, 10)});  // the settings page shows with a list
    SWindow* label = dlg->FindChildByName("text_quarlity");
    EXPECT_EQ(label->GetWindowText(), "100");
    // Each value differs from the one before it, starting from 100, so a label that missed a move
    // would show the older number. 1 and 0 cover the low end.
    for (int value : {50, 20, 1, 0, 99}) {
        MoveSlider(value);
        EXPECT_EQ(label->GetWindowText(), std::to_string(value));
    }
}

TEST_F(SettingsTest, FolderModeEnablesTheChooserAndKeepsTheFolderText) {
    // The default folder is Pictures only while it exists; without it the expected text would be
    // the home folder itself, as the last case of DefaultFolderIsTheUsersPicturesFolder shows.
    fs::create_directories(Home() + "/Pictures");
    EXPECT_FALSE(FolderControlsEnabled());
    EXPECT_EQ(dlg->m_outputFolder, "");

    Click("custom_folder");
    EXPECT_TRUE(FolderControlsEnabled());
    EXPECT_EQ(EditText(), Home() + "/Pictures");
    EXPECT_EQ(dlg->m_outputFolder, Home() + "/Pictures");

    const std::string chosen = TempPath("chosen folder");
    // One scripted answer serves one opening of the chooser, so the same answer is queued again
    // further down.
    platform->ScriptFolderAnswer({true, chosen});
    Click("btn_selectFolder");
    ASSERT_EQ(platform->FolderDialogs().size(), 1u);
    EXPECT_EQ(platform->FolderDialogs()[0].title, "请选择输出目录");
    EXPECT_EQ(platform->FolderDialogs()[0].owner, dlg->GetNative());
    EXPECT_EQ(EditText(), chosen);
    EXPECT_EQ(dlg->m_outputFolder, chosen);

    // Going back to the source folder only disables the controls; the text and m_outputFolder keep
    // the chosen path.
    Click("original_folder");
    EXPECT_FALSE(FolderControlsEnabled());
    EXPECT_EQ(EditText(), chosen);
    EXPECT_EQ(dlg->m_outputFolder, chosen);

    // Back to a chosen folder, then the chooser cancelled: the default folder, not the old one.
    Click("custom_folder");
    // A folder is chosen again first, so that the cancel starts from something other than the
    // default and its effect can be seen.
    platform->ScriptFolderAnswer({true, chosen});
    Click("btn_selectFolder");
    ASSERT_EQ(dlg->m_outputFolder, chosen);
    Click("btn_selectFolder");  // no scripted answer: the user cancels
    // Two answered dialogs and the cancelled one: a cancelled dialog is recorded too.
    EXPECT_EQ(platform->FolderDialogs().size(), 3u);
    EXPECT_EQ(dlg->m_outputFolder, Home() + "/Pictures");
    EXPECT_EQ(EditText(), Home() + "/Pictures");
    // The cancel changes the folder but does not leave folder mode.
    EXPECT_TRUE(dlg->FindChildByName("custom_folder")->IsChecked());
    EXPECT_FALSE(dlg->FindChildByName("original_folder")->IsChecked());
}

TEST_F(SettingsTest, DefaultFolderIsTheUsersPicturesFolder) {
    const std::string home = Home();
    const std::string userDirs = TempPath("config/user-dirs.dirs");
    struct Case {
        const char* what;
        const char* userDirsText;  // null: no user-dirs file
        bool picturesExists;
        std::string expected;
    };
    // "$HOME" is expanded and a trailing slash dropped, so "/srv/photos/" becomes "/srv/photos".
    // The test creates neither Bilder nor /srv/photos, so a named folder is expected even when it
    // is missing.
    const Case cases[] = {
        {"user-dirs names a folder below home", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", true,
         home + "/Bilder"},
        {"user-dirs names an absolute folder", "# comment\nXDG_PICTURES_DIR=\"/srv/photos/\"\n",
         false, "/srv/photos"},
        {"user-dirs without pictures entry", "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", true,
         home + "/Pictures"},
        {"no user-dirs, ~/Pictures exists", nullptr, true, home + "/Pictures"},
        {"no user-dirs, no ~/Pictures", nullptr, false, home},
    };
    for (const Case& c : cases) {
        // Removes what the previous case wrote; a file that is not there is no error.
        fs::remove(userDirs);
        if (c.userDirsText) MakeFile("config/user-dirs.dirs", c.userDirsText);
        // Pictures outlives a case, so it has to be removed for the cases that expect it to be
        // missing.
        if (c.picturesExists)
            fs::create_directories(home + "/Pictures");
        else
            fs::remove_all(home + "/Pictures");
        // Entering folder mode is what looks up the default, so the mode is left and entered again
        // for each case. Otherwise the second case would still show the first one's folder.
        Click("original_folder");
        Click("custom_folder");
        EXPECT_EQ(EditText(), c.expected) << c.what;
        EXPECT_EQ(dlg->m_outputFolder, c.expected) << c.what;
    }
}

}  // namespace
