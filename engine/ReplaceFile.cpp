#include "engine/ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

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

// Writes, sets the mode and flushes the open temporary file, then closes it; removes it when
// any step fails.
bool FillTemporary(int fd, const std::string& temporaryPath, const std::string& target,
                   const void* data, size_t size, std::string& error) {
    struct stat existing {};
    const mode_t mode =
        stat(target.c_str(), &existing) == 0 ? existing.st_mode & 07777 : NewFileMode();

    bool ok = WriteAll(fd, static_cast<const char*>(data), size);
    if (!ok) error = Describe("cannot write", errno);
    if (ok && fchmod(fd, mode) != 0) {
        ok = false;
        error = Describe("cannot set permissions", errno);
    }
    if (ok && fsync(fd) != 0) {
        ok = false;
        error = Describe("cannot flush", errno);
    }
    if (close(fd) != 0 && ok) {
        ok = false;
        error = Describe("cannot close", errno);
    }
    if (!ok) unlink(temporaryPath.c_str());
    return ok;
}

}  // namespace

std::string TemporaryPathBeside(const std::string& target, const std::string& tag) {
    const std::string stem = FileNameOf(target).substr(0, kMaxTemporaryStem);
    return FolderOf(target) + "." + stem + "." + tag;
}

bool StageReplacement(const std::string& target, const std::string& temporaryPath, const void* data,
                      size_t size, std::string& error) {
    const int fd =
        open(temporaryPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = Describe("cannot create a temporary file", errno);
        return false;
    }
    return FillTemporary(fd, temporaryPath, target, data, size, error);
}

bool CommitReplacement(const std::string& temporaryPath, const std::string& target,
                       std::string& error) {
    if (std::rename(temporaryPath.c_str(), target.c_str()) != 0) {
        error = Describe("cannot replace the target", errno);
        unlink(temporaryPath.c_str());
        return false;
    }
    // Make the rename itself durable.
    const std::string folder = FolderOf(target);
    const int folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (folderFd >= 0) {
        fsync(folderFd);
        close(folderFd);
    }
    return true;
}

bool ReplaceFileWithBytes(const std::string& target, const void* data, size_t size,
                          std::string& error) {
    const std::string pattern = TemporaryPathBeside(target, "XXXXXX");
    std::vector<char> temporaryPath(pattern.begin(), pattern.end());
    temporaryPath.push_back('\0');

    const int fd = mkstemp(temporaryPath.data());
    if (fd < 0) {
        error = Describe("cannot create a temporary file", errno);
        return false;
    }
    return FillTemporary(fd, temporaryPath.data(), target, data, size, error) &&
           CommitReplacement(temporaryPath.data(), target, error);
}
