// The image list at scale, in the real program on the headless host: chooses a folder of N
// small photographs (10,000 unless given) through the folder picker and reports how long the
// listing took, the longest time the window loop went unserved, the memory with the whole
// list probed, and how long closing takes (window gone; thumbnail files gone).
//
//   vx_bench_list [COUNT] [--no-probe]
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppRuntime.h"
#include "engine/CImgEvtManager.h"
#include "platform/AppFolders.h"
#include "platform/headless/HeadlessPlatform.h"
#include "tests/support/HeadlessDriver.h"
#include "toolkit/SApplication.h"
#include "toolkit/SLoopGapMeter.h"
#include "ui/CMainDlg.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double MillisSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// "VmRSS" or "VmHWM" of this process, in MiB.
double ProcessMemoryMiB(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::atof(line.c_str() + std::strlen(key) + 1) / 1024.0;
    return -1;
}

size_t FilesIn(const std::string& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        n += it->is_regular_file(ec);
    return n;
}

std::string LoadAverage() {
    std::string loads;
    std::ifstream file("/proc/loadavg");
    std::getline(file, loads);
    return loads + "\n";
}

}  // namespace

int main(int argc, char** argv) {
    int count = 10000;
    bool probe = true;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--no-probe")
            probe = false;
        else
            count = std::max(1, std::atoi(argv[i]));
    }

    char pattern[] = "/tmp/vx-bench-list-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string root = pattern;
    const std::string photos = root + "/photos";
    fs::create_directories(photos);
    fs::create_directories(root + "/data");
    setenv("XDG_DATA_HOME", (root + "/data").c_str(), 1);
    setenv("HOME", root.c_str(), 1);
    setenv("VEXOPRESS_UPDATE_CHECK", "0", 1);
    // One small photograph, linked under N names: the listing, not the disk, is measured.
    const std::string model = root + "/model.jpg";
    const std::string make = "convert -size 640x480 plasma:fractal -quality 80 '" + model + "'";
    if (std::system(make.c_str()) != 0) {
        std::fprintf(stderr, "cannot make the sample photograph (ImageMagick's convert)\n");
        return 1;
    }
    for (int i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "/IMG_%05d.jpg", i);
        fs::create_hard_link(model, photos + name);
    }

    InitProcessValues();
    HeadlessPlatform platform;
    HeadlessDriver driver(platform);
    // The window paints at a display's pace, as the desktop host's frame clock has it.
    platform.SetFrameInterval(HeadlessPlatform::kDisplayFrame);
    SetPlatform(&platform);
    {
        AppRuntime runtime;
        runtime.useSingleInstance = false;
        std::string error;
        if (runtime.Start(error) != AppRuntime::StartResult::MainWindowShown) {
            std::fprintf(stderr, "start failed: %s\n", error.c_str());
            return 1;
        }
        CMainDlg* dlg = runtime.MainDlg();
        const double baseRss = ProcessMemoryMiB("VmRSS:");

        // The user clicks in a window that is already on screen: its first paint (fonts and
        // glyphs loaded, every control drawn once) belongs to start-up, not to the listing.
        if (!driver.PumpUntilPainted(dlg)) {
            std::fprintf(stderr, "the window was not shown\n");
            return 1;
        }
        SLoopGapMeter gaps;
        platform.ScriptFolderAnswer({true, photos});
        Clock::time_point start = Clock::now();
        driver.Click(dlg, "btn_addFolder");
        const double listMs = MillisSince(start);
        const size_t listed = dlg->m_items.size();
        const double listGapMs = double(gaps.LongestGapMicros()) / 1000.0;
        const double listBusyMs = double(gaps.LongestBusyMicros()) / 1000.0;
        const double listedRss = ProcessMemoryMiB("VmRSS:");

        double probeMs = 0, probeGapMs = 0, probeBusyMs = 0, probedRss = listedRss;
        size_t probed = 0;
        if (probe) {
            gaps.Reset();
            start = Clock::now();
            driver.PumpUntil(
                [&] { return dlg->m_evtManager->Empty() && !dlg->m_evtManager->IsBusy(); },
                3600 * 1000);
            probeMs = MillisSince(start);
            probeGapMs = double(gaps.LongestGapMicros()) / 1000.0;
            probeBusyMs = double(gaps.LongestBusyMicros()) / 1000.0;
            for (const ImageItem& item : dlg->m_items) probed += item.probed;
            // Scroll through the whole tile view once, as a user flicking through would; the
            // thumbnails the tiles ask for are decoded while the loop turns.
            dlg->OnTabChange();
            auto settle = [&] {
                driver.PumpUntil([&] { return dlg->m_list.PendingThumbnails() == 0; }, 60 * 1000);
            };
            for (size_t i = 0; i < listed; i += 50) {
                dlg->RefreshList(int(i));
                settle();
            }
            dlg->RefreshList(int(listed) - 1);
            settle();
            probedRss = ProcessMemoryMiB("VmRSS:");
        }
        const std::string thumbnails = g_tempFolder;
        const size_t thumbnailFiles = FilesIn(thumbnails);
        const size_t decoded = dlg->m_list.DecodedThumbnails();

        gaps.Reset();
        start = Clock::now();
        dlg->SendMessage(WM_CLOSE, 0, 0);
        driver.PumpUntil([&] { return !dlg->IsWindow(); }, 600 * 1000);
        const double closeMs = MillisSince(start);
        driver.PumpUntil([&] { return SApplication::getSingleton().LiveWorkers() == 0; },
                         600 * 1000);
        const double filesGoneMs = MillisSince(start);
        const double closeGapMs = double(gaps.LongestGapMicros()) / 1000.0;
        const double closeBusyMs = double(gaps.LongestBusyMicros()) / 1000.0;
        const size_t leftOver = FilesIn(thumbnails);
        std::error_code ec;
        for (auto it = fs::directory_iterator(thumbnails, ec);
             !ec && it != fs::directory_iterator(); it.increment(ec))
            if (it->is_regular_file(ec))
                std::printf("left in the temporary folder: %s\n", it->path().c_str());

        std::printf("photos in the folder             %d\n", count);
        std::printf("listed                           %zu in %.0f ms\n", listed, listMs);
        std::printf("longest window block (listing)   %.1f ms (busy %.1f ms)\n", listGapMs,
                    listBusyMs);
        std::printf("RSS before / listed              %.0f / %.0f MiB\n", baseRss, listedRss);
        if (probe) {
            std::printf("probed                           %zu in %.1f s\n", probed, probeMs / 1000);
            std::printf("longest window block (probing)   %.1f ms (busy %.1f ms)\n", probeGapMs,
                        probeBusyMs);
            std::printf("RSS all probed, tiles scrolled   %.0f MiB (peak %.0f MiB)\n", probedRss,
                        ProcessMemoryMiB("VmHWM:"));
            std::printf("thumbnails decoded in the cache  %zu (files on disk %zu)\n", decoded,
                        thumbnailFiles);
        }
        std::printf("close: window gone               %.0f ms\n", closeMs);
        std::printf("close: thumbnail files gone      %.0f ms (%zu left)\n", filesGoneMs, leftOver);
        std::printf("longest window block (closing)   %.1f ms (busy %.1f ms)\n", closeGapMs,
                    closeBusyMs);
        std::printf(
            "(busy: the most CPU time the window thread spent within one block; the "
            "rest of a block is a wait for a processor)\n");
        std::printf("load average %s", LoadAverage().c_str());
        runtime.Shutdown();
    }
    SetPlatform(nullptr);
    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
