// ProgramFolder on Linux: the folder of /proc/self/exe's target.
#include "bridge/web/WebSite.h"

#include <climits>
#include <unistd.h>

std::string ProgramFolder() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    std::string file(path, static_cast<std::size_t>(length));
    std::size_t slash = file.rfind('/');
    return slash == std::string::npos ? "" : file.substr(0, slash == 0 ? 1 : slash);
}
