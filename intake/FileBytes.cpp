#include "intake/FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace {

// Closes the descriptor when the read ends, whichever way.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor() {
        if (m_fd >= 0) close(m_fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

FileReadStatus ReadRegularFile(const std::string& path, std::string& bytes, uint64_t maxBytes) {
    bytes.clear();
    FileDescriptor file(OpenForReading(path));
    if (file.get() < 0) return FileReadStatus::CannotOpen;
    return ReadRegularFd(file.get(), bytes, maxBytes);
}

int OpenForReading(const std::string& path) {
    // O_NONBLOCK: opening a named pipe for reading would otherwise wait for a writer for ever.
    // O_NOCTTY: a terminal device must not become the process's controlling terminal.
    return open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

FileReadStatus PrepareRegularFd(int fd, uint64_t& size, uint64_t maxBytes) {
    struct stat info {};
    if (fstat(fd, &info) != 0) return FileReadStatus::ReadError;
    if (!S_ISREG(info.st_mode)) return FileReadStatus::NotRegularFile;
    if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > maxBytes)
        return FileReadStatus::TooLarge;
    // A regular file: reads block as usual from here on (network and FUSE file systems may
    // honour the flag and answer EAGAIN).
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return FileReadStatus::ReadError;
    size = static_cast<uint64_t>(info.st_size);
    return FileReadStatus::Ok;
}

FileReadStatus ReadRegularFd(int fd, std::string& bytes, uint64_t maxBytes) {
    bytes.clear();
    uint64_t fileSize = 0;
    const FileReadStatus status = PrepareRegularFd(fd, fileSize, maxBytes);
    if (status != FileReadStatus::Ok) return status;

    const size_t size = static_cast<size_t>(fileSize);
    bytes.resize(size);
    size_t filled = 0;
    while (filled < size) {
        // pread: the descriptor may have been read before, and its offset is shared with
        // whoever handed it over.
        const ssize_t got =
            pread(fd, bytes.data() + filled, size - filled, static_cast<off_t>(filled));
        if (got < 0) {
            if (errno == EINTR) continue;
            bytes.clear();
            return FileReadStatus::ReadError;
        }
        if (got == 0) break;  // the file shrank since fstat: what is there is all there is
        filled += static_cast<size_t>(got);
    }
    bytes.resize(filled);
    return FileReadStatus::Ok;
}

bool ReadFdAt(int fd, uint64_t offset, void* out, size_t length) {
    auto* bytes = static_cast<char*>(out);
    while (length > 0) {
        const ssize_t n = pread(fd, bytes, length, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes += n;
        offset += uint64_t(n);
        length -= size_t(n);
    }
    return true;
}

bool ReadFileBytes(const std::string& path, std::string& bytes) {
    return ReadRegularFile(path, bytes) == FileReadStatus::Ok;
}

bool WriteFileBytes(const std::string& path, const void* data, size_t size) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    file.close();
    return !file.fail();
}
