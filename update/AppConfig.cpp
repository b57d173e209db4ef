#include "update/AppConfig.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/AppFolders.h"

std::string ReadIniValue(const std::string& iniText, const std::string& key) {
    std::istringstream in(iniText);
    std::string raw;
    bool inSection = false;
    while (std::getline(in, raw)) {
        std::string line;
        for (char c : raw)
            if (!std::isspace(static_cast<unsigned char>(c))) line += c;
        if (line == "[App]") {
            inSection = true;
            continue;
        }
        if (!line.empty() && line[0] == '[') {
            inSection = false;
            continue;
        }
        if (inSection && line.size() > key.size() + 1 && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == '=')
            return line.substr(key.size() + 1);
    }
    return {};
}

std::vector<std::string> ConfigFileCandidates(const std::string& exeFolder,
                                              const char* xdgConfigHome, const char* home) {
    std::vector<std::string> candidates;
    if (!exeFolder.empty()) candidates.push_back(exeFolder + "config.ini");
    // An installed program's folder is not the user's to write: the user's own file serves.
    std::string configHome;
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        configHome = xdgConfigHome;
    else if (home && home[0] == '/')
        configHome = std::string(home) + "/.config";
    if (!configHome.empty()) candidates.push_back(configHome + "/vexopress/config.ini");
    return candidates;
}

std::string ReadFirstConfigFile(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error)) continue;
        std::ifstream file(path, std::ios::binary);
        if (!file) continue;
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    return {};
}

std::string ReadConfigFile() {
    // By full path: the current directory plays no part.
    return ReadFirstConfigFile(ConfigFileCandidates(
        ExecutableFolder(), std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
}

std::string ConfigValue(const std::string& key, const std::string& fallback) {
    std::string envName = "VEXOPRESS_";
    for (char c : key) envName += char(std::toupper(static_cast<unsigned char>(c)));
    if (const char* env = std::getenv(envName.c_str()); env && *env) return env;
    std::string value = ReadIniValue(ReadConfigFile(), key);
    return value.empty() ? fallback : value;
}
