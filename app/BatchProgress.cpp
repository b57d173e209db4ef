/*
 * Turns the batch's counts, times and totals into text and an exit status. The functions keep no
 * state and print nothing; the caller picks the stream. Times in the bar and the summary both go
 * through FormatDuration.
 */
#include "app/BatchProgress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "intake/ImageItem.h"

std::string FormatDuration(double seconds) {
    // Rounding comes before the split, so 59.6 seconds gives "1:00" and not "0:60"; 3725 gives
    // "1:02:05". Negative values become 0.
    const long total = seconds > 0 ? std::lround(seconds) : 0;
    const long hours = total / 3600, minutes = total / 60 % 60, secs = total % 60;
    char text[32];
    if (hours > 0)
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, secs);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld", minutes, secs);
    return text;
}

std::string FormatProgressBar(int done, int total, double megapixelsPerSecond, double secondsLeft,
                              int width) {
    std::string tail = "  " + std::to_string(done) + "/" + std::to_string(total);
    // A negative rate or time left means unknown and is omitted.
    if (megapixelsPerSecond >= 0) {
        char rate[32];
        std::snprintf(rate, sizeof rate, "  %.1f MP/s", megapixelsPerSecond);
        tail += rate;
    }
    if (secondsLeft >= 0) tail += "  " + FormatDuration(secondsLeft) + " left";
    // The bar takes what the numbers leave, at least 10 columns; a narrow terminal cuts the
    // line instead of wrapping it.
    const int barWidth = std::max(10, std::min(40, width - int(tail.size()) - 2));
    // 3 of 8 on a 40-column bar fills 40 * 3 / 8 = 15. The clamp keeps the result between 0 and
    // barWidth, or the unsigned length of the dashes below would wrap. A total of 0 leaves the bar
    // empty.
    const int filled = total > 0 ? int(int64_t(barWidth) * std::clamp(done, 0, total) / total) : 0;
    std::string line = "[" + std::string(size_t(filled), '#') +
                       std::string(size_t(barWidth - filled), '-') + "]" + tail;
    // The line is plain ASCII, so bytes equal columns. A width of 0 or less means no cut.
    if (width > 0 && int(line.size()) > width) line.resize(size_t(width));
    return line;
}

std::string FormatProgressLine(int done, int total, bool written, const std::string& path,
                               const std::string& reason) {
    std::string line = std::to_string(done) + "/" + std::to_string(total) +
                       (written ? " written: " : " skipped: ") + path;
    if (!written && !reason.empty()) line += ": " + reason;
    return line;
}

std::string FormatBatchSummary(const BatchTotals& totals) {
    std::string text;
    if (totals.interrupted)
        text += "Stopped by the user: " + std::to_string(totals.notStarted) +
                " image(s) not started.\n";
    text += std::to_string(totals.written) + " image(s) written, " +
            std::to_string(totals.skipped.size()) + " skipped.\n";
    for (const SkippedImage& skipped : totals.skipped)
        text += "  skipped " + skipped.path + ": " + skipped.reason + "\n";
    if (totals.written > 0) {
        char ratio[32] = "";
        // The ratio is the size after as a share of the size before: 2000 bytes down to 500 gives
        // 25.0 %. It stays empty when the sizes before add up to 0, which avoids the division.
        if (totals.bytesBefore > 0)
            std::snprintf(ratio, sizeof ratio, " (%.1f %%)",
                          100.0 * double(totals.bytesAfter) / double(totals.bytesBefore));
        text += "Size: " + FormatFileSize(totals.bytesBefore) + " before, " +
                FormatFileSize(totals.bytesAfter) + " after" + ratio + ".\n";
    }
    text += "Time: " + FormatDuration(totals.seconds) + ".\n";
    return text;
}

// An interruption outranks skipped images. Otherwise a single skipped or unstarted image is enough
// for 1.
int BatchExitStatus(const BatchTotals& totals) {
    if (totals.interrupted) return kBatchInterruptedExit;
    return totals.skipped.empty() && totals.notStarted == 0 ? 0 : 1;
}
