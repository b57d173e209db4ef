#pragma once
// Settings: "config.ini" in the current directory (start-up makes it the executable's folder
// before any setting is read), or, when there is none, the user's
// "$XDG_CONFIG_HOME/vexopress/config.ini" (default "~/.config/vexopress/config.ini"); section
// [App], overridden by environment variables VEXOPRESS_<KEY> (upper-case key), so tests and
// users can change them without a rebuild.
#include <string>
#include <vector>

// Reads the [App] section of an ini text: every white-space character of a line is dropped,
// the section runs from the line "[App]" to the next line that begins with '[', and a line
// "key=value" with a non-empty value gives the value. "" when absent.
std::string ReadIniValue(const std::string& iniText, const std::string& key);

// Where the settings file may be, in order: "config.ini" (the current directory), then the
// user's "<config home>/vexopress/config.ini", where the config home is `xdgConfigHome` when it
// is an absolute path (the XDG rule), else "<home>/.config" when `home` is an absolute path.
// An installed program's folder is not the user's to write, so the user's file serves there.
std::vector<std::string> ConfigFileCandidates(const char* xdgConfigHome, const char* home);

// The text of the first of `candidates` that is a regular file and can be read; "" when none.
std::string ReadFirstConfigFile(const std::vector<std::string>& candidates);

// The text of the settings file (the first of this process's candidates); "" when none.
std::string ReadConfigFile();

// The setting `key` from the environment, else from `iniText`, else `fallback`.
std::string SettingValue(const std::string& iniText, const std::string& key,
                         const std::string& fallback);

// The setting `key`: environment first, then the settings file, else `fallback`.
std::string ConfigValue(const std::string& key, const std::string& fallback);

// pid + versionNumber + sid, with pid and sid from the [App] section of `iniText` ("320" and
// "001" when a key is missing or empty). Only the settings file gives them: they name the
// installed package, not a preference.
std::string VersionInfoFromIni(const std::string& iniText, const std::string& versionNumber);
