// Measures the program's own batch and probe paths side by side with the command-line tools
// they are judged against, on one folder of JPEGs, in one run. Every step runs in its own
// process (the program's steps by re-running this executable in a step mode), so each gets
// a fresh peak-RSS figure; steps are interleaved round by round so a busy machine slows them
// all alike. It measures and prints; it never judges.
//
//   vx_bench FOLDER [ROUNDS]                  the table (bench/run.sh builds the corpus)
//   vx_bench --step NAME LISTFILE OUTFOLDER   one step of the program (used by the above)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/BatchJob.h"
#include "engine/ImageEncoder.h"
#include "intake/FileBytes.h"
#include "intake/FormatTable.h"
#include "intake/ImageItem.h"
#include "intake/ImageLibrary.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kQuality = 55;  // slider at 100: what a default batch encodes with

// ---- the program's steps, run in a child process ------------------------------------------

std::vector<std::string> ReadList(const std::string& listFile) {
    std::vector<std::string> paths;
    std::ifstream in(listFile);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) paths.push_back(line);
    return paths;
}

// Counts failures; never stops the batch.
class FailureCount : public IBatchReport {
public:
    bool KeepRunning() override { return true; }
    void ItemProbed(int, const ImageItem&) override {}
    void ItemEnded(int, const EncodeResult* result) override {
        failures += result == nullptr || result->status != EncodeStatus::Ok ? 1 : 0;
    }
    int failures = 0;
};

// The compression job as the program runs it: one image after another in list order, each to
// its output name (rule N1, "jpg") in one chosen folder, through the encoder and the safe
// write. The items count as probed already, as they are in the window by the time the user
// starts a batch, so only the batch is timed.
int RunBatch(const std::vector<std::string>& sources, const fs::path& output, JpegRoute route) {
    BatchSnapshot snapshot;
    for (const std::string& source : sources) {
        ImageItem item(source);
        item.probed = true;
        snapshot.items.push_back(item);
    }
    snapshot.settings.originalFolder = false;
    snapshot.settings.customFolder = true;
    snapshot.settings.outputFolder = output.string();
    snapshot.settings.format = "jpg";
    snapshot.settings.quality = kQuality;
    snapshot.settings.jpegRoute = route;
    FailureCount report;
    RunBatchJob(snapshot, report);
    return report.failures;
}

// The probe of a new item: pixel size, file size and the 395 x 302 thumbnail file.
int RunProbes(const std::vector<std::string>& sources, const fs::path& output) {
    int failures = 0, index = 0;
    for (const std::string& source : sources) {
        ImageItem item(source);
        item.thumbnailPath = (output / (std::to_string(index++) + ".jpg")).string();
        item.Probe();
        failures += item.probed ? 0 : 1;
    }
    return failures;
}

int RunStep(const std::string& step, const std::string& listFile, const fs::path& output) {
    // ImageMagick's own folder sits beside the output, so its files do not count as output.
    const fs::path magick = fs::path(listFile).parent_path() / ("magick-" + step);
    if (!InitImageLibrary({magick.string(), {}})) return 1;
    BuildFormatTable();  // items accept their files by extension, as in the program
    const std::vector<std::string> sources = ReadList(listFile);
    int failures = 0;
    if (step == "batch") {
        failures = RunBatch(sources, output, JpegRoute::Direct);
    } else if (step == "batch-magick") {
        failures = RunBatch(sources, output, JpegRoute::ImageMagickOnly);
    } else if (step == "probe") {
        failures = RunProbes(sources, output);
    } else {
        std::fprintf(stderr, "unknown step %s\n", step.c_str());
        return 2;
    }
    if (failures) std::fprintf(stderr, "%s: %d image(s) failed\n", step.c_str(), failures);
    ShutdownImageLibrary();
    return failures ? 1 : 0;
}

// ---- the parent: runs, times and tabulates --------------------------------------------------

struct Step {
    std::string name;
    std::string what;     // shown under the table
    std::string command;  // shell command for an anchor ($O is the output folder)
    bool program;         // one of ours (run as "--step name")
    bool anchor;          // the table has a ratio column for it
    std::vector<double> seconds = {};
    std::vector<double> cpuSeconds = {};
    long peakKiB = 0;
    double outputBytes = 0;
    bool failed = false;
};

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;  // user + system, the whole process tree
    long peakKiB = 0;
    bool ok = false;
};

// The environment this process started with: ImageMagick's set-up adds our policy to the
// environment, and the command-line anchors must run under their own.
std::vector<std::string>& StartEnvironment() {
    static std::vector<std::string> saved;
    return saved;
}

