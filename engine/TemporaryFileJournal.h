#pragma once
// A small file in the program's data folder that names the temporary files being written
// beside their targets at this moment. A run that is killed while it replaces a file leaves
// its temporary file behind; the next start reads the journal and removes exactly those.

#include <string>
#include <vector>

// Sets the journal the replacing of files records into (an empty path: none). Set once at
// start-up, before any batch runs.
void SetTemporaryFileJournal(const std::string& journalPath);

// Records `temporaryPath` (absolute) before that file is created; returns only once the
// record is on disk. False when the journal could not be written (or none is set): the caller
// may go on, it only loses the clean-up after a crash.
bool JournalTemporaryFile(const std::string& temporaryPath);

// Drops the record once the file is gone (renamed over its target or removed).
void ForgetTemporaryFile(const std::string& temporaryPath);

// Whether `name` has the form of our temporary files: ".<target name>.XXXXXX", the last six
// characters letters or digits.
bool IsTemporaryFileName(const std::string& name);

// Removes what the journal at `journalPath` names, then the journal itself, and returns the
// paths removed. Only regular files of this user with a temporary file's name are removed
// (never a folder, a link or someone else's file, whatever the journal says). Call at start-up
// while no batch of this program can be running.
std::vector<std::string> RemoveJournaledLeftovers(const std::string& journalPath);
