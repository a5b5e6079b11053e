// Socket errors in words on Linux: the C library's text for errno, which the failing BSD call
// set (the Windows Sockets number WSAGetLastError makes of it has no words here).
#include "bridge/server/SocketErrors.h"

#include "platform/Sockets.h"

#include <cerrno>
#include <cstring>

std::string LastSocketErrorText() {
    int code = errno;
    if (code != 0) return std::strerror(code);
    return "error " + std::to_string(WSAGetLastError());
}
