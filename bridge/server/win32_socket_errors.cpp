// Socket errors in words on Windows: the system's message for the Windows Sockets number, in
// the user's language, without the line end FormatMessage adds. Where the system has none
// (Wine has none for the Windows Sockets numbers), the Windows Sockets text the instrument
// knows. The thread's last error is left as it was, for the caller to test after.
#include "bridge/server/SocketErrors.h"

#include "net/KvTcpIpcUdp.h"
#include "platform/Sockets.h"

std::string LastSocketErrorText() {
    int code = WSAGetLastError();
    char text[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                  static_cast<DWORD>(code), 0, text, sizeof text, nullptr);
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' || text[length - 1] == ' ' ||
                          text[length - 1] == '.'))
        --length;
    std::string words(text, length);
    if (words.empty()) {
        words = SocketErrorText(code);
        if (words.empty() || words == "Not a WinSock error") words = "error " + std::to_string(code);
    }
    WSASetLastError(code);
    return words;
}
