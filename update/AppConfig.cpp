#include "update/AppConfig.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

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

std::string ReadConfigFile() {
    std::ifstream file("config.ini", std::ios::binary);
    if (!file) return {};
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string SettingValue(const std::string& iniText, const std::string& key,
                         const std::string& fallback) {
    std::string envName = "VEXOPRESS_";
    for (char c : key) envName += char(std::toupper(static_cast<unsigned char>(c)));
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
    return (pid.empty() ? "320" : pid) + versionNumber + (sid.empty() ? "001" : sid);
}
