// Overwrite mode under faults: the target turns unwritable or the disk fills up in the middle
// of the batch, a source changes or vanishes between its probe and its encode. Whatever
// happens, every source is either byte for byte what it was or wholly replaced by a sound
// JPEG, and no temporary file is left beside the sources.
#include <Magick++.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/ui_job/JobFixture.h"

namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

class FaultsWithoutLossTest : public JobFixture {
protected:
    struct Source {
        std::string path;
        std::string before;
    };

    // Five pictures in `folder`, added in overwrite mode just before the start, so the batch
    // probes most of them itself and the views hear of each just before it is compressed.
    std::vector<Source> StartOverwriting(const std::string& folder) {
        std::vector<Source> sources;
        int side = 40;
        for (const char* name : kNames) {
            const std::string made = MakeImage(std::string("made/") + name, side, side / 2);
            const std::string path = folder + "/" + name;
            fs::copy_file(made, path, fs::copy_options::overwrite_existing);
            sources.push_back({path, ReadBytes(path)});
            side += 10;
        }
        std::vector<std::string> paths;
        for (const Source& s : sources) paths.push_back(s.path);
        AddFiles(paths);
        Click("auto_rename");
        AnswerPrompt("btn_dir_ok", nullptr);
        return sources;
    }

    // Runs `fault` once, on the window thread, as soon as an image is done (when the views
    // next hear of a probe) and keeps how many were done by then.
    void AfterFirstImage(std::function<void()> fault) {
        WatchViews([this, fault]() {
            const std::string counter = CounterText();
            if (m_doneAtFault < 0 && dlg->m_running && !counter.empty() && std::stoi(counter) > 0) {
                m_doneAtFault = std::stoi(counter);
                fault();
            }
        });
    }

    // The fault came mid-batch; the images done before it are whole JPEGs, and every other
    // source is untouched or a whole JPEG: workers may have finished later images before the
    // fault, and committing a finished output is a rename, which the fault need not stop.
    void ExpectNothingLost(const std::vector<Source>& sources) {
        ASSERT_GE(m_doneAtFault, 1) << "the fault never came";
        ASSERT_LT(m_doneAtFault, 5);
        for (size_t i = 0; i < sources.size(); ++i) {
            const Source& s = sources[i];
            const bool same = ReadBytes(s.path) == s.before;
            if (i < size_t(m_doneAtFault)) {
                EXPECT_FALSE(same) << s.path << " was not compressed";
            }
            if (!same) {
                EXPECT_EQ(ReadJpeg(s.path).format, "JPEG") << s.path << " is neither";
            }
        }
    }

    static constexpr const char* kNames[] = {"a.png", "b.png", "c.png", "d.png", "e.png"};
    int m_doneAtFault = -1;
};

// As root (CI) a read-only folder does not stop writes, so there the file size limit makes
// every later write fail the way a read-only target does; as a user the folder is made
// read-only.
TEST_F(FaultsWithoutLossTest, TargetTurningUnwritableMidBatchLosesNothing) {
    const std::string folder = TempPath("in");
    fs::create_directories(folder);
    const bool root = geteuid() == 0;
    rlimit oldLimit{};
    getrlimit(RLIMIT_FSIZE, &oldLimit);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    const std::vector<Source> sources = StartOverwriting(folder);
    AfterFirstImage([&] {
        if (root) {
            const rlimit tiny{1, oldLimit.rlim_max};
            setrlimit(RLIMIT_FSIZE, &tiny);
        } else {
            fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        }
    });
    Click("btn_start");
    const bool ended = WaitBatchEnd();
    setrlimit(RLIMIT_FSIZE, &oldLimit);
    std::signal(SIGXFSZ, oldHandler);
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_TRUE(ended);

    ExpectNothingLost(sources);
    EXPECT_EQ(FilesIn(folder), (Names{"a.png", "b.png", "c.png", "d.png", "e.png"}));
}

