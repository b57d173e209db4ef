/*
 * Finds the settings text and answers lookups in it. Candidate paths are built from the
 * environment, the first readable regular file is taken whole, and its text is passed on as a
 * plain string, so one read can serve many lookups. Files are not merged: a key absent from the
 * chosen file is not sought in the next one. ConfigValue reads the file again on each call, so a
 * caller with several keys does better to read once and use SettingValue.
 */
#include "update/AppConfig.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

std::string ReadIniValue(const std::string& iniText, const std::string& key) {
    std::istringstream in(iniText);
    std::string raw;
    bool inSection = false;
    while (std::getline(in, raw)) {
        std::string line;
        // Dropping white space also removes the '\r' of Windows line ends, and it joins values: "a
        // b" is read as "ab".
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
        // The length test keeps line[key.size()] in range and demands a character after '='. For
        // "pid", "pid=7" passes (5 > 4), while "pid=" does not, so a later "pid=7" can still be
        // found. The first match wins.
        if (inSection && line.size() > key.size() + 1 && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == '=')
            return line.substr(key.size() + 1);
    }
    return {};
}

std::vector<std::string> ConfigFileCandidates(const char* xdgConfigHome, const char* home) {
    std::vector<std::string> candidates = {"config.ini"};
    std::string configHome;
    // An empty or relative value counts as unset and HOME is tried instead.
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        configHome = xdgConfigHome;
    else if (home && home[0] == '/')
        configHome = std::string(home) + "/.config";
    if (!configHome.empty()) candidates.push_back(configHome + "/vexopress/config.ini");
    return candidates;
}

std::string ReadFirstConfigFile(const std::vector<std::string>& candidates) {
    for (const std::string& path : candidates) {
        // A folder or a pipe of that name is no settings file.
        std::error_code error;
        // The error_code overload reports a missing or unreachable path as false instead of
        // throwing.
        if (!std::filesystem::is_regular_file(path, error)) continue;
        std::ifstream file(path, std::ios::binary);
        if (!file) continue;
        std::stringstream text;
        text << file.rdbuf();
        // A readable but empty file also ends the search here.
        return text.str();
    }
    return {};
}

std::string ReadConfigFile() {
    return ReadFirstConfigFile(
        ConfigFileCandidates(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")));
}

std::string SettingValue(const std::string& iniText, const std::string& key,
                         const std::string& fallback) {
    std::string envName = "VEXOPRESS_";
    for (char c : key) envName += char(std::toupper(static_cast<unsigned char>(c)));
    // A variable set to the empty string counts as unset, so it cannot blank out a value from the
    // file.
    if (const char* env = std::getenv(envName.c_str()); env && *env) return env;
    std::string value = ReadIniValue(iniText, key);
    return value.empty() ? fallback : value;
}

std::string ConfigValue(const std::string& key, const std::string& fallback) {
    return SettingValue(ReadConfigFile(), key, fallback);
}

std::string VersionInfoFromIni(const std::string& iniText, const std::string& versionNumber) {
    std::string pid = ReadIniValue(iniText, "pid");
    std::string sid = ReadIniValue(iniText, "sid");
    // With neither key present, version "320" gives "320320001".
    return (pid.empty() ? "320" : pid) + versionNumber + (sid.empty() ? "001" : sid);
}
