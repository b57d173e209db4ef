// The batch job with no window: a snapshot in, one report per image out, real encodes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/BatchJob.h"
#include "tests/engine/BatchRecorder.h"
#include "tests/intake/ImageFixtures.h"

namespace {

namespace fs = std::filesystem;
using testimages::LoadImage;
using testimages::SaveImage;
using testimages::TempFolder;
using testimages::TwoHalves;
using testimages::WriteAll;

using RecordingReport = BatchRecorder;

// Runs the batch job directly, with a recorder standing where a window would receive the reports.
// Each test builds items from real pictures in a temporary folder, adjusts the snapshot's settings
// and calls RunBatchJob once. It then compares up to three results: the recorded events, the
// returned folder to open, and the files on disk. GoogleTest makes a new fixture object for each
// test, so folder and events start empty.
class BatchJobTest : public ::testing::Test {
protected:
    // An item for a picture written into the temporary folder, with its output name set.
    ImageItem Item(const std::string& name, size_t width, size_t height, bool probe = true) {
        // The name may carry a subfolder, as in one/a.png, which has to exist before the picture
        // is saved.
        fs::create_directories(fs::path(folder / name).parent_path());
        SaveImage(TwoHalves(width, height), folder / name, "PNG");
        ImageItem item(folder / name);
        // Only the stem is kept, so one/a.png gives a_out.jpg; the folder is left to the batch
        // settings.
        item.outputName = fs::path(name).stem().string() + "_out.jpg";
        // A probed item yields no "probed" event, so most tests can expect "ended" events alone.
        if (probe) item.Probe();
        return item;
    }
    TempFolder folder;
    RecordingReport report;
};

TEST_F(BatchJobTest, OriginalFolderModeWritesBesideEachSourceAndOpensTheLastOnesFolder) {
    BatchSnapshot snapshot;
    snapshot.items = {Item("one/a.png", 40, 30), Item("two/b.png", 20, 10)};
    snapshot.settings.quality = 55;
    const std::string open = RunBatchJob(snapshot, report);
    EXPECT_EQ(report.events, (std::vector<std::string>{"ended 0 ok", "ended 1 ok"}));
    // The folder of the last item, with its trailing slash; custom folder mode returns the
    // configured path as it was set.
    EXPECT_EQ(open, folder / "two/");
    const Magick::Image a = LoadImage(folder / "one/a_out.jpg");
    EXPECT_EQ(a.columns(), 40u);
    EXPECT_EQ(a.quality(), 55u);
    EXPECT_EQ(LoadImage(folder / "two/b_out.jpg").columns(), 20u);
}

TEST_F(BatchJobTest, CustomFolderModeWritesEveryOutputIntoTheChosenFolder) {
    BatchSnapshot snapshot;
    snapshot.items = {Item("one/a.png", 40, 30), Item("two/b.png", 20, 10)};
    snapshot.settings.originalFolder = false;
    snapshot.settings.customFolder = true;
    snapshot.settings.outputFolder = folder / "out";
    // The outputs below still end in .jpg, because their names come from each item's outputName
    // and not from this setting.
    snapshot.settings.format = "jpeg";
    snapshot.settings.quality = 30;
    fs::create_directories(folder / "out");
    EXPECT_EQ(RunBatchJob(snapshot, report), folder / "out");
    EXPECT_TRUE(fs::exists(folder / "out/a_out.jpg"));
    EXPECT_TRUE(fs::exists(folder / "out/b_out.jpg"));
    EXPECT_EQ(LoadImage(folder / "out/b_out.jpg").quality(), 30u);
    EXPECT_FALSE(fs::exists(folder / "one/a_out.jpg"));
}

TEST_F(BatchJobTest, NeitherFolderModeEncodesNothingAndOpensNothing) {
    BatchSnapshot snapshot;
    snapshot.items = {Item("a.png", 8, 8)};
    // customFolder is not set here either, so no mode is left on.
    snapshot.settings.originalFolder = false;
    EXPECT_EQ(RunBatchJob(snapshot, report), "");
    EXPECT_TRUE(report.events.empty());
    EXPECT_FALSE(fs::exists(folder / "a_out.jpg"));
}

TEST_F(BatchJobTest, AnEmptySnapshotReportsNothingAndOpensNothing) {
    EXPECT_EQ(RunBatchJob(BatchSnapshot{}, report), "");
    EXPECT_TRUE(report.events.empty());
}

TEST_F(BatchJobTest, StoppingEndsTheBatchAtTheNextImageWhichIsReportedUnencoded) {
    BatchSnapshot snapshot;
    snapshot.items = {Item("a.png", 8, 8), Item("b.png", 8, 8), Item("c.png", 8, 8)};
    // The recorder counts its answers from 0: a.png gets true, b.png gets false and is reported
    // with a null result, recorded as "stopped". c.png is never reached and leaves no event.
    report.stopBefore = 1;
    // The folder of the last image reached (the stopped one) still opens.
    EXPECT_EQ(RunBatchJob(snapshot, report), folder / "");
    EXPECT_EQ(report.events, (std::vector<std::string>{"ended 0 ok", "ended 1 stopped"}));
    EXPECT_TRUE(fs::exists(folder / "a_out.jpg"));
    EXPECT_FALSE(fs::exists(folder / "b_out.jpg"));
    EXPECT_FALSE(fs::exists(folder / "c_out.jpg"));
}

TEST_F(BatchJobTest, AnUnprobedItemIsProbedFirstAndItsResultReported) {
    BatchSnapshot snapshot;
    // Unequal sides, so swapped width and height would show in the "33x21" event.
    snapshot.items = {Item("a.png", 33, 21, /*probe=*/false)};
    RunBatchJob(snapshot, report);
    EXPECT_EQ(report.events, (std::vector<std::string>{"probed 0 33x21", "ended 0 ok"}));
    // The snapshot is the batch's own copy: the caller's items are not changed behind its back.
    EXPECT_FALSE(snapshot.items[0].probed);
}

TEST_F(BatchJobTest, AnImageThatFailsIsReportedAndTheBatchGoesOn) {
    BatchSnapshot snapshot;
    snapshot.items = {Item("a.png", 8, 8), Item("b.png", 8, 8)};
    // Overwritten after Item has probed the valid picture, so the item still counts as probed and
    // the failure comes from encoding.
    WriteAll(folder / "a.png", "not a picture");
    RunBatchJob(snapshot, report);
    EXPECT_EQ(report.events, (std::vector<std::string>{"ended 0 failed", "ended 1 ok"}));
    EXPECT_FALSE(fs::exists(folder / "a_out.jpg"));
    EXPECT_TRUE(fs::exists(folder / "b_out.jpg"));
}

}  // namespace
