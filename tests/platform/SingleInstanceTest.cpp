// The single-instance guard across real processes: the lock decides, the socket carries the
// present request.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/InstanceRequest.h"
#include "platform/SingleInstance.h"

extern char** environ;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vx-single-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_folder = m_root + "/guard";
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    // Starts the helper as a second instance; returns its exit status (-1 if it did not exit):
    // 0 the first presented, 1 it took the guard itself, 3 the first did not answer.
    int RunSecondStart(std::vector<std::string> paths = {}) {
        const char* helper = VX_SINGLE_INSTANCE_HELPER;
        std::vector<char*> argv = {const_cast<char*>(helper), m_folder.data()};
        for (std::string& path : paths) argv.push_back(path.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, helper, nullptr, nullptr, argv.data(), environ) != 0) return -1;
        int status = 0;
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
        return WEXITSTATUS(status);
    }

    // Waits (bounded) until the first instance's callback ran `count` times.
    bool WaitForPresents(int count) {
        std::unique_lock lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::seconds(10), [&] { return m_presents >= count; });
    }

    void Listen(SingleInstance& guard) {
        guard.onPresentRequest = [this](std::vector<std::string> paths,
                                        SingleInstance::Answer answer) {
            {
                std::lock_guard lock(m_mutex);
                ++m_presents;
                m_received.push_back(std::move(paths));
                m_cond.notify_all();
            }
            answer();
        };
    }

    std::string m_root, m_folder;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    int m_presents = 0;
    std::vector<std::vector<std::string>> m_received;
};

