#pragma once

#include <string>

// The per-user application folder: "$XDG_DATA_HOME/Vexopress/" (default
// "~/.local/share/Vexopress/"), always ending with '/'. Filled once by InitAppFolders().
extern std::string g_appDataFolder;

// The thumbnail folder inside g_appDataFolder ("<g_appDataFolder>temp/"), ending with '/'.
extern std::string g_tempFolder;

// Fills g_appDataFolder and g_tempFolder and creates their last levels (mode 0700). Failures
// are not reported: a probe that cannot write its thumbnail fails on its own later.
void InitAppFolders();

// Folder of the running executable (from /proc/self/exe), ending with '/'; empty if unknown.
std::string ExecutableFolder();

// Makes the executable's folder the current directory, so relative names resolve next to it.
void SetCurrentDirToExeFolder();
