// The program's data folder on the real window: made with its missing parents, and when it
// cannot be used, said once while every picture is still listed with its sizes and compressed.
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "intake/ImageItem.h"
#include "platform/AppFolders.h"
#include "tests/ui_job/JobFixture.h"
#include "ui/DataFolderNotice.h"
#include "ui/ListAdapters.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

mode_t ModeOf(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// The JPEG files in `folder` (where a thumbnail without a folder of its own would land).
Names JpegsIn(const std::string& folder) {
    Names jpegs;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".jpg") jpegs.push_back(entry.path().filename());
    std::sort(jpegs.begin(), jpegs.end());
    return jpegs;
}

Names RowTexts() {
    Names rows;
    for (int i = 0; i < g_listAdapter->RowCount(); ++i) {
        const ListRow row = g_listAdapter->Row(i);
        rows.push_back(row.fileName + "|" + row.dimensionText + "|" + row.sizeText);
    }
    return rows;
}

class MissingParentsTest : public JobFixture {
protected:
    void PrepareEnvironment() override {
        setenv("XDG_DATA_HOME", TempPath("fresh/deeper/share").c_str(), 1);
    }
};

TEST_F(MissingParentsTest, EveryMissingLevelIsMadePrivateAndThumbnailsWork) {
    EXPECT_EQ(g_appDataFolder, TempPath("fresh/deeper/share/Vexopress/"));
    EXPECT_TRUE(g_appFoldersProblem.empty()) << g_appFoldersProblem;
    for (const char* level : {"fresh", "fresh/deeper", "fresh/deeper/share",
                              "fresh/deeper/share/Vexopress", "fresh/deeper/share/Vexopress/temp"})
        EXPECT_EQ(ModeOf(TempPath(level)), 0700u) << level;
    // The levels that existed keep their own mode.
    EXPECT_EQ(ModeOf(TempPath("")), 0700u);

    const std::string picture = MakeImage("in/a.png", 64, 48);
    AddFiles({picture});
    ASSERT_TRUE(WaitQueueIdle());
    ASSERT_EQ(dlg->m_items.size(), 1u);
    EXPECT_TRUE(dlg->m_items[0].probed);
    EXPECT_EQ(dlg->m_items[0].thumbnailPath.rfind(g_tempFolder, 0), 0u);
    EXPECT_TRUE(Exists(dlg->m_items[0].thumbnailPath));
    EXPECT_EQ(FilesIn(g_tempFolder).size(), 1u);
    EXPECT_TRUE(platform->MessageBoxes().empty());
}

struct UnusableCase {
    const char* name;
    // Sets the environment up under the test's folder `root`.
    void (*prepare)(const std::string& root);
    const char* folderShown;  // in the notice, relative to the test's folder; null: none
    const char* problemStart;
    bool needsUnprivilegedUser;
};

void PrintTo(const UnusableCase& c, std::ostream* os) {
    *os << c.name;
}

const UnusableCase kUnusableCases[] = {
    // A level that is a file: no one can make a folder below it, root included.
    {"ParentIsAFile",
     [](const std::string& root) {
         fs::create_directories(root);
         std::ofstream(root + "/file") << "a file, not a folder";
         setenv("XDG_DATA_HOME", (root + "/file/share").c_str(), 1);
     },
     "file/share/Vexopress/", "cannot create the data folder ", false},
    {"TempFolderIsAFile",
     [](const std::string& root) {
         fs::create_directories(root + "/share/Vexopress");
         std::ofstream(root + "/share/Vexopress/temp") << "in the way";
         setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
     },
     "share/Vexopress/", "cannot create the data folder ", false},
    {"NoHome",
     [](const std::string&) {
         unsetenv("XDG_DATA_HOME");
         unsetenv("HOME");
     },
     nullptr, "no data folder: ", false},
    // Write permission means nothing to root: only for an ordinary user.
    {"ReadOnlyDataFolder",
     [](const std::string& root) {
         fs::create_directories(root + "/share/Vexopress/temp");
         chmod((root + "/share/Vexopress/temp").c_str(), 0555);
         setenv("XDG_DATA_HOME", (root + "/share").c_str(), 1);
     },
     "share/Vexopress/", "cannot write in the data folder ", true},
};

