#include "engine/WorkerJobs.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <thread>

#include "update/AppConfig.h"

int WorkerJobsFrom(const std::string& setting, int cores) {
    const int fallback = std::max(1, cores);
    int value = 0;
    const char* end = setting.data() + setting.size();
    const auto [stop, error] = std::from_chars(setting.data(), end, value);
    if (setting.empty() || error != std::errc() || stop != end) return fallback;
    if (value < 1 || value > kMaxWorkerJobs) return fallback;
    return value;
}

int UsableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

int ConfiguredWorkerJobs() {
    return WorkerJobsFrom(ConfigValue("jobs", ""), UsableCores());
}
