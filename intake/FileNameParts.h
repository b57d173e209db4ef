#pragma once

#include <string>

// Text after the last '/' of a path (the whole path when it has none).
std::string FileNameOf(const std::string& path);

// Path up to and including its last '/' (empty when it has none).
std::string FolderOf(const std::string& path);

// Text after the last '.' of a file name; empty when the name has no '.'.
std::string ExtensionOf(const std::string& fileName);

// The format-table key of a file name: its extension with ASCII 'A'-'Z' lowered and every
// other byte unchanged, so non-ASCII letters never match a key.
std::string FormatKeyOf(const std::string& fileName);

// The name with every '.' replaced by "_vexopress." (the output-name suffix).
std::string WithOutputSuffix(const std::string& name);

// The name with the text after its last '.' replaced by `extension`; unchanged without a '.'.
std::string WithExtension(const std::string& name, const std::string& extension);
