#pragma once
// The toolkit's diagnostic log: lines go to standard error (and to a test's capture).
#include <functional>
#include <string>

namespace SLog {
void Write(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Tests capture the log; null restores standard error.
void SetSink(std::function<void(const std::string&)> sink);
}  // namespace SLog
