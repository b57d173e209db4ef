/*
 * Defines the integer types and the message, command and message box codes that windows and their
 * handlers exchange. A message is a UINT with a WPARAM and an LPARAM, both wide enough to hold a
 * pointer.
 */
#pragma once
// The message vocabulary of the toolkit. Values are the classic Win32 numbers, so message
// handlers read the same on every host.
#include <cstdint>

class SHostWnd;
using HWND = SHostWnd*;  // a host window is its own handle
using UINT = unsigned int;
using DWORD = uint32_t;
using BOOL = int;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

#ifndef TRUE
// Skipped when an earlier header, such as GLib's, has defined TRUE; FALSE must then come from
// there as well.
#define TRUE 1
#define FALSE 0
#endif

inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
// By Win32 convention a program's own messages are numbered from here upwards.
inline constexpr UINT WM_USER = 0x0400;

inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;

inline constexpr UINT SIZE_RESTORED = 0;
inline constexpr UINT SIZE_MINIMIZED = 1;
inline constexpr UINT SIZE_MAXIMIZED = 2;

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_RESTORE = 9;

// Message box styles and answers.
inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_YESNO = 0x4;
// One icon is combined with one button style by OR. The warning value 0x30 contains the bits of
// both 0x10 and 0x20, so compare the whole icon part instead of testing single bits.
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONWARNING = 0x30;
inline constexpr UINT MB_ICONINFORMATION = 0x40;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDCLOSE = 8;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// For 0x00030002 LOWORD gives 2 and HIWORD 3. Both are unsigned, so a packed -1 comes back as
// 65535.
inline constexpr unsigned LOWORD(uintptr_t v) {
    return unsigned(v & 0xFFFF);
}
inline constexpr unsigned HIWORD(uintptr_t v) {
    return unsigned((v >> 16) & 0xFFFF);
}
