/*
 * Keeps a list of temporary paths in memory and mirrors it to disk as NUL-ended records. Recording
 * or forgetting a path changes the list under one lock and rewrites the whole file through a
 * staging file and rename. The leftover clean-up works on a journal from disk and does not touch
 * the in-memory list.
 */
#include "engine/TemporaryFileJournal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>

#include "intake/FileBytes.h"
#include "intake/FileNameParts.h"

namespace {

constexpr size_t kRandomPartLength = 6;

// The journal is one record per path, each ended by a NUL byte (the one byte no path holds).
struct Journal {
    // Held across the disk write as well, so two threads cannot use the same ".new" file at once.
    std::mutex lock;
    std::string path;
    std::vector<std::string> entries;
};

Journal& TheJournal() {
    static Journal journal;
    return journal;
}

bool WriteAll(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t written = write(fd, data.data() + done, data.size() - done);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take only part of the data; the next round continues after it.
        done += static_cast<size_t>(written);
    }
    return true;
}

// A rename is an entry in the folder, so the folder itself is flushed to make it last. Failure
// here is ignored.
void SyncFolder(const std::string& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

// Replaces the journal's content in one step (write beside it, flush, rename), so a crash
// leaves either the old or the new list, never half a path. An empty list removes the file.
bool StoreJournal(const Journal& journal, bool durable) {
    if (journal.entries.empty()) {
        // A journal that is already gone counts as removed.
        return unlink(journal.path.c_str()) == 0 || errno == ENOENT;
    }
    std::string content;
    for (const std::string& entry : journal.entries) content += entry + '\0';
    const std::string staging = journal.path + ".new";
    const int fd = open(staging.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = WriteAll(fd, content) && (!durable || fsync(fd) == 0);
    // close comes first in the expression so that the descriptor is closed even when writing
    // failed.
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(staging.c_str(), journal.path.c_str()) == 0;
    if (!ok) {
        unlink(staging.c_str());
        return false;
    }
    if (durable) SyncFolder(FolderOf(journal.path));
    return true;
}

bool IsRandomCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

void SetTemporaryFileJournal(const std::string& journalPath) {
    Journal& journal = TheJournal();
    std::lock_guard<std::mutex> guard(journal.lock);
    journal.path = journalPath;
    // The file on disk is left alone here, but the next record replaces it. Leftovers of an
    // earlier run must therefore be removed before the first new record.
    journal.entries.clear();
}

bool JournalTemporaryFile(const std::string& temporaryPath) {
    Journal& journal = TheJournal();
    std::lock_guard<std::mutex> guard(journal.lock);
    if (journal.path.empty()) return false;
    journal.entries.push_back(temporaryPath);
    if (StoreJournal(journal, true)) return true;
    // The lock is still held, so the last entry is the one just added.
    journal.entries.pop_back();
    return false;
}

void ForgetTemporaryFile(const std::string& temporaryPath) {
    Journal& journal = TheJournal();
    std::lock_guard<std::mutex> guard(journal.lock);
    const auto found = std::find(journal.entries.begin(), journal.entries.end(), temporaryPath);
    if (found == journal.entries.end()) return;
    // One matching entry goes per call; a path recorded twice has to be forgotten twice.
    journal.entries.erase(found);
    // A record that outlives its file names nothing: it need not reach the disk at once.
    StoreJournal(journal, false);
}

bool IsTemporaryFileName(const std::string& name) {
    // "." + at least one character of the target's name + "." + six random characters.
    if (name.size() < 3 + kRandomPartLength || name.front() != '.') return false;
    // For ".a.jpg.Ab12Cd" (13 characters) this is index 6, the last dot. The size check above
    // makes it at least 2, which leaves room for one character of the target's name.
    const size_t dot = name.size() - kRandomPartLength - 1;
    if (name[dot] != '.') return false;
    return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(dot) + 1, name.end(),
                       IsRandomCharacter);
}

std::vector<std::string> RemoveJournaledLeftovers(const std::string& journalPath) {
    std::vector<std::string> removed;
    std::string content;
    if (ReadRegularFile(journalPath, content, 1024 * 1024) != FileReadStatus::Ok) {
        unlink((journalPath + ".new").c_str());
        return removed;
    }
    size_t start = 0;
    // A final piece without its NUL is not a complete record and is ignored.
    for (size_t end = content.find('\0'); end != std::string::npos;
         start = end + 1, end = content.find('\0', start)) {
        const std::string path = content.substr(start, end - start);
        struct stat info {};
        if (path.empty() || path.front() != '/' || !IsTemporaryFileName(FileNameOf(path))) continue;
        // lstat looks at the path itself, so a symbolic link fails the regular-file test instead
        // of leading to its target.
        if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid())
            continue;
        if (unlink(path.c_str()) == 0) removed.push_back(path);
    }
    unlink(journalPath.c_str());
    unlink((journalPath + ".new").c_str());
    return removed;
}
