// Measures the program's batch and probes, as the user runs them, side by side with the
// command-line tools they are judged against, on one folder of JPEGs (and the same pictures
// as PNGs, when a sibling folder "corpus-png" holds them), in one run.
//
// The program's steps run the whole program on the headless host in a process of their own
// (this executable re-run in a step mode): the files are added through the add button, the
// event queue probes them (timed: the probes), then the batch is started with the start
// button into a chosen folder and runs as the user's does, as one event of the queue on the
// worker pool with the safe write (timed: the batch). Meanwhile the step measures how long
// the window loop went unserved, the CPU seconds of the program and its worker processes, and
// the memory of the whole process tree. Steps are interleaved round by round with the
// anchors, so a busy machine slows them all alike. It measures and prints; it never judges.
//
//   vx_bench FOLDER [ROUNDS]                          the table (bench/run.sh builds the corpus)
//   vx_bench --step NAME LISTFILE OUTFOLDER RESULT    one step of the program (used by the above)
#include <Magick++.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/AppRuntime.h"
#include "engine/CImgEvtManager.h"
#include "engine/CWorkerPool.h"
#include "intake/FileBytes.h"
#include "intake/ImageLibrary.h"
#include "platform/headless/HeadlessPlatform.h"
#include "tests/support/HeadlessDriver.h"
#include "toolkit/SApplication.h"
#include "toolkit/SLoopGapMeter.h"
#include "ui/CMainDlg.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kQuality = 55;  // slider at 100: what a default batch encodes with
constexpr int kTimeoutMs = 3600 * 1000;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- process figures from /proc ---------------------------------------------------------------

struct ProcStat {
    pid_t parent = 0;
    double cpuSeconds = 0;  // user + system, this process only
    long rssKiB = 0;
};

bool ReadProcStat(pid_t pid, ProcStat& out) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/stat", int(pid));
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[1024];
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // The name may hold spaces and parentheses: the fields start after the last ')'.
    const char* rest = std::strrchr(text, ')');
    if (!rest) return false;
    // Fields from 3 on: state ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt
    // utime stime cutime cstime priority nice threads itrealvalue starttime vsize rss
    char state = 0;
    int ppid = 0;
    unsigned long utime = 0, stime = 0;
    long rssPages = 0;
    if (std::sscanf(rest + 2,
                    "%c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu %*d %*d %*d %*d %*d %*d "
                    "%*u %*u %ld",
                    &state, &ppid, &utime, &stime, &rssPages) != 5)
        return false;
    static const double ticks = double(sysconf(_SC_CLK_TCK));
    static const long pageKiB = sysconf(_SC_PAGESIZE) / 1024;
    out.parent = ppid;
    out.cpuSeconds = double(utime + stime) / ticks;
    out.rssKiB = rssPages * pageKiB;
    return true;
}

// The proportional set size of a process (its private pages, and each page it shares with
// others divided by the number of processes mapping it), in KiB; -1 when it cannot be read.
long ReadPssKiB(pid_t pid) {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/smaps_rollup", int(pid));
    std::ifstream rollup(path);
    for (std::string line; std::getline(rollup, line);)
        if (line.rfind("Pss:", 0) == 0) return std::atol(line.c_str() + 4);
    return -1;
}

// Every process below `root` (children, grandchildren...), from one pass over /proc.
std::vector<pid_t> Descendants(pid_t root) {
    std::map<pid_t, std::vector<pid_t>> children;
    if (DIR* proc = opendir("/proc")) {
        while (dirent* entry = readdir(proc)) {
            const pid_t pid = pid_t(std::atoi(entry->d_name));
            ProcStat stat;
            if (pid > 0 && ReadProcStat(pid, stat)) children[stat.parent].push_back(pid);
        }
        closedir(proc);
    }
    std::vector<pid_t> found, pending = {root};
    while (!pending.empty()) {
        const pid_t pid = pending.back();
        pending.pop_back();
        for (pid_t child : children[pid]) {
            found.push_back(child);
            pending.push_back(child);
        }
    }
    return found;
}

