#pragma once
// Settings: "config.ini" in the current directory (start-up makes it the executable's folder
// before any setting is read), section [App], overridden by environment variables
// VEXOPRESS_<KEY> (upper-case key), so tests and users can change them without a rebuild.
#include <string>

// Reads the [App] section of an ini text: every white-space character of a line is dropped,
// the section runs from the line "[App]" to the next line that begins with '[', and a line
// "key=value" with a non-empty value gives the value. "" when absent.
std::string ReadIniValue(const std::string& iniText, const std::string& key);

// The text of "config.ini" in the current directory; "" when there is none.
std::string ReadConfigFile();

// The setting `key` from the environment, else from `iniText`, else `fallback`.
std::string SettingValue(const std::string& iniText, const std::string& key,
                         const std::string& fallback);

// The setting `key`: environment first, then config.ini in the current directory, else
// `fallback`.
std::string ConfigValue(const std::string& key, const std::string& fallback);

// pid + versionNumber + sid, with pid and sid from the [App] section of `iniText` ("320" and
// "001" when a key is missing or empty). Only the settings file gives them: they name the
// installed package, not a preference.
std::string VersionInfoFromIni(const std::string& iniText, const std::string& versionNumber);
