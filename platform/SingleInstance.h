#pragma once
// One running instance per user. The first instance holds an flock()ed lock file and listens
// on a Unix socket beside it; a later start finds the lock taken, asks the first instance to
// present its window ("present\n" on the socket) and is told to exit. The lock decides who
// is first, so a socket file left by a crashed instance never blocks a new start.
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class SingleInstance {
public:
    // A callback that may be set on the window thread while the listener thread calls it.
    class PresentCallback {
    public:
        PresentCallback& operator=(std::function<void()> callback) {
            std::lock_guard lock(m_mutex);
            m_callback = std::move(callback);
            return *this;
        }
        void operator()() const {
            std::function<void()> callback;
            {
                std::lock_guard lock(m_mutex);
                callback = m_callback;
            }
            if (callback) callback();
        }

    private:
        mutable std::mutex m_mutex;
        std::function<void()> m_callback;
    };

    // `folder` empty: $XDG_RUNTIME_DIR/vexopress, else a 0700 folder /tmp/vexopress-<uid>.
    explicit SingleInstance(std::string folder = "");
    ~SingleInstance();  // Shutdown()
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // Runs on the listener thread (not the window thread) for each present request of a
    // later start; the program turns it into a message to its main window. May be set
    // before or after TryAcquire.
    PresentCallback onPresentRequest;

    // True for the first instance, which then listens until Shutdown(). False when another
    // instance runs: it has then been asked to present its window. When the folder cannot
    // be used the guard steps aside and returns true (see LastError()).
    bool TryAcquire();
    // Stops listening, removes the socket and releases the lock.
    void Shutdown();

    const std::string& Folder() const { return m_folder; }
    std::string LockPath() const { return m_folder + "/instance.lock"; }
    std::string SocketPath() const { return m_folder + "/instance.sock"; }
    const std::string& LastError() const { return m_lastError; }

    // The folder used when none is given.
    static std::string DefaultFolder();

private:
    bool PrepareFolder();
    bool StartListening();
    void ListenLoop();
    bool SendPresentRequest();

    std::string m_folder;
    std::string m_lastError;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_stopPipe[2] = {-1, -1};
    std::thread m_listener;
};
