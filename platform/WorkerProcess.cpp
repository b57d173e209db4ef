/*
 * Starts, talks to, ends and deprioritises worker processes. A start creates two one-way channels,
 * a socket for requests and a pipe for answers, puts the child's ends on fixed descriptor numbers
 * and leaves the parent's ends and the pid in a WorkerProcess. Requests can carry open descriptors
 * across the socket as ancillary data. A started worker has to go through one of the two ending
 * functions, since they are what closes its channels and collects its exit status; both leave pid
 * and descriptors at -1, so a second call does nothing.
 */
#include "platform/WorkerProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// Pipe ends are moved up here first, so moving them onto 3 and 4 in the child never
// overwrites one with the other.
constexpr int kFirstHighFd = 10;

// Takes over `fd`: the old number is closed even when the duplication fails, and the caller then
// holds only -1. Being 10 or higher also means the later dup2 onto the worker's number really
// duplicates, which clears close-on-exec on the copy.
int MoveHigh(int fd) {
    const int high = fcntl(fd, F_DUPFD_CLOEXEC, kFirstHighFd);
    close(fd);
    return high;
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Yields the raw wait status, to be read with WIFEXITED and the like. 0 also stands for a failed
// wait.
int Reap(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 0;
    }
    return status;
}

// The worker leads its own process group; a helper program the image library started for it
// goes with it.
void KillGroup(pid_t pid) {
    if (kill(-pid, SIGKILL) != 0) kill(pid, SIGKILL);
}

}  // namespace

// Counts the cores this thread may run on, so a program pinned to 2 of 8 cores gets 2. The
// fallback may report 0 for unknown, hence the lower bound of 1.
int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

bool StartWorkerProcess(const std::string& program, const std::vector<std::string>& arguments,
                        const std::vector<std::string>& extraEnvironment, WorkerProcess& worker,
                        std::string& error) {
    // Both channels are created close-on-exec, so another child started meanwhile does not inherit
    // an end and hold the channel open.
    int requestPipe[2];
    int answerPipe[2];
    // The request channel is a socket so that descriptors can travel with a request.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, requestPipe) != 0) {
        error = std::string("cannot create a socket pair: ") + std::strerror(errno);
        return false;
    }
    if (pipe2(answerPipe, O_CLOEXEC) != 0) {
        error = std::string("cannot create a pipe: ") + std::strerror(errno);
        close(requestPipe[0]);
        close(requestPipe[1]);
        return false;
    }
    int childRequest = MoveHigh(requestPipe[0]);
    int parentRequest = MoveHigh(requestPipe[1]);
    int parentAnswer = MoveHigh(answerPipe[0]);
    int childAnswer = MoveHigh(answerPipe[1]);
    if (childRequest < 0 || parentRequest < 0 || parentAnswer < 0 || childAnswer < 0) {
        error = std::string("cannot place the pipes: ") + std::strerror(errno);
        CloseFd(childRequest);
        CloseFd(parentRequest);
        CloseFd(parentAnswer);
        CloseFd(childAnswer);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, childRequest, kWorkerRequestFd);
    posix_spawn_file_actions_adddup2(&actions, childAnswer, kWorkerAnswerFd);
    // Descriptors opened here stay open in the worker. Standard output joins standard error, so
    // stray library prints cannot mix with answers, which have their own descriptor.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t noSignals;
    sigemptyset(&noSignals);
    posix_spawnattr_setsigmask(&attributes, &noSignals);
    // Handlers reset on exec by themselves; ignored signals would stay ignored.
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD})
        sigaddset(&defaults, signal);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    // Group 0 means a new group numbered like the child's pid, which is what lets KillGroup
    // address it as -pid.
    posix_spawnattr_setpgroup(&attributes, 0);
    // Without its flag here, each of the settings above would be ignored.
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<std::string> argumentText;
    argumentText.push_back(program);
    argumentText.insert(argumentText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once argumentText is complete, as growing it could move the strings.
    for (std::string& text : argumentText) argv.push_back(text.data());
    argv.push_back(nullptr);

    std::vector<std::string> environmentText = extraEnvironment;
    std::vector<char*> envp;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
        envp.push_back(*entry);
    for (std::string& text : environmentText) envp.push_back(text.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    // The error comes back as the return value, not in errno, and `program` is used as a path
    // without a PATH search.
    const int spawnError =
        posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must drop its copy of the child's answer end, or the answer pipe would never
    // report end-of-file after the worker exits.
    CloseFd(childRequest);
    CloseFd(childAnswer);
    if (spawnError != 0) {
        error = "cannot start " + program + ": " + std::strerror(spawnError);
        CloseFd(parentRequest);
        CloseFd(parentAnswer);
        return false;
    }
    // Only the parent's ends become non-blocking; the worker's ends are separate open files and
    // keep blocking.
    fcntl(parentRequest, F_SETFL, fcntl(parentRequest, F_GETFL) | O_NONBLOCK);
    fcntl(parentAnswer, F_SETFL, fcntl(parentAnswer, F_GETFL) | O_NONBLOCK);
    // `worker` is written only on success; a failed start leaves it untouched.
    worker.pid = pid;
    worker.requestFd = parentRequest;
    worker.answerFd = parentAnswer;
    return true;
}

// May send fewer bytes than given, or return -1 with EAGAIN when the socket is full. Descriptors
// travel with the first bytes accepted, so the remainder of a partial send must go without them.
// The caller's own descriptors stay open.
ssize_t SendWithDescriptors(int socketFd, const std::string& bytes,
                            const std::vector<int>& descriptors) {
    iovec data{const_cast<char*>(bytes.data()), bytes.size()};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    std::vector<char> control(CMSG_SPACE(sizeof(int) * descriptors.size()));
    if (!descriptors.empty()) {
        message.msg_control = control.data();
        message.msg_controllen = control.size();
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * descriptors.size());
        std::memcpy(CMSG_DATA(header), descriptors.data(), sizeof(int) * descriptors.size());
    }
    for (;;) {
        const ssize_t sent = sendmsg(socketFd, &message, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        return sent;
    }
}

// Appends to `received` and only ever sets `truncated`, so the caller clears both beforehand. The
// caller owns the new descriptors and must close them. A return of 0 is end-of-file for a non-zero
// `size`.
ssize_t ReceiveWithDescriptors(int socketFd, char* data, size_t size, std::vector<int>& received,
                               bool& truncated) {
    iovec buffer{data, size};
    msghdr message{};
    message.msg_iov = &buffer;
    message.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassedDescriptors)];
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got = -1;
    do {
        got = recvmsg(socketFd, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return got;
    if ((message.msg_flags & MSG_CTRUNC) != 0) truncated = true;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
        // The length includes the header: with a 16-byte header, two descriptors give 24, and (24
        // - 16) / 4 = 2.
        const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            received.push_back(fd);
        }
    }
    return got;
}

