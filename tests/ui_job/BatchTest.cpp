// Whole batches on the real window: where outputs go, at which size and quality, which
// folder opens, the overwrite question, and images that cannot be done.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/ui_job/JobFixture.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

// Drives the dialog by clicks and then checks what a batch left behind: the files on disk, the
// dialog's state, and the message boxes and folder openings recorded by the platform object. A
// test queues its files, sets the options, queues the answer to a coming prompt and only then
// clicks btn_start; the results are read after WaitBatchEnd. One parameterised suite covers where
// outputs go and at which quality, another the answers to the overwrite question. Two plain tests
// cover images that fail in the middle of a batch.
class BatchTest : public JobFixture {
protected:
    // A prompt that should not appear is closed (so the test cannot hang) and counted.
    void RefuseUnexpectedPrompt() {
        // Queued before the start click, because the prompt would come up during it. With no
        // prompt open the loop has nothing to visit and the count stays 0.
        platform->QueueAction([this] {
            for (SHostWnd* prompt : HostsWithLayout("LAYOUT:XML_TIP")) {
                ++m_unexpectedPrompts;
                Click("btn_close", prompt);
            }
        });
    }
    // Nothing fails by itself when this rises: the test has to compare it with 0.
    int m_unexpectedPrompts = 0;
};

struct Source {
    const char* path;
    int width, height;
};

