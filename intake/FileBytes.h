#pragma once

#include <cstddef>
#include <string>

// Reads the whole file into `bytes`; false when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::string& bytes);

// Creates or truncates the file and writes `size` bytes; false on any failure.
bool WriteFileBytes(const std::string& path, const void* data, size_t size);
