// Start-up against the single-instance guard: the first instance empties the temporary
// folder of an earlier run's leftovers, a later one leaves it alone, a running instance that
// does not answer is reported, and an unusable guard folder only costs the guard.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "app/AppRuntime.h"
#include "platform/AppFolders.h"
#include "platform/InstanceRequest.h"
#include "platform/SingleInstance.h"
#include "platform/headless/HeadlessPlatform.h"

namespace fs = std::filesystem;

namespace {

class StartupGuardTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vexopress-guard-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        fs::create_directories(m_root + "/data");
        ASSERT_EQ(mkdir((m_root + "/run").c_str(), 0700), 0);
        setenv("XDG_RUNTIME_DIR", (m_root + "/run").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root + "/data").c_str(), 1);
        setenv("HOME", m_root.c_str(), 1);
        InitProcessValues();
        SetPlatform(&platform);
        // What a run that was killed leaves behind, and what is not the program's to remove.
        for (const char* name : {"0.jpg", "17.jpg", "stray.tmp"}) Write(g_tempFolder + name);
        fs::create_directories(g_tempFolder + "owned-by-another-part");
        Write(g_tempFolder + "owned-by-another-part/kept");
        Write(m_root + "/elsewhere.jpg");
        fs::create_symlink(m_root + "/elsewhere.jpg", g_tempFolder + "link.jpg");
    }
    void TearDown() override {
        SetPlatform(nullptr);
        fs::remove_all(m_root);
    }

    static void Write(const std::string& path) { std::ofstream(path) << "left behind"; }
    bool Exists(const std::string& path) const { return fs::exists(fs::symlink_status(path)); }
    bool LeftoversKept() const {
        for (const char* name : {"0.jpg", "17.jpg", "stray.tmp", "link.jpg"})
            if (!Exists(g_tempFolder + name)) return false;
        return true;
    }
    // What the start wrote to standard error, line by line.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::string m_root;
    HeadlessPlatform platform;
};

TEST_F(StartupGuardTest, TheFirstInstanceRemovesWhatAnEarlierRunLeftButNotSubfolders) {
    AppRuntime runtime;
    std::string error;
    ASSERT_EQ(runtime.Start(error), AppRuntime::StartResult::MainWindowShown) << error;
    for (const char* name : {"0.jpg", "17.jpg", "stray.tmp", "link.jpg"})
        EXPECT_FALSE(Exists(g_tempFolder + name)) << name;
    // A subfolder (ImageMagick's, say) is emptied by its own owner; a link's target is not
    // ours.
    EXPECT_TRUE(Exists(g_tempFolder + "owned-by-another-part/kept"));
    EXPECT_TRUE(Exists(m_root + "/elsewhere.jpg"));
    runtime.Shutdown();
}

TEST_F(StartupGuardTest, WhileAnotherInstanceRunsItsTemporaryFilesAreLeftAlone) {
    int requests = 0;
    std::mutex mutex;
    SingleInstance running;  // after what its listener touches, so it stops first
    running.onPresentRequest = [&](std::vector<std::string>, SingleInstance::Answer answer) {
        std::lock_guard lock(mutex);
        ++requests;
        answer();
    };
    ASSERT_EQ(running.TryAcquire(), SingleInstance::Outcome::First) << running.LastError();

    AppRuntime second;
    std::string error;
    EXPECT_EQ(second.Start(error), AppRuntime::StartResult::EarlyExit);
    EXPECT_EQ(second.MainDlg(), nullptr);
    EXPECT_TRUE(LeftoversKept());
    EXPECT_TRUE(platform.MessageBoxes().empty());
    second.Shutdown();
    std::lock_guard lock(mutex);
    EXPECT_EQ(requests, 1);
}

