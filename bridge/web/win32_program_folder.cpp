// ProgramFolder on Windows: the folder of the module's own file (GetModuleFileNameA).
#include "bridge/web/WebSite.h"

#include "platform/WinTypes.h"

std::string ProgramFolder() {
    char path[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    if (length == 0 || length >= sizeof path) return "";
    std::string file(path, length);
    std::size_t separator = file.find_last_of("\\/");
    return separator == std::string::npos ? "" : file.substr(0, separator);
}
