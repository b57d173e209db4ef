#pragma once
// The window thread's place in the scheduler.

// Asks the kernel to run the calling thread (the one that serves the window) promptly: a
// short time slice, which the kernel's fair scheduler (Linux 6.12 and later) treats as a wish
// for low latency, so a thread that wakes or was just preempted gets the core before a worker
// that has used its share. The program's own work is unchanged; what changes is how long
// the window waits for a core while the workers keep both busy. Threads the calling thread
// starts later get the usual slice again. Older kernels accept the request and keep the usual
// slice. False when the kernel refused it.
bool RequestShortSlicesForWindowThread();

// The slice asked for, in nanoseconds: the shortest the kernel grants.
constexpr unsigned long long kWindowThreadSliceNs = 100'000;
