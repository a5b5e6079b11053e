// Kernel services the portable code uses: sleeping, process id, last error, current
// directory, replacing a file, and message boxes. On Windows these are the real calls; the posix backend
// (posix_system.cpp, posix_messagebox.cpp) answers them the way callers expect.
#pragma once

#include "platform/WinTypes.h"

// Separator between a folder and a file name in a full path.
#ifdef _WIN32
inline constexpr char PathDelimiter[] = "\\";
#else
inline constexpr char PathDelimiter[] = "/";
#endif

#include <string>

// The name under which a file given by name opens, as on Windows, where file names compare
// without regard to case: the name itself when something of that name exists (or nothing
// matches), else the one file in its folder whose name differs only in case; of several such,
// the first in byte order ("KORVAVORADF.INI" before "korvavoradf.ini"). ASCII letters only.
#ifdef _WIN32
inline std::string MatchFileName(const char* path) {
    return path ? path : "";
}
#else
std::string MatchFileName(const char* path);
#endif

#ifdef _WIN32
// timeBeginPeriod/timeEndPeriod: the resolution of Sleep and of the waits for messages.
#include <mmsystem.h>
// Message boxes go through win32_messagebox.cpp: the real box, or, when the environment sets
// KORVA_MESSAGEBOX=stderr (for tests, which a waiting box would stop), one line
// "caption: text" on standard error and IDOK, as on Linux.
int KorvaMessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
#define MessageBoxA KorvaMessageBoxA
#else
void Sleep(DWORD milliseconds);
// The timer resolution Windows gives sleeps and waits (15.6 ms unless asked for finer).
// Here every wait is as fine as the kernel's already: these only answer TIMERR_NOERROR.
UINT timeBeginPeriod(UINT milliseconds);
UINT timeEndPeriod(UINT milliseconds);
DWORD GetCurrentProcessId();
DWORD GetLastError();
void SetLastError(DWORD code);
// Copies the current directory (no trailing separator unless it is the root) into buffer;
// returns its length, or the size needed when the buffer is too small, 0 on failure.
DWORD GetCurrentDirectoryA(DWORD size, LPSTR buffer);
// Renames a file; with MOVEFILE_REPLACE_EXISTING a file of the new name is replaced in one
// step (here rename(), which always replaces). FALSE with the last error set on failure.
BOOL MoveFileExA(LPCSTR existingName, LPCSTR newName, DWORD flags);
// Shows the text under its caption. Here: one line "caption: text" on standard error;
// it never blocks and always answers IDOK.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
#endif
