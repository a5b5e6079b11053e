// korva-bridge's command line: where the values come from (--from), and the doors they go
// out through (--serve for the data server, --link for the FSUIPC link on this machine, --web
// for the instrument as a web page).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class SourceKind { XPlane, FlightGear, Demo, Fsuipc };

struct BridgeOptions {
    SourceKind source = SourceKind::Demo;
    std::string host = "127.0.0.1";  // X-Plane's machine
    std::uint16_t port = 0;          // X-Plane's port, or the port FlightGear sends to
    double speed = 1.0;              // demo flight
    bool serve = false;
    std::uint16_t servePort = 0;     // 0: any free port (the one taken is printed)
    std::string bindAddress = "127.0.0.1";
    std::size_t maxClients = 64;     // instruments served at once; more are closed at once
    bool link = false;
    bool noPark = false;             // serve bearings without a station as the simulator gives them
    bool hold = false;               // serve the last values through a silence, needles unparked
    bool web = false;
    std::uint16_t webPort = 0;       // 0: any free port (the one taken is printed)
    std::string webBind = "127.0.0.1";
    std::string pictures;            // empty: looked for beside the program (bridge/web/WebSite.h)
};

enum class OptionsResult { Run, Help, Version, Bad };

extern const char BridgeUsage[];
extern const char BridgeVersion[];

// The arguments after the program's name. Bad: error says what is wrong.
OptionsResult ParseBridgeOptions(const std::vector<std::string>& args, BridgeOptions& options, std::string& error);