// Runs argv (in `folder`) to its end: wall time and the peak RSS of the process tree's
// largest member.
Run Spawn(const std::vector<std::string>& argv, const fs::path& folder) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> environment;
    for (std::string& variable : StartEnvironment()) environment.push_back(variable.data());
    environment.push_back(nullptr);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        execve(args[0], args.data(), environment.data());
        _exit(127);
    }
    Run run;
    int status = 0;
    struct rusage usage {};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid) return run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.peakKiB = usage.ru_maxrss;
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double FolderBytes(const fs::path& folder) {
    double bytes = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) bytes += double(entry.file_size());
    return bytes;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
        text.replace(at, from.size(), to);
    return text;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    for (char** variable = environ; *variable; ++variable)
        StartEnvironment().emplace_back(*variable);
    if (argc == 5 && std::string(argv[1]) == "--step") return RunStep(argv[2], argv[3], argv[4]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [ROUNDS]\n", argv[0]);
        return 2;
    }
    const fs::path corpus = fs::absolute(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    std::vector<std::string> sources;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.size() > 4 && name.substr(name.size() - 4) == ".jpg")
            sources.push_back(entry.path().string());
    }
    std::sort(sources.begin(), sources.end());
    if (sources.empty()) {
        std::fprintf(stderr, "no .jpg files in %s\n", corpus.c_str());
        return 2;
    }

    const fs::path work = fs::temp_directory_path() / ("vx-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    if (!InitImageLibrary({(work / "magick").string(), {}})) return 1;
    double megapixels = 0;
    for (const std::string& source : sources) {
        std::string bytes;
        if (!ReadFileBytes(source, bytes)) continue;
        Magick::Image image;  // ImageMagick reads bytes, never paths, under our policy
        image.ping(Magick::Blob(bytes.data(), bytes.size()));
        megapixels += double(image.columns()) * double(image.rows()) / 1e6;
    }
    const std::string listFile = (work / "list.txt").string();
    {
        std::ofstream list(listFile);
        for (const std::string& source : sources) list << source << '\n';
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string q = std::to_string(kQuality);

    std::vector<Step> steps = {
        {"batch", "program batch, one image at a time: direct libjpeg path", "", true, false},
        {"batch-magick", "program batch, one image at a time: ImageMagick path", "", true, false},
        {"probe", "program probes: size + 395x302 thumbnail file", "", true, false},
        {"mogrify", "mogrify -quality " + q,
         "mogrify -path $O -quality " + q + " -format jpg *.jpg", false, true},
        {"turbo_P2", "two parallel djpeg | cjpeg -quality " + q,
         "ls *.jpg | xargs -P2 -I{} sh -c 'djpeg {} | cjpeg -quality " + q + " > $O/{}'", false,
         true},
        {"vipsthumb", "one vipsthumbnail -s 395x302 process",
         "vipsthumbnail -s 395x302 -o $O/%s.jpg *.jpg", false, true},
        {"convert_thumb", "convert -define jpeg:size=790x604 -thumbnail 395x302, per image",
         "for f in *.jpg; do convert -define jpeg:size=790x604 \"$f\" -thumbnail 395x302 "
         "\"$O/$f\"; done",
         false, true},
    };

    for (int round = 0; round < rounds; ++round) {
        for (Step& step : steps) {
            const fs::path output = work / step.name;
            fs::remove_all(output);
            fs::create_directories(output);
            const Run run =
                step.program
                    ? Spawn({self, "--step", step.name, listFile, output.string()}, corpus)
                    : Spawn({"/bin/sh", "-c", Replace(step.command, "$O", output.string())},
                            corpus);
            step.failed = step.failed || !run.ok;
            step.seconds.push_back(run.seconds);
            step.cpuSeconds.push_back(run.cpuSeconds);
            step.peakKiB = std::max(step.peakKiB, run.peakKiB);
            step.outputBytes = FolderBytes(output);
            std::fprintf(stderr, "round %d %-14s %7.3f s%s\n", round + 1, step.name.c_str(),
                         run.seconds, run.ok ? "" : "  (failed)");
        }
    }
    ShutdownImageLibrary();
    fs::remove_all(work);

    std::map<std::string, double> speed;  // MP/s from the median time
    for (const Step& step : steps) speed[step.name] = megapixels / Median(step.seconds);

    char loads[64] = "?";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(loads, sizeof loads, f)) loads[0] = '\0';
        std::fclose(f);
    }
    std::printf("%zu JPEGs, %.2f MP, quality %d, %d rounds (median), %ld cores, load %s",
                sources.size(), megapixels, kQuality, rounds, sysconf(_SC_NPROCESSORS_ONLN), loads);
    std::printf("%-14s %8s %6s %7s", "step", "median_s", "cpu_s", "MP/s");
    for (const Step& anchor : steps)
        if (anchor.anchor) std::printf(" %13s", ("x" + anchor.name).c_str());
    // The window thread's longest blocked time belongs here once the batch runs in the
    // window's process beside a loop that can report it; today's steps have no window.
    std::printf(" %9s %9s %12s\n", "peak_MiB", "out_MB", "win_block_ms");
    for (const Step& step : steps) {
        std::printf("%-14s %8.3f %6.2f %7.1f", step.name.c_str(), Median(step.seconds),
                    Median(step.cpuSeconds), speed[step.name]);
        for (const Step& anchor : steps)
            if (anchor.anchor) std::printf(" %13.2f", speed[step.name] / speed[anchor.name]);
        std::printf(" %9.1f %9.2f %12s%s\n", step.peakKiB / 1024.0, step.outputBytes / 1e6, "-",
                    step.failed ? "  FAILED" : "");
    }
    std::printf("\n");
    for (const Step& step : steps)
        std::printf("  %-14s %s\n", step.name.c_str(), step.what.c_str());
    std::printf("  cpu_s = user + system seconds of the step's processes (median)\n");
    std::printf("  x<anchor> = this step's MP/s / the anchor's MP/s (above 1: faster)\n");
    return 0;
}
