#pragma once
// Pure translations between GTK's vocabulary and the toolkit's: key codes, file-filter
// patterns, dropped URIs, message-box buttons. No display needed, so tests call them directly.
#include <string>
#include <vector>

#include "base/Win32Types.h"

namespace GtkMappings {
// The VK_ code for a GDK keyval, 0 for keys the toolkit does not use.
int VirtualKeyFromKeyval(unsigned keyval);
// "*.jpg" -> "*.[jJ][pP][gG]"; "*.*" -> "*" (every file, with or without an extension).
std::string CaseInsensitiveGlob(const std::string& pattern);
// A filter's pattern may list several globs separated by ';' ("*.jpg;*.jpeg").
std::vector<std::string> FilterGlobs(const std::string& pattern);
// Local paths of the file:// URIs of a text/uri-list, in order; other URIs are dropped.
std::vector<std::string> LocalPathsFromUris(const std::vector<std::string>& uris);

struct MessageBoxButton {
    const char* label;
    int answer;
};
// The buttons of a message box of type `type`, left to right.
std::vector<MessageBoxButton> MessageBoxButtons(UINT type);
// The answer when the box is closed without a button (Escape, window close).
int MessageBoxDismissAnswer(UINT type);
}  // namespace GtkMappings
