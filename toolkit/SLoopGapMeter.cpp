/*
 * Finds stalls of the message loop by timing probe tasks from post to run. The helper thread keeps
 * one probe out at a time: it posts, sleeps until the task has answered or the meter stops, pauses
 * briefly and posts again. The task raises two running maxima, wall time and CPU time, which the
 * getters read without a lock. Helper and tasks each hold the shared state, so a probe that runs
 * after destruction still finds it.
 */
#include "toolkit/SLoopGapMeter.h"

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "toolkit/SMessageLoop.h"

namespace {
using Clock = std::chrono::steady_clock;
// Pause between two probes of the loop; short against the gaps that matter (16 ms and up).
constexpr auto kInterval = std::chrono::milliseconds(2);

int64_t CpuMicros(clockid_t clock) {
    timespec now{};
    if (clock_gettime(clock, &now) != 0) return -1;
    return int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
}  // namespace

// mutex guards stop and answered; reportFrom and started are set before the helper starts and do
// not change afterwards.
struct SLoopGapMeter::State {
    std::atomic<int64_t> longest{0};
    std::atomic<int64_t> longestBusy{0};
    // Raised by Reset: a task posted before it measures its wait from the reset on.
    std::atomic<uint64_t> generation{0};
    std::mutex resetMutex;
    Clock::time_point resetAt;  // guarded by resetMutex
    int64_t cpuAtReset = -1;    // guarded by resetMutex
    // The window thread's CPU clock, known once the first task has run there.
    std::atomic<bool> clockKnown{false};
    clockid_t windowClock{};
    std::mutex mutex;
    std::condition_variable cv;
    bool stop = false;
    bool answered = true;
    int64_t reportFrom = 0;  // 0: no report of single waits
    Clock::time_point started = Clock::now();
};

SLoopGapMeter::SLoopGapMeter(int64_t reportFromMicros) : m_state(std::make_shared<State>()) {
    m_state->reportFrom = reportFromMicros;
    m_thread = std::thread([state = m_state] {
        std::unique_lock<std::mutex> lock(state->mutex);
        while (!state->stop) {
            state->answered = false;
            const uint64_t generation = state->generation;
            const Clock::time_point posted = Clock::now();
            // The first probe has no CPU start value, because the window thread's clock is only
            // learned when that probe runs.
            const int64_t cpuAtPost =
                state->clockKnown ? CpuMicros(state->windowClock) : int64_t(-1);
            // The task takes this mutex to answer, so it must be free while the probe is out. An
            // answer that comes before the relock is kept in answered, and the wait then returns
            // at once.
            lock.unlock();
            SMessageLoop::PostTask([state, posted, cpuAtPost, generation] {
                Clock::time_point since = posted;
                int64_t cpuSince = cpuAtPost;
                // A reset came while this probe waited, so only the time after it counts: posted
                // at 0 ms, reset at 30, run at 50 gives 20 ms.
                if (generation != state->generation) {
                    std::lock_guard<std::mutex> reset(state->resetMutex);
                    since = state->resetAt;
                    cpuSince = state->cpuAtReset;
                }
                const int64_t waited =
                    std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - since)
                        .count();
                auto raise = [](std::atomic<int64_t>& peak, int64_t value) {
                    int64_t seen = peak.load();
                    // A failed exchange reloads seen, so the loop ends once the value is stored or
                    // the peak is already as high.
                    while (value > seen && !peak.compare_exchange_weak(seen, value)) {
                    }
                };
                raise(state->longest, waited);
                const int64_t cpuNow = CpuMicros(CLOCK_THREAD_CPUTIME_ID);
                // -1 means the CPU time is unknown; it never raises the peak, which starts at 0.
                const int64_t busy = cpuSince >= 0 && cpuNow >= cpuSince ? cpuNow - cpuSince : -1;
                raise(state->longestBusy, busy);
                if (state->reportFrom > 0 && waited >= state->reportFrom) {
                    const double at =
                        std::chrono::duration<double>(Clock::now() - state->started).count();
                    std::fprintf(stderr, "loop gap %.1f ms (busy %.1f ms) ending at %.3f s\n",
                                 double(waited) / 1000.0, double(busy) / 1000.0, at);
                }
                if (!state->clockKnown) {
                    clockid_t clock{};
                    if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
                        // Stored before clockKnown is set, so a thread that sees the flag also
                        // sees the clock.
                        state->windowClock = clock;
                        state->clockKnown = true;
                    }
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
        // Set under the mutex so the helper cannot miss it between testing its condition and
        // falling asleep. The join then needs no answer from the loop.
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->cv.notify_all();
    m_thread.join();
}

int64_t SLoopGapMeter::LongestGapMicros() const {
    return m_state->longest.load();
}

int64_t SLoopGapMeter::LongestBusyMicros() const {
    return m_state->longestBusy.load();
}

void SLoopGapMeter::Reset() {
    {
        std::lock_guard<std::mutex> lock(m_state->resetMutex);
        m_state->resetAt = Clock::now();
        m_state->cpuAtReset = m_state->clockKnown ? CpuMicros(m_state->windowClock) : int64_t(-1);
        // Raised last and under the lock, so a task that sees the new number reads the start
        // values that belong to it.
        ++m_state->generation;
    }
    m_state->longest = 0;
    m_state->longestBusy = 0;
}
