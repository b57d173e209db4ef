#include "toolkit/SLoopGapMeter.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "toolkit/SMessageLoop.h"

namespace {
using Clock = std::chrono::steady_clock;
// Pause between two probes of the loop; short against the gaps that matter (16 ms and up).
constexpr auto kInterval = std::chrono::milliseconds(2);
}  // namespace

struct SLoopGapMeter::State {
    std::atomic<int64_t> longest{0};
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    bool answered = true;
};

SLoopGapMeter::SLoopGapMeter() : m_state(std::make_shared<State>()) {
    m_thread = std::thread([state = m_state] {
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->stop) {
            state->answered = false;
            const Clock::time_point posted = Clock::now();
            lock.unlock();
            SMessageLoop::PostTask([state, posted] {
                const int64_t waited =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - posted)
                        .count();
                int64_t longest = state->longest.load();
                while (waited > longest && !state->longest.compare_exchange_weak(longest, waited)) {
                }
                std::lock_guard<std::mutex> answered(state->mutex);
                state->answered = true;
                state->cv.notify_all();
            });
            lock.lock();
            // A loop that does not come back (the program is ending) must not hold the meter.
            state->cv.wait(lock, [&] { return state->answered || state->stop; });
            state->cv.wait_for(lock, kInterval, [&] { return state->stop; });
        }
    });
}

SLoopGapMeter::~SLoopGapMeter() {
    {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->cv.notify_all();
    m_thread.join();
}

int64_t SLoopGapMeter::LongestGapMicros() const {
    return m_state->longest.load();
}

void SLoopGapMeter::Reset() {
    m_state->longest = 0;
}
