// Two processes: a second start asks the running program to present its window and exits 0.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "app/AppRuntime.h"
#include "platform/IPlatform.h"
#include "platform/headless/HeadlessPlatform.h"
#include "platform/headless/HeadlessWindow.h"
#include "ui/CMainDlg.h"

// Runs the first instance inside the test and a helper program as the second, in a process of its
// own. The helper inherits the environment through environ, so both use the same fresh runtime
// folder. The first window is minimised beforehand, which makes its return to the front
// observable.
extern char** environ;

namespace {

TEST(SecondInstance, SecondStartExitsZeroAndTheFirstPresentsItsWindow) {
    char pattern[] = "/tmp/vexopress-instance-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::string runtimeDir = pattern;
    setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
    setenv("XDG_DATA_HOME", (runtimeDir + "/data").c_str(), 1);
    setenv("VEXOPRESS_UPDATE_CHECK", "0", 1);  // no network in this test
    InitProcessValues();

    HeadlessPlatform platform;
    SetPlatform(&platform);
    {
        AppRuntime first;
        std::string error;
        ASSERT_EQ(first.Start(error), AppRuntime::StartResult::MainWindowShown) << error;
        auto* window = static_cast<HeadlessWindow*>(first.MainDlg()->GetNative());
        first.MainDlg()->SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
        ASSERT_EQ(window->GetShowState(), SW_SHOWMINIMIZED);

        std::string helper = VX_SECOND_START_HELPER;
        // posix_spawn takes non-const char pointers, hence data() of a string that can be written
        // to.
        char* argv[] = {helper.data(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, helper.c_str(), nullptr, nullptr, argv, environ), 0);

        // The first instance keeps serving its loop while the second one asks.
        int status = -1;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        platform.RunLoop([&] {
            if (status == -1) {
                int s = 0;
                // WNOHANG keeps the loop turning, and the check for -1 stops a second wait once
                // the child has been collected.
                if (waitpid(child, &s, WNOHANG) == child) status = s;
            }
            bool presented = window->PresentCount() > 0;
            // The exit and the presentation can come in either order, so the loop waits for both
            // or the deadline.
            return !(status != -1 && presented) && std::chrono::steady_clock::now() < deadline;
        });
        // Reached with -1 only after the deadline; this wait has no limit.
        if (status == -1) waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_GE(window->PresentCount(), 1);
        EXPECT_NE(window->GetShowState(), SW_SHOWMINIMIZED);
        first.Shutdown();
    }
    SetPlatform(nullptr);
    std::filesystem::remove_all(runtimeDir);
}

}  // namespace
