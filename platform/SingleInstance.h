#pragma once
// One running instance per user. The first instance holds an flock()ed lock file and listens
// on a Unix socket beside it; a later start finds the lock taken, asks the first instance to
// present its window ("present\n" on the socket) and waits a bounded time for its answer:
// "presented\n" once the window has really been presented, or "starting\n" at once while the
// first instance has no window yet (it is about to show one). The lock decides who is first,
// so a socket file left by a crashed instance never blocks a new start.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class SingleInstance {
public:
    // Tells the later start that its request was served. Callable from any thread, at most
    // once has an effect; dropping it unanswered lets the later start report no answer.
    using Answer = std::function<void()>;

    // A callback that may be set on the window thread while the listener thread calls it.
    class PresentCallback {
    public:
        PresentCallback& operator=(std::function<void(Answer)> callback) {
            std::lock_guard lock(m_mutex);
            m_callback = std::move(callback);
            return *this;
        }
        // False when no callback is set.
        bool operator()(Answer answer) const {
            std::function<void(Answer)> callback;
            {
                std::lock_guard lock(m_mutex);
                callback = m_callback;
            }
            if (!callback) return false;
            callback(std::move(answer));
            return true;
        }

    private:
        mutable std::mutex m_mutex;
        std::function<void(Answer)> m_callback;
    };

    enum class Outcome {
        First,          // the only instance: it listens for later starts until Shutdown()
        SteppedAside,   // the folder or lock cannot be used: run unguarded (see LastError())
        OtherAnswered,  // another instance runs: it presented its window, or is starting
        OtherSilent,    // another instance holds the lock but did not answer in time
    };

    // How long a later start waits for the running instance's answer.
    static constexpr std::chrono::milliseconds kAnswerTimeout{2000};

    // `folder` empty: $XDG_RUNTIME_DIR/vexopress, else a 0700 folder /tmp/vexopress-<uid>
    // (and Notice() says so).
    explicit SingleInstance(std::string folder = "");
    ~SingleInstance();  // Shutdown()
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Runs on the listener thread (not the window thread) for each present request of a
    // later start; the program hands it to its window thread and calls the answer once the
    // window is presented. While none is set (start-up), a later start is told at once that
    // this instance is starting. May be set before or after TryAcquire.
    PresentCallback onPresentRequest;

    Outcome TryAcquire();
    // Stops listening, removes the socket and releases the lock.
    void Shutdown();

    const std::string& Folder() const { return m_folder; }
    std::string LockPath() const { return m_folder + "/instance.lock"; }
    std::string SocketPath() const { return m_folder + "/instance.sock"; }
    const std::string& LastError() const { return m_lastError; }
    // Set when the folder is a fallback because $XDG_RUNTIME_DIR is unusable; else empty.
    const std::string& Notice() const { return m_notice; }

    // The folder used when none is given; `notice` (optional) says why it is a fallback.
    static std::string DefaultFolder(std::string* notice = nullptr);

private:
    enum class Request { Answered, Silent, NoListener };

    bool PrepareFolder();
    bool StartListening();
    void ListenLoop();
    void ServeClient(int client);
    Request SendPresentRequest();

    std::string m_notice;  // before m_folder: the constructor fills it while choosing it
    std::string m_folder;
    std::string m_lastError;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_listener;
};
