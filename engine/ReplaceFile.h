#pragma once

#include <cstddef>
#include <string>

// Writes `data` to a temporary file in the target's folder, flushes it to disk and renames it
// over `target`, so the target is either untouched or completely replaced. An existing target
// passes its permission bits on. On failure the temporary file is removed, `error` says why
// and false is returned.
bool ReplaceFileWithBytes(const std::string& target, const void* data, size_t size,
                          std::string& error);
