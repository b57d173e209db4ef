#pragma once
// Settings: "config.ini" in the executable's folder, or, when there is none, the user's
// "$XDG_CONFIG_HOME/vexopress/config.ini" (default "~/.config/vexopress/config.ini"); section
// [App], overridden by environment variables VEXOPRESS_<KEY> (upper-case key), so tests and
// users can change them without a rebuild.
#include <string>
#include <vector>

// Reads the [App] section of an ini text: every white-space character of a line is dropped,
// the section runs from the line "[App]" to the next line that begins with '[', and a line
// "key=value" with a non-empty value gives the value. "" when absent.
std::string ReadIniValue(const std::string& iniText, const std::string& key);

// Where the settings file may be, in order: "<exeFolder>config.ini", then the user's
// "<config home>/vexopress/config.ini", where the config home is `xdgConfigHome` when it is an
// absolute path (the XDG rule), else "<home>/.config" when `home` is an absolute path.
std::vector<std::string> ConfigFileCandidates(const std::string& exeFolder,
                                              const char* xdgConfigHome, const char* home);

// The text of the first of `candidates` that can be read; "" when none can.
std::string ReadFirstConfigFile(const std::vector<std::string>& candidates);

// The text of the program's settings file (the candidates for this process); "" when none.
std::string ReadConfigFile();

// The setting `key`: environment first, then the settings file, else `fallback`.
std::string ConfigValue(const std::string& key, const std::string& fallback);
