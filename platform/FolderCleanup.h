#pragma once
// Emptying a folder of the program's own leftovers.
#include <string>

// Removes every entry directly inside `folder` that is not a folder (files, symbolic links
// themselves, never what they point to); subfolders and their contents are left to whoever
// owns them. Returns how many entries were removed; a missing folder removes nothing.
int RemoveFilesInFolder(const std::string& folder);
