#pragma once

#include <cstddef>
#include <string>

// Whether `target` exists and may not be written: no write permission bit at all (for root
// too), or the permission check for this process refuses writing.
bool IsWriteProtected(const std::string& target);

// Writes `data` to a temporary file in the target's folder, flushes it to disk and renames it
// over `target`, so the target is either untouched or completely replaced. An existing target
// passes its permission bits on; a write-protected one (IsWriteProtected) is left alone. The
// temporary file's name is journaled while it exists (TemporaryFileJournal.h). On failure the
// temporary file is removed, `error` says why and false is returned.
bool ReplaceFileWithBytes(const std::string& target, const void* data, size_t size,
                          std::string& error);
