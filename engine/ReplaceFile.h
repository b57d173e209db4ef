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

// The same replacement in two steps, for a writer whose temporary file must have a name known
// in advance (another process can then remove it if the writer dies half-way):
// StageReplacement creates `temporaryPath` (which must not exist yet), writes `data`, gives it
// the permission bits the target would pass on and starts writing it to disk;
// CommitReplacement waits until it is on disk, renames it over `target` and drops it from the
// journal. Each removes the temporary file when it fails;
// neither replaces a write-protected target. Whoever names the file journals it
// (JournalTemporaryFile) before the writer creates it.
bool StageReplacement(const std::string& target, const std::string& temporaryPath, const void* data,
                      size_t size, std::string& error);
// StageReplacement into a temporary file another process created and opened for writing
// (`fd`, which this closes): a confined worker cannot create files beside the target. On
// failure the file is left for its creator to remove.
bool StageReplacementInto(const std::string& target, int fd, const void* data, size_t size,
                          std::string& error);
bool CommitReplacement(const std::string& temporaryPath, const std::string& target,
                       std::string& error);

// A temporary name beside `target`: its folder, '.', its file name (shortened so the result
// fits one name component) and ".<tag>". With RandomTemporaryTag() as the tag it has the form
// the journal's clean-up recognises.
std::string TemporaryPathBeside(const std::string& target, const std::string& tag);
std::string RandomTemporaryTag();

// Removes a staged file that will not be committed and drops it from the journal.
void DiscardStaged(const std::string& temporaryPath);
