#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/InstanceRequest.h"

namespace {
constexpr char kPresentedAnswer[] = "presented\n";
constexpr char kStartingAnswer[] = "starting\n";
constexpr char kRefusedAnswer[] = "refused\n";
// A later start may race the first one between its lock and its listen(), or meet it while
// it shuts down: it retries the connection this often until kAnswerTimeout has passed.
constexpr auto kConnectRetryDelay = std::chrono::milliseconds(50);
// A client that connects and does not finish its request is dropped after this long.
constexpr int kClientReadTimeoutMs = 1000;

bool FillSocketAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

std::string ErrnoText(const std::string& what) {
    return what + ": " + std::strerror(errno);
}

// Reads from `fd` until a newline, the end of the stream (`closed` is then set), `limit`
// bytes or `timeoutMs`.
std::string ReadLine(int fd, int timeoutMs, size_t limit, bool* closed = nullptr) {
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    char buffer[64];
    while (line.find('\n') == std::string::npos && line.size() < limit) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd in{fd, POLLIN, 0};
        const int ready = poll(&in, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) {
            if (n == 0 && closed) *closed = true;
            break;
        }
        line.append(buffer, size_t(n));
    }
    return line;
}

// Reads one request from a peer until it is complete, turns out not to be one, or
// kClientReadTimeoutMs has passed (NeedMore then). A request over the caps is refused by its
// header or a length, before its bytes are read.
RequestDecode ReadRequest(int fd, std::vector<std::string>& paths) {
    std::string bytes;
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kClientReadTimeoutMs);
    std::vector<char> buffer(64 * 1024);
    for (;;) {
        const RequestDecode decoded = DecodeInstanceRequest(bytes, paths);
        if (decoded != RequestDecode::NeedMore) return decoded;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return RequestDecode::NeedMore;
        pollfd in{fd, POLLIN, 0};
        const int ready = poll(&in, 1, int(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return RequestDecode::NeedMore;
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0) return RequestDecode::NeedMore;  // ended before the request did
        bytes.append(buffer.data(), size_t(n));
    }
}

// Sends all of `data` on the non-blocking `fd` before `deadline`.
bool SendAll(int fd, const std::string& data, std::chrono::steady_clock::time_point deadline) {
    size_t sent = 0;
    while (sent < data.size()) {
        const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd out{fd, POLLOUT, 0};
        if (poll(&out, 1, int(left.count())) < 0 && errno != EINTR) return false;
    }
    return true;
}

// Whether the peer on `fd` runs as this user: the folder is private already, this keeps a
// socket reached some other way (a file descriptor passed on, a folder made public) from
// serving anyone else.
bool PeerIsThisUser(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && length == sizeof peer &&
           peer.uid == getuid();
}

// The connection of one later start, kept open until the program answers it (or drops the
// answer, which closes it unanswered).
class PendingAnswer {
public:
    explicit PendingAnswer(int fd) : m_fd(fd) {}
    ~PendingAnswer() { close(m_fd); }
    PendingAnswer(const PendingAnswer&) = delete;
    PendingAnswer& operator=(const PendingAnswer&) = delete;
    void Send(const char* answer) {
        if (m_sent.exchange(true)) return;
        // The later start may have given up already; a failed send changes nothing here.
        (void)send(m_fd, answer, std::strlen(answer), MSG_NOSIGNAL);
    }

private:
    int m_fd;
    std::atomic<bool> m_sent{false};
};
}  // namespace

std::string SingleInstance::DefaultFolder(std::string* notice) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return std::string(runtime) + "/vexopress";
    // The XDG rule: fall back to a folder of similar standing and say so.
    std::string fallback = "/tmp/vexopress-" + std::to_string(getuid());
    if (notice) {
        *notice = (runtime && *runtime
                       ? "XDG_RUNTIME_DIR (" + std::string(runtime) + ") is not a usable folder"
                       : std::string("XDG_RUNTIME_DIR is not set")) +
                  "; the single-instance guard uses " + fallback;
    }
    return fallback;
}

SingleInstance::SingleInstance(std::string folder)
    : m_folder(folder.empty() ? DefaultFolder(&m_notice) : std::move(folder)) {}

SingleInstance::~SingleInstance() {
    Shutdown();
}

bool SingleInstance::PrepareFolder() {
    if (mkdir(m_folder.c_str(), 0700) != 0 && errno != EEXIST) {
        m_lastError = ErrnoText("cannot create " + m_folder);
        return false;
    }
    // The folder may sit in a shared place (/tmp): it must be ours, a real folder, private.
    struct stat st {};
    if (lstat(m_folder.c_str(), &st) != 0) {
        m_lastError = ErrnoText("cannot inspect " + m_folder);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != getuid()) {
        m_lastError = m_folder + " is not a folder of this user";
        return false;
    }
    if ((st.st_mode & 077) != 0 && chmod(m_folder.c_str(), 0700) != 0) {
        m_lastError = ErrnoText("cannot make " + m_folder + " private");
        return false;
    }
    return true;
}

