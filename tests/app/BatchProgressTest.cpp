// What the command-line batch prints: durations, the terminal's progress bar, the plain lines,
// the summary, and the exit status.
#include <gtest/gtest.h>

#include <string>

#include "app/BatchProgress.h"

namespace {

TEST(BatchProgress, Durations) {
    const std::pair<double, const char*> cases[] = {
        {-3, "0:00"}, {0, "0:00"}, {7.4, "0:07"}, {59.6, "1:00"}, {754, "12:34"}, {3723, "1:02:03"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatDuration(seconds), text) << seconds;
}

struct BarCase {
    int done, total;
    // A value of -1 leaves its part out of the text after the bar.
    double rate, left;
    int width;
    const char* expected;
};

TEST(BatchProgress, BarFillsWithTheShareDoneAndFitsTheWidth) {
    // The bar gets the width its text leaves over. At width 60 the text takes 26 characters and
    // the brackets 2, so 32 cells remain and 2/4 fills 16 of them. At width 20 the bar keeps ten
    // cells and the text is cut instead.
    const BarCase cases[] = {
        {0, 4, -1, -1, 30, "[-----------------------]  0/4"},
        {2, 4, 3.14, 42, 60, "[################----------------]  2/4  3.1 MP/s  0:42 left"},
        {4, 4, 10, 0, 60, "[###############################]  4/4  10.0 MP/s  0:00 left"},
        // Nothing to do still draws an empty bar, not a division by zero.
        {0, 0, -1, -1, 30, "[-----------------------]  0/0"},
        // A narrow terminal cuts the line rather than wrap it.
        {1, 2, 1, 1, 20, "[#####-----]  1/2  1"},
    };
    for (const BarCase& c : cases) {
        const std::string bar = FormatProgressBar(c.done, c.total, c.rate, c.left, c.width);
        EXPECT_EQ(bar, c.expected);
        EXPECT_LE(int(bar.size()), c.width);
    }
}

TEST(BatchProgress, PlainLines) {
    EXPECT_EQ(FormatProgressLine(3, 10, true, "/out/a.jpg", ""), "3/10 written: /out/a.jpg");
    EXPECT_EQ(FormatProgressLine(4, 10, false, "/in/b.png", "cannot read the picture"),
              "4/10 skipped: /in/b.png: cannot read the picture");
}

TEST(BatchProgress, SummaryNamesEverySkippedImageAndTheSizes) {
    BatchTotals totals;
    totals.written = 2;
    totals.skipped = {{"/in/bad.jpg", "cannot read the picture"}, {"/in/x.txt", "not a picture"}};
    totals.bytesBefore = 4 * 1024 * 1024;
    totals.bytesAfter = 1024 * 1024;
    totals.seconds = 75;
    // The whole text is compared, so the order of the skipped images and the final newline count
    // too. The percentage is after over before: 1 MB of 4 MB is 25.0.
    EXPECT_EQ(FormatBatchSummary(totals),
              "2 image(s) written, 2 skipped.\n"
              "  skipped /in/bad.jpg: cannot read the picture\n"
              "  skipped /in/x.txt: not a picture\n"
              "Size: 4.00 MB before, 1.00 MB after (25.0 %).\n"
              "Time: 1:15.\n");
    EXPECT_EQ(BatchExitStatus(totals), 1);

    BatchTotals clean;
    clean.written = 1;
    clean.bytesBefore = 2048;
    clean.bytesAfter = 1024;
    EXPECT_EQ(BatchExitStatus(clean), 0);
    EXPECT_NE(FormatBatchSummary(clean).find("1 image(s) written, 0 skipped."), std::string::npos);

    // Nothing was skipped here, so the interruption alone changes the exit status from 0.
    BatchTotals stopped = clean;
    stopped.interrupted = true;
    stopped.notStarted = 3;
    EXPECT_EQ(BatchExitStatus(stopped), kBatchInterruptedExit);
    // rfind with position 0 matches only at the start, so the notice must come first.
    EXPECT_EQ(
        FormatBatchSummary(stopped).rfind("Stopped by the user: 3 image(s) not started.\n", 0), 0u);
}

}  // namespace
