// korva-bridge: feeds the VOR/ADF bearing indicator from X-Plane, FlightGear, the demo
// flight or (on Windows) the simulator's FSUIPC. The values land in an offset memory like the simulator's, served to instruments
// by the stand-in's data server (--serve) and its end of the FSUIPC link (--link); the
// instrument itself goes to browsers as a web page (--web).
// One thread reads the source and keeps the status; the servers have threads of their own.
#include "bridge/Console.h"
#include "bridge/FsuipcSource.h"
#include "bridge/Options.h"
#include "bridge/Parking.h"
#include "bridge/Sources.h"

#include "bridge/server/DataServer.h"
#include "bridge/server/OffsetMemory.h"
#include "bridge/server/SimulatorLink.h"
#include "bridge/web/WebServer.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr char LinkClass[] = "FS98MAIN";
// A source never heard from is mentioned early; one that falls silent after SilentAfter
// (Parking.h), when its needles are parked.
constexpr auto NotYetAfter = std::chrono::seconds(2);
constexpr auto RefreshEvery = std::chrono::milliseconds(500);
constexpr auto LogStatusEvery = std::chrono::seconds(10);

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The status line and the log: events (the source silent or back, instruments coming and
// going) go out as lines of their own; the status is redrawn in place on a terminal and
// logged now and then otherwise.
class Status {
public:
    Status(bool terminal, std::string source, std::string shortName, const DataServer* server,
           const SimulatorLink* link)
        : terminal_(terminal), source_(std::move(source)), shortName_(std::move(shortName)), server_(server),
          link_(link) {
        start_ = lastRefresh_ = lastLog_ = Clock::now();
    }

    void Log(const std::string& text) {
        char stamp[16] = "";
        std::time_t now = std::time(nullptr);
        if (std::tm* local = std::localtime(&now)) std::strftime(stamp, sizeof stamp, "%H:%M:%S", local);
        if (terminal_) std::fputs("\r\033[K", stdout);
        std::printf("[%s] %s\n", stamp, text.c_str());
        if (terminal_ && drawn_) Draw();
        std::fflush(stdout);
    }

    void Samples(int count, Clock::time_point now) {
        if (count <= 0) return;
        samples_ += static_cast<unsigned long long>(count);
        if (!heard_)
            Log("receiving from " + source_);
        else if (silent_)
            Log("samples from " + source_ + " again");
        heard_ = true;
        silent_ = false;
        lastSample_ = now;
    }

    // What the bridge does while the source is silent, for the line that says so.
    void WhileSilent(std::string text) { whileSilent_ = std::move(text); }
    // Lines or datagrams the source could not read, since the start.
    void Unreadable(unsigned long long count) { unreadable_ = count; }

    void Tick(Clock::time_point now) {
        if (!silent_ && now - (heard_ ? lastSample_ : start_) > (heard_ ? SilentAfter : NotYetAfter)) {
            silent_ = true;
            std::string unread = unreadable_ == 0 ? "" : " readable";
            Log(heard_ ? "no sample from " + source_ + " for 5 s; " + whileSilent_
                       : "no" + unread + " sample from " + source_ + " yet; is the simulator running?");
        }
        if (server_) {
            std::size_t clients = server_->ConnectedClients();
            if (clients != clients_) {
                clients_ = clients;
                Log("data server: " + Clients(clients) + " connected");
            }
            // Said once each; the status line keeps the counts.
            refused_ = server_->RefusedConnections();
            if (refused_ > 0 && !refusalSaid_) {
                refusalSaid_ = true;
                Log("data server: " + Clients(server_->MaxClients()) +
                    " connected, the most it serves (--max-clients); further connections are closed at once");
            }
            dropped_ = server_->DroppedClients();
            if (dropped_ > 0 && !dropSaid_) {
                dropSaid_ = true;
                Log("data server: dropped a client that sent no whole request for 10 s (or took no reply)");
            }
        }
        if (now - lastRefresh_ >= RefreshEvery) {
            double elapsed = Seconds(now - lastRefresh_);
            rate_ = (samples_ - samplesAtRefresh_) / elapsed;
            samplesAtRefresh_ = samples_;
            if (link_) {
                unsigned long long exchanges = link_->Stats().exchanges;
                exchangeRate_ = (exchanges - exchangesAtRefresh_) / elapsed;
                exchangesAtRefresh_ = exchanges;
            }
            lastRefresh_ = now;
            if (terminal_) {
                Draw();
                std::fflush(stdout);
            }
        }
        if (!terminal_ && now - lastLog_ >= LogStatusEvery) {
            lastLog_ = now;
            Log(Text(now));
        }
    }

    // Ends the line being redrawn, so that what follows starts on a line of its own.
    void Finish() {
        if (terminal_ && drawn_) std::fputs("\n", stdout);
        drawn_ = false;
        std::fflush(stdout);
    }

private:
    // The status, within width characters (0: as long as it takes). The source's health (the
    // age of the last sample) and the link's rate are what a user looks for: on a narrow
    // terminal the other fields lose their words first, then the source's name is cut.
    std::string Text(Clock::time_point now, std::size_t width = 0) const {
        char text[64];
        std::string health = "no sample yet", shortHealth = "no sample";
        if (heard_) {
            std::snprintf(text, sizeof text, "%.1f s ago", Seconds(now - lastSample_));
            shortHealth = text;
            health = std::string("last ") + text;
        }
        std::snprintf(text, sizeof text, "%.1f", rate_);
        std::string rate = text;
        std::string link;
        if (link_) {
            std::snprintf(text, sizeof text, " | link %.0f/s", exchangeRate_);
            link = text;
        }
        std::string unreadable = unreadable_ > 0 ? " | " + std::to_string(unreadable_) + " unreadable" : "";
        std::string clients;
        if (server_) {
            clients = " | " + Clients(clients_);
            if (refused_ > 0) clients += ", " + std::to_string(refused_) + " refused";
            if (dropped_ > 0) clients += ", " + std::to_string(dropped_) + " dropped";
        }
        std::string line = shortName_ + " | " + rate + " samples/s | " + health + unreadable + clients + link;
        if (width == 0 || line.size() <= width) return line;

        unreadable = unreadable_ > 0 ? " | " + std::to_string(unreadable_) + " bad" : "";
        clients = server_ ? " | " + std::to_string(clients_) + " inst" : "";
        std::string rest = " | " + rate + "/s | " + shortHealth + unreadable + clients + link;
        std::string name = shortName_;
        if (name.size() + rest.size() > width) {
            std::size_t room = width > rest.size() ? width - rest.size() : 0;
            name = room >= 4 ? name.substr(0, room - 1) + "~" : "";
        }
        line = name.empty() ? rest.substr(3) : name + rest;
        if (line.size() > width) line.resize(width);
        return line;
    }

    static std::string Clients(std::size_t count) {
        return std::to_string(count) + (count == 1 ? " instrument" : " instruments");
    }

    // A line as wide as the terminal would wrap, and the carriage return would then redraw
    // only its last part: it is made to fit one column short of the edge.
    void Draw() {
        int columns = TerminalColumns();
        std::string line = Text(Clock::now(), columns > 1 ? static_cast<std::size_t>(columns - 1) : 0);
        std::fputs(("\r\033[K" + line).c_str(), stdout);
        drawn_ = true;
    }

    bool terminal_;
    std::string source_, shortName_;
    const DataServer* server_;
    const SimulatorLink* link_;
    Clock::time_point start_, lastSample_, lastRefresh_, lastLog_;
    unsigned long long samples_ = 0, samplesAtRefresh_ = 0, exchangesAtRefresh_ = 0;
    double rate_ = 0, exchangeRate_ = 0;
    std::size_t clients_ = 0;  // instruments connected to the data server
    std::uint64_t refused_ = 0, dropped_ = 0;
    unsigned long long unreadable_ = 0;
    std::string whileSilent_ = "serving the last values";
    bool heard_ = false, silent_ = false, drawn_ = false, refusalSaid_ = false, dropSaid_ = false;
};

std::unique_ptr<Source> MakeSource(const BridgeOptions& options) {
    switch (options.source) {
    case SourceKind::XPlane:
        return std::make_unique<XPlaneSource>(options.host, options.port);
    case SourceKind::FlightGear:
        return std::make_unique<FlightGearSource>(options.host, options.port);
    case SourceKind::Demo:
        return std::make_unique<DemoSource>(options.speed);
    case SourceKind::Fsuipc:
#ifdef _WIN32
        return std::make_unique<FsuipcSource>();
#else
        break;
#endif
    }
    return nullptr;
}

int Fail(const std::string& message, int code) {
    std::fprintf(stderr, "korva-bridge: %s\n", message.c_str());
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    BridgeOptions options;
    std::string error;
    switch (ParseBridgeOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    case OptionsResult::Help:
        std::fputs(BridgeUsage, stdout);
        return 0;
    case OptionsResult::Version:
        std::fputs(BridgeVersion, stdout);
        return 0;
    case OptionsResult::Bad:
        return Fail(error + " (korva-bridge --help tells more)", 2);
    case OptionsResult::Run:
        break;
    }
    std::unique_ptr<Source> source = MakeSource(options);
    if (!source)
        return Fail("--from fsuipc reads FSUIPC, which runs on Windows only; here use xplane, flightgear or demo", 2);

    InstallStopHandlers();
    OffsetMemory memory;
    WriteDefaultVersions(memory);

    if (!source->Open(error)) return Fail(error, 2);
    std::unique_ptr<DataServer> server;
    if (options.serve) {
        server = std::make_unique<DataServer>(memory);
        server->SetLimits(options.maxClients, DataServer::DefaultRequestTimeout);
        if (!server->Start(options.bindAddress, options.servePort, error)) {
            source->Close();
            return Fail(error, 2);
        }
    }
    std::unique_ptr<SimulatorLink> link;
    if (options.link) {
        link = std::make_unique<SimulatorLink>(memory);
        if (!link->Start(LinkClass, error)) {
            source->Close();
            if (server) server->Stop();
            return Fail("cannot serve the FSUIPC link: " + error, 2);
        }
    }

    std::unique_ptr<WebServer> web;
    std::string pictureFolder;
    if (options.web) {
        bool started = FindPictureFolder(options.pictures, pictureFolder, error);
        if (started) {
            web = std::make_unique<WebServer>(WebSite(pictureFolder));
            started = web->Start(options.webBind, options.webPort, error);
        }
        if (!started) {
            source->Close();
            if (link) link->Stop();
            if (server) server->Stop();
            return Fail("--web: " + error, 2);
        }
    }

    Status status(StandardOutputIsTerminal(), source->Describe(), source->ShortName(), server.get(), link.get());
    status.Log("reading from " + source->Describe());
    std::string notice;
    while (source->TakeNotice(notice)) status.Log(notice);
    if (server)
        status.Log("data server listening on " + options.bindAddress + " port " + std::to_string(server->Port()));
    if (link) status.Log(std::string("serving the FSUIPC link (") + LinkClass + ") on this machine, " + link->Where());
    if (web) {
        const std::string port = std::to_string(web->Port());
        const std::string host = options.webBind == "0.0.0.0" ? "<this machine's address>" : options.webBind;
        status.Log("web page on " + options.webBind + " port " + port + ": http://" + host + ":" + port +
                   "/ (pictures from " + pictureFolder + ")");
    }
    std::size_t pages = 0;

    ParkingRules rules{!options.noPark, !options.hold};
    status.WhileSilent(rules.parkWhenSilent ? "both needles parked at 3 o'clock (90 degrees), the card held"
                                            : "serving the last values (--hold)");
    RawFlightValues raw;
    bool heard = false;
    Clock::time_point lastSample{};
    while (!StopRequested()) {
        int samples = source->Poll(100, raw);
        Clock::time_point now = Clock::now();
        while (source->TakeNotice(notice)) status.Log(notice);
        if (samples > 0) {
            heard = true;
            lastSample = now;
        }
        if (web && web->ConnectedPages() != pages) {
            pages = web->ConnectedPages();
            status.Log("web: " + std::to_string(pages) + (pages == 1 ? " page" : " pages") + " open");
        }
        // Until the first sample there is nothing to show but parked needles (and the card at
        // north); --hold serves zeros then, as before.
        bool silent = !heard || now - lastSample > SilentAfter;
        if (samples > 0 || silent) {
            RawFlightValues served = ServedValues(raw, source->Reception(), silent, rules);
            for (const SimulatorValue& value : SimulatorValues)
                memory.WriteUnsigned(value.offset, value.size, FieldBits(served, value));
            // The page hears of samples only: through a silence it shows that no data come.
            if (web && samples > 0) web->Publish(served);
        }
        status.Unreadable(source->Unreadable());
        status.Samples(samples, now);
        status.Tick(now);
    }

    status.Finish();
    source->Close();
    if (link) link->Stop();
    if (server) server->Stop();
    if (web) web->Stop();
    status.Log("stopped");
    return 0;
}
