// korva-bridge's command line.
#include "bridge/Options.h"

#include "bridge/FlightGearProtocol.h"
#include "bridge/XPlaneProtocol.h"

#include <cerrno>
#include <cstdlib>

// Where FlightGear's protocol file for the bridge is on this system: beside the program in
// the Windows zip, where the Debian package puts it elsewhere.
#ifdef _WIN32
#define KORVA_PROTOCOL_FILE "tools\\korva.xml (beside korva-bridge.exe)"
#else
#define KORVA_PROTOCOL_FILE "/usr/share/korva-voradf/korva.xml"
#endif

// Within 80 columns, so that an ordinary terminal shows it as written.
const char BridgeUsage[] =
    "usage: korva-bridge --from SOURCE [--serve PORT [--bind ADDR] [--max-clients N]]\n"
    "                    [--link] [--web PORT [--web-bind ADDR] [--pictures DIR]]\n"
    "                    [--no-park] [--hold]\n"
    "       korva-bridge --help | --version\n"
    "Feeds the VOR/ADF bearing indicator from a flight simulator.\n"
    "\n"
    "SOURCE is one of:\n"
    "  xplane[=HOST[:PORT]]  X-Plane 11 or 12 over UDP (default 127.0.0.1:49000)\n"
    "  flightgear[=[HOST:]PORT]\n"
    "                        FlightGear's generic protocol with korva.xml, received\n"
    "                        on UDP PORT on every interface (default 5510), from HOST\n"
    "                        only when it is given; start FlightGear with\n"
    "                        --generic=socket,out,20,127.0.0.1,5510,udp,korva\n"
    "                        and copy korva.xml into its Protocol folder; it is\n"
    "                        " KORVA_PROTOCOL_FILE "\n"
    "  demo [--speed N]      the demo circuit, N times real time (default 1)\n"
    "  fsuipc                the simulator's FSUIPC on this machine (Windows only;\n"
    "                        with --serve, to feed instruments on other machines)\n"
    "\n"
    "Where the values go (one or both):\n"
    "  --serve PORT   the data server for instruments in network mode (up to\n"
    "                 --max-clients), on TCP PORT (0: any free port, told at start)\n"
    "  --bind ADDR    the data server's address: 127.0.0.1 (the default) serves this\n"
    "                 machine only; an address of this machine, or 0.0.0.0 for every\n"
    "                 interface, serves instruments on other machines too\n"
    "  --max-clients N  instruments served at once (default 64, at most 4096); a\n"
    "                 connection beyond them is closed at once. A client that sends\n"
    "                 no whole request for 10 s (one that says nothing, or trickles\n"
    "                 bytes) is dropped\n"
    "  --link         the simulator end of the FSUIPC link, for an instrument in\n"
    "                 FSUIPC mode on this machine (not with --from fsuipc)\n"
    "  --web PORT     the instrument as a web page for browsers (tablets, phones)\n"
    "                 at http://ADDR:PORT/ (0: any free port, told at start)\n"
    "  --web-bind ADDR\n"
    "                 the page's address: 127.0.0.1 (the default) serves this\n"
    "                 machine only; this machine's address or 0.0.0.0, the network\n"
    "  --pictures DIR the pictures the page is drawn from (default: the installed\n"
    "                 ones, found beside korva-bridge, or the current folder's)\n"
    "\n"
    "The needles:\n"
    "  A needle whose radio receives no station (none in range, none tuned, no such\n"
    "  radio in the aircraft) stands parked at 3 o'clock, 90 degrees right of the\n"
    "  nose, as X-Plane and FlightGear tell it (FSUIPC's values are served as they\n"
    "  come). Until the first sample and after 5 s without one, both needles stand\n"
    "  parked; the card keeps its heading.\n"
    "  --no-park      serve every bearing as the simulator gives it\n"
    "  --hold         serve the last values through a silence, needles where they\n"
    "                 were\n"
    "\n"
    "A status line shows the source, samples a second, the age of the last sample,\n"
    "the instruments connected and the link's exchanges a second. Ctrl-C ends the\n"
    "bridge. Exit codes: 0 after Ctrl-C, a termination request or a closed terminal;\n"
    "2 for a bad argument, a port in use or a link already served.\n";

