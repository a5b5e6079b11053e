// The last socket error of the calling thread in the system's own words, for the messages of
// the stand-in's data server and korva-bridge: strerror on Linux (posix_socket_errors.cpp),
// FormatMessage on Windows (win32_socket_errors.cpp). The instrument keeps its own table of
// Windows Sockets texts (net/KvTcpIpcUdp.h); these tools speak to people, not to that table.
#pragma once

#include <string>

// Call it right after the failing call, before anything else that may fail; it leaves the
// last error as it found it. "error N" where there are no words for the number.
std::string LastSocketErrorText();
