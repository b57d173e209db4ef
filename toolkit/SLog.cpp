/*
 * Formats a diagnostic line and passes it, under one mutex, to the sink or standard error.
 */
#include "toolkit/SLog.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace {
std::mutex g_logMutex;
std::function<void(const std::string&)> g_sink;
}  // namespace

void SLog::Write(const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // Text beyond 1023 characters is cut off.
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    std::lock_guard<std::mutex> lock(g_logMutex);
    // The sink runs with the lock held, so it must not log itself.
    if (g_sink)
        g_sink(buffer);
    else
        std::fprintf(stderr, "%s\n", buffer);
}

void SLog::SetSink(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(g_logMutex);
    g_sink = std::move(sink);
}
