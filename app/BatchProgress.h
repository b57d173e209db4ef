#pragma once
// What the command-line batch prints: a progress bar for a terminal, plain lines otherwise,
// and the summary at the end. Pure text, no output of its own.
#include <cstdint>
#include <string>
#include <vector>

// "0:07", "12:34", "1:02:03"; negative counts as 0.
std::string FormatDuration(double seconds);

// One line of the terminal's progress bar, at most `width` columns:
// "[#########-----------]  12/40  3.1 MP/s  0:42 left". Megapixels per second and time left
// are left out while they are unknown (negative).
std::string FormatProgressBar(int done, int total, double megapixelsPerSecond, double secondsLeft,
                              int width);

// The plain line printed for one finished image when standard error is no terminal:
// "12/40 written: /out/a.jpg" or "13/40 skipped: /in/b.png: <reason>".
std::string FormatProgressLine(int done, int total, bool written, const std::string& path,
                               const std::string& reason);

struct SkippedImage {
    std::string path;
    std::string reason;
};

struct BatchTotals {
    int written = 0;
    std::vector<SkippedImage> skipped;
    int64_t bytesBefore = 0;  // sources of the written images
    int64_t bytesAfter = 0;   // their outputs
    double seconds = 0;
    bool interrupted = false;  // stopped by Ctrl+C before the end
    int notStarted = 0;        // images the stop left untouched
};

// The summary: the counts, every skipped image with its reason, the bytes before and after and
// the time taken.
std::string FormatBatchSummary(const BatchTotals& totals);

// Exit status of a batch that Ctrl+C stopped, as a shell reports a program ended by SIGINT.
constexpr int kBatchInterruptedExit = 130;

// The exit status: 0 when every image was written, 1 when some were skipped,
// kBatchInterruptedExit when Ctrl+C stopped the batch.
int BatchExitStatus(const BatchTotals& totals);
