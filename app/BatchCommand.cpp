/*
 * Runs a picture batch from the command line. RunBatchCommand makes the arguments absolute,
 * CollectBatchSources turns them into a list of pictures and refusals without repeats, and a
 * snapshot of the accepted pictures goes to worker processes through RunBatchJobOnPool.
 * BatchPrinter receives each result by index and looks up the path, output path and size under
 * that index, so those lists have to stay in step with the snapshot's items. The signal handler
 * and the printer meet in g_stopRequested: one sets it, the other reads it to end the batch early.
 */
#include "app/BatchCommand.h"

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <set>

#include "app/BatchProgress.h"
#include "engine/BatchJob.h"
#include "engine/CWorkerPool.h"
#include "engine/OutputRules.h"
#include "engine/PooledBatchJob.h"
#include "intake/FileNameParts.h"
#include "intake/FormatTable.h"
#include "intake/ImageLibrary.h"
#include "intake/IntakeSort.h"
#include "platform/AppFolders.h"
#include "platform/FolderScan.h"
#include "platform/WorkerProcess.h"

namespace {

// Set by the signal handler and not cleared again, so a stop request holds for the rest of the
// process.
std::atomic<bool> g_stopRequested{false};

// The exchange returns the old value, so just the first signal prints the notice; pressing Ctrl+C
// again changes nothing. The text goes out with write because stdio functions must not be called
// from a signal handler.
void OnStopSignal(int) {
    if (g_stopRequested.exchange(true)) return;
    static const char kNotice[] = "\nvexopress: stopping after the pictures in progress\n";
    (void)!write(STDERR_FILENO, kNotice, sizeof kNotice - 1);
}

// Ctrl+C (and a polite kill) only asks the batch to stop; the images in flight finish, so
// nothing is left half-written.
class StopSignals {
public:
    // The old action of each signal is kept for the destructor. The action starts zeroed, so
    // SA_RESTART is not set and a blocking system call may return EINTR when one of these signals
    // arrives.
    StopSignals() {
        struct sigaction action {};
        action.sa_handler = OnStopSignal;
        sigemptyset(&action.sa_mask);
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &action, &m_previous[i]);
    }
    // Once the batch block is left, a signal acts as it did before the batch, also during the
    // clean-up that follows.
    ~StopSignals() {
        for (size_t i = 0; i < kCount; ++i) sigaction(kSignals[i], &m_previous[i], nullptr);
    }

private:
    static constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
    static constexpr size_t kCount = sizeof kSignals / sizeof kSignals[0];
    // Entry i belongs to kSignals[i]; both loops rely on the shared index.
    struct sigaction m_previous[kCount] {};
};

// A file that cannot be examined counts as 0 bytes, so a failed stat only affects the sums and
// does not stop the batch.
int64_t FileSize(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
}

// Gives the text after the path in progress lines and the summary, empty for a written image. A
// write error on /out/a.jpg with the message "disk full" reads "cannot write /out/a.jpg (disk
// full)". The return after the switch covers a status without a case.
std::string ReasonOf(const EncodeResult& result, const std::string& outputPath) {
    switch (result.status) {
        case EncodeStatus::Ok:
            return "";
        case EncodeStatus::ImageError:
            return "cannot read the picture" +
                   (result.message.empty() ? std::string() : " (" + result.message + ")");
        case EncodeStatus::OutOfMemory:
            return "not enough memory" +
                   (result.message.empty() ? std::string() : " (" + result.message + ")");
        case EncodeStatus::WriteError:
            return "cannot write " + outputPath +
                   (result.message.empty() ? std::string() : " (" + result.message + ")");
    }
    return "failed";
}

// Counts, prints and sums what the batch reports, in list order.
class BatchPrinter : public IBatchReport {
public:
    // The lists and totals are held by reference and have to outlive the printer. Whether standard
    // error is a terminal is asked once: a terminal gets one bar redrawn in place, a pipe or file
    // gets a line per image.
    BatchPrinter(int total, const std::vector<BatchSource>& sources,
                 const std::vector<std::string>& outputPaths, const std::vector<int64_t>& sizes,
                 BatchTotals& totals)
        : m_total(total),
          m_sources(sources),
          m_outputPaths(outputPaths),
          m_sizes(sizes),
          m_totals(totals),
          m_terminal(isatty(STDERR_FILENO) == 1),
          m_start(std::chrono::steady_clock::now()) {}

