#include "platform/SingleInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr char kPresentRequest[] = "present\n";
// A later start may race the first one between its lock and its listen(): it retries the
// connection for a while before giving up.
constexpr int kConnectAttempts = 40;
constexpr auto kConnectRetryDelay = std::chrono::milliseconds(50);
// A client that connects and says nothing is dropped after this long.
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
}  // namespace

std::string SingleInstance::DefaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat st {};
    if (runtime && runtime[0] == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode))
        return std::string(runtime) + "/vexopress";
    return "/tmp/vexopress-" + std::to_string(getuid());
}

SingleInstance::SingleInstance(std::string folder)
    : m_folder(folder.empty() ? DefaultFolder() : std::move(folder)) {}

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

bool SingleInstance::TryAcquire() {
    if (m_lockFd >= 0) return true;
    if (!PrepareFolder()) return true;
    int fd = open(LockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        m_lastError = ErrnoText("cannot open " + LockPath());
        return true;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int lockError = errno;
        close(fd);
        if (lockError != EWOULDBLOCK) {
            errno = lockError;
            m_lastError = ErrnoText("cannot lock " + LockPath());
            return true;
        }
        if (!SendPresentRequest()) m_lastError = "the running instance did not answer";
        return false;
    }
    m_lockFd = fd;
    if (!StartListening()) {
        // Still the only instance; a later start just cannot ask us to present.
        std::fprintf(stderr, "vexopress: %s\n", m_lastError.c_str());
    }
    return true;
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
        if (client < 0) continue;
        std::string line;
        char buffer[64];
        while (line.find('\n') == std::string::npos && line.size() < sizeof buffer) {
            pollfd in{client, POLLIN, 0};
            if (poll(&in, 1, kClientReadTimeoutMs) <= 0) break;
            ssize_t n = read(client, buffer, sizeof buffer);
            if (n <= 0) break;
            line.append(buffer, size_t(n));
        }
        close(client);
        if (line.rfind(kPresentRequest, 0) == 0) onPresentRequest();
    }
}

bool SingleInstance::SendPresentRequest() {
    sockaddr_un address{};
    if (!FillSocketAddress(SocketPath(), address)) return false;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            size_t length = sizeof kPresentRequest - 1;
            bool sent = send(fd, kPresentRequest, length, MSG_NOSIGNAL) == ssize_t(length);
            close(fd);
            return sent;
        }
        close(fd);
        std::this_thread::sleep_for(kConnectRetryDelay);
    }
    return false;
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
