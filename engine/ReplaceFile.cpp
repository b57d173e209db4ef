#include "engine/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "engine/TemporaryFileJournal.h"
#include "intake/FileNameParts.h"

namespace {

// Keeps ".<name>.XXXXXX" within the 255-byte limit of one file-name component.
constexpr size_t kMaxTemporaryStem = 200;

// Permission bits a newly created file gets from open(0666) under the process's umask, read
// without changing it (umask() would race with other threads).
mode_t NewFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0)
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 0644;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

std::string Describe(const char* step, int errorNumber) {
    return std::string(step) + ": " + std::strerror(errorNumber);
}

// An absolute form of `folder` (ending with '/'), for the journal: the current directory may
// change before the next start reads it.
std::string AbsoluteFolder(const std::string& folder) {
    if (!folder.empty() && folder.front() == '/') return folder;
    char buffer[PATH_MAX];
    if (getcwd(buffer, sizeof buffer) == nullptr) return {};
    return std::string(buffer) + "/" + folder;
}

std::string RandomPart() {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, sizeof kAlphabet - 2);
    std::string part(6, ' ');
    for (char& c : part) c = kAlphabet[pick(generator)];
    return part;
}

// The file ".<name>.XXXXXX" beside the target. Its name is journaled before it is created
// (mkstemp would name it only while creating it), so a run killed at any point leaves
// nothing the next start does not know of. Removed again unless Renamed() was called.
struct TemporaryFile {
    std::string path;
    int fd = -1;
    bool journaled = false;

    bool Create(const std::string& folder, const std::string& stem) {
        const std::string base = AbsoluteFolder(folder) + "." + stem + ".";
        for (int attempt = 0; attempt < 100; ++attempt) {
            path = base + RandomPart();
            journaled = JournalTemporaryFile(path);
            fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd >= 0) return true;
            const int openError = errno;
            Forget();
            path.clear();  // not ours: never removed
            errno = openError;
            if (openError != EEXIST) return false;
        }
        return false;
    }
    bool Close() {
        const int result = close(fd);
        fd = -1;
        return result == 0;
    }
    void Renamed() {
        Forget();
        path.clear();
    }
    void Forget() {
        if (journaled) ForgetTemporaryFile(path);
        journaled = false;
    }
    ~TemporaryFile() {
        if (fd >= 0) close(fd);
        if (path.empty()) return;
        unlink(path.c_str());
        Forget();
    }
};

enum class Flush {
    Now,    // the file is on disk when FillTemporary returns
    Start,  // the disk write is under way; CommitReplacement waits for it before the rename
};

// Writes, sets the mode and flushes the open temporary file, then closes it; removes it (when
// its path is given) when any step fails.
bool FillTemporary(int fd, const std::string& temporaryPath, const std::string& target,
                   const void* data, size_t size, std::string& error, Flush flush) {
    struct stat existing {};
    const mode_t mode =
        stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : NewFileMode();

    bool ok = WriteAll(fd, static_cast<const char*>(data), size);
    if (!ok) error = Describe("cannot write", errno);
    if (ok && fchmod(fd, mode) != 0) {
        ok = false;
        error = Describe("cannot set permissions", errno);
    }
    if (ok && flush == Flush::Now && fsync(fd) != 0) {
        ok = false;
        error = Describe("cannot flush", errno);
    }
    // A staged file is flushed when it is committed. Starting its write-back now means the
    // writer (an image worker) does not sit idle waiting for the disk, and the commit, which
    // comes later in list order, mostly finds it written. A failure here is no failure: the
    // commit's flush reports what matters.
    if (ok && flush == Flush::Start) (void)sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    if (close(fd) != 0 && ok) {
        ok = false;
        error = Describe("cannot close", errno);
    }
    if (!ok && !temporaryPath.empty()) unlink(temporaryPath.c_str());
    return ok;
}

