#include "platform/WindowThreadScheduling.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// The kernel's sched_attr, first version (48 bytes); the C library has no declaration.
struct SchedAttr {
    uint32_t size;
    uint32_t policy;
    uint64_t flags;
    int32_t nice;
    uint32_t priority;
    uint64_t runtime;  // for the fair classes: the requested slice
    uint64_t deadline;
    uint64_t period;
};
static_assert(sizeof(SchedAttr) == 48);

constexpr uint64_t kResetOnFork = 0x01;  // SCHED_FLAG_RESET_ON_FORK

}  // namespace

bool RequestShortSlicesForWindowThread() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, 0);  // this thread's, on Linux
    if (nice == -1 && errno != 0) return false;
    const int policy = sched_getscheduler(0) & ~SCHED_RESET_ON_FORK;
    if (policy != SCHED_OTHER && policy != SCHED_BATCH) return false;  // not the fair class
    SchedAttr attr{};
    attr.size = sizeof attr;
    attr.policy = uint32_t(policy);
    attr.flags = kResetOnFork;
    attr.nice = nice;  // unchanged: a lower value would need a privilege
    attr.runtime = kWindowThreadSliceNs;
    return syscall(SYS_sched_setattr, 0, &attr, 0) == 0;
}
