#include "platform/FolderCleanup.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

int RemoveFilesInFolder(const std::string& folder) {
    int removed = 0;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return 0;
    for (const fs::directory_entry& entry : it) {
        std::error_code entryError;
        // symlink_status: a link to a folder is a link, and removing it removes the link only.
        if (entry.symlink_status(entryError).type() == fs::file_type::directory) continue;
        if (entryError) continue;
        if (fs::remove(entry.path(), entryError)) ++removed;
    }
    return removed;
}