// A small tmpfs of the test's own holds the sources; it fills up after the first image.
TEST_F(FaultsWithoutLossTest, DiskFillingUpMidBatchLosesNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    const std::string folder = TempPath("disk");
    fs::create_directories(folder);
    if (mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=256k,mode=0700") != 0)
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    const std::vector<Source> sources = StartOverwriting(folder);
    AfterFirstImage([&] {
        // Everything that is left goes to a filler file.
        std::ofstream filler(folder + "/filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), static_cast<std::streamsize>(block.size()))) {
        }
    });
    Click("btn_start");
    const bool ended = WaitBatchEnd();

    EXPECT_TRUE(ended);
    ExpectNothingLost(sources);
    EXPECT_EQ(FilesIn(folder), (Names{"a.png", "b.png", "c.png", "d.png", "e.png", "filler"}));
    EXPECT_EQ(umount(folder.c_str()), 0) << std::strerror(errno);
}

// After the probes and before the start: one source is deleted, one replaced by text, one by
// another picture.
TEST_F(FaultsWithoutLossTest, SourcesChangedBetweenProbeAndEncode) {
    const std::string folder = TempPath("in");
    const std::string gone = MakeImage("in/gone.png", 30, 20);
    const std::string text = MakeImage("in/text.png", 30, 20);
    const std::string other = MakeImage("in/other.png", 30, 20);
    const std::string kept = MakeImage("in/kept.png", 30, 20);
    AddFiles({gone, text, other, kept});
    ASSERT_TRUE(WaitQueueIdle());
    Click("auto_rename");
    AnswerPrompt("btn_dir_ok", nullptr);

    fs::remove(gone);
    const std::string words = "no longer a picture\n";
    MakeFile("in/text.png", words);
    fs::copy_file(MakeImage("made/other.png", 50, 60), other, fs::copy_options::overwrite_existing);
    Click("btn_start");
    ASSERT_TRUE(WaitBatchEnd());

    EXPECT_EQ(FilesIn(folder), (Names{"kept.png", "other.png", "text.png"}));
    EXPECT_EQ(ReadBytes(text), words);
    const JpegInfo replaced = ReadJpeg(other);
    EXPECT_EQ(replaced.format, "JPEG");
    EXPECT_EQ(replaced.width, 50u);  // the picture found at the start of its encode
    EXPECT_EQ(replaced.height, 60u);
    EXPECT_EQ(ReadJpeg(kept).format, "JPEG");
}

// The workers are killed outright (SIGKILL) while the batch goes on: the images they had in
// hand fail and keep their sources, the pool starts new workers for the rest, the batch ends
// in order and nothing they were writing is left beside the sources.
class WorkersKilledTest : public FaultsWithoutLossTest {
protected:
    // Two workers whatever the machine: the last images of the batch are still to be handed
    // out when the workers are killed.
    void PrepareEnvironment() override { setenv("VEXOPRESS_JOBS", "2", 1); }
    void TearDown() override {
        FaultsWithoutLossTest::TearDown();
        unsetenv("VEXOPRESS_JOBS");
    }
};

TEST_F(WorkersKilledTest, WorkersKilledMidBatchLoseNothing) {
    const std::string folder = TempPath("in");
    fs::create_directories(folder);
    // Large gradients keep the workers busy with the images after the first one.
    struct Picture {
        std::string path, before;
        size_t width;
    };
    std::vector<Picture> pictures;
    Names names;
    for (size_t i = 0; i < 10; ++i) {
        const size_t width = 1200 + 20 * i;
        Magick::Image picture;
        picture.size(Magick::Geometry(width, 900));
        picture.read("gradient:#3070c0-#c07030");
        const std::string name = "p" + std::to_string(i) + ".png";
        picture.write(folder + "/" + name);
        pictures.push_back({folder + "/" + name, ReadBytes(folder + "/" + name), width});
        names.push_back(name);
    }
    std::vector<std::string> paths;
    for (const Picture& p : pictures) paths.push_back(p.path);
    AddFiles(paths);
    Click("auto_rename");
    AnswerPrompt("btn_dir_ok", nullptr);
    std::vector<pid_t> victims;
    AfterFirstImage([&] {
        victims = dlg->m_workerPool->WorkerPids();
        for (pid_t pid : victims) kill(pid, SIGKILL);
    });
    Click("btn_start");
    ASSERT_TRUE(WaitBatchEnd(400000));  // generous: a loaded machine

    ASSERT_GE(m_doneAtFault, 1) << "the fault never came";
    ASSERT_FALSE(victims.empty()) << "no worker was running when the first image was done";
    EXPECT_EQ(FilesIn(folder), names) << "a temporary file was left beside the sources";
    for (const Picture& p : pictures) {
        if (ReadBytes(p.path) == p.before) continue;
        const JpegInfo jpeg = ReadJpeg(p.path);
        EXPECT_EQ(jpeg.format, "JPEG") << p.path << " is neither the source nor a whole JPEG";
        EXPECT_EQ(jpeg.width, p.width) << p.path;
    }
    // The images started after the fault ran on new workers.
    EXPECT_EQ(ReadJpeg(pictures.back().path).format, "JPEG");
    for (pid_t pid : dlg->m_workerPool->WorkerPids())
        EXPECT_EQ(std::count(victims.begin(), victims.end(), pid), 0) << pid;
}

}  // namespace
