// Files that are not what they seem, on the real window: named pipes and devices among the
// pictures, a write-protected source in overwrite mode, and the temporary files a killed run
// left beside the sources.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "app/AppRuntime.h"
#include "intake/ImageItem.h"
#include "platform/AppFolders.h"
#include "tests/ui_job/JobFixture.h"
#include "ui/ListAdapters.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

class FileSafetyTest : public JobFixture {
protected:
    // Rows of the list as "name|dimension|size", sorted (a folder scan lists in the file
    // system's order).
    Names SortedRows() const {
        Names rows;
        for (int i = 0; i < g_listAdapter->RowCount(); ++i) {
            const ListRow row = g_listAdapter->Row(i);
            rows.push_back(row.fileName + "|" + row.dimensionText + "|" + row.sizeText);
        }
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    static std::string SizeText(const std::string& path) {
        return FormatFileSize(static_cast<int64_t>(fs::file_size(path)));
    }
};

TEST_F(FileSafetyTest, PipesAndDevicesAmongThePicturesFailLikeCorruptFilesAndTheBatchEnds) {
    const std::string good = MakeImage("in/good.png", 64, 48);
    const std::string folder = TempPath("in");
    // A pipe nobody writes to, and a link to a device without end.
    ASSERT_EQ(mkfifo((folder + "/y.png").c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", folder + "/z.jpg");
    fs::create_symlink(folder + "/y.png", folder + "/link-to-pipe.gif");

    platform->ScriptFolderAnswer({true, folder});
    Click("btn_addFolder");
    ASSERT_TRUE(WaitQueueIdle());
    EXPECT_EQ(SortedRows(), (Names{"good.png|64*48|" + SizeText(good), "link-to-pipe.gif|-2*-2|",
                                   "y.png|-2*-2|", "z.jpg|-2*-2|"}));

    // The default settings save renamed copies beside the sources: only the picture has one.
    Click("btn_start");
    ASSERT_TRUE(WaitBatchEnd());
    EXPECT_EQ(FilesIn(folder),
              (Names{"good.png", "good_vexopress.jpg", "link-to-pipe.gif", "y.png", "z.jpg"}));
    EXPECT_EQ(ReadJpeg(folder + "/good_vexopress.jpg").width, 64u);
    EXPECT_TRUE(fs::is_fifo(folder + "/y.png"));
    EXPECT_FALSE(dlg->m_running);
    EXPECT_TRUE(platform->MessageBoxes().empty());
}

TEST_F(FileSafetyTest, OverwritingKeepsAWriteProtectedSourceByteForByte) {
    const std::string readOnly = MakeImage("in/ro.jpg", 40, 30, "#a03030");
    const std::string writable = MakeImage("in/rw.png", 20, 10);
    ASSERT_EQ(chmod(readOnly.c_str(), 0444), 0);
    const std::string before = ReadBytes(readOnly);
    AddFiles({readOnly, writable});
    ASSERT_TRUE(WaitQueueIdle());
    Click("auto_rename");

    AnswerPrompt("btn_dir_ok", nullptr);  // "覆盖源文件"
    Click("btn_start");
    ASSERT_TRUE(WaitBatchEnd());

    EXPECT_EQ(ReadBytes(readOnly), before);
    struct stat info {};
    ASSERT_EQ(stat(readOnly.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0444u);
    EXPECT_EQ(ReadJpeg(writable).format, "JPEG");
    EXPECT_EQ(FilesIn(TempPath("in")), (Names{"ro.jpg", "rw.png"}));
    // Skipped like any image whose output cannot be written: without a word.
    EXPECT_TRUE(platform->MessageBoxes().empty());
    // The journal of temporary files is empty again, so it is gone.
    EXPECT_FALSE(Exists(g_appDataFolder + kTemporaryFileJournalName));
}

// What a run killed while it replaced sources leaves: the sources intact, a temporary file
// beside one of them, and the journal naming it. Start-up removes exactly what the journal
// names.
class LeftoverTest : public FileSafetyTest {
protected:
    void PrepareEnvironment() override {
        const std::string data = TempPath("data/Vexopress/");
        fs::create_directories(data);
        MakeFile("in/photo.jpg", "the photo, untouched");
        MakeFile("in/.photo.jpg.Ab12Cd", "half a JPEG");
        MakeFile("in/.other.jpg.Zz99Yy", "looks like ours but is not in the journal");
        MakeFile("in/.keep.txt", "the user's own");
        const std::string journal =
            TempPath("in/.photo.jpg.Ab12Cd") + '\0' + TempPath("in/.gone.jpg.Qq11Ww") + '\0';
        MakeFile("data/Vexopress/" + std::string(kTemporaryFileJournalName), journal);
    }
};

TEST_F(LeftoverTest, StartUpRemovesTheJournaledLeftoversAndNothingElse) {
    EXPECT_EQ(FilesIn(TempPath("in")), (Names{".keep.txt", ".other.jpg.Zz99Yy", "photo.jpg"}));
    EXPECT_EQ(ReadBytes(TempPath("in/photo.jpg")), "the photo, untouched");
    EXPECT_FALSE(Exists(g_appDataFolder + kTemporaryFileJournalName));
    EXPECT_TRUE(platform->MessageBoxes().empty());
}

}  // namespace
