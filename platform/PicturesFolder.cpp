/*
 * Finds the pictures folder by trying sources in turn: the user-dirs file in the configuration
 * folder, then a Pictures folder under home, then home itself. UserPicturesFolder reads the file,
 * and PicturesDirFromUserDirs parses its text without touching the disk or environment, which is
 * why home is passed in. Lines that do not fit the expected form are skipped and the search goes
 * on.
 */
#include "platform/PicturesFolder.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/FolderScan.h"

namespace {

// An unset or empty HOME gives way to the user's password entry, then to "/".
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir) return entry->pw_dir;
    return "/";
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string Trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return {};
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

std::optional<std::string> PicturesDirFromUserDirs(const std::string& contents,
                                                   const std::string& home) {
    static const std::string kKey = "XDG_PICTURES_DIR";
    std::optional<std::string> found;
    std::istringstream lines(contents);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == '#' || line.compare(0, kKey.size(), kKey) != 0) continue;
        std::string value = Trim(line.substr(kKey.size()));
        // The key was matched as a prefix only; requiring '=' next drops longer names such as
        // XDG_PICTURES_DIR_OLD.
        if (value.empty() || value[0] != '=') continue;
        value = Trim(value.substr(1));
        if (value.size() < 2 || value.front() != '"' || value.back() != '"') continue;
        value = value.substr(1, value.size() - 2);
        // With home "/home/u", "$HOME/Pictures" loses its first five characters and becomes
        // "/home/u/Pictures"; "$HOMEX/a" fails both tests and is skipped.
        if (value == "$HOME" || value.compare(0, 6, "$HOME/") == 0)
            value = home + value.substr(5);
        else if (value.empty() || value[0] != '/')
            continue;
        found = WithoutTrailingSlash(value);  // the last definition wins, as in a shell
    }
    return found;
}

std::string UserPicturesFolder() {
    const std::string home = WithoutTrailingSlash(HomeFolder());
    const char* configHome = std::getenv("XDG_CONFIG_HOME");
    const std::string config =
        configHome && configHome[0] == '/' ? std::string(configHome) : home + "/.config";
    std::ifstream file(config + "/user-dirs.dirs");
    if (file) {
        std::ostringstream text;
        text << file.rdbuf();
        if (auto folder = PicturesDirFromUserDirs(text.str(), home)) return *folder;
    }
    // A home of "/" is left out here, giving "/Pictures" instead of "//Pictures".
    const std::string pictures = (home == "/" ? std::string() : home) + "/Pictures";
    return IsFolder(pictures) ? pictures : home;
}
