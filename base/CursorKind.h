#pragma once
// The mouse pointers a control can ask for; the hosts map them to the desktop's cursors.

enum class CursorKind { Arrow, Hand, IBeam, SizeWE, SizeNS, SizeNWSE, SizeNESW };