class UnusableDataFolderTest : public JobFixture,
                               public ::testing::WithParamInterface<UnusableCase> {
protected:
    void PrepareEnvironment() override {
        GetParam().prepare(TempPath("env"));
        testing::internal::CaptureStderr();
    }
};

TEST_P(UnusableDataFolderTest, SaidOnceWhileSizesAreListedAndCompressingWorks) {
    const UnusableCase& c = GetParam();
    const std::string errors = testing::internal::GetCapturedStderr();
    if (c.needsUnprivilegedUser && geteuid() == 0)
        GTEST_SKIP() << "root may write any folder; ParentIsAFile covers it";

    // Once at start-up: one line on standard error and one message box over the window.
    EXPECT_EQ(errors.rfind("vexopress: " + std::string(c.problemStart), 0), 0u) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
    const std::string folderShown = c.folderShown ? TempPath("env/") + c.folderShown : "";
    ASSERT_EQ(platform->MessageBoxes().size(), 1u);
    const auto& box = platform->MessageBoxes()[0];
    EXPECT_EQ(box.text, DataFolderNoticeText(folderShown));
    EXPECT_EQ(box.text, c.folderShown ? "无法写入数据文件夹，缩略图将无法显示！\n" + folderShown
                                      : "找不到用户数据文件夹，缩略图将无法显示！");
    EXPECT_EQ(box.caption, "提示");
    EXPECT_EQ(box.type, MB_ICONWARNING);
    EXPECT_EQ(box.owner, dlg->GetNative());

    // The pictures are listed with their real sizes, without thumbnails.
    const std::string a = MakeImage("in/a.png", 64, 48), b = MakeImage("in/b.jpg", 30, 20);
    const Names jpegsBefore = JpegsIn(ExecutableFolder());
    AddFiles({a, b});
    ASSERT_TRUE(WaitQueueIdle());
    EXPECT_EQ(RowTexts(), (Names{"a.png|64*48|" + FormatFileSize(int64_t(fs::file_size(a))),
                                 "b.jpg|30*20|" + FormatFileSize(int64_t(fs::file_size(b)))}));
    for (const ImageItem& item : dlg->m_items) {
        EXPECT_TRUE(item.probed) << item.fileName;
        EXPECT_TRUE(item.thumbnailPath.empty()) << item.fileName;
    }

    // Compressing works as ever (renamed copies beside the sources).
    Click("btn_start");
    ASSERT_TRUE(WaitBatchEnd());
    EXPECT_EQ(FilesIn(TempPath("in")),
              (Names{"a.png", "a_vexopress.jpg", "b.jpg", "b_vexopress.jpg"}));
    EXPECT_EQ(ReadJpeg(TempPath("in/a_vexopress.jpg")).width, 64u);
    EXPECT_EQ(ReadJpeg(TempPath("in/b_vexopress.jpg")).height, 20u);
    EXPECT_EQ(platform->MessageBoxes().size(), 1u) << "said once only";
    // Nothing went astray into the folder the program runs in.
    EXPECT_EQ(JpegsIn(ExecutableFolder()), jpegsBefore);
}

INSTANTIATE_TEST_SUITE_P(Folders, UnusableDataFolderTest, ::testing::ValuesIn(kUnusableCases),
                         [](const auto& info) { return std::string(info.param.name); });

// CI runs as root, for whom no folder is read-only: the read-only case then runs again in this
// test program as the unprivileged user nobody (65534), in a child process.
TEST(UnprivilegedDataFolderTest, ReadOnlyDataFolderRunsAsAnOrdinaryUser) {
    if (geteuid() != 0) GTEST_SKIP() << "not root: ReadOnlyDataFolder runs as this user";
    const std::string self = fs::read_symlink("/proc/self/exe");
    const std::string filter = "--gtest_filter=Folders/UnusableDataFolderTest.*/ReadOnlyDataFolder";
    char logPattern[] = "/tmp/vexopress-unprivileged-XXXXXX";
    const int log = mkstemp(logPattern);
    ASSERT_GE(log, 0);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(log, STDOUT_FILENO);
        dup2(log, STDERR_FILENO);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        execl(self.c_str(), self.c_str(), filter.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(log);
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::ifstream file(logPattern);
    const std::string output{std::istreambuf_iterator<char>(file), {}};
    unlink(logPattern);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
        GTEST_SKIP() << "the user nobody cannot run " << self;
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ(output.find("SKIPPED"), std::string::npos) << output;
}

}  // namespace
