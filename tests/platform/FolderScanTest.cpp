// The recursive folder scan and the executable's folder, on real folders made by the test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/AppFolders.h"
#include "platform/FolderScan.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own new folder under /tmp and removes it afterwards, so the exact event
// lists cannot pick up files left by another test.
class FolderScanTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array and not a
        // pointer to a literal.
        char pattern[] = "/tmp/vx-scan-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override {
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code error;
        fs::remove_all(m_root, error);
    }
    void Touch(const std::string& relative) {
        // Parent folders are made first because an ofstream does not create them;
        // "sub/deeper/c.gif" needs both levels.
        fs::create_directories(fs::path(m_root + "/" + relative).parent_path());
        std::ofstream(m_root + "/" + relative) << "x";
    }
    // The scan as one line per report: "+folder", "file", "-folder", relative to the root.
    std::vector<std::string> Scan(const std::string& start) {
        std::vector<std::string> events;
        auto relative = [&](const std::string& path) {
            // The + 1 skips the slash after the root, turning root + "/sub/b.png" into
            // "sub/b.png". The root itself has nothing behind it and becomes ".".
            return path.size() > m_root.size() ? path.substr(m_root.size() + 1) : ".";
        };
        FolderScanVisitor visitor;
        visitor.enterFolder = [&](const std::string& f) { events.push_back("+" + relative(f)); };
        visitor.entry = [&](const std::string& p) { events.push_back(relative(p)); };
        visitor.leaveFolder = [&](const std::string& f) { events.push_back("-" + relative(f)); };
        ScanFolderTree(start, visitor);
        return events;
    }
    // Kept without a trailing slash; the helpers add "/" themselves and Scan cuts by this length.
    std::string m_root;
};

TEST_F(FolderScanTest, SubfoldersAreScannedWhereTheyAreListedAndReportBeforeTheirParent) {
    Touch("a.jpg");
    Touch("sub/b.png");
    Touch("sub/deeper/c.gif");
    const std::vector<std::string> events = Scan(m_root);
    // Three folders with an enter and a leave each, plus three files, make 9. A subfolder is
    // therefore not reported as an entry as well.
    ASSERT_EQ(events.size(), 9u);
    EXPECT_EQ(events.front(), "+.");
    EXPECT_EQ(events.back(), "-.");
    // Nesting: each folder's entries lie between its own enter and leave.
    auto at = [&](const std::string& e) {
        return std::find(events.begin(), events.end(), e) - events.begin();
    };
    EXPECT_LT(at("+sub"), at("sub/b.png"));
    EXPECT_LT(at("+sub/deeper"), at("sub/deeper/c.gif"));
    EXPECT_LT(at("sub/deeper/c.gif"), at("-sub/deeper"));
    EXPECT_LT(at("-sub/deeper"), at("-sub"));
    EXPECT_LT(at("-sub"), at("-."));
    EXPECT_LT(at("+."), at("a.jpg"));
}

TEST_F(FolderScanTest, ALinkBackToAnAncestorIsNotEnteredAgain) {
    Touch("sub/b.png");
    fs::create_directory_symlink(m_root, m_root + "/sub/loop");
    // "sub" can now be reached directly or through "again", and "sub/loop" leads back to the root.
    // Which way is listed first depends on the file system, so the checks add up both spellings of
    // b.png and expect one.
    fs::create_directory_symlink(m_root + "/sub", m_root + "/again");
    const std::vector<std::string> events = Scan(m_root);
    EXPECT_EQ(std::count(events.begin(), events.end(), "sub/b.png") +
                  std::count(events.begin(), events.end(), "again/b.png"),
              1);
    EXPECT_EQ(std::count_if(events.begin(), events.end(),
                            [](const std::string& e) { return e.starts_with("+"); }),
              2);  // the root and one of the two ways into "sub"
}

TEST_F(FolderScanTest, TrailingSlashesAreDroppedAndAnEmptyOrMissingFolderStillReports) {
    fs::create_directory(m_root + "/empty");
    // If the slashes were kept, the relative name would be "empty//" and the comparison would
    // fail.
    EXPECT_EQ(Scan(m_root + "/empty//"), (std::vector<std::string>{"+empty", "-empty"}));
    // A folder that does not exist looks just like an empty one to the visitor: enter, then leave,
    // with nothing between.
    EXPECT_EQ(Scan(m_root + "/missing"), (std::vector<std::string>{"+missing", "-missing"}));
}

TEST_F(FolderScanTest, KindOfPathTellsFoldersFilesAndTheRestApart) {
    Touch("file.jpg");
    fs::create_directory(m_root + "/folder");
    // A named pipe exists but is neither a regular file nor a folder, which makes it the example
    // for PathKind::Other.
    ASSERT_EQ(mkfifo((m_root + "/pipe").c_str(), 0600), 0);
    fs::create_symlink(m_root + "/folder", m_root + "/link");
    EXPECT_EQ(KindOfPath(m_root + "/file.jpg"), PathKind::RegularFile);
    EXPECT_EQ(KindOfPath(m_root + "/folder"), PathKind::Folder);
    // Links are followed: the kind is that of the target, so a link to a folder counts as a
    // folder.
    EXPECT_EQ(KindOfPath(m_root + "/link"), PathKind::Folder);
    EXPECT_EQ(KindOfPath(m_root + "/pipe"), PathKind::Other);
    EXPECT_EQ(KindOfPath(m_root + "/none"), PathKind::Missing);
    EXPECT_TRUE(IsFolder(m_root + "/folder"));
    EXPECT_FALSE(IsFolder(m_root + "/file.jpg"));
}

TEST(ExecutableFolderTest, IsTheFolderOfTheRunningProgramEndingWithASlash) {
    const std::string folder = ExecutableFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_TRUE(folder.ends_with('/'));
    // On Linux this link points to the running binary, which gives the expected folder without
    // relying on the working directory.
    const fs::path exe = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(folder, exe.parent_path().string() + "/");
}

}  // namespace
