#pragma once

#include <string>

// The per-user application folder: "$XDG_DATA_HOME/Vexopress/" (default
// "~/.local/share/Vexopress/"), always ending with '/'; empty when no home folder is known.
// Filled once by InitAppFolders().
extern std::string g_appDataFolder;

// The thumbnail folder inside g_appDataFolder ("<g_appDataFolder>temp/"), ending with '/';
// empty when g_appDataFolder is.
extern std::string g_tempFolder;

// Why the application folders cannot be used, in one English sentence naming the folder
// (empty when they can). Thumbnails and the journal of temporary files then stay off, while
// everything else works.
extern std::string g_appFoldersProblem;

// Fills g_appDataFolder and g_tempFolder, creates them together with any missing parent (mode
// 0700, as the XDG rule asks) and checks that files can be made in them; sets
// g_appFoldersProblem when they cannot be used.
void InitAppFolders();

// Whether the thumbnail folder can be written (g_appFoldersProblem is empty).
bool AppFoldersUsable();

// Creates `folder` and every missing parent with mode 0700; existing levels are left as they
// are. 0 on success (also when it existed), else the errno of the level that failed.
int CreateFolderWithParents(const std::string& folder);

// Folder of the running executable (from /proc/self/exe), ending with '/'; empty if unknown.
std::string ExecutableFolder();

// Makes the executable's folder the current directory, so relative names resolve next to it.
void SetCurrentDirToExeFolder();
