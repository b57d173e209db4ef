#pragma once
// Settings: "config.ini" next to the executable, section [App], overridden by environment
// variables VEXOPRESS_<KEY> (upper-case key), so tests and users can change them without a
// rebuild.
#include <string>

// Reads the [App] section of an ini text: every white-space character of a line is dropped,
// the section runs from the line "[App]" to the next line that begins with '[', and a line
// "key=value" with a non-empty value gives the value. "" when absent.
std::string ReadIniValue(const std::string& iniText, const std::string& key);

// The setting `key`: environment first, then config.ini in the current directory, else
// `fallback`.
std::string ConfigValue(const std::string& key, const std::string& fallback);