const char BridgeVersion[] = "korva-bridge " KORVA_VERSION "\n";

namespace {

// Four decimal numbers 0..255 separated by dots, as in 192.168.1.20.
bool IsDottedIPv4(const std::string& text) {
    int parts = 0;
    std::size_t start = 0;
    for (;;) {
        std::size_t dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(part) > 255)
            return false;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 4;
}

// A decimal port number, 0..65535 (0 only where allowZero).
bool ParsePort(const std::string& text, bool allowZero, std::uint16_t& port) {
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    long value = std::strtol(text.c_str(), nullptr, 10);
    if (value > 65535 || (value == 0 && !allowZero)) return false;
    port = static_cast<std::uint16_t>(value);
    return true;
}

bool ParseSource(const std::string& text, BridgeOptions& options, std::string& error) {
    std::size_t equals = text.find('=');
    std::string kind = text.substr(0, equals);
    bool hasValue = equals != std::string::npos;
    std::string value = hasValue ? text.substr(equals + 1) : "";
    if (kind == "xplane") {
        options.source = SourceKind::XPlane;
        options.host = "127.0.0.1";
        options.port = xplane::DefaultPort;
        if (!hasValue) return true;
        std::size_t colon = value.rfind(':');
        options.host = value.substr(0, colon);
        if (options.host.empty()) {
            error = "--from xplane=HOST[:PORT] needs a host";
            return false;
        }
        if (colon != std::string::npos && !ParsePort(value.substr(colon + 1), false, options.port)) {
            error = "bad X-Plane port \"" + value.substr(colon + 1) + "\" (1 to 65535)";
            return false;
        }
        return true;
    }
    if (kind == "flightgear") {
        options.source = SourceKind::FlightGear;
        options.host.clear();  // any sender unless a host is named
        options.port = flightgear::DefaultPort;
        if (!hasValue) return true;
        std::size_t colon = value.rfind(':');
        if (colon != std::string::npos) {
            options.host = value.substr(0, colon);
            value = value.substr(colon + 1);
            if (options.host.empty()) {
                error = "--from flightgear=HOST:PORT needs a host before the colon";
                return false;
            }
        }
        if (!ParsePort(value, true, options.port)) {
            error = "bad FlightGear port \"" + value + "\" (0 to 65535; HOST:PORT takes datagrams from HOST only)";
            return false;
        }
        return true;
    }
    if ((kind == "demo" || kind == "fsuipc") && !hasValue) {
        options.source = kind == "demo" ? SourceKind::Demo : SourceKind::Fsuipc;
        return true;
    }
    error = "unknown source \"" + text + "\" (xplane, flightgear, demo or fsuipc)";
    return false;
}

}  // namespace