// If the worker had already died, the status still tells its own end: 11 after a SIGSEGV without a
// core dump, not the 9 of this SIGKILL.
int KillWorkerProcess(WorkerProcess& worker) {
    int status = 0;
    if (worker.pid > 0) {
        KillGroup(worker.pid);
        status = Reap(worker.pid);
    }
    worker.pid = -1;
    CloseFd(worker.requestFd);
    CloseFd(worker.answerFd);
    return status;
}

bool StopWorkerProcess(WorkerProcess& worker, std::chrono::milliseconds grace) {
    // Closing the request channel is the worker's cue to finish, so it comes before the wait.
    CloseFd(worker.requestFd);
    bool ended = false;
    const auto deadline = std::chrono::steady_clock::now() + grace;
    // The answer pipe reports end-of-file once the worker has exited (whatever it still
    // writes is of no interest now).
    while (worker.answerFd >= 0) {
        // The deadline is fixed, so output or signals do not extend it: with a grace of 500 ms and
        // output after 200, the next poll waits at most 300.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd watch{worker.answerFd, POLLIN, 0};
        const int ready = poll(&watch, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        char discard[4096];
        const ssize_t got = read(worker.answerFd, discard, sizeof discard);
        if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
            ended = true;
            break;
        }
    }
    // The kill must precede Reap, which waits without a limit and frees the pid for reuse.
    if (!ended && worker.pid > 0) KillGroup(worker.pid);
    if (worker.pid > 0) Reap(worker.pid);
    worker.pid = -1;
    CloseFd(worker.answerFd);
    return ended;
}

bool LowerToWorkerPriority() {
    // -1 is also a valid nice value, so only errno tells an error apart.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);
    if (nice == -1 && errno != 0) return false;
    // 19 is the weakest priority, so a process already there stays at 19. The batch policy is
    // tried even if this step fails.
    const bool lowered = setpriority(PRIO_PROCESS, 0, std::min(19, nice + kWorkerNiceSteps)) == 0;
    sched_param parameters{};
    const bool batch = sched_setscheduler(0, SCHED_BATCH, &parameters) == 0;
    return lowered && batch;
}
