// The program killed outright (SIGKILL) in the middle of a batch that overwrites its sources,
// and started again. The batch runs in a child process (vx_killed_batch_child: the real
// program on the headless host, with its worker pool); the child stops itself at the moment
// under test and is killed there. After the next start every source is byte for byte what it
// was or wholly replaced by a sound JPEG of that picture, no temporary file of ours is left
// beside them, and ImageMagick's folder of ours holds only what the new run put there.
#include <Magick++.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/AppRuntime.h"
#include "engine/TemporaryFileJournal.h"
#include "tests/support/ProcessTable.h"
#include "tests/ui_job/JobFixture.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using Names = std::vector<std::string>;

// Generous: the machine may be loaded several times over.
constexpr auto kPatience = 180s;

struct KillCase {
    const char* name;
    const char* moment;  // see KilledBatchChild.cpp
};

void PrintTo(const KillCase& c, std::ostream* out) {
    *out << c.name;
}

// A child process with its standard input and output on pipes of ours.
struct Child {
    pid_t pid = -1;
    int input = -1;   // its standard input: closing it asks a "start" child to close
    int output = -1;  // its standard output
};

Child Spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (!env.count(text.substr(0, text.find('=')))) environment.push_back(text);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    std::vector<char*> envp, argv;
    for (std::string& text : environment) envp.push_back(text.data());
    envp.push_back(nullptr);
    const std::string program = std::string(VX_BINARY_DIR) + "/bin/vx_killed_batch_child";
    std::vector<std::string> words{program};
    words.insert(words.end(), args.begin(), args.end());
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    Child child;
    if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    child.input = in[1];
    child.output = out[0];
    return child;
}

void Close(Child& child) {
    if (child.input >= 0) close(child.input);
    if (child.output >= 0) close(child.output);
    child.input = child.output = -1;
}

// Waits until the child stops or ends; its wait status, or -1 when neither happened in time.
int AwaitStopOrEnd(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG | WUNTRACED);
        if (done == pid) return status;
        if (done < 0) return -1;
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

// Reads the child's output until a whole line has come; empty when it ended first or took
// longer than the test's patience.
std::string ReadLine(int fd) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (line.find('\n') == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {};
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, int(left.count())) <= 0) continue;
        char buffer[256];
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got <= 0) return {};
        line.append(buffer, size_t(got));
    }
    return line.substr(0, line.find('\n'));
}

using testprocs::ChildrenOf;
using testprocs::ProcessEnded;

bool WaitUntil(const std::function<bool()>& condition) {
    return testprocs::WaitUntil(condition, kPatience);
}

class KilledBatchTest : public JobFixture, public ::testing::WithParamInterface<KillCase> {
protected:
    struct Source {
        std::string path;
        std::string before;
        size_t width, height;
    };

    // Twelve PNG pictures, large and small by turns: workers finish the small ones first,
    // whose outputs then wait, staged beside them, for the large one before them.
    std::vector<Source> MakeSources(const std::string& folder) {
        fs::create_directories(folder);
        std::vector<Source> sources;
        for (int i = 0; i < 12; ++i) {
            const bool large = i % 2 == 0;
            const size_t width = large ? 1600 + 40 * size_t(i) : 60 + size_t(i);
            const size_t height = large ? 1200 : 40;
            Magick::Image picture;
            picture.size(Magick::Geometry(width, height));
            picture.read(i % 4 == 0 ? "gradient:#3070c0-#c07030" : "gradient:#20a040-#e0e0e0");
            const std::string path = folder + "/photo" + std::to_string(i) + ".png";
            picture.write(path);
            sources.push_back({path, ReadBytes(path), width, height});
        }
        return sources;
    }

    std::map<std::string, std::string> ChildEnvironment() {
        const std::string root = TempPath("child");
        for (const char* folder : {"data", "home", "config", "tmp"})
            fs::create_directories(root + "/" + folder);
        fs::create_directories(root + "/run");
        fs::permissions(root + "/run", fs::perms::owner_all, fs::perm_options::replace);
        return {{"XDG_DATA_HOME", root + "/data"},
                {"HOME", root + "/home"},
                {"XDG_CONFIG_HOME", root + "/config"},
                {"XDG_RUNTIME_DIR", root + "/run"},
                {"TMPDIR", root + "/tmp"},
                {"VEXOPRESS_UPDATE_CHECK", "0"},
                // Three workers whatever the machine: images finish out of list order.
                {"VEXOPRESS_JOBS", "3"}};
    }

    std::string DataFolder() const { return TempPath("child/data/Vexopress/"); }