    bool KeepRunning() override { return !g_stopRequested.load(); }
    void ItemProbed(int, const ImageItem&) override {}
    // An image given up by a stop arrives as null and is left out of m_done, which is how
    // RunBatchCommand finds the number not started. The lock covers the counters, the totals and
    // the output together.
    void ItemEnded(int index, const EncodeResult* result) override {
        std::lock_guard lock(m_mutex);
        if (!result) return;  // stopped before it
        ++m_done;
        const bool written = result->status == EncodeStatus::Ok;
        const std::string reason = ReasonOf(*result, m_outputPaths[size_t(index)]);
        if (written) {
            ++m_totals.written;
            // Both sums take written images only, so the summary's ratio compares the same
            // pictures before and after.
            m_totals.bytesBefore += m_sizes[size_t(index)];
            m_totals.bytesAfter += FileSize(m_outputPaths[size_t(index)]);
        } else {
            m_totals.skipped.push_back({m_sources[size_t(index)].path, reason});
        }
        // A 4000 x 3000 picture adds 12 megapixels. The cast makes the product a double, so large
        // dimensions cannot overflow an int. A picture that was decoded but not written counts
        // too, as its work was done.
        if (result->decoded) m_megapixels += double(result->width) * result->height / 1e6;
        if (m_terminal) {
            DrawBar();
        } else {
            const std::string line = FormatProgressLine(
                m_done, m_total, written,
                written ? m_outputPaths[size_t(index)] : m_sources[size_t(index)].path, reason);
            std::fprintf(stderr, "%s\n", line.c_str());
        }
    }

    // Reads without the lock; RunBatchCommand asks only after the pool is gone.
    int Done() const { return m_done; }
    void Start() {
        if (m_terminal) DrawBar();
    }
    // Returns to the first column and erases the bar, so the summary does not start behind it.
    void Finish() {
        if (m_terminal) std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    void DrawBar() {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
        // -1 stands for "not known yet" and makes FormatProgressBar leave the figure out. The time
        // left assumes the average so far: 4 of 10 images in 20 seconds gives 20 / 4 * 6 = 30
        // seconds.
        const double rate = m_done > 0 && seconds > 0 ? m_megapixels / seconds : -1;
        const double left = m_done > 0 ? seconds / m_done * (m_total - m_done) : -1;
        winsize size{};
        const int width =
            ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? int(size.ws_col) : 80;
        // One column stays free, so a full line does not push the cursor onto the next row, where
        // the carriage return could no longer reach the bar's start.
        const std::string bar = FormatProgressBar(m_done, m_total, rate, left, width - 1);
        std::fprintf(stderr, "\r\033[K%s", bar.c_str());
        std::fflush(stderr);
    }

    const int m_total;
    const std::vector<BatchSource>& m_sources;
    const std::vector<std::string>& m_outputPaths;
    const std::vector<int64_t>& m_sizes;
    BatchTotals& m_totals;
    const bool m_terminal;
    const std::chrono::steady_clock::time_point m_start;
    std::mutex m_mutex;
    int m_done = 0;
    double m_megapixels = 0;
};

}  // namespace

// With the suffix "-s", "a.b.png" becomes "a-s.b-s.png" before the format is applied. A name
// without a dot gets no suffix.
std::string BatchOutputName(const std::string& fileName, const BatchOptions& options) {
    if (options.overwrite) return OutputNameOverwrite(fileName);
    std::string suffixed;
    for (char c : fileName) {
        if (c == '.') suffixed += options.suffix;
        suffixed += c;
    }
    return OutputNameWithFormat(suffixed, options.format);
}

std::vector<BatchSource> CollectBatchSources(const std::vector<std::string>& paths,
                                             int& otherFilesInFolders) {
    BuildFormatTable();
    otherFilesInFolders = 0;
    std::vector<BatchSource> sources;
    std::set<std::string> seen;
    // The first mention wins and keeps its place and refusal. Paths are compared as text, so a
    // file named directly and found again in a scanned folder under the same path is taken once.
    auto add = [&](const std::string& path, const std::string& refusal) {
        if (seen.insert(path).second) sources.push_back({path, refusal});
    };
    std::vector<IntakePath> intake;
    for (const std::string& path : paths) intake.push_back({path, KindOfPath(path)});
    // The loop reads intake[i] beside decisions[i], so it needs one decision for each path, in the
    // order given.
    const std::vector<IntakeDecision> decisions = SortIntakePaths(intake);
    for (size_t i = 0; i < decisions.size(); ++i) {
        const IntakeDecision& decision = decisions[i];
        switch (decision.verdict) {
            case IntakeVerdict::Image:
                add(decision.path, "");
                break;
            case IntakeVerdict::Refused:
                add(decision.path, "not a picture format the program takes");
                break;
            case IntakeVerdict::Skipped:
                add(decision.path, intake[i].kind == PathKind::Missing ? "no such file or folder"
                                                                       : "not a regular file");
                break;
            case IntakeVerdict::Folder: {
                FolderScanVisitor visitor;
                // The name is tested first, so the file system is asked only about files whose
                // name is accepted.
                visitor.entry = [&](const std::string& path) {
                    // Pictures only; special files (pipes, devices) are never read.
                    if (IsAcceptedImageName(FileNameOf(path)) &&
                        KindOfPath(path) == PathKind::RegularFile)
                        add(path, "");
                    else
                        ++otherFilesInFolders;
                };
                ScanFolderTree(decision.path, visitor);
                break;
            }
        }
    }
    return sources;
}

