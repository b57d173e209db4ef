/*
 * Exercises a host's event loop with wake-ups from a worker thread and with timers. SetUp obtains
 * the platform from the suite's factory parameter, the tests install callbacks that capture their
 * locals, and RunUntil drives the loop until a condition holds or 20 seconds pass. Results are
 * gathered in those locals and checked once the loop has returned. TearDown takes the wake handler
 * off again.
 */
#include "tests/platform/PlatformContract.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

void PlatformContract::SetUp() {
    m_platform = GetParam()();
    ASSERT_NE(m_platform, nullptr) << "the host cannot run here";
}

void PlatformContract::TearDown() {
    // The handler refers to locals of a test body that has already ended, so it must not stay
    // installed. The platform is null here when SetUp failed.
    if (m_platform) m_platform->SetWakeHandler(nullptr);
}

bool PlatformContract::RunUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    m_platform->RunLoop([&] { return !done() && std::chrono::steady_clock::now() < deadline; });
    // Asks once more, so a condition met just as the time ran out still counts; `done` must
    // therefore bear repeated calls.
    return done();
}

TEST_P(PlatformContract, WakeUpsFromAWorkerAreServedOnTheWindowThreadInOrderAtEveryLevel) {
    std::mutex mutex;
    std::vector<int> inbox, handled, depths;
    int depth = 0;
    const std::thread::id windowThread = std::this_thread::get_id();
    bool wrongThread = false;
    m_platform->SetWakeHandler([&] {
        wrongThread |= std::this_thread::get_id() != windowThread;
        std::lock_guard lock(mutex);
        for (int v : inbox) {
            handled.push_back(v);
            depths.push_back(depth);
        }
        inbox.clear();
    });
    constexpr int kCount = 300;
    std::atomic<bool> go{false};
    std::thread worker([&] {
        while (!go) std::this_thread::yield();
        for (int i = 0; i < kCount; ++i) {
            {
                std::lock_guard lock(mutex);
                inbox.push_back(i);
            }
            // The value is queued before the wake-up; the other way round, the last wake-up could
            // find an empty inbox and leave its value unserved.
            m_platform->WakeUp();
        }
    });
    auto count = [&] {
        std::lock_guard lock(mutex);
        return handled.size();
    };
    // A timer opens a nested level (as a modal dialog would) while the worker sends.
    m_platform->AddTimer(1, [&] {
        // Wake-ups are handled on this same thread, so none is served between this line and the
        // nested loop, and the first value is recorded at depth 1.
        go = true;
        ++depth;
        m_platform->RunLoop([&] { return count() < size_t(kCount / 2); });
        --depth;
        return false;
    });
    const bool all = RunUntil([&] { return count() == size_t(kCount); });
    go = true;  // never leave the worker spinning, even when the timer did not tick
    worker.join();
    ASSERT_TRUE(all);
    EXPECT_FALSE(wrongThread);
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(handled[size_t(i)], i);
    EXPECT_EQ(depths.front(), 1) << "the nested level must serve wake-ups";
}

TEST_P(PlatformContract, TimersTickUntilFalseStopWhenRemovedAndMayRemoveThemselves) {
    int ticks = 0, removedTicks = 0, ticksAtRemoval = -1;
    const int removed = m_platform->AddTimer(1, [&] { return ++removedTicks, true; });
    m_platform->AddTimer(2, [&] {
        if (++ticks == 2) {
            m_platform->RemoveTimer(removed);
            ticksAtRemoval = removedTicks;
        }
        // Ticks 1 to 3 return true and the fourth returns false, which ends the timer.
        return ticks < 4;
    });
    bool selfRemoved = false;
    int self = 0;
    self = m_platform->AddTimer(1, [&] {
        // `self` is captured by reference because the id is known only after AddTimer returns.
        m_platform->RemoveTimer(self);  // removing itself from its own tick is safe
        selfRemoved = true;
        // Returning true asks for another tick, but the removal just made must win.
        return true;
    });
    ASSERT_TRUE(RunUntil([&] { return ticks == 4 && selfRemoved; }));
    int finishedTicks = 0;
    m_platform->AddTimer(1, [&] { return ++finishedTicks < 3; });
    bool later = false;
    m_platform->AddTimer(20, [&] { return later = true, false; });
    ASSERT_TRUE(RunUntil([&] { return later && finishedTicks == 3; }));
    // Nothing ticks after returning false or after removal, however long the loop runs on.
    bool settled = false;
    m_platform->AddTimer(60, [&] { return settled = true, false; });
    ASSERT_TRUE(RunUntil([&] { return settled; }));
    EXPECT_EQ(removedTicks, ticksAtRemoval);
    EXPECT_EQ(ticks, 4);
    EXPECT_EQ(finishedTicks, 3);
}
