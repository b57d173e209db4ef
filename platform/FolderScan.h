#pragma once
// What a path is on disk, the entries of a folder, and the recursive folder scan.
#include <functional>
#include <string>
#include <vector>

// What stat() finds at a path (symbolic links followed).
enum class PathKind { Missing, Folder, RegularFile, Other };
PathKind KindOfPath(const std::string& path);
bool IsFolder(const std::string& path);

// The entry names of `folder` in the order the file system lists them, without "." and "..".
// False when the folder cannot be listed.
bool ListFolder(const std::string& folder, std::vector<std::string>& names);

// What a scan reports, all on the calling thread.
struct FolderScanVisitor {
    std::function<void(const std::string& folder)> enterFolder;  // before its entries
    std::function<void(const std::string& path)> entry;          // each entry that is no folder
    std::function<void(const std::string& folder)> leaveFolder;  // after them, subfolders included
};

// Walks `folder` depth first: each entry in listing order, a subfolder scanned at once where it
// is listed. A folder reached again (a symbolic link to an ancestor, two links to one folder) is
// not entered a second time, so a scan always ends. Each listing is read whole before anything
// is reported, so no folder stays open while a visitor waits for the user. `folder` is used as
// given, except that trailing '/' are dropped (the root stays "/").
void ScanFolderTree(const std::string& folder, const FolderScanVisitor& visitor);
