#include "intake/ThumbnailDecoder.h"

#include <algorithm>
#include <system_error>
#include <utility>

ThumbnailDecoder::ThumbnailDecoder(Loader loader, Poster poster, Delivery delivery,
                                   size_t queueCapacity)
    : m_loader(std::move(loader)),
      m_poster(std::move(poster)),
      m_inbox(std::make_shared<Inbox>()),
      m_capacity(queueCapacity) {
    m_inbox->deliver = std::move(delivery);
}

ThumbnailDecoder::~ThumbnailDecoder() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
        m_queue.clear();
    }
    m_wake.notify_all();
    if (m_thread.joinable()) m_thread.join();
    // Deliveries already posted find nobody to hand their picture to.
    m_inbox->deliver = nullptr;
}

void ThumbnailDecoder::Request(uint64_t item, uint64_t version, const std::string& path) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_running && m_current.item == item && m_current.version == version) return;
        auto waiting = std::find_if(m_queue.begin(), m_queue.end(),
                                    [item](const Job& job) { return job.item == item; });
        if (waiting != m_queue.end()) {
            if (waiting == m_queue.begin() && waiting->version == version) return;
            m_queue.erase(waiting);
        }
        m_queue.push_front({item, version, path});
        TrimQueue();
    }
    if (!m_thread.joinable()) StartThread();
    m_wake.notify_one();
}

void ThumbnailDecoder::Cancel(uint64_t item) {
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase_if(m_queue, [item](const Job& job) { return job.item == item; });
}

void ThumbnailDecoder::CancelAll() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_queue.clear();
}

size_t ThumbnailDecoder::Outstanding() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_queue.size() + (m_running ? 1 : 0) + m_inbox->undelivered;
}

void ThumbnailDecoder::SetQueueCapacity(size_t capacity) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_capacity = capacity;
    TrimQueue();
}

void ThumbnailDecoder::TrimQueue() {
    // The oldest requests are for pictures the view has scrolled past; a view asks again
    // for what it still shows.
    while (m_queue.size() > std::max<size_t>(m_capacity, 1)) m_queue.pop_back();
}

void ThumbnailDecoder::StartThread() {
    try {
        m_thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        // No thread to be had: decode the newest request here rather than never.
        Job job;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_queue.empty()) return;
            job = std::move(m_queue.front());
            m_queue.clear();
            ++m_inbox->undelivered;
        }
        Deliver(job, m_loader ? m_loader(job.path) : SAutoRefPtr<IBitmap>());
    }
}

void ThumbnailDecoder::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
        if (m_stop) return;
        const Job job = std::move(m_queue.front());
        m_queue.pop_front();
        m_current = job;
        m_running = true;
        lock.unlock();
        SAutoRefPtr<IBitmap> bitmap = m_loader ? m_loader(job.path) : SAutoRefPtr<IBitmap>();
        lock.lock();
        m_running = false;
        // Counted in the same step, so Outstanding never passes through zero on the way.
        ++m_inbox->undelivered;
        lock.unlock();
        Deliver(job, std::move(bitmap));
        lock.lock();
    }
}

void ThumbnailDecoder::Deliver(const Job& job, SAutoRefPtr<IBitmap> bitmap) {
    // The task keeps the inbox alive, not the decoder: the decoder may be gone when it runs.
    std::shared_ptr<Inbox> inbox = m_inbox;
    std::mutex* lock = &m_lock;
    m_poster([inbox, lock, item = job.item, version = job.version,
              bitmap = std::move(bitmap)]() mutable {
        if (!inbox->deliver) return;  // the decoder has gone, and its lock with it
        {
            std::lock_guard<std::mutex> guard(*lock);
            --inbox->undelivered;
        }
        inbox->deliver(item, version, std::move(bitmap));
    });
}
