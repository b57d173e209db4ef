/*
 * Tells what paths are on disk through stat and walks folder trees by recursion. ScanFolderTree
 * trims the starting path and owns the set of visited folders, which the recursive steps share to
 * keep from entering a folder twice. Each step lists a folder's names first, then descends into or
 * reports them one by one.
 */
#include "platform/FolderScan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <set>
#include <utility>

namespace {

// Folders a scan has entered, by device and inode.
using VisitedFolders = std::set<std::pair<dev_t, ino_t>>;

void ScanOneFolder(const std::string& folder, const FolderScanVisitor& visitor,
                   VisitedFolders& visited) {
    struct stat info {};
    // A failed stat records nothing and does not end the step: the folder still gets its enter and
    // leave calls.
    if (stat(folder.c_str(), &info) == 0 && !visited.insert({info.st_dev, info.st_ino}).second)
        return;
    if (visitor.enterFolder) visitor.enterFolder(folder);
    std::vector<std::string> names;
    ListFolder(folder, names);
    const std::string prefix = folder.ends_with('/') ? folder : folder + "/";
    for (const std::string& name : names) {
        const std::string full = prefix + name;
        // IsFolder follows links, so a link to a folder is descended into, while a dangling link
        // is reported as an entry.
        if (IsFolder(full))
            ScanOneFolder(full, visitor, visited);
        else if (visitor.entry)
            visitor.entry(full);
    }
    if (visitor.leaveFolder) visitor.leaveFolder(folder);
}

}  // namespace

PathKind KindOfPath(const std::string& path) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return PathKind::Missing;
    if (S_ISDIR(info.st_mode)) return PathKind::Folder;
    if (S_ISREG(info.st_mode)) return PathKind::RegularFile;
    return PathKind::Other;
}

bool IsFolder(const std::string& path) {
    return KindOfPath(path) == PathKind::Folder;
}

bool ListFolder(const std::string& folder, std::vector<std::string>& names) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return false;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        // Appends without clearing, so names already in the vector stay in front.
        names.push_back(name);
    }
    closedir(dir);
    return true;
}

void ScanFolderTree(const std::string& folder, const FolderScanVisitor& visitor) {
    std::string path = folder;
    while (path.size() > 1 && path.ends_with('/')) path.pop_back();
    VisitedFolders visited;
    ScanOneFolder(path, visitor, visited);
}
