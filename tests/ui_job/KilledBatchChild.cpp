// The real program on the headless host, in a process of its own, for the tests that kill it
// outright. It starts as the desktop starts it (single-instance guard, data folder,
// ImageMagick's folder, worker pool), from the environment its parent sets up.
//
//   vx_killed_batch_child batch MOMENT FILE...
//       Adds FILE... with the add button, chooses to overwrite the sources and starts the
//       batch with a click. When MOMENT comes it stops itself (SIGSTOP), so that the test
//       finds it stopped in that state and kills it with SIGKILL:
//         staged   a temporary file of ours lies beside a source, no source is replaced yet
//         middle   at least one source is replaced, another is not, and a temporary file of
//                  ours lies beside one of them
//       Exit status 3 when the batch ends before that moment came.
//   vx_killed_batch_child start
//       Starts, prints "started" on standard output, and closes in order when standard
//       input ends.
// Exit status 2 when something a user does could not be done.
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppRuntime.h"
#include "engine/CImgEvtManager.h"
#include "engine/TemporaryFileJournal.h"
#include "platform/headless/HeadlessPlatform.h"
#include "tests/support/HeadlessDriver.h"
#include "ui/CMainDlg.h"
#include "ui/LoadingDlg.h"

namespace fs = std::filesystem;

namespace {

constexpr int kPatienceMs = 180000;

int Fail(const std::string& what) {
    std::fprintf(stderr, "vx_killed_batch_child: %s\n", what.c_str());
    return 2;
}

// A source counts as replaced once it starts like a JPEG (the sources are PNG files).
bool StartsLikeJpeg(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    unsigned char head[3] = {};
    file.read(reinterpret_cast<char*>(head), sizeof head);
    return file.gcount() == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

struct FolderState {
    size_t replaced = 0;
    size_t temporary = 0;
};

FolderState Look(const std::string& folder, const std::vector<std::string>& sources) {
    FolderState state;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (IsTemporaryFileName(entry.path().filename().string())) ++state.temporary;
    for (const std::string& source : sources)
        if (StartsLikeJpeg(source)) ++state.replaced;
    return state;
}

bool MomentCame(const std::string& moment, const FolderState& state, size_t sources) {
    if (moment == "staged") return state.replaced == 0 && state.temporary > 0;
    return state.replaced > 0 && state.replaced < sources && state.temporary > 0;
}

bool InputEnded() {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) <= 0) return false;
    char byte;
    return read(STDIN_FILENO, &byte, 1) <= 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return Fail("usage: batch MOMENT FILE... | start");
    const std::string mode = argv[1];

    InitProcessValues();
    HeadlessPlatform platform;
    HeadlessDriver driver(platform);
    SetPlatform(&platform);
    AppRuntime runtime;
    std::string error;
    if (runtime.Start(error) != AppRuntime::StartResult::MainWindowShown)
        return Fail("the program did not start: " + error);
    CMainDlg* dlg = runtime.MainDlg();

    if (mode == "start") {
        std::printf("started\n");
        std::fflush(stdout);
        driver.PumpUntil(InputEnded, 24 * 3600 * 1000);
        runtime.Shutdown();
        SetPlatform(nullptr);
        return 0;
    }
    if (mode != "batch" || argc < 4) return Fail("usage: batch MOMENT FILE...");
    const std::string moment = argv[2];
    const std::vector<std::string> sources(argv + 3, argv + argc);
    const std::string folder = fs::path(sources.front()).parent_path().string();

    platform.ScriptOpenFileAnswer({true, sources});
    if (!driver.Click(dlg, "btn_addFile")) return Fail(driver.LastError());
    if (!driver.Click(dlg, "auto_rename")) return Fail(driver.LastError());

    // Watches the folder from a thread of its own: the batch thread and the workers go on
    // undisturbed until the moment comes, and then the whole process stops at once.
    std::atomic<bool> watching{true};
    std::thread watcher([&] {
        while (watching) {
            if (MomentCame(moment, Look(folder, sources), sources.size())) {
                kill(getpid(), SIGSTOP);
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    });

    // The overwrite question comes up on the click on start; "覆盖源文件" answers it.
    bool answered = false;
    platform.QueueAction([&] {
        SHostWnd* prompt = driver.FindHost("LAYOUT:XML_TIP");
        answered = prompt && driver.Click(prompt, "btn_dir_ok");
    });
    const bool clicked = driver.Click(dlg, "btn_start");
    bool ended = false;
    if (clicked && answered) {
        ended = driver.PumpUntil(
            [&] {
                return !(dlg->m_loadingDlg && dlg->m_loadingDlg->IsVisible()) &&
                       !dlg->m_evtManager->IsBusy();
            },
            kPatienceMs);
    }
    watching = false;
    watcher.join();
    if (!clicked || !answered) return Fail("the batch could not be started in overwrite mode");
    std::fprintf(stderr, "vx_killed_batch_child: the batch %s before the moment \"%s\" came\n",
                 ended ? "ended" : "did not end", moment.c_str());
    return 3;
}
