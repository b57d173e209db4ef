#pragma once
// The modules are built with hidden symbols; only their creation function is exported.
#define VX_MODULE_EXPORT extern "C" __attribute__((visibility("default")))
