#include "platform/AppFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

std::string g_appDataFolder;
std::string g_tempFolder;

namespace {

// $XDG_DATA_HOME when it is set to an absolute path (the XDG rule), else ~/.local/share.
std::string UserDataHome() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.local/share";
}

}  // namespace

void InitAppFolders() {
    g_appDataFolder = UserDataHome() + "/Vexopress/";
    // Only the last level is created; an existing folder is left as it is.
    mkdir(g_appDataFolder.c_str(), 0700);
    g_tempFolder = g_appDataFolder + "temp/";
    mkdir(g_tempFolder.c_str(), 0700);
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
