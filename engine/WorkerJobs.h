#pragma once
// How many image workers run at once: the `jobs` setting (config.ini [App] jobs=, or
// VEXOPRESS_JOBS), else one per core this process may use (UsableCores()).
#include <string>

// Upper bound of the setting: more workers than this only multiply memory.
constexpr int kMaxWorkerJobs = 64;

// `setting` as a whole decimal number from 1 to kMaxWorkerJobs; anything else (empty, 0,
// negative, text, too large) gives `cores` (at least 1).
int WorkerJobsFrom(const std::string& setting, int cores);
