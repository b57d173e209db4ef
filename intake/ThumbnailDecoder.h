#pragma once
// ThumbnailDecoder: decodes thumbnail files on a thread of its own, so the window thread only
// draws. Requests name an item by a stable identity (never a list position) and a version;
// the newest request is decoded first, a request for an item already waiting moves it to the
// front, and past the queue's bound the oldest requests (tiles scrolled far away) are
// dropped. Each decoded picture travels back through the poster (the window loop's task
// queue) and reaches the delivery function there, unless the decoder has gone in between.
//
// Threads: every call is made on the thread the poster runs tasks on (the window thread);
// the loader runs on the decoder's thread. The thread starts with the first request and is
// joined by the destructor, which waits for one running decode at most.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/ObjRef.h"
#include "base/RenderApi.h"

class ThumbnailDecoder {
public:
    // Decodes a thumbnail file; null when it is missing or cannot be decoded. Decoder thread.
    using Loader = std::function<SAutoRefPtr<IBitmap>(const std::string& path)>;
    // Runs a task on the window thread later (any thread may call it).
    using Poster = std::function<void(std::function<void()> task)>;
    // A finished decode of `item` at `version`, on the window thread.
    using Delivery =
        std::function<void(uint64_t item, uint64_t version, SAutoRefPtr<IBitmap> bitmap)>;

    ThumbnailDecoder(Loader loader, Poster poster, Delivery delivery, size_t queueCapacity);
    ThumbnailDecoder(const ThumbnailDecoder&) = delete;
    ThumbnailDecoder& operator=(const ThumbnailDecoder&) = delete;
    // Drops the waiting requests, waits for a running decode; nothing is delivered after.
    ~ThumbnailDecoder();

    // Asks for `path` to be decoded for `item` at `version`, ahead of every waiting request.
    // A request for the same item and version that is waiting or running is not repeated.
    void Request(uint64_t item, uint64_t version, const std::string& path);
    // Forgets the waiting request of `item`; a decode of it already running is delivered
    // (the receiver checks the version).
    void Cancel(uint64_t item);
    void CancelAll();
    // Requests waiting or running, and decoded pictures not yet delivered.
    size_t Outstanding() const;
    void SetQueueCapacity(size_t capacity);

private:
    struct Job {
        uint64_t item = 0;
        uint64_t version = 0;
        std::string path;
    };
    // What a posted delivery reaches: cleared by the destructor (window thread), read by the
    // posted task (window thread), so the two never race.
    struct Inbox {
        Delivery deliver;
        size_t undelivered = 0;  // guarded by the decoder's lock while the decoder lives
    };

    void Run();
    void StartThread();
    // Posts a finished decode, already counted in the inbox's `undelivered`.
    void Deliver(const Job& job, SAutoRefPtr<IBitmap> bitmap);
    void TrimQueue();  // called with m_lock held

    Loader m_loader;
    Poster m_poster;
    std::shared_ptr<Inbox> m_inbox;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;  // newest first
    size_t m_capacity;
    bool m_running = false;  // a decode is under way
    Job m_current;           // the one under way
    bool m_stop = false;
    std::thread m_thread;
};
