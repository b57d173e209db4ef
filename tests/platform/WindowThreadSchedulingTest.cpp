// The window thread's request for short time slices: granted for that thread alone, its nice
// value and scheduling class kept, and threads it starts back on the usual slice.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/WindowThreadScheduling.h"

namespace {

// The calling thread's slice as the kernel shows it, where it does (Linux 6.12 and later).
std::optional<unsigned long long> ThisThreadSlice() {
    std::ifstream sched("/proc/thread-self/sched");
    std::string line;
    while (std::getline(sched, line)) {
        if (line.rfind("se.slice", 0) != 0) continue;
        const size_t colon = line.find(':');
        if (colon == std::string::npos) return std::nullopt;
        return std::stoull(line.substr(colon + 1));
    }
    return std::nullopt;
}

TEST(WindowThreadScheduling, OnlyTheCallingThreadGetsTheShortSlice) {
    // On a thread of its own: the test's main thread keeps its slice for the other tests.
    std::thread([] {
        const int niceBefore = getpriority(PRIO_PROCESS, 0);
        const int policyBefore = sched_getscheduler(0);
        const std::optional<unsigned long long> usual = ThisThreadSlice();

        ASSERT_TRUE(RequestShortSlicesForWindowThread());
        EXPECT_EQ(getpriority(PRIO_PROCESS, 0), niceBefore);
        EXPECT_EQ(sched_getscheduler(0) & ~SCHED_RESET_ON_FORK, policyBefore);
        if (!usual) GTEST_SKIP() << "this kernel does not show time slices";
        EXPECT_EQ(ThisThreadSlice(), kWindowThreadSliceNs);

        std::optional<unsigned long long> started;
        std::thread([&] { started = ThisThreadSlice(); }).join();
        EXPECT_EQ(started, usual) << "a thread started by the window thread";
    }).join();
}

}  // namespace
