#pragma once
// Inspection of the open host windows, for end-to-end tests and bug reports. When the
// environment variable VEXOPRESS_LAYOUT_DUMP names a file, that file is rewritten after
// every change of what it reports (text, visibility, enabled, checked, geometry, host
// windows opened, moved or closed), at most once per turn of the message loop, as JSON: an array of
// host windows, each
// {"title","layout","visible","x","y","w","h","controls":[...]}, every control as
// {"name","class","x","y","w","h","visible","enabled","checked","text"} in screen
// coordinates of its visible part, item windows of list and tile views included.
#include <string>
#include <vector>

#include "base/Geometry.h"

class SHostWnd;
class SWindow;

namespace SLayoutDump {
// Host windows report here (SHostWnd::NotifyContentChanged and its destruction).
void OnHostChanged(SHostWnd* host);
void OnHostDestroyed(SHostWnd* host);

// The layout name a host window is known by: its resource address, or "inline" for a
// layout given as XML text.
std::string LayoutLabel(const SHostWnd* host);
// The open host windows in the order they were created.
std::vector<SHostWnd*> OpenHosts();
// The part of `w` that can be seen: its rectangle clipped by every ancestor, in host client
// coordinates (empty when nothing of it shows inside its ancestors).
CRect VisibleRect(const SWindow* w);
// The dump of `hosts` as JSON text.
std::string ToJson(const std::vector<SHostWnd*>& hosts);
// Writes the dump of the open hosts to `path` (temporary file, then rename); a dump equal
// to the one last written there is not written again.
bool WriteTo(const std::string& path);
// How many times the dump file was written (for tests).
int WriteCount();
// The file named by VEXOPRESS_LAYOUT_DUMP, empty when unset.
std::string DumpPath();
}  // namespace SLayoutDump
