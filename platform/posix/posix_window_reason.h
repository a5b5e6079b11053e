// posix backend, internal: what the window system (GLFW) said when creating a window failed,
// for the message box that reports the failure. Windows has no such text to give.
#pragma once

#include <string>

namespace posixwindow {
// The window system's last error since the last window creation began, once; empty when
// the last creation went well or nothing was said.
std::string TakeWindowSystemReason();
// Whether the window system could not be started at all (no display to open).
bool WindowSystemUnreachable();
}  // namespace posixwindow
