#pragma once
// Measures how long the window thread leaves its loop unserved: a helper thread posts a small
// task, notes how long it waited to run, and posts the next as soon as it has run. The longest
// wait is the longest time the window could not answer (input, painting, messages). Debug aid:
// SApplication runs one for the main loop when VEXOPRESS_LOOP_GAPS=1 and prints the figure.
// On a busy machine a wait also holds the time the window thread waited for a processor; the
// window thread's own CPU time within a wait tells the two apart.
#include <cstdint>
#include <memory>
#include <thread>

class SLoopGapMeter {
public:
    // With a threshold, every wait of at least that many microseconds is also written to
    // standard error as it ends, with its time since the meter started (to see when the
    // window stalls, not only how long at worst).
    explicit SLoopGapMeter(int64_t reportFromMicros = 0);
    ~SLoopGapMeter();  // stops the helper
    SLoopGapMeter(const SLoopGapMeter&) = delete;
    SLoopGapMeter& operator=(const SLoopGapMeter&) = delete;

    // The longest wait so far, in microseconds.
    int64_t LongestGapMicros() const;
    // The most CPU time the window thread spent within one wait, in microseconds: the part
    // of a gap that was the program's own work rather than a wait for a processor.
    int64_t LongestBusyMicros() const;
    // Forgets the waits so far, the one under way included (a benchmark measures one phase
    // at a time).
    void Reset();

private:
    // Shared with the posted tasks, which may run after the meter has gone.
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};
