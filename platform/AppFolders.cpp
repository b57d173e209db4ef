#include "platform/AppFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

std::string g_appDataFolder;
std::string g_tempFolder;
std::string g_appFoldersProblem;

namespace {

// $XDG_DATA_HOME when it is set to an absolute path (the XDG rule), else ~/.local/share;
// empty when neither names an absolute folder.
std::string UserDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return {};
    return std::string(home) + "/.local/share";
}

// 0 when a file can be made in `folder` (it is a folder, writable, on a writable file
// system), else why not. Asking the file system itself is the only answer that holds for root,
// read-only mounts and access-control lists alike.
int WritableError(const std::string& folder) {
    std::string pattern = folder + ".write-check-XXXXXX";
    std::vector<char> path(pattern.begin(), pattern.end());
    path.push_back('\0');
    const int fd = mkstemp(path.data());
    if (fd < 0) return errno;
    close(fd);
    unlink(path.data());
    return 0;
}

}  // namespace

int CreateFolderWithParents(const std::string& folder) {
    struct stat info {};
    if (stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
    // Each level from the root down: a level that exists is kept with its own mode.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string level = folder.substr(0, slash);
        if (!level.empty() && mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return errno;
        if (slash == std::string::npos) break;
    }
    if (stat(folder.c_str(), &info) != 0) return errno;
    return S_ISDIR(info.st_mode) ? 0 : ENOTDIR;
}

void InitAppFolders() {
    g_appFoldersProblem.clear();
    const std::string dataHome = UserDataHome();
    if (dataHome.empty()) {
        g_appDataFolder.clear();
        g_tempFolder.clear();
        g_appFoldersProblem =
            "no data folder: neither XDG_DATA_HOME nor HOME names an absolute folder";
        return;
    }
    g_appDataFolder = dataHome + "/Vexopress/";
    g_tempFolder = g_appDataFolder + "temp/";
    for (const std::string* folder : {&g_appDataFolder, &g_tempFolder}) {
        if (const int error = CreateFolderWithParents(*folder)) {
            g_appFoldersProblem =
                "cannot create the data folder " + *folder + ": " + std::strerror(error);
            return;
        }
        if (const int error = WritableError(*folder)) {
            g_appFoldersProblem =
                "cannot write in the data folder " + *folder + ": " + std::strerror(error);
            return;
        }
    }
}

bool AppFoldersUsable() {
    return g_appFoldersProblem.empty();
}

std::string ExecutableFolder() {
    char buffer[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || length >= static_cast<ssize_t>(sizeof buffer)) return {};
    std::string path(buffer, static_cast<size_t>(length));
    return path.substr(0, path.rfind('/') + 1);
}

void SetCurrentDirToExeFolder() {
    const std::string folder = ExecutableFolder();
    if (!folder.empty()) (void)chdir(folder.c_str());
}
