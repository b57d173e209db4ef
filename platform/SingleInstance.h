#pragma once
// One running instance per user. The first instance holds an flock()ed lock file and listens
// on a Unix socket beside it; a later start finds the lock taken, sends the first instance a
// request to present its window, with the paths it was given (see InstanceRequest.h), and
// waits a bounded time for the answer: "presented\n" once the window has really been
// presented and has the paths in hand, "starting\n" at once while the first instance has no
// window yet (it is about to show one, and keeps the paths for it), "refused\n" for a request
// it cannot take. Only a peer of the same user is served. The lock decides who is first, so a
// socket file left by a crashed instance never blocks a new start.
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class SingleInstance {
public:
    // Tells the later start that its request was served. Callable from any thread, at most
    // once has an effect; dropping it unanswered lets the later start report no answer.
    using Answer = std::function<void()>;

    // A callback that may be set on the window thread while the listener thread calls it.
    // Requests with paths that arrive while none is set are kept, and handed to the next
    // callback set, in the order they came.
    class PresentCallback {
    public:
        using Function = std::function<void(std::vector<std::string> paths, Answer)>;
        PresentCallback& operator=(Function callback) {
            std::vector<std::vector<std::string>> early;
            {
                std::lock_guard lock(m_mutex);
                m_callback = std::move(callback);
                if (m_callback) early.swap(m_early);
            }
            // Those were answered when they came.
            for (auto& paths : early) (*this)(std::move(paths), [] {});
            return *this;
        }
        // False when no callback is set (the paths, if any, are kept for the next one).
        bool operator()(std::vector<std::string> paths, Answer answer) {
            Function callback;
            {
                std::lock_guard lock(m_mutex);
                callback = m_callback;
                if (!callback) {
                    if (!paths.empty()) m_early.push_back(std::move(paths));
                    return false;
                }
            }
            callback(std::move(paths), std::move(answer));
            return true;
        }

    private:
        std::mutex m_mutex;
        Function m_callback;
        std::vector<std::vector<std::string>> m_early;
    };

    enum class Outcome {
        First,          // the only instance: it listens for later starts until Shutdown()
        SteppedAside,   // the folder or lock cannot be used: run unguarded (see LastError())
        OtherAnswered,  // another instance runs: it presented its window, or is starting
        OtherSilent,    // another instance holds the lock but did not answer in time
        OtherRefused,   // another instance runs but refused the request (another version)
    };

    // How long a later start waits for the running instance's answer.
    static constexpr std::chrono::milliseconds kAnswerTimeout{2000};

    // `folder` empty: $XDG_RUNTIME_DIR/vexopress, else a 0700 folder /tmp/vexopress-<uid>
    // (and Notice() says so).
    explicit SingleInstance(std::string folder = "");
    ~SingleInstance();  // Shutdown()
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Runs on the listener thread (not the window thread) for each request of a later start,
    // with the full paths it handed over (none: present only); the program hands both to its
    // window thread and calls the answer once the window is presented. While none is set
    // (start-up), a later start is told at once that this instance is starting. May be set
    // before or after TryAcquire.
    PresentCallback onPresentRequest;

    // As a later start, `handOver` goes to the running instance with the request; the caller
    // checked it with HandOverProblem.
    Outcome TryAcquire(const std::vector<std::string>& handOver = {});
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
    enum class Request { Answered, Silent, NoListener, Refused };

    bool PrepareFolder();
    bool StartListening();
    void ListenLoop();
    void ServeClient(int client);
    Request SendRequest(const std::string& request);

    std::string m_notice;  // before m_folder: the constructor fills it while choosing it
    std::string m_folder;
    std::string m_lastError;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_listener;
};