// Samples the resident memory of a set of processes every few milliseconds on a thread of
// its own: the peak of their sum (the whole tree's memory at one moment; pages of shared
// libraries count once per process), the peak of the sum of their proportional set sizes (the
// same, each shared page counted once in all), the peak of the largest one and that of the
// first one. The kernel walks every page table for a proportional set size, so it is read
// only when the RSS sum comes near its peak so far, and at most every 30 ms.
class MemorySampler {
public:
    MemorySampler(std::function<std::vector<pid_t>()> members, std::chrono::milliseconds every)
        : m_members(std::move(members)), m_every(every), m_thread([this] { Run(); }) {}
    ~MemorySampler() { Stop(); }
    void Stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
    }
    long PeakSumKiB() const { return m_peakSum; }
    long PeakPssSumKiB() const { return m_peakPssSum; }
    long PeakOneKiB() const { return m_peakOne; }
    long PeakFirstKiB() const { return m_peakFirst; }
    // CPU time of the sampling thread itself, once stopped: not the measured program's.
    double OwnCpuSeconds() const { return m_ownCpu; }

private:
    void Run() {
        Clock::time_point lastPss{};
        while (!m_stop) {
            long sum = 0;
            bool first = true;
            const std::vector<pid_t> members = m_members();
            for (pid_t pid : members) {
                ProcStat stat;
                const bool read = ReadProcStat(pid, stat);
                if (read && first) m_peakFirst = std::max<long>(m_peakFirst, stat.rssKiB);
                first = false;
                if (!read) continue;
                sum += stat.rssKiB;
                m_peakOne = std::max<long>(m_peakOne, stat.rssKiB);
            }
            m_peakSum = std::max<long>(m_peakSum, sum);
            const auto now = Clock::now();
            if (sum * 10 >= m_peakSum * 9 && now - lastPss >= std::chrono::milliseconds(30)) {
                lastPss = now;
                long pssSum = 0;
                for (pid_t pid : members) pssSum += std::max(0L, ReadPssKiB(pid));
                m_peakPssSum = std::max<long>(m_peakPssSum, pssSum);
            }
            std::this_thread::sleep_for(m_every);
        }
        timespec own{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &own);
        m_ownCpu = double(own.tv_sec) + double(own.tv_nsec) / 1e9;
    }
    std::function<std::vector<pid_t>()> m_members;
    std::chrono::milliseconds m_every;
    std::atomic<bool> m_stop{false};
    std::atomic<long> m_peakSum{0};
    std::atomic<long> m_peakPssSum{0};
    std::atomic<double> m_ownCpu{0};
    std::atomic<long> m_peakOne{0};
    std::atomic<long> m_peakFirst{0};
    std::thread m_thread;
};