TEST_F(SingleInstanceTest, ASecondProcessIsRefusedAndAsksTheFirstToPresent) {
    SingleInstance first(m_folder);
    Listen(first);
    ASSERT_EQ(first.TryAcquire(), SingleInstance::Outcome::First) << first.LastError();
    struct stat st {};
    ASSERT_EQ(stat(m_folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    EXPECT_EQ(RunSecondStart(), 0);
    EXPECT_TRUE(WaitForPresents(1));
    EXPECT_EQ(RunSecondStart(), 0);
    EXPECT_TRUE(WaitForPresents(2));

    // Once the first instance is gone, the next start is first again.
    first.Shutdown();
    EXPECT_FALSE(std::filesystem::exists(first.SocketPath()));
    EXPECT_EQ(RunSecondStart(), 1);
}

TEST_F(SingleInstanceTest, ALaterStartHandsItsPathsOverAsBytes) {
    SingleInstance first(m_folder);
    Listen(first);
    ASSERT_EQ(first.TryAcquire(), SingleInstance::Outcome::First) << first.LastError();
    const std::vector<std::string> paths = {"/pictures/two\nlines.png", "/pictures/\xe9t\xe9.jpg",
                                            "/pictures/a folder"};
    EXPECT_EQ(RunSecondStart(paths), 0);
    ASSERT_TRUE(WaitForPresents(1));
    EXPECT_EQ(RunSecondStart(), 0);
    ASSERT_TRUE(WaitForPresents(2));
    std::lock_guard lock(m_mutex);
    ASSERT_EQ(m_received.size(), 2u);
    EXPECT_EQ(m_received[0], paths);
    EXPECT_TRUE(m_received[1].empty());
}

TEST_F(SingleInstanceTest, PathsThatComeBeforeTheWindowAreKeptForIt) {
    // Locked and listening, no window yet: the later start is told at once, and its paths
    // reach the callback set later, in the order they came.
    SingleInstance first(m_folder);
    ASSERT_EQ(first.TryAcquire(), SingleInstance::Outcome::First) << first.LastError();
    EXPECT_EQ(RunSecondStart({"/early/one.png"}), 0);
    EXPECT_EQ(RunSecondStart(), 0);  // nothing to keep
    EXPECT_EQ(RunSecondStart({"/early/two.png", "/early/three.png"}), 0);
    Listen(first);
    std::lock_guard lock(m_mutex);
    ASSERT_EQ(m_received.size(), 2u);
    EXPECT_EQ(m_received[0], std::vector<std::string>{"/early/one.png"});
    EXPECT_EQ(m_received[1], (std::vector<std::string>{"/early/two.png", "/early/three.png"}));
}

// Connects to `socketPath` as user `uid`, sends `request` and returns what came back ("" when
// the connection was closed unanswered); "error" when the child could not do its part.
std::string AskAsUser(const std::string& socketPath, const std::string& request, uid_t uid) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    int out[2];
    if (pipe(out) != 0) return "error";
    const pid_t child = fork();
    if (child == 0) {
        // Only system calls from here: the parent has threads.
        close(out[0]);
        if (setgid(uid) != 0 || setuid(uid) != 0) _exit(2);
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(3);
        // A refusing listener may close before the request is through: not an error here.
        (void)send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char answer[32];
        const ssize_t n = read(fd, answer, sizeof answer);
        if (n > 0 && write(out[1], answer, size_t(n)) != n) _exit(5);
        _exit(0);
    }
    close(out[1]);
    std::string answer;
    char buffer[32];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, size_t(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return "error";
    return answer;
}

TEST_F(SingleInstanceTest, APeerOfAnotherUserIsNotServed) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    SingleInstance first(m_folder);
    Listen(first);
    ASSERT_EQ(first.TryAcquire(), SingleInstance::Outcome::First) << first.LastError();
    // The private folder would keep the other user out before the socket could: open it up,
    // as a mistaken set-up might, so that only the peer check stands in the way.
    ASSERT_EQ(chmod(m_root.c_str(), 0755), 0);
    ASSERT_EQ(chmod(m_folder.c_str(), 0755), 0);
    ASSERT_EQ(chmod(first.SocketPath().c_str(), 0777), 0);
    const std::string request = EncodeInstanceRequest({"/etc/shadow"});
    EXPECT_EQ(AskAsUser(first.SocketPath(), request, 65534), "");
    // The same request from this user is served, so the refusal above was the peer check's.
    EXPECT_EQ(AskAsUser(first.SocketPath(), request, getuid()), "presented\n");
    ASSERT_TRUE(WaitForPresents(1));
    std::lock_guard lock(m_mutex);
    ASSERT_EQ(m_received.size(), 1u);
    EXPECT_EQ(m_received[0], std::vector<std::string>{"/etc/shadow"});
}

TEST_F(SingleInstanceTest, ARequestOfAnotherVersionOrOverTheCapsIsRefused) {
    SingleInstance first(m_folder);
    Listen(first);
    ASSERT_EQ(first.TryAcquire(), SingleInstance::Outcome::First) << first.LastError();
    std::string otherVersion = EncodeInstanceRequest({});
    otherVersion[7] = char(kInstanceRequestVersion + 1);
    std::string tooMany = EncodeInstanceRequest({});
    tooMany[10] = char(0x7f);  // a count of 32512
    EXPECT_EQ(AskAsUser(first.SocketPath(), otherVersion, getuid()), "refused\n");
    EXPECT_EQ(AskAsUser(first.SocketPath(), tooMany, getuid()), "refused\n");
    EXPECT_EQ(AskAsUser(first.SocketPath(), "present\n", getuid()), "");
    std::lock_guard lock(m_mutex);
    EXPECT_EQ(m_presents, 0);
}

TEST_F(SingleInstanceTest, AStaleSocketFromACrashedInstanceDoesNotBlockANewStart) {
    ASSERT_EQ(mkdir(m_folder.c_str(), 0700), 0);
    // A socket file whose listener is gone, as a killed instance leaves it.
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::string path = m_folder + "/instance.sock";
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ASSERT_TRUE(std::filesystem::exists(path));

    SingleInstance first(m_folder);
    Listen(first);
    ASSERT_EQ(first.TryAcquire(), SingleInstance::Outcome::First) << first.LastError();
    EXPECT_EQ(RunSecondStart(), 0);
    EXPECT_TRUE(WaitForPresents(1)) << "the new first instance must listen on a fresh socket";
}

TEST_F(SingleInstanceTest, AFolderOfSomeoneElseOrASymlinkIsNotUsed) {
    // A symlink planted where the folder should be: the guard must not follow it.
    std::string target = m_root + "/elsewhere";
    ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
    ASSERT_EQ(symlink(target.c_str(), m_folder.c_str()), 0);
    SingleInstance guard(m_folder);
    EXPECT_EQ(guard.TryAcquire(), SingleInstance::Outcome::SteppedAside)
        << "an unusable folder must not stop the program";
    EXPECT_FALSE(guard.LastError().empty());
    EXPECT_FALSE(std::filesystem::exists(target + "/instance.lock"));
}

TEST_F(SingleInstanceTest, AFirstInstanceWithoutAWindowYetAnswersThatItIsStarting) {
    // Locked and listening, but start-up has not reached its window (no callback yet): the
    // window is about to appear, so the later start ends at once as answered.
    SingleInstance first(m_folder);
    ASSERT_EQ(first.TryAcquire(), SingleInstance::Outcome::First) << first.LastError();
    EXPECT_EQ(RunSecondStart(), 0);
}

TEST_F(SingleInstanceTest, AFirstInstanceThatNeverAnswersIsReportedAsSilent) {
    // A window thread that is blocked: the request reaches the program but is never served.
    std::vector<SingleInstance::Answer> unanswered;
    std::mutex keep;
    SingleInstance first(m_folder);
    first.onPresentRequest = [&](std::vector<std::string>, SingleInstance::Answer answer) {
        std::lock_guard lock(keep);
        unanswered.push_back(std::move(answer));
    };
    ASSERT_EQ(first.TryAcquire(), SingleInstance::Outcome::First) << first.LastError();
    EXPECT_EQ(RunSecondStart(), 3);
    {
        std::lock_guard lock(keep);
        EXPECT_EQ(unanswered.size(), 1u);
        unanswered.clear();  // answering too late reaches nobody and harms nothing
    }
    first.onPresentRequest = nullptr;
}

// True once every thread of `pid` is stopped (SIGSTOP takes effect per thread, a moment
// after kill() returns).
bool AllThreadsStopped(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const size_t close = line.rfind(')');
        if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T')
            return false;
    }
    return !error;
}