OptionsResult ParseBridgeOptions(const std::vector<std::string>& args, BridgeOptions& options, std::string& error) {
    options = BridgeOptions{};
    bool haveSource = false, haveSpeed = false, haveBind = false, haveMaxClients = false, haveWebBind = false;
    // A second --serve or --link would silently replace or repeat the first: refused.
    auto once = [&error](bool seen, const std::string& option) {
        if (seen) error = "only one " + option;
        return !seen;
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        bool hasValue = i + 1 < args.size();
        if (option == "--help" || option == "-h") return OptionsResult::Help;
        if (option == "--version") return OptionsResult::Version;
        if ((option == "--from" || option == "--serve" || option == "--bind" || option == "--speed" ||
             option == "--max-clients" || option == "--web" || option == "--web-bind" || option == "--pictures") &&
            !hasValue) {
            error = option + " needs a value";
            return OptionsResult::Bad;
        }
        if (option == "--from") {
            if (haveSource) {
                error = "only one --from";
                return OptionsResult::Bad;
            }
            if (!ParseSource(args[++i], options, error)) return OptionsResult::Bad;
            haveSource = true;
        } else if (option == "--serve") {
            if (!once(options.serve, option)) return OptionsResult::Bad;
            if (!ParsePort(args[++i], true, options.servePort)) {
                error = "bad port \"" + args[i] + "\" for --serve (0 to 65535)";
                return OptionsResult::Bad;
            }
            options.serve = true;
        } else if (option == "--bind") {
            if (!IsDottedIPv4(args[++i])) {
                error = "--bind needs a dotted IPv4 address such as 127.0.0.1 or 0.0.0.0, not \"" + args[i] + "\"";
                return OptionsResult::Bad;
            }
            options.bindAddress = args[i];
            haveBind = true;
        } else if (option == "--max-clients") {
            const std::string& text = args[++i];
            if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(text) < 1 || std::stoul(text) > 4096) {
                error = "bad number \"" + text + "\" for --max-clients (1 to 4096)";
                return OptionsResult::Bad;
            }
            options.maxClients = std::stoul(text);
            haveMaxClients = true;
        } else if (option == "--speed") {
            char* end = nullptr;
            errno = 0;
            options.speed = std::strtod(args[++i].c_str(), &end);
            if (errno || *end || !(options.speed > 0) || options.speed > 1000) {
                error = "bad speed \"" + args[i] + "\" (more than 0, at most 1000)";
                return OptionsResult::Bad;
            }
            haveSpeed = true;
        } else if (option == "--link") {
            if (!once(options.link, option)) return OptionsResult::Bad;
            options.link = true;
        } else if (option == "--no-park") {
            options.noPark = true;
        } else if (option == "--hold") {
            options.hold = true;
        } else if (option == "--web") {
            if (!once(options.web, option)) return OptionsResult::Bad;
            if (!ParsePort(args[++i], true, options.webPort)) {
                error = "bad port \"" + args[i] + "\" for --web (0 to 65535)";
                return OptionsResult::Bad;
            }
            options.web = true;
        } else if (option == "--web-bind") {
            if (!IsDottedIPv4(args[++i])) {
                error = "--web-bind needs a dotted IPv4 address such as 127.0.0.1 or 0.0.0.0, not \"" + args[i] + "\"";
                return OptionsResult::Bad;
            }
            options.webBind = args[i];
            haveWebBind = true;
        } else if (option == "--pictures") {
            options.pictures = args[++i];
            if (options.pictures.empty()) {
                error = "--pictures needs a folder";
                return OptionsResult::Bad;
            }
        } else {
            error = "unknown argument \"" + option + "\"";
            return OptionsResult::Bad;
        }
    }
    if (!haveSource) {
        error = "--from SOURCE is missing";
        return OptionsResult::Bad;
    }
    if (!options.serve && !options.link && !options.web) {
        error = "nowhere to send the values: give --serve PORT, --link, --web PORT or several";
        return OptionsResult::Bad;
    }
    if ((haveBind || haveMaxClients) && !options.serve) {
        error = std::string(haveBind ? "--bind" : "--max-clients") + " belongs to --serve";
        return OptionsResult::Bad;
    }
    if ((haveWebBind || !options.pictures.empty()) && !options.web) {
        error = std::string(haveWebBind ? "--web-bind" : "--pictures") + " belongs to --web";
        return OptionsResult::Bad;
    }
    if (haveSpeed && options.source != SourceKind::Demo) {
        error = "--speed belongs to --from demo";
        return OptionsResult::Bad;
    }
    if (options.link && options.source == SourceKind::Fsuipc) {
        error = "--link with --from fsuipc would serve the link the bridge reads from; use --serve";
        return OptionsResult::Bad;
    }
    return OptionsResult::Run;
}