double RusageSeconds(const rusage& usage) {
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// ---- the program's steps, run in a child process ------------------------------------------

// The regular files in `folder` whose names end with `suffix`, sorted; none when there is no
// such folder.
std::vector<std::string> FilesEndingWith(const fs::path& folder, const std::string& suffix) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (entry->is_regular_file() && name.size() > suffix.size() &&
            name.substr(name.size() - suffix.size()) == suffix)
            files.push_back(entry->path().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<std::string> ReadList(const std::string& listFile) {
    std::vector<std::string> paths;
    std::ifstream in(listFile);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) paths.push_back(line);
    return paths;
}

// One timed phase of the running program: wall and CPU time of this process and its worker
// processes, the tree's memory and the window loop's longest unserved time.
class Phase {
public:
    Phase(CWorkerPool* pool, SLoopGapMeter& gaps)
        : m_pool(pool),
          m_gaps(gaps),
          m_sampler([pool] { return Members(pool); }, std::chrono::milliseconds(10)) {
        m_gaps.Reset();
        m_cpuStart = TreeCpuSeconds();
        m_start = Clock::now();
    }
    // "name seconds cpu_seconds peak_sum_KiB peak_one_KiB block_ms busy_ms main_KiB
    // peak_pss_sum_KiB"
    std::string End(const std::string& name) {
        const double seconds = SecondsSince(m_start);
        const double blockMs = double(m_gaps.LongestGapMicros()) / 1000.0;
        const double busyMs = double(m_gaps.LongestBusyMicros()) / 1000.0;
        m_sampler.Stop();
        const double cpu = TreeCpuSeconds() - m_cpuStart - m_sampler.OwnCpuSeconds();
        std::ostringstream line;
        line << name << ' ' << seconds << ' ' << cpu << ' ' << m_sampler.PeakSumKiB() << ' '
             << m_sampler.PeakOneKiB() << ' ' << blockMs << ' ' << busyMs << ' '
             << m_sampler.PeakFirstKiB() << ' ' << m_sampler.PeakPssSumKiB() << '\n';
        return line.str();
    }

private:
    static std::vector<pid_t> Members(CWorkerPool* pool) {
        std::vector<pid_t> pids = {getpid()};
        if (pool)
            for (pid_t pid : pool->WorkerPids()) pids.push_back(pid);
        return pids;
    }
    // This process, its ended children (replaced workers) and its live workers.
    double TreeCpuSeconds() const {
        rusage self{}, children{};
        getrusage(RUSAGE_SELF, &self);
        getrusage(RUSAGE_CHILDREN, &children);
        double seconds = RusageSeconds(self) + RusageSeconds(children);
        if (m_pool)
            for (pid_t pid : m_pool->WorkerPids()) {
                ProcStat stat;
                if (ReadProcStat(pid, stat)) seconds += stat.cpuSeconds;
            }
        return seconds;
    }

    CWorkerPool* m_pool;
    SLoopGapMeter& m_gaps;
    MemorySampler m_sampler;
    double m_cpuStart = 0;
    Clock::time_point m_start;
};

size_t CountFiles(const fs::path& folder) {
    std::error_code ec;
    size_t n = 0;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        n += it->is_regular_file(ec);
    return n;
}

// The program as the user runs it: adds the files with the add button and lets the queue
// probe them, then starts a batch into `output` with the start button. Writes one line per
// phase ("probe", "batch") to `resultFile`.
int RunProgramStep(const std::string& step, const std::string& listFile, const fs::path& output,
                   const std::string& resultFile) {
    const bool magick = step.size() > 7 && step.substr(step.size() - 7) == "-magick";
    const JpegRoute route = magick ? JpegRoute::ImageMagickOnly : JpegRoute::Direct;
    const std::vector<std::string> sources = ReadList(listFile);
    // A home of its own: settings, data and the thumbnails start empty every run.
    const fs::path home = output.parent_path() / ("home-" + step);
    fs::remove_all(home);
    for (const char* sub : {"data", "config"}) fs::create_directories(home / sub);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
    setenv("VEXOPRESS_UPDATE_CHECK", "0", 1);

    InitProcessValues();
    HeadlessPlatform platform;
    HeadlessDriver driver(platform);
    // The window paints at a display's pace, as the desktop host's frame clock has it.
    platform.SetFrameInterval(HeadlessPlatform::kDisplayFrame);
    SetPlatform(&platform);
    int failed = 0;
    {
        AppRuntime runtime;
        runtime.useSingleInstance = false;
        std::string error;
        if (runtime.Start(error) != AppRuntime::StartResult::MainWindowShown) {
            std::fprintf(stderr, "start failed: %s\n", error.c_str());
            return 1;
        }
        CMainDlg* dlg = runtime.MainDlg();
        CWorkerPool* pool = dlg->m_workerPool.get();
        SLoopGapMeter gaps;
        std::ofstream result(resultFile);
        result << "workers " << (pool ? pool->Workers() : 0) << '\n';
        auto queueIdle = [&] { return dlg->m_evtManager->Empty() && !dlg->m_evtManager->IsBusy(); };

        // The user clicks in a window that is already on screen: its first paint (fonts and
        // glyphs loaded, every control drawn once) belongs to start-up, not to the probes.
        if (!driver.PumpUntilPainted(dlg, kTimeoutMs) || !driver.PumpUntil(queueIdle, kTimeoutMs)) {
            std::fprintf(stderr, "%s: the window was not shown\n", step.c_str());
            failed = 1;
        }
        {
            Phase probes(pool, gaps);
            platform.ScriptOpenFileAnswer({true, sources});
            // The phase ends when the list shows every probe's thumbnail: the queue is idle
            // and the thumbnails the views asked for are decoded and in the cache.
            auto probesShown = [&] { return queueIdle() && dlg->m_list.PendingThumbnails() == 0; };
            if (!driver.Click(dlg, "btn_addFile") || !driver.PumpUntil(probesShown, kTimeoutMs)) {
                std::fprintf(stderr, "%s: adding failed: %s\n", step.c_str(),
                             driver.LastError().c_str());
                failed = 1;
            }
            result << probes.End("probe");
        }
        size_t probed = 0;
        for (const ImageItem& item : dlg->m_items) probed += item.probed && item.width > 0;
        if (probed != sources.size()) {
            std::fprintf(stderr, "%s: %zu of %zu images probed\n", step.c_str(), probed,
                         sources.size());
            failed = 1;
        }

        dlg->m_jpegRoute = route;
        platform.ScriptFolderAnswer({true, output.string()});
        if (!driver.Click(dlg, "custom_folder") || !driver.Click(dlg, "btn_selectFolder") ||
            dlg->m_outputFolder != output.string()) {
            std::fprintf(stderr, "%s: choosing the output folder failed\n", step.c_str());
            failed = 1;
        }
        {
            Phase batch(pool, gaps);
            if (!driver.Click(dlg, "btn_start") || !driver.PumpUntil(queueIdle, kTimeoutMs)) {
                std::fprintf(stderr, "%s: the batch did not run: %s\n", step.c_str(),
                             driver.LastError().c_str());
                failed = 1;
            }
            result << batch.End("batch");
        }
        const size_t written = CountFiles(output);
        if (written != sources.size()) {
            std::fprintf(stderr, "%s: %zu of %zu outputs written\n", step.c_str(), written,
                         sources.size());
            failed = 1;
        }

        dlg->SendMessage(WM_CLOSE, 0, 0);
        driver.PumpUntil([&] { return !dlg->IsWindow(); }, kTimeoutMs);
        driver.PumpUntil([&] { return SApplication::getSingleton().LiveWorkers() == 0; },
                         kTimeoutMs);
        runtime.Shutdown();
    }
    SetPlatform(nullptr);
    fs::remove_all(home);
    return failed;
}

// ---- the parent: runs, times and tabulates --------------------------------------------------

struct Sample {
    double seconds = 0;
    double cpuSeconds = 0;
    long peakSumKiB = 0;
    long peakOneKiB = 0;
    double blockMs = -1;    // the window loop's longest unserved time; -1: no window
    double busyMs = -1;     // the window thread's most CPU time within one such wait
    long peakMainKiB = -1;  // the program's own process; -1: an anchor
    long peakPssSumKiB = 0;
};

struct Row {
    std::string name;
    std::string what;  // shown under the table
    std::vector<Sample> samples = {};
    double outputBytes = 0;
    bool failed = false;
};

// The environment this process started with: ImageMagick's set-up adds our policy to the
// environment, and the command-line anchors must run under their own.
std::vector<std::string>& StartEnvironment() {
    static std::vector<std::string> saved;
    return saved;
}

struct Run {
    double seconds = 0;
    double cpuSeconds = 0;  // user + system, the whole process tree
    long peakSumKiB = 0;
    long peakPssSumKiB = 0;
    long peakOneKiB = 0;
    bool ok = false;
};

// Runs argv (in `folder`) to its end: wall time, CPU time of the process tree and its
// sampled memory.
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
    if (pid < 0) return run;
    // The tree's members are found anew every 20 ms (one pass over /proc); a pipeline's
    // short-lived processes are seen unless they live less than that.
    MemorySampler sampler(
        [pid] {
            std::vector<pid_t> members = Descendants(pid);
            members.push_back(pid);
            return members;
        },
        std::chrono::milliseconds(20));
    int status = 0;
    struct rusage usage {};
    const bool reaped = wait4(pid, &status, 0, &usage) == pid;
    sampler.Stop();
    if (!reaped) return run;
    run.seconds = SecondsSince(start);
    run.peakSumKiB = sampler.PeakSumKiB();
    run.peakPssSumKiB = sampler.PeakPssSumKiB();
    run.peakOneKiB = std::max<long>(sampler.PeakOneKiB(), usage.ru_maxrss);
    run.cpuSeconds = RusageSeconds(usage);
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

double FolderBytes(const fs::path& folder) {
    double bytes = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) bytes += double(it->file_size(ec));
    return bytes;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1))
        text.replace(at, from.size(), to);
    return text;
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string LoadAverage() {
    std::string loads = "?";
    std::ifstream file("/proc/loadavg");
    std::getline(file, loads);
    return loads.substr(0, loads.find(' ', loads.find(' ', loads.find(' ') + 1) + 1));
}

