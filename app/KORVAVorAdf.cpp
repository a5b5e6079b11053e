// The VOR/ADF bearing indicator. The configuration file, the pictures and the icon come from
// the current directory; the one argument it knows is --version, which prints the version
// and ends before any window is made (every other argument is ignored, as it always was).
// Exit code 0 for every orderly end, 1 after an error nobody caught, which is shown under
// "Application Error".
#include "app/MainLoop.h"
#include "flightdata/FlightSources.h"
#include "platform/System.h"

#include <cstdio>
#include <cstring>
#include <exception>

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("KORVAVorAdf %s\n", KORVA_VERSION);
        return 0;
    }
    int exitCode = 0;
    try {
        exitCode = RunProgram();
    } catch (const std::exception& error) {
        MessageBoxA(nullptr, error.what(), "Application Error", MB_OK | MB_ICONERROR);
        exitCode = 1;
    }
    // The link to the simulator is released once, however the program ends.
    CloseSimulatorLink();
    return exitCode;
}