    static Names TemporaryFilesIn(const std::string& folder) {
        Names found;
        for (const std::string& name : FilesIn(folder))
            if (IsTemporaryFileName(name)) found.push_back(name);
        return found;
    }
};

TEST_P(KilledBatchTest, TheNextStartFindsEverySourceWholeAndNoTemporaryFile) {
    const std::string folder = TempPath("pictures");
    const std::vector<Source> sources = MakeSources(folder);
    Names names, args{"batch", GetParam().moment};
    for (const Source& s : sources) {
        names.push_back(fs::path(s.path).filename());
        args.push_back(s.path);
    }
    std::sort(names.begin(), names.end());
    const auto environment = ChildEnvironment();

    // The batch, stopped at the moment under test and killed there.
    Child batch = Spawn(args, environment);
    ASSERT_GT(batch.pid, 0);
    const int status = AwaitStopOrEnd(batch.pid);
    if (status == -1 || !WIFSTOPPED(status)) {
        kill(batch.pid, SIGKILL);
        waitpid(batch.pid, nullptr, 0);
        Close(batch);
        FAIL() << "the batch did not reach the moment \"" << GetParam().moment << "\" (wait status "
               << status << ")";
    }
    const std::set<pid_t> workers = ChildrenOf(batch.pid);
    EXPECT_FALSE(workers.empty()) << "the batch ran without worker processes";
    ASSERT_EQ(kill(batch.pid, SIGKILL), 0);
    int killed = 0;
    ASSERT_EQ(waitpid(batch.pid, &killed, 0), batch.pid);
    Close(batch);
    ASSERT_TRUE(WIFSIGNALED(killed) && WTERMSIG(killed) == SIGKILL) << killed;
    // Its workers do not outlive it, so nothing writes beside the sources any more.
    for (pid_t worker : workers) EXPECT_TRUE(WaitUntil([&] { return ProcessEnded(worker); }));

    // The kill left a temporary file beside the sources, and the journal that names it.
    const Names leftovers = TemporaryFilesIn(folder);
    EXPECT_FALSE(leftovers.empty()) << "the kill came when nothing was staged";
    EXPECT_TRUE(Exists(DataFolder() + kTemporaryFileJournalName));

    // The next start cleans up as it starts.
    Child next = Spawn({"start"}, environment);
    ASSERT_GT(next.pid, 0);
    const std::string said = ReadLine(next.output);
    EXPECT_EQ(said, "started");
    if (said == "started") {
        EXPECT_EQ(FilesIn(folder), names) << "a temporary file of ours is left beside the sources";
        size_t replaced = 0, intact = 0;
        for (const Source& s : sources) {
            if (ReadBytes(s.path) == s.before) {
                ++intact;
                continue;
            }
            ++replaced;
            const JpegInfo jpeg = ReadJpeg(s.path);
            EXPECT_EQ(jpeg.format, "JPEG") << s.path << " is neither the source nor a whole JPEG";
            EXPECT_EQ(jpeg.width, s.width) << s.path;
            EXPECT_EQ(jpeg.height, s.height) << s.path;
        }
        EXPECT_GE(intact, 1u) << "the kill came after the last image";
        if (std::string(GetParam().moment) == "middle") {
            EXPECT_GE(replaced, 1u);
        }
        EXPECT_FALSE(Exists(DataFolder() + kTemporaryFileJournalName));
        // ImageMagick's folder holds only the policy this start wrote: the killed run's
        // workers' folders are gone with everything in them.
        EXPECT_EQ(FilesIn(DataFolder() + "temp/magick"), (Names{"policy.xml"}));
        EXPECT_EQ(FilesIn(TempPath("child/tmp")), Names{}) << "ImageMagick wrote into TMPDIR";
    }
    close(next.input);
    next.input = -1;
    int ended = 0;
    const bool closed = WaitUntil([&] { return waitpid(next.pid, &ended, WNOHANG) == next.pid; });
    if (!closed) {
        kill(next.pid, SIGKILL);
        waitpid(next.pid, &ended, 0);
    }
    Close(next);
    EXPECT_TRUE(closed && WIFEXITED(ended) && WEXITSTATUS(ended) == 0) << ended;
}

INSTANTIATE_TEST_SUITE_P(Moments, KilledBatchTest,
                         ::testing::Values(
                             // A finished output waits for its turn, nothing replaced yet.
                             KillCase{"BeforeTheFirstReplacement", "staged"},
                             // Some sources replaced, later outputs staged, others untouched.
                             KillCase{"InTheMiddle", "middle"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
