// Socket errors in words on Windows: the system's message for the Windows Sockets number,
// in the user's language, without the line end FormatMessage adds.
#include "SocketErrors.h"

#include "platform/Sockets.h"

std::string LastSocketErrorText() {
    int code = WSAGetLastError();
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' ||
                          text[length - 1] == '.'))
        --length;
    if (length == 0) return "error " + std::to_string(code);
    return std::string(text, length);
}
