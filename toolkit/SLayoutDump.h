#pragma once
// Inspection: when VEXOPRESS_LAYOUT_DUMP names a file, the open host windows and their
// controls are kept in that file as JSON (see SLayoutDump.cpp).
class SHostWnd;

namespace SLayoutDump {
void OnHostChanged(SHostWnd* host);
void OnHostDestroyed(SHostWnd* host);
}  // namespace SLayoutDump
