// A logout or kill (SIGTERM, SIGHUP, SIGINT) ends the program through its own shutdown: a
// batch stops between two images, a question waiting for the user is cancelled, the
// thumbnails go, and the loop ends with 0.
#include <Magick++.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>

#include "platform/AppFolders.h"
#include "tests/ui_job/JobFixture.h"

namespace fs = std::filesystem;

namespace {

class QuitSignalTest : public JobFixture {
protected:
    std::vector<std::string> Thumbnails() const {
        std::vector<std::string> paths;
        for (const ImageItem& item : dlg->m_items) paths.push_back(item.thumbnailPath);
        return paths;
    }
    // Runs the program's loop as main() does; a signal raised before is served inside it.
    int RunProgram() { return Runtime().Run(); }

    static void ExpectDefaultActions() {
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction current {};
            ASSERT_EQ(sigaction(signal, nullptr, &current), 0);
            EXPECT_EQ(current.sa_handler, SIG_DFL) << "signal " << signal;
        }
    }
};

class QuitSignalIdleTest : public QuitSignalTest, public ::testing::WithParamInterface<int> {};

TEST_P(QuitSignalIdleTest, ClosesLikeTheCloseButtonAndRemovesTheThumbnails) {
    AddFiles({MakeImage("in/a.png", 64, 48), MakeImage("in/b.jpg", 80, 60)});
    ASSERT_TRUE(WaitQueueIdle());
    const std::vector<std::string> thumbnails = Thumbnails();
    ASSERT_EQ(thumbnails.size(), 2u);
    for (const std::string& t : thumbnails) ASSERT_TRUE(fs::exists(t)) << t;

    raise(GetParam());
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_FALSE(dlg->IsWindow());
    for (const std::string& t : thumbnails) EXPECT_FALSE(fs::exists(t)) << t;
    EXPECT_TRUE(fs::exists(TempPath("in/a.png")));
    EXPECT_TRUE(fs::exists(TempPath("in/b.jpg")));
    Runtime().Shutdown();
    ExpectDefaultActions();
}

INSTANTIATE_TEST_SUITE_P(EachQuitSignal, QuitSignalIdleTest,
                         ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(sigabbrev_np(info.param));
                         });

TEST_F(QuitSignalTest, ABatchStopsBetweenImagesAndLeavesEverySourceWholeOrReplaced) {
    // Overwrite mode: each source is replaced through a temporary file beside it.
    constexpr int kCount = 12;
    std::vector<std::string> paths;
    std::vector<std::string> originals;
    for (int i = 0; i < kCount; ++i) {
        const std::string path = TempPath("in/photo" + std::to_string(i) + ".jpg");
        fs::create_directories(fs::path(path).parent_path());
        // Noise keeps each encode busy for a while, so the batch is still running when the
        // signal arrives.
        Magick::Image image{Magick::Geometry(1200, 900), Magick::Color("#3070c0")};
        image.addNoise(MagickCore::GaussianNoise);
        image.quality(95);
        image.write(path);
        paths.push_back(path);
        originals.push_back(ReadBytes(path));
    }
    AddFiles(paths);
    ASSERT_TRUE(WaitQueueIdle(120000));
    const std::vector<std::string> thumbnails = Thumbnails();
    Click("auto_rename");  // off: outputs replace their sources

    AnswerPrompt("btn_dir_ok", nullptr);
    Click("btn_start");
    ASSERT_TRUE(dlg->m_running);
    // The signal arrives once the first image is done and the second is in hand.
    ASSERT_TRUE(PumpUntil([&] { return CounterText() != "0/" + std::to_string(kCount); }, 120000));
    raise(SIGTERM);
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_FALSE(dlg->IsWindow());

    int replaced = 0;
    for (int i = 0; i < kCount; ++i) {
        const std::string bytes = ReadBytes(paths[size_t(i)]);
        if (bytes == originals[size_t(i)]) continue;
        ++replaced;
        EXPECT_EQ(ReadJpeg(paths[size_t(i)]).format, "JPEG") << paths[size_t(i)];
    }
    EXPECT_GE(replaced, 1);
    EXPECT_LT(replaced, kCount) << "the batch did not stop between images";
    // Nothing but the sources in their folder: no temporary file of an interrupted encode.
    EXPECT_EQ(FilesIn(TempPath("in")).size(), size_t(kCount));
    for (const std::string& t : thumbnails) EXPECT_FALSE(fs::exists(t)) << t;
}

TEST_F(QuitSignalTest, AQuestionWaitingForTheUserIsCancelledAndNothingIsWritten) {
    const std::string source = MakeImage("in/a.jpg", 64, 48);
    const std::string original = ReadBytes(source);
    AddFiles({source});
    ASSERT_TRUE(WaitQueueIdle());
    const std::vector<std::string> thumbnails = Thumbnails();
    Click("auto_rename");

    // The overwrite question is open (a nested loop) when the signal arrives.
    bool asked = false;
    platform->QueueAction([&] {
        asked = !HostsWithLayout("LAYOUT:XML_TIP").empty();
        raise(SIGTERM);
    });
    Click("btn_start");
    EXPECT_TRUE(asked);
    EXPECT_TRUE(HostsWithLayout("LAYOUT:XML_TIP").empty());
    EXPECT_FALSE(dlg->m_running) << "a cancelled question must not start the batch";
    EXPECT_EQ(RunProgram(), 0);
    EXPECT_FALSE(dlg->IsWindow());
    EXPECT_EQ(ReadBytes(source), original);
    EXPECT_EQ(FilesIn(TempPath("in")).size(), 1u);
    for (const std::string& t : thumbnails) EXPECT_FALSE(fs::exists(t)) << t;
}

}  // namespace
