// posix backend: message boxes. Every box is one line "caption: text" on standard error, and,
// where there is a desktop to show it on, a dialog window with the same caption and text that
// the program waits for, as it waits for a box on Windows: started from a menu, with no
// terminal, the user would otherwise never learn why the instrument did not come up. The
// dialog is the desktop's own tool (kdialog on KDE, else zenity, kdialog), or xmessage from the
// X11 utilities. KORVA_MESSAGEBOX=stderr (for tests) and a missing display keep to the line.
// The window system's own reason for the last failed window creation follows the line.
#include "platform/System.h"
#include "platform/posix/posix_window_reason.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

bool HaveDesktop() {
    const char* mode = std::getenv("KORVA_MESSAGEBOX");
    if (mode && std::strcmp(mode, "stderr") == 0) return false;
    if (posixwindow::WindowSystemUnreachable()) return false;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

// Runs a dialog program and waits for it, as a box holds its caller; false when it cannot be
// started (not installed), so that the next one is tried. How the user closed it does not
// matter: every box here has one button.
bool RunDialog(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) break;
    return true;
}

void ShowDialog(const std::string& caption, const std::string& text, UINT type) {
    UINT icon = type & 0xF0;
    const char* zenityKind = icon == MB_ICONINFORMATION ? "--info" : icon == MB_ICONEXCLAMATION ? "--warning" : "--error";
    const char* kdialogKind = icon == MB_ICONINFORMATION ? "--msgbox" : icon == MB_ICONEXCLAMATION ? "--sorry" : "--error";
    std::vector<std::vector<std::string>> tools = {
        {"zenity", zenityKind, "--no-markup", "--title", caption, "--text", text},
        {"kdialog", "--title", caption, kdialogKind, text},
        {"xmessage", "-center", "-title", caption, "-buttons", "OK:0", "-default", "OK", text},
    };
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    if (desktop && std::strstr(desktop, "KDE")) std::swap(tools[0], tools[1]);
    for (auto& tool : tools)
        if (RunDialog(tool)) return;
}

}  // namespace

int MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    std::string captionText = caption ? caption : "";
    std::string body = text ? text : "";
    std::fprintf(stderr, "%s: %s\n", captionText.c_str(), body.c_str());
    std::string reason = posixwindow::TakeWindowSystemReason();
    if (!reason.empty()) std::fprintf(stderr, "%s\n", reason.c_str());
    std::fflush(stderr);
    if (HaveDesktop()) ShowDialog(captionText, body, type);
    return IDOK;
}
