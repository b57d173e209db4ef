/*
 * Holds one process-wide platform pointer, not owned, null until SetPlatform sets it.
 */
#include "platform/IPlatform.h"

namespace {
IPlatform* g_platform = nullptr;
}

IPlatform* GetPlatform() {
    return g_platform;
}
void SetPlatform(IPlatform* platform) {
    g_platform = platform;
}