// The three cases fit slider * 55 / 100 in whole numbers: 100 gives 55, 50 gives 27 and 1 gives 0.
// Only at that 0 do the two quality fields differ, which is why both are kept.
struct FolderModeCase {
    const char* name;
    bool customFolder;
    int slider;
    int ruleQuality;     // what the quality rule gives
    size_t jpegQuality;  // what the written JPEGs carry
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type; without it a failure would show the raw bytes of the struct.
void PrintTo(const FolderModeCase& c, std::ostream* os) {
    *os << c.name;
}

class BatchFolderModeTest : public BatchTest,
                            public ::testing::WithParamInterface<FolderModeCase> {};

TEST_P(BatchFolderModeTest, WritesEachImageWhereTheFolderModeSays) {
    const FolderModeCase& c = GetParam();
    // Three input formats in two folders, each image with its own size, so an output that lands in
    // the wrong folder or is swapped with another shows up.
    const Source sources[] = {
        {"in/one/a.png", 64, 48}, {"in/two/b.jpg", 40, 30}, {"in/two/c.gif", 33, 21}};
    std::vector<std::string> paths;
    for (const Source& s : sources)
        paths.push_back(MakeImage(s.path, s.width, s.height, "#c04020"));
    AddFiles(paths);
    ASSERT_TRUE(WaitQueueIdle());
    const std::string out = TempPath("out");
    // Made in both modes, so that the source folder case can check that it stays empty.
    fs::create_directories(out);
    if (c.customFolder) {
        Click("custom_folder");
        // The answer has to be in place before the click that asks for a folder.
        platform->ScriptFolderAnswer({true, out});
        Click("btn_selectFolder");
    }
    MoveSlider(c.slider);

    RefuseUnexpectedPrompt();
    Click("btn_start");
    // From here to WaitBatchEnd the checks see the batch just after its start, with no image
    // counted as done yet.
    EXPECT_EQ(dlg->m_quality, c.ruleQuality);
    EXPECT_TRUE(ProgressShown());
    EXPECT_TRUE(MaskCovers());
    EXPECT_EQ(CounterText(), "0/3");
    EXPECT_EQ(StatusText(), "请稍候，正在努力处理中...");
    EXPECT_TRUE(CancelShown());
    ASSERT_TRUE(WaitBatchEnd());

    EXPECT_EQ(m_unexpectedPrompts, 0);
    EXPECT_FALSE(dlg->m_running);
    EXPECT_FALSE(MaskCovers());
    EXPECT_TRUE(platform->MessageBoxes().empty());
    // PNG and GIF sources get the .jpg ending too. The order matches `sources` for the loop and
    // the listing of `out` compared below.
    const Names outputs = {"a_vexopress.jpg", "b_vexopress.jpg", "c_vexopress.jpg"};
    for (size_t i = 0; i < 3; ++i) {
        const std::string folder = c.customFolder ? out : fs::path(paths[i]).parent_path().string();
        const JpegInfo jpeg = ReadJpeg(folder + "/" + outputs[i]);
        ASSERT_TRUE(jpeg.readable) << outputs[i];
        EXPECT_EQ(jpeg.format, "JPEG");
        EXPECT_EQ(jpeg.width, size_t(sources[i].width)) << outputs[i];
        EXPECT_EQ(jpeg.height, size_t(sources[i].height)) << outputs[i];
        EXPECT_EQ(jpeg.quality, c.jpegQuality) << outputs[i];
        EXPECT_EQ(dlg->m_items[i].width, sources[i].width);
        EXPECT_EQ(dlg->m_items[i].height, sources[i].height);
    }
    if (c.customFolder) {
        EXPECT_EQ(FilesIn(out), outputs);
        EXPECT_EQ(FilesIn(TempPath("in/one")), (Names{"a.png"}));
        // Comparing the whole list also proves that the folder was opened once, not once per
        // image.
        EXPECT_EQ(platform->ShellOpened(), Names{out});
    } else {
        EXPECT_TRUE(FilesIn(out).empty());
        EXPECT_EQ(FilesIn(TempPath("in/one")), (Names{"a.png", "a_vexopress.jpg"}));
        // The folder of the last image the batch reached, with its trailing separator.
        EXPECT_EQ(platform->ShellOpened(), Names{TempPath("in/two/")});
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, BatchFolderModeTest,
    ::testing::Values(FolderModeCase{"SourceFoldersSlider100", false, 100, 55, 55},
                      FolderModeCase{"ChosenFolderSlider50", true, 50, 27, 27},
                      // The rule gives 0, which the library would read as "its default".
                      FolderModeCase{"ChosenFolderSlider1", true, 1, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty `button` stands for closing the prompt from the desktop. `filesAfter` is the full
// listing of the source folder, so a stray file fails the case as well.
struct PromptCase {
    const char* name;
    const char* button;
    bool starts;
    Names filesAfter;
    bool sourcesReplaced;
};

void PrintTo(const PromptCase& c, std::ostream* os) {
    *os << c.name;
}

class OverwriteQuestionTest : public BatchTest, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(OverwriteQuestionTest, AnswerDecidesTheOutputNames) {
    const PromptCase& c = GetParam();
    const std::string p = MakeImage("in/p.png", 50, 40, "#20a040");
    const std::string q = MakeImage("in/q.jpg", 20, 10, "#2040a0");
    const std::string pBefore = ReadBytes(p), qBefore = ReadBytes(q);
    AddFiles({p, q});
    ASSERT_TRUE(WaitQueueIdle());
    // Renaming is on at first; this click turns it off, and the check below guards against a
    // changed default, with which the question would not be tested.
    Click("auto_rename");
    ASSERT_FALSE(dlg->FindChildByName("auto_rename")->IsChecked());

    std::map<std::string, std::string> texts;
    // Queued before the start click, since the prompt is shown and answered within that click:
    // `texts` is compared right after it.
    AnswerPrompt(c.button, &texts,
                 c.button == std::string("btn_close") ? "overwrite_question" : "");
    Click("btn_start");
    const std::map<std::string, std::string> expectedTexts = {
        {"title_name", "提示"},
        {"pro_text", "源文件将被覆盖！"},
        {"flush_str1", "是否继续执行此操作?"},
        {"flush_str2", ""},
        {"flush_str3", ""},
        {"btn_dir_ok", "覆盖源文件"},
        {"btn_dir_cancel", "重命名保存"},
    };
    EXPECT_EQ(texts, expectedTexts);
    EXPECT_TRUE(HostsWithLayout("LAYOUT:XML_TIP").empty());
    EXPECT_EQ(ProgressShown(), c.starts);
    ASSERT_TRUE(WaitBatchEnd());

    EXPECT_EQ(FilesIn(TempPath("in")), c.filesAfter);
    // Read as "unchanged exactly when not replaced": for OverwriteSources both sides are false,
    // for the other cases both are true.
    EXPECT_EQ(ReadBytes(p) == pBefore, !c.sourcesReplaced);
    EXPECT_EQ(ReadBytes(q) == qBefore, !c.sourcesReplaced);
    EXPECT_FALSE(dlg->m_running);
    // Without a start there is no output to inspect, so it is enough that no folder opened and no
    // event is left pending.
    if (!c.starts) {
        EXPECT_TRUE(platform->ShellOpened().empty());
        EXPECT_TRUE(dlg->m_evtManager->Empty());
        return;
    }
    EXPECT_EQ(platform->ShellOpened(), Names{TempPath("in/")});
    // Whatever its name, the output is the re-encoded image at the source's size.
    const JpegInfo jpeg = ReadJpeg(TempPath(c.sourcesReplaced ? "in/p.png" : "in/p_vexopress.png"));
    EXPECT_EQ(jpeg.format, "JPEG");
    EXPECT_EQ(jpeg.width, 50u);
    EXPECT_EQ(jpeg.height, 40u);
    // The slider is not touched in this test; 55 is also what the folder mode cases expect at
    // slider 100.
    EXPECT_EQ(jpeg.quality, 55u);
}

INSTANTIATE_TEST_SUITE_P(
    Answers, OverwriteQuestionTest,
    ::testing::Values(PromptCase{"OverwriteSources", "btn_dir_ok", true, {"p.png", "q.jpg"}, true},
                      PromptCase{"SaveRenamed",
                                 "btn_dir_cancel",
                                 true,
                                 {"p.png", "p_vexopress.png", "q.jpg", "q_vexopress.jpg"},
                                 false},
                      PromptCase{"CloseButton", "btn_close", false, {"p.png", "q.jpg"}, false},
                      // Closing from the desktop is no answer either (not "save renamed").
                      PromptCase{"DesktopClose", "", false, {"p.png", "q.jpg"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The bad file sits between two good ones, so the check on `last` proves that the batch carried on
// after the failure.
TEST_F(BatchTest, OverwritingKeepsASourceThatCannotBeEncoded) {
    const std::string good = MakeImage("in/good.png", 30, 20);
    const std::string bad = MakeFile("in/bad.jpg", "this is no picture at all, only text\n");
    const std::string last = MakeImage("in/last.png", 10, 30);
    const std::string badBefore = ReadBytes(bad);
    AddFiles({good, bad, last});
    ASSERT_TRUE(WaitQueueIdle());
    Click("auto_rename");

    AnswerPrompt("btn_dir_ok", nullptr);
    Click("btn_start");
    ASSERT_TRUE(WaitBatchEnd());

    EXPECT_EQ(ReadBytes(bad), badBefore);
    // No temporary file is left beside the sources.
    EXPECT_EQ(FilesIn(TempPath("in")), (Names{"bad.jpg", "good.png", "last.png"}));
    EXPECT_EQ(ReadJpeg(good).format, "JPEG");
    EXPECT_EQ(ReadJpeg(last).format, "JPEG");
    EXPECT_EQ(ReadJpeg(last).height, 30u);
    EXPECT_TRUE(platform->MessageBoxes().empty());
}

TEST_F(BatchTest, ImagesThatFailAreSkippedSilentlyAndTheCounterGoesOn) {
    const std::string out = TempPath("out");
    // A folder where c's output should go: writing it fails, whoever runs the test.
    fs::create_directories(out + "/c_vexopress.jpg");
    Click("custom_folder");
    platform->ScriptFolderAnswer({true, out});
    Click("btn_selectFolder");

    std::vector<std::string> counters;
    WatchViews([&] {
        // Notes the counter only when it differs from the last note, so repeated notifications for
        // one image leave a single entry.
        if (dlg->m_running && (counters.empty() || counters.back() != CounterText()))
            counters.push_back(CounterText());
    });
    // Added and started in one go: the batch probes b, c and d itself, and announces each
    // before compressing it, while the counter shows how many are done.
    AddFiles({MakeImage("in/a.png", 12, 12), MakeFile("in/b.jpg", "corrupt"),
              MakeImage("in/c.png", 12, 12), MakeImage("in/d.png", 14, 9)});
    Click("btn_start");
    ASSERT_TRUE(WaitBatchEnd());

    // A failed image counts as done: b fails, yet c is announced at "2/4". "4/4" is missing
    // because d, the last one announced, is still to be compressed at "3/4".
    EXPECT_EQ(counters, (Names{"0/4", "1/4", "2/4", "3/4"}));
    // The c entry is the folder made above, not an output; b left nothing at all.
    EXPECT_EQ(FilesIn(out), (Names{"a_vexopress.jpg", "c_vexopress.jpg", "d_vexopress.jpg"}));
    EXPECT_TRUE(fs::is_directory(out + "/c_vexopress.jpg"));
    EXPECT_EQ(ReadJpeg(out + "/d_vexopress.jpg").width, 14u);
    EXPECT_TRUE(platform->MessageBoxes().empty());
    EXPECT_EQ(platform->ShellOpened(), Names{out});
    EXPECT_FALSE(dlg->m_running);
}

}  // namespace
