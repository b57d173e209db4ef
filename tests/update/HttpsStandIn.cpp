/*
 * Runs a Python HTTPS server as a child process and talks to it through pipes and files. Start
 * launches it and reads one line of JSON with its ports and CA file, so the addresses are usable
 * only after Start has returned true. Replies are files put into a shared folder, and requests are
 * read back from a log there. The open pipe to the child's input keeps it running until the
 * destructor closes it and collects the child. RefusingPort is independent and holds a local port
 * on which nothing listens.
 */
#include "tests/update/HttpsStandIn.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <json/json.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

bool HttpsStandIn::Start(const std::string& folder) {
    m_folder = folder;
    int in[2], out[2];
    // Close-on-exec keeps the parent's ends out of the child. If the child inherited in[1], its
    // input would never reach its end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
        m_error = "pipe failed";
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string script = VX_HTTPS_STANDIN;
    std::vector<char*> argv{const_cast<char*>("python3"), script.data(), const_cast<char*>("--dir"),
                            m_folder.data(), nullptr};
    int failed = posix_spawnp(&m_pid, "python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // With this copy open, a child that died early would not show up as end of file in the loop
    // below.
    close(out[1]);
    m_stdin = in[1];
    if (failed) {
        m_pid = -1;
        close(out[0]);
        m_error = "cannot start python3";
        return false;
    }

    // One line of JSON, within a generous limit (the machine may be busy).
    std::string line;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        // Waits at most half a second, so the deadline is checked regularly.
        if (poll(&p, 1, 500) <= 0) continue;
        char buffer[512];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, size_t(n));
    }
    close(out[0]);
    Json::Value ready;
    std::istringstream text(line);
    std::string errors;
    if (!Json::parseFromStream(Json::CharReaderBuilder(), text, &ready, &errors) ||
        !ready.isObject()) {
        m_error = "the stand-in did not report its ports: " + line;
        return false;
    }
    m_port = ready["port"].asInt();
    m_untrustedPort = ready["untrusted_port"].asInt();
    m_wrongNamePort = ready["wrong_name_port"].asInt();
    m_caFile = ready["ca_file"].asString();
    // A port missing from the JSON reads as 0 and makes Start fail.
    return m_port > 0 && m_untrustedPort > 0 && m_wrongNamePort > 0;
}

HttpsStandIn::~HttpsStandIn() {
    if (m_stdin >= 0) close(m_stdin);  // the stand-in ends when its input closes
    // After a failed start m_pid is -1, which kill would take as every process it may signal.
    if (m_pid <= 0) return;
    // 100 waits of 50 ms give the child about 5 s to end by itself before it is killed.
    for (int i = 0; i < 100; ++i) {
        if (waitpid(m_pid, nullptr, WNOHANG) == m_pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    kill(m_pid, SIGKILL);
    waitpid(m_pid, nullptr, 0);
}

std::string HttpsStandIn::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(m_port) + path;
}

void HttpsStandIn::SetReply(const std::string& name, const std::string& body) const {
    // The temporary stream closes at the end of this statement, so the reply is complete before
    // the next request.
    std::ofstream(m_folder + "/replies/" + name, std::ios::binary | std::ios::trunc) << body;
}

std::vector<std::string> HttpsStandIn::Requests() const {
    std::ifstream log(m_folder + "/requests.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(log, line);) lines.push_back(line);
    return lines;
}

RefusingPort::RefusingPort() {
    m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // Bound to port 0, the socket gets a free port from the system, which getsockname then
    // reports. Without listen, connections to it are refused.
    if (m_fd >= 0 && bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (m_fd >= 0) close(m_fd);
}