// Skipped entries are added in stages: arguments without a full path, then refused sources, then
// images that failed in the batch. The summary lists them in that order.
int RunBatchCommand(const CommandLine& commandLine) {
    const BatchOptions& options = commandLine.batch;
    const std::string here = CurrentFolder();
    std::vector<std::string> paths;
    BatchTotals totals;
    for (const std::string& argument : commandLine.paths) {
        std::string path, error;
        if (AbsolutePathOf(argument, here, path, error))
            paths.push_back(path);
        else
            totals.skipped.push_back({argument, error});
    }
    std::string outputFolder;
    if (!options.outputFolder.empty()) {
        std::string error;
        // AbsolutePathOf has to succeed first, as it fills the path that KindOfPath examines. The
        // folder is not created here, and the return comes before any work folder or signal
        // handler exists.
        if (!AbsolutePathOf(options.outputFolder, here, outputFolder, error) ||
            KindOfPath(outputFolder) != PathKind::Folder) {
            std::fprintf(stderr, "vexopress: the output folder %s does not exist\n",
                         options.outputFolder.c_str());
            return CommandLine::kUsageErrorExit;
        }
    }

    int otherFiles = 0;
    const std::vector<BatchSource> collected = CollectBatchSources(paths, otherFiles);

    // The images to compress, with what the summary needs of each.
    std::vector<BatchSource> sources;
    BatchSnapshot snapshot;
    // Exactly one of the two folder flags is true: without an output folder, results go beside
    // their sources.
    snapshot.settings.originalFolder = outputFolder.empty();
    snapshot.settings.customFolder = !outputFolder.empty();
    snapshot.settings.outputFolder = outputFolder;
    snapshot.settings.format = options.format;
    snapshot.settings.quality = ComputeQuality(std::to_string(options.quality), 55);
    std::vector<std::string> outputPaths;
    std::vector<int64_t> sizes;
    // A refused source leaves the loop before anything is appended, which keeps the indexes of the
    // four lists equal.
    for (const BatchSource& source : collected) {
        if (!source.refusal.empty()) {
            totals.skipped.push_back({source.path, source.refusal});
            continue;
        }
        ImageItem item(source.path);
        item.outputName = BatchOutputName(item.fileName, options);
        // The encoder reads each picture itself; no thumbnail is wanted here.
        item.probed = true;
        // The printer names and measures the result by this path, so it has to agree with the
        // folder settings in the snapshot.
        outputPaths.push_back(outputFolder.empty()
                                  ? OutputPathInSourceFolder(item.sourcePath, item.outputName)
                                  : OutputPathInFolder(outputFolder, item.outputName));
        // Taken before the batch, because an output may replace its source. The item is moved into
        // the snapshot last, after its fields have been read.
        sizes.push_back(FileSize(item.sourcePath));
        sources.push_back(source);
        snapshot.items.push_back(std::move(item));
    }
    if (otherFiles > 0)
        std::fprintf(stderr,
                     "vexopress: %d file(s) in the folders are no pictures and stay as they are\n",
                     otherFiles);

    // ImageMagick works in a folder of this run's own, so a window starting meanwhile (which
    // empties its own folder) and this batch never touch each other's files.
    InitAppFolders();
    // Needs g_tempFolder from InitAppFolders. Process 4711 gets "batch-4711/", so two batches at
    // once do not share a folder; the workers use it too, and it is removed at the end.
    const std::string workFolder = g_tempFolder + "batch-" + std::to_string(getpid()) + "/";
    InitImageLibrary({workFolder, {}});

    const auto start = std::chrono::steady_clock::now();
    const int total = int(snapshot.items.size());
    {
        // Declared first and so destroyed last: the handlers stay until the printer has finished.
        StopSignals stopSignals;
        BatchPrinter printer(total, sources, outputPaths, sizes, totals);
        printer.Start();
        // The images run in worker processes, as the window's batch does: --jobs of them at
        // once (no more than there are images). Reports come in list order; a stop gives up
        // the images after the one in hand, and their outputs with them.
        if (total > 0) {
            CWorkerPool::Options workers;
            // 8 jobs for 3 images start 3 workers; 0 jobs means as many as UsableCores reports.
            // std::clamp needs an upper bound of at least 1, which the check on total ensures.
            workers.workers = std::clamp(options.jobs > 0 ? options.jobs : UsableCores(), 1, total);
            workers.magickFolder = workFolder;
            CWorkerPool pool(workers);
            RunBatchJobOnPool(snapshot, printer, pool);
        }
        printer.Finish();
        // A signal during the last images still marks the run as interrupted, even with none left
        // to start.
        totals.interrupted = g_stopRequested.load();
        totals.notStarted = total - printer.Done();
    }
    ShutdownImageLibrary();
    // With an error code, remove_all reports a failure there instead of throwing, so a leftover
    // folder does not change the exit status.
    std::error_code ignored;
    std::filesystem::remove_all(workFolder, ignored);

    totals.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::fputs(FormatBatchSummary(totals).c_str(), stdout);
    std::fflush(stdout);
    return BatchExitStatus(totals);
}