SingleInstance::Outcome SingleInstance::TryAcquire(const std::vector<std::string>& handOver) {
    if (m_lockFd >= 0) return Outcome::First;
    if (!PrepareFolder()) return Outcome::SteppedAside;
    int fd = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_lastError = ErrnoText("cannot open " + LockPath());
        return Outcome::SteppedAside;
    }
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) break;
        if (errno != EWOULDBLOCK) {
            m_lastError = ErrnoText("cannot lock " + LockPath());
            close(fd);
            return Outcome::SteppedAside;
        }
        const Request request = SendRequest(EncodeInstanceRequest(handOver));
        if (request != Request::NoListener || std::chrono::steady_clock::now() >= deadline) {
            close(fd);
            if (request == Request::Answered) return Outcome::OtherAnswered;
            if (request == Request::Refused) {
                m_lastError = "the running instance refused the request (another version?)";
                return Outcome::OtherRefused;
            }
            m_lastError = request == Request::Silent
                              ? "the running instance did not answer within 2 s"
                              : "the running instance does not take requests";
            return Outcome::OtherSilent;
        }
        // The holder is starting (locked, not yet listening) or ending: ask again, or take
        // the lock once it is free.
        std::this_thread::sleep_for(kConnectRetryDelay);
    }
    m_lockFd = fd;
    if (!StartListening()) {
        // Still the only instance; a later start just cannot ask us to present.
        std::fprintf(stderr, "vexopress: %s\n", m_lastError.c_str());
    }
    return Outcome::First;
}

bool SingleInstance::StartListening() {
    sockaddr_un address{};
    if (!FillSocketAddress(SocketPath(), address)) {
        m_lastError = "socket path too long: " + SocketPath();
        return false;
    }
    // We hold the lock, so any socket file here was left by an instance that is gone.
    unlink(SocketPath().c_str());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        m_lastError = ErrnoText("socket");
        return false;
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, 4) != 0) {
        m_lastError = ErrnoText("cannot listen on " + SocketPath());
        close(fd);
        return false;
    }
    if (pipe2(m_stopPipe, O_CLOEXEC) != 0) {
        m_lastError = ErrnoText("pipe");
        close(fd);
        unlink(SocketPath().c_str());
        return false;
    }
    m_listenFd = fd;
    m_listener = std::thread([this] { ListenLoop(); });
    return true;
}

void SingleInstance::ListenLoop() {
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_stopPipe[0], POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (!(fds[0].revents & POLLIN)) continue;
        int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0) ServeClient(client);
    }
}

void SingleInstance::ServeClient(int client) {
    if (!PeerIsThisUser(client)) {
        close(client);
        return;
    }
    std::vector<std::string> paths;
    const RequestDecode decoded = ReadRequest(client, paths);
    if (decoded != RequestDecode::Complete) {
        // A request of another version, or over the caps, is told so; a stranger (or a peer
        // that stopped half-way) is dropped.
        if (decoded == RequestDecode::WrongVersion || decoded == RequestDecode::TooLarge ||
            decoded == RequestDecode::BadPath)
            PendingAnswer(client).Send(kRefusedAnswer);
        else
            close(client);
        return;
    }
    // The connection stays open until the program answers (a dropped answer closes it
    // unanswered). Without a callback this instance has no window yet: it is about to show
    // one, which is all the later start asked for (its paths wait for the window).
    auto pending = std::make_shared<PendingAnswer>(client);
    if (!onPresentRequest(std::move(paths), [pending] { pending->Send(kPresentedAnswer); }))
        pending->Send(kStartingAnswer);
}

SingleInstance::Request SingleInstance::SendRequest(const std::string& request) {
    sockaddr_un address{};
    if (!FillSocketAddress(SocketPath(), address)) return Request::Silent;
    // Non-blocking: against a hung instance whose queue of connections is full, a blocking
    // connect would wait for ever; this one fails at once and is retried until the deadline.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return Request::Silent;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return Request::NoListener;
    }
    // A stopped or blocked instance still accepts (the kernel queues the connection), so
    // only its answer tells that it is alive.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerTimeout;
    Request result = Request::Silent;
    if (SendAll(fd, request, deadline)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        bool closed = false;
        const std::string answer =
            ReadLine(fd, int(std::max<int64_t>(left.count(), 1)), sizeof kPresentedAnswer, &closed);
        if (answer.rfind(kPresentedAnswer, 0) == 0 || answer.rfind(kStartingAnswer, 0) == 0)
            result = Request::Answered;
        else if (answer.rfind(kRefusedAnswer, 0) == 0)
            result = Request::Refused;
        else if (closed)
            result = Request::NoListener;  // dropped unanswered: ending
    }
    close(fd);
    return result;
}

void SingleInstance::Shutdown() {
    if (m_listener.joinable()) {
        char stop = 1;
        if (write(m_stopPipe[1], &stop, 1) < 0) std::perror("vexopress: stop listener");
        m_listener.join();
    }
    if (m_listenFd >= 0) {
        close(m_listenFd);
        m_listenFd = -1;
        unlink(SocketPath().c_str());
    }
    for (int& fd : m_stopPipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
    // The lock file stays: removing it would let two starts lock two different files.
    if (m_lockFd >= 0) {
        close(m_lockFd);
        m_lockFd = -1;
    }
}
