#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "intake/MagickPolicy.h"

// The largest source file read as an image: the largest picture the program takes, stored
// uncompressed at 16 bits a channel with alpha (8 bytes a pixel, about 4 GB). Anything larger
// cannot be a picture the decoder would accept, and is not read into memory at all.
constexpr uint64_t kMaxImageFileBytes = uint64_t(kImageMaxPixels) * 8;

enum class FileReadStatus {
    Ok,
    CannotOpen,      // missing, no permission, a symbolic-link loop...
    NotRegularFile,  // a folder, a named pipe, a device, a socket
    TooLarge,        // larger than the limit given
    ReadError,
};

// Reads a regular file whole into `bytes`. The kind of file is judged on the opened descriptor
// (opened without blocking, then fstat), so a named pipe without a writer, a device such as
// /dev/zero or a swap of the name between a check and the open can never stall or flood the
// reader. Reads at most the size fstat gave: a file that grows meanwhile is cut there.
FileReadStatus ReadRegularFile(const std::string& path, std::string& bytes,
                               uint64_t maxBytes = kMaxImageFileBytes);

// The open ReadRegularFile does (read-only, without blocking on a named pipe, never taking a
// terminal); -1 on failure.
int OpenForReading(const std::string& path);

// The checks ReadRegularFd makes before reading: a regular file of at most `maxBytes`, whose
// size goes to `size`, set to block on reads from here on. Ok when the file may be read.
FileReadStatus PrepareRegularFd(int fd, uint64_t& size, uint64_t maxBytes = kMaxImageFileBytes);

// ReadRegularFile on a descriptor opened by OpenForReading (here or in another process),
// from the start of the file whatever its offset; the descriptor stays open.
FileReadStatus ReadRegularFd(int fd, std::string& bytes, uint64_t maxBytes = kMaxImageFileBytes);

// Reads `length` bytes at `offset` of `fd` into `out` with pread (the descriptor's offset is
// left alone), through short reads and interruptions; false unless all of them were read.
bool ReadFdAt(int fd, uint64_t offset, void* out, size_t length);

// ReadRegularFile with the image limit; false for anything but FileReadStatus::Ok.
bool ReadFileBytes(const std::string& path, std::string& bytes);

// Creates or truncates the file and writes `size` bytes; false on any failure.
bool WriteFileBytes(const std::string& path, const void* data, size_t size);
