/*
 * Turns the jobs setting into a worker count, falling back to the core count.
 */
#include "engine/WorkerJobs.h"

#include <algorithm>
#include <charconv>

int WorkerJobsFrom(const std::string& setting, int cores) {
    const int fallback = std::max(1, cores);
    int value = 0;
    const char* end = setting.data() + setting.size();
    const auto [stop, error] = std::from_chars(setting.data(), end, value);
    // from_chars reads 4 from "4x" but stops before the x, so that text falls back.
    if (setting.empty() || error != std::errc() || stop != end) return fallback;
    if (value < 1 || value > kMaxWorkerJobs) return fallback;
    return value;
}