bool WaitAllThreadsStopped(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!AllThreadsStopped(pid)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST_F(SingleInstanceTest, AStoppedFirstInstanceIsSilentUntilItResumes) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const char* helper = VX_SINGLE_INSTANCE_HELPER;
    char hold[] = "--hold";
    char* argv[] = {const_cast<char*>(helper), hold, m_folder.data(), nullptr};
    pid_t first = 0;
    ASSERT_EQ(posix_spawn(&first, helper, &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    char ready[6] = {};
    ASSERT_EQ(read(out[0], ready, 5), 5) << "the first instance did not start";
    close(out[0]);
    EXPECT_STREQ(ready, "ready");

    ASSERT_EQ(kill(first, SIGSTOP), 0);
    ASSERT_TRUE(WaitAllThreadsStopped(first));
    {
        SingleInstance second(m_folder);
        EXPECT_EQ(second.TryAcquire(), SingleInstance::Outcome::OtherSilent);
        EXPECT_NE(second.LastError().find("did not answer"), std::string::npos)
            << second.LastError();
    }
    // More starts at once than the stopped instance's queue of connections holds: none of
    // them may wait for ever.
    std::vector<pid_t> starts;
    for (int i = 0; i < 10; ++i) {
        char* later[] = {const_cast<char*>(helper), m_folder.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, helper, nullptr, nullptr, later, environ), 0);
        starts.push_back(pid);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (pid_t pid : starts) {
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "a later start hung";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << "status " << status;
    }
    ASSERT_EQ(kill(first, SIGCONT), 0);
    {
        SingleInstance second(m_folder);
        EXPECT_EQ(second.TryAcquire(), SingleInstance::Outcome::OtherAnswered)
            << second.LastError();
    }
    kill(first, SIGKILL);
    int status = 0;
    waitpid(first, &status, 0);
    // A killed first instance leaves its socket; the next start is first all the same.
    SingleInstance next(m_folder);
    EXPECT_EQ(next.TryAcquire(), SingleInstance::Outcome::First) << next.LastError();
}

TEST(SingleInstanceFolder, FollowsTheRuntimeFolderElseAPrivateTmpFolderWithANotice) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    std::string savedValue = saved ? saved : "";
    const std::string fallback = "/tmp/vexopress-" + std::to_string(getuid());
    std::string notice = "unset";
    setenv("XDG_RUNTIME_DIR", "/tmp", 1);
    EXPECT_EQ(SingleInstance::DefaultFolder(&notice), "/tmp/vexopress");
    EXPECT_EQ(notice, "unset") << "no notice for a usable runtime folder";
    unsetenv("XDG_RUNTIME_DIR");
    EXPECT_EQ(SingleInstance::DefaultFolder(&notice), fallback);
    EXPECT_EQ(notice, "XDG_RUNTIME_DIR is not set; the single-instance guard uses " + fallback);
    setenv("XDG_RUNTIME_DIR", "/nonexistent-runtime-dir", 1);
    EXPECT_EQ(SingleInstance::DefaultFolder(&notice), fallback);
    EXPECT_NE(notice.find("/nonexistent-runtime-dir"), std::string::npos) << notice;
    EXPECT_EQ(SingleInstance("").Notice(), notice);
    if (saved)
        setenv("XDG_RUNTIME_DIR", savedValue.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