// The phases a program step wrote: "workers N", then "name s cpu sum one block" lines.
std::map<std::string, Sample> ReadPhases(const std::string& resultFile, int& workers) {
    std::map<std::string, Sample> phases;
    std::ifstream in(resultFile);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        if (name == "workers") {
            fields >> workers;
            continue;
        }
        Sample sample;
        if (fields >> sample.seconds >> sample.cpuSeconds >> sample.peakSumKiB >>
            sample.peakOneKiB >> sample.blockMs >> sample.busyMs >> sample.peakMainKiB >>
            sample.peakPssSumKiB)
            phases[name] = sample;
    }
    return phases;
}

struct Anchor {
    std::string name;
    std::string what;
    std::string command;  // shell command; $O is the output folder
};

}  // namespace

int main(int argc, char** argv) {
    for (char** variable = environ; *variable; ++variable)
        StartEnvironment().emplace_back(*variable);
    if (argc == 6 && std::string(argv[1]) == "--step")
        return RunProgramStep(argv[2], argv[3], argv[4], argv[5]);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER [ROUNDS]\n", argv[0]);
        return 2;
    }
    const fs::path corpus = fs::absolute(argv[1]);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::vector<std::string> sources = FilesEndingWith(corpus, ".jpg");
    // The same pictures as PNGs (make-corpus.sh makes them): the batch's other route.
    const fs::path pngCorpus = corpus.parent_path() / "corpus-png";
    const std::vector<std::string> pngSources = FilesEndingWith(pngCorpus, ".png");
    if (sources.empty()) {
        std::fprintf(stderr, "no .jpg files in %s\n", corpus.c_str());
        return 2;
    }

    const fs::path work = fs::temp_directory_path() / ("vx-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    if (!InitImageLibrary({(work / "magick").string(), {}})) return 1;
    double megapixels = 0, largestPixels = 0;
    for (const std::string& source : sources) {
        std::string bytes;
        if (!ReadFileBytes(source, bytes)) continue;
        Magick::Image image;  // ImageMagick reads bytes, never paths, under our policy
        image.ping(Magick::Blob(bytes.data(), bytes.size()));
        const double pixels = double(image.columns()) * double(image.rows());
        megapixels += pixels / 1e6;
        largestPixels = std::max(largestPixels, pixels);
    }
    ShutdownImageLibrary();
    const std::string listFile = (work / "list.txt").string();
    const std::string pngListFile = (work / "png-list.txt").string();
    for (const auto& [file, files] : {std::pair(listFile, &sources), {pngListFile, &pngSources}}) {
        std::ofstream list(file);
        for (const std::string& source : *files) list << source << '\n';
    }
    std::vector<const char*> steps = {"batch", "batch-magick"};
    if (!pngSources.empty()) {
        steps.push_back("batch-png");
        steps.push_back("batch-png-magick");
    }
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string q = std::to_string(kQuality);

    // The program's rows: each step yields a probe phase and a batch phase.
    std::vector<Row> rows = {
        {"batch", "program batch (start button, queue, worker pool, safe write): direct JPEG path"},
        {"batch-magick", "the same batch through the ImageMagick path"},
        {"batch-png", "the same batch of the same pictures as PNGs: row by row from libpng"},
        {"batch-png-magick", "the PNG batch through the ImageMagick path"},
        {"probe",
         "program probes (add button, queue): size, file size, thumbnail file and "
         "list thumbnail; the JPEG steps' probe phases"},
        {"probe-png",
         "the same probes of the PNGs: row by row from libpng; the PNG steps' probe "
         "phases"},
    };
    const std::vector<Anchor> anchors = {
        {"mogrify", "mogrify -quality " + q,
         "mogrify -path $O -quality " + q + " -format jpg *.jpg"},
        {"turbo_P2", "two parallel djpeg | cjpeg -quality " + q,
         "ls *.jpg | xargs -P2 -I{} sh -c 'djpeg {} | cjpeg -quality " + q + " > $O/{}'"},
        {"vipsthumb", "one vipsthumbnail -s 395x302 process",
         "vipsthumbnail -s 395x302 -o $O/%s.jpg *.jpg"},
        {"convert_thumb", "convert -define jpeg:size=790x604 -thumbnail 395x302, per image",
         "for f in *.jpg; do convert -define jpeg:size=790x604 \"$f\" -thumbnail 395x302 "
         "\"$O/$f\"; done"},
    };
    for (const Anchor& anchor : anchors) rows.push_back({anchor.name, anchor.what});
    auto row = [&](const std::string& name) -> Row& {
        return *std::find_if(rows.begin(), rows.end(),
                             [&](const Row& r) { return r.name == name; });
    };

    const std::string loadBefore = LoadAverage();
    int workers = 0;
    const auto benchStart = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        for (const char* step : steps) {
            const bool png = std::string(step).find("png") != std::string::npos;
            const fs::path output = work / step;
            const std::string resultFile = (work / (std::string(step) + ".result")).string();
            fs::remove_all(output);
            fs::create_directories(output);
            fs::remove(resultFile);
            const Run run = Spawn(
                {self, "--step", step, png ? pngListFile : listFile, output.string(), resultFile},
                png ? pngCorpus : corpus);
            std::map<std::string, Sample> phases = ReadPhases(resultFile, workers);
            const bool ok = run.ok && phases.count("probe") && phases.count("batch");
            row(step).failed |= !ok;
            const char* probeRow = png ? "probe-png" : "probe";
            row(probeRow).failed |= !ok;
            if (phases.count("batch")) row(step).samples.push_back(phases["batch"]);
            if (phases.count("probe")) row(probeRow).samples.push_back(phases["probe"]);
            row(step).outputBytes = FolderBytes(output);
            std::fprintf(stderr, "round %d %-16s probe %7.3f s, batch %7.3f s%s\n", round + 1, step,
                         phases["probe"].seconds, phases["batch"].seconds, ok ? "" : "  (failed)");
        }
        for (const Anchor& anchor : anchors) {
            const fs::path output = work / anchor.name;
            fs::remove_all(output);
            fs::create_directories(output);
            const Run run =
                Spawn({"/bin/sh", "-c", Replace(anchor.command, "$O", output.string())}, corpus);
            Row& r = row(anchor.name);
            r.failed |= !run.ok;
            r.samples.push_back({run.seconds, run.cpuSeconds, run.peakSumKiB, run.peakOneKiB, -1,
                                 -1, -1, run.peakPssSumKiB});
            r.outputBytes = FolderBytes(output);
            std::fprintf(stderr, "round %d %-16s %7.3f s%s\n", round + 1, anchor.name.c_str(),
                         run.seconds, run.ok ? "" : "  (failed)");
        }
    }
    const double benchSeconds = SecondsSince(benchStart);
    fs::remove_all(work);

    std::map<std::string, double> speed;  // MP/s from the median time
    std::map<std::string, double> peakSumMiB, peakPssMiB, blockMs, busyMs;
    for (const Row& r : rows) {
        std::vector<double> seconds;
        long peakSum = 0, peakPss = 0;
        double block = -1, busy = -1;
        for (const Sample& s : r.samples) {
            seconds.push_back(s.seconds);
            peakSum = std::max(peakSum, s.peakSumKiB);
            peakPss = std::max(peakPss, s.peakPssSumKiB);
            block = std::max(block, s.blockMs);
            busy = std::max(busy, s.busyMs);
        }
        busyMs[r.name] = busy;
        speed[r.name] = seconds.empty() ? 0 : megapixels / Median(seconds);
        peakSumMiB[r.name] = peakSum / 1024.0;
        peakPssMiB[r.name] = peakPss / 1024.0;
        blockMs[r.name] = block;
    }

    std::printf(
        "%zu JPEGs (and %zu PNGs of them), %.2f MP, quality %d, %d rounds (median), %ld "
        "cores, %d workers\n",
        sources.size(), pngSources.size(), megapixels, kQuality, rounds,
        sysconf(_SC_NPROCESSORS_ONLN), workers);
    std::printf("load average (1/5/15 min) before %s, after %s; %.0f s in all\n",
                loadBefore.c_str(), LoadAverage().c_str(), benchSeconds);
    std::printf("%-16s %8s %6s %6s", "step", "median_s", "cpu_s", "MP/s");
    for (const Anchor& anchor : anchors)
        std::printf(" %9s", ("x" + anchor.name).substr(0, 9).c_str());
    std::printf(" %8s %8s %8s %8s %7s %12s %11s\n", "tree_MiB", "tree_pss", "max1_MiB", "main_MiB",
                "out_MB", "win_block_ms", "win_busy_ms");
    for (const Row& r : rows) {
        std::vector<double> cpu;
        long peakOne = 0, peakMain = -1;
        for (const Sample& s : r.samples) {
            cpu.push_back(s.cpuSeconds);
            peakOne = std::max(peakOne, s.peakOneKiB);
            peakMain = std::max(peakMain, s.peakMainKiB);
        }
        char mainText[32] = "-";
        if (peakMain >= 0) std::snprintf(mainText, sizeof mainText, "%.1f", peakMain / 1024.0);
        std::printf("%-16s %8.3f %6.2f %6.1f", r.name.c_str(), megapixels / speed[r.name],
                    Median(cpu), speed[r.name]);
        for (const Anchor& anchor : anchors)
            std::printf(" %9.2f", speed[r.name] / speed[anchor.name]);
        char block[32] = "-", busy[32] = "-";
        if (blockMs[r.name] >= 0) std::snprintf(block, sizeof block, "%.1f", blockMs[r.name]);
        if (busyMs[r.name] >= 0) std::snprintf(busy, sizeof busy, "%.1f", busyMs[r.name]);
        char out[32] = "-";
        if (r.name.rfind("probe", 0) != 0)
            std::snprintf(out, sizeof out, "%.2f", r.outputBytes / 1e6);
        std::printf(" %8.1f %8.1f %8.1f %8s %7s %12s %11s%s\n", peakSumMiB[r.name],
                    peakPssMiB[r.name], peakOne / 1024.0, mainText, out, block, busy,
                    r.failed ? "  FAILED" : "");
    }
    std::printf("\n");
    for (const Row& r : rows) std::printf("  %-16s %s\n", r.name.c_str(), r.what.c_str());
    std::printf(
        "  cpu_s        user + system seconds of the step's processes (median); the program's:\n"
        "               its own threads and its worker processes during that phase\n"
        "  x<anchor>    this row's MP/s / the anchor's MP/s (above 1: faster)\n"
        "  tree_MiB     peak of the summed RSS of the whole process tree (the program and its\n"
        "               workers during that phase, sampled every 10 ms; anchors: the shell and\n"
        "               its children, every 20 ms), the largest of all rounds; a page of a\n"
        "               shared library counts once for each process that maps it\n"
        "  tree_pss     the same for the summed proportional set sizes: each shared page counts\n"
        "               once in all (split among the processes that map it), so this is the\n"
        "               memory the tree takes from the machine\n"
        "  max1_MiB     peak RSS of the tree's largest single process\n"
        "  main_MiB     peak RSS of the program's own process (workers aside)\n"
        "  win_block_ms the window loop's longest unserved time during that phase, the worst\n"
        "               of all rounds (a task posted every 2 ms; waits for a CPU count too)\n"
        "  win_busy_ms  the most CPU time the window thread itself spent within one such wait,\n"
        "               the worst of all rounds: the program's share of a block on a busy "
        "machine\n");

    // The goals, side by side with what this run measured.
    const double decodedMiB = largestPixels * 3 / (1024.0 * 1024.0);
    const double memoryBound = workers * decodedMiB + 64;
    auto verdict = [](bool met) { return met ? "met" : "NOT met"; };
    const double direct = speed["batch"];
    std::printf("\ngoals (this run):\n");
    std::printf("  batch >= 2.5x mogrify            %5.2fx  %s\n", direct / speed["mogrify"],
                verdict(direct >= 2.5 * speed["mogrify"]));
    std::printf("  batch >= 1.1x turbo_P2           %5.2fx  %s\n", direct / speed["turbo_P2"],
                verdict(direct >= 1.1 * speed["turbo_P2"]));
    std::printf("  probe >= 2x vipsthumb            %5.2fx  %s\n",
                speed["probe"] / speed["vipsthumb"],
                verdict(speed["probe"] >= 2 * speed["vipsthumb"]));
    for (const char* batch : steps)
        std::printf("  %-16s peak <= %d x %.1f + 64 = %.0f MiB: %6.1f MiB  %s (summed RSS %.1f)\n",
                    batch, workers, decodedMiB, memoryBound, peakPssMiB[batch],
                    verdict(peakPssMiB[batch] <= memoryBound), peakSumMiB[batch]);
    std::printf(
        "  (decoded size of the largest image: width x height x 3 bytes; the peak is the\n"
        "  tree's summed proportional set size, shared library pages counted once;\n"
        "  the -magick rows force ImageMagick's decoder and writer, whose 16-bit pixel cache\n"
        "  alone takes 8 bytes a pixel: the batch takes that route only for formats other\n"
        "  than JPEG and PNG and for the JPEGs and PNGs the direct paths decline)\n");
    std::vector<const char*> phases = {"probe"};
    if (!pngSources.empty()) phases.push_back("probe-png");
    phases.insert(phases.end(), steps.begin(), steps.end());
    for (const char* phase : phases)
        std::printf("  %-16s window block <= 16 ms: %6.1f ms  %s (window thread busy %.1f ms)\n",
                    phase, blockMs[phase], verdict(blockMs[phase] >= 0 && blockMs[phase] <= 16),
                    busyMs[phase]);
    return 0;
}