// Waits until the staged file's data and mode are on disk, so the rename never puts a file
// over the target whose content a crash could still lose.
bool FlushStaged(const std::string& temporaryPath, std::string& error) {
    int fd = open(temporaryPath.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    // The file has the target's permission bits, which may deny this process reading it (a
    // write-only target); its file system is flushed whole then.
    bool whole = false;
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
        const std::string folder = FolderOf(temporaryPath);
        fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        whole = true;
    }
    if (fd < 0) {
        error = Describe("cannot open the temporary file", errno);
        return false;
    }
    const bool flushed = (whole ? syncfs(fd) : fsync(fd)) == 0;
    if (!flushed) error = Describe("cannot flush", errno);
    close(fd);
    return flushed;
}

// Makes a rename in `folder` durable.
void SyncFolder(const std::string& folder) {
    const int folderFd =
        open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
}

}  // namespace

std::string RandomTemporaryTag() {
    return RandomPart();
}

bool IsWriteProtected(const std::string& target) {
    struct stat info {};
    if (stat(target.c_str(), &info) != 0) return false;  // nothing there yet
    // A file nobody may write is read-only for us as well, also when we run as root (whom the
    // permission check lets write anything).
    if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
    return faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0 &&
           (errno == EACCES || errno == EPERM || errno == EROFS);
}

bool ReplaceFileWithBytes(const std::string& target, const void* data, size_t size,
                          std::string& error) {
    // Renaming over a file needs only the folder's permission; the file's own protection
    // is honoured here.
    if (IsWriteProtected(target)) {
        error = "the target is write-protected";
        return false;
    }
    const std::string folder = FolderOf(target);
    const std::string stem = FileNameOf(target).substr(0, kMaxTemporaryStem);
    TemporaryFile temporary;
    if (!temporary.Create(folder, stem)) {
        error = Describe("cannot create a temporary file", errno);
        return false;
    }
    const int fd = temporary.fd;
    temporary.fd = -1;  // FillTemporary closes it
    if (!FillTemporary(fd, temporary.path, target, data, size, error, Flush::Now)) return false;
    if (std::rename(temporary.path.c_str(), target.c_str()) != 0) {
        error = Describe("cannot replace the target", errno);
        return false;  // the temporary file goes with `temporary`
    }
    temporary.Renamed();
    SyncFolder(folder);
    return true;
}

std::string TemporaryPathBeside(const std::string& target, const std::string& tag) {
    const std::string stem = FileNameOf(target).substr(0, kMaxTemporaryStem);
    return FolderOf(target) + "." + stem + "." + tag;
}

bool StageReplacement(const std::string& target, const std::string& temporaryPath, const void* data,
                      size_t size, std::string& error) {
    if (IsWriteProtected(target)) {
        error = "the target is write-protected";
        return false;
    }
    const int fd =
        open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = Describe("cannot create a temporary file", errno);
        return false;
    }
    return FillTemporary(fd, temporaryPath, target, data, size, error, Flush::Start);
}

bool StageReplacementInto(const std::string& target, int fd, const void* data, size_t size,
                          std::string& error) {
    if (IsWriteProtected(target)) {
        close(fd);
        error = "the target is write-protected";
        return false;
    }
    return FillTemporary(fd, {}, target, data, size, error, Flush::Start);
}

bool CommitReplacement(const std::string& temporaryPath, const std::string& target,
                       std::string& error) {
    bool ok = true;
    // The target may have been write-protected while the file was being staged.
    if (IsWriteProtected(target)) {
        ok = false;
        error = "the target is write-protected";
    } else if (!FlushStaged(temporaryPath, error)) {
        ok = false;
    } else if (std::rename(temporaryPath.c_str(), target.c_str()) != 0) {
        ok = false;
        error = Describe("cannot replace the target", errno);
    }
    if (!ok) unlink(temporaryPath.c_str());
    ForgetTemporaryFile(temporaryPath);
    if (ok) SyncFolder(FolderOf(target));
    return ok;
}

void DiscardStaged(const std::string& temporaryPath) {
    unlink(temporaryPath.c_str());
    ForgetTemporaryFile(temporaryPath);
}