TEST_F(StartupGuardTest, ALaterStartHandsItsPathsOverOrSaysWhyNot) {
    std::vector<std::vector<std::string>> received;
    std::mutex mutex;
    SingleInstance running;  // after what its listener touches, so it stops first
    running.onPresentRequest = [&](std::vector<std::string> paths, SingleInstance::Answer answer) {
        std::lock_guard lock(mutex);
        received.push_back(std::move(paths));
        answer();
    };
    ASSERT_EQ(running.TryAcquire(), SingleInstance::Outcome::First) << running.LastError();

    // Bytes as they are: a newline and non-UTF-8 inside names travel unchanged, in order.
    const std::vector<std::string> paths = {"/photos/two\nlines.png", "/photos/\xff\xfe.jpg",
                                            "/photos/folder"};
    struct Case {
        const char* what;
        std::vector<std::string> paths;
        AppRuntime::StartResult result;
        std::vector<std::string> handedOver;
        const char* stderrStart;  // "" for none
    };
    const std::vector<Case> cases = {
        {"three paths", paths, AppRuntime::StartResult::EarlyExit, paths, ""},
        {"no paths", {}, AppRuntime::StartResult::EarlyExit, {}, ""},
        {"more paths than the cap",
         std::vector<std::string>(kMaxHandOverPaths + 1, "/a.png"),
         AppRuntime::StartResult::PathsNotHandedOver,
         {},
         "vexopress: 10001 paths of 60006 bytes are more than the running window takes at once"},
        {"more bytes than the cap",
         std::vector<std::string>(2, "/" + std::string(3 << 20, 'x')),
         AppRuntime::StartResult::PathsNotHandedOver,
         {},
         "vexopress: 2 paths of 6291458 bytes are more than the running window takes at once"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(mutex);
            received.clear();
        }
        AppRuntime second;
        second.initialPaths = c.paths;
        std::string error;
        testing::internal::CaptureStderr();
        EXPECT_EQ(second.Start(error), c.result);
        const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStderr());
        EXPECT_EQ(second.MainDlg(), nullptr);
        if (*c.stderrStart) {
            ASSERT_EQ(lines.size(), 1u);
            EXPECT_EQ(lines[0].rfind(c.stderrStart, 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find("brought to the front without them"), std::string::npos);
        } else {
            EXPECT_TRUE(lines.empty()) << lines[0];
        }
        second.Shutdown();
        // Refused or not, the running window was asked to come to the front.
        std::lock_guard lock(mutex);
        ASSERT_EQ(received.size(), 1u);
        EXPECT_EQ(received[0], c.handedOver);
    }
    EXPECT_TRUE(platform.MessageBoxes().empty());
}

TEST_F(StartupGuardTest, ARunningInstanceThatDoesNotAnswerIsReportedAndTheStartEnds) {
    // A hung first instance: its window thread never serves the request.
    std::vector<SingleInstance::Answer> unanswered;
    std::mutex mutex;
    SingleInstance hung;  // after what its listener touches, so it stops first
    hung.onPresentRequest = [&](std::vector<std::string>, SingleInstance::Answer answer) {
        std::lock_guard lock(mutex);
        unanswered.push_back(std::move(answer));
    };
    ASSERT_EQ(hung.TryAcquire(), SingleInstance::Outcome::First) << hung.LastError();

    AppRuntime second;
    std::string error;
    testing::internal::CaptureStderr();
    const AppRuntime::StartResult result = second.Start(error);
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(result, AppRuntime::StartResult::InstanceSilent);
    EXPECT_EQ(second.MainDlg(), nullptr);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "vexopress: the running instance did not answer within 2 s; not starting another "
              "instance");
    ASSERT_EQ(platform.MessageBoxes().size(), 1u);
    const HeadlessPlatform::MessageBoxRecord& box = platform.MessageBoxes()[0];
    EXPECT_EQ(box.text,
              "程序已经在运行，但没有响应！\n请稍后再试，或结束正在运行的程序后重新打开。");
    EXPECT_EQ(box.caption, "提示");
    EXPECT_EQ(box.type, UINT(MB_OK | MB_ICONERROR));
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_TRUE(LeftoversKept());
    second.Shutdown();
    hung.Shutdown();
}

TEST_F(StartupGuardTest, AnUnusableGuardFolderCostsOnlyTheGuardWithOneWarning) {
    // Something that is not a folder stands where the guard's folder belongs.
    Write(m_root + "/run/vexopress");
    AppRuntime runtime;
    std::string error;
    testing::internal::CaptureStderr();
    const AppRuntime::StartResult result = runtime.Start(error);
    const std::vector<std::string> lines = Lines(testing::internal::GetCapturedStderr());
    EXPECT_EQ(result, AppRuntime::StartResult::MainWindowShown) << error;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("vexopress: warning: running without the single-instance guard: ", 0),
              0u)
        << lines[0];
    // Whether another instance runs is unknown, so nothing of the temporary folder goes.
    EXPECT_TRUE(LeftoversKept());
    runtime.Shutdown();
}

}  // namespace
