// korva-bridge's web server (--web): the instrument as a page for any browser on a tablet or
// phone. HTTP hands out what WebSite.h lists, read-only; one WebSocket per page (/values)
// carries the six raw values, pushed when they change, at most 60 times a second, and again
// every second while they stay the same so that a page can tell a live bridge from a lost one.
// Built on Boost.Beast and Boost.Asio, one thread of its own; nothing of Beast shows here.
// Bounded like the data server: a number of connections at most, a time limit for each
// request (and between requests), a small request size, one message at most waiting for a
// page that reads slowly, and a time limit for a message to go out.
#pragma once

#include "base/SimulatorValues.h"
#include "bridge/web/WebSite.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct WebLimits {
    // Connections open at once (pages and requests together); more are closed at once. A page
    // holds one, and a few more for a moment while it loads (a browser fetches in parallel).
    std::size_t maxConnections = 64;
    // A request must arrive whole within this, and a reply go out within it; a kept-alive
    // connection waits this long for its next request.
    std::chrono::milliseconds requestTime{10000};
    // A page's connection with no answer to the server's pings for this long is closed.
    std::chrono::milliseconds pageIdle{20000};
    // Values with no new sample for this long are sent as not live ("no data" on the page).
    std::chrono::milliseconds silentAfter{2000};
    // Unchanged values are sent again this often.
    std::chrono::milliseconds heartbeat{1000};
};

class WebServer {
public:
    explicit WebServer(WebSite site, WebLimits limits = {});
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // Listens on bindAddress (dotted IPv4) and port (0: any free port). False with a reason in
    // error when it cannot, or when it runs already.
    bool Start(const std::string& bindAddress, std::uint16_t port, std::string& error);
    // The port it listens on; 0 while stopped.
    std::uint16_t Port() const;
    // Closes every connection and the listener; waits for the thread. Safe to call twice.
    void Stop();

    // The source's latest sample; from any thread, as often as samples come.
    void Publish(const RawFlightValues& raw);

    // Pages connected to the values now.
    std::size_t ConnectedPages() const;
    // Connections open now (pages and plain requests).
    std::size_t OpenConnections() const;

    // Fewest time between two sends of the values: 60 a second at most.
    static constexpr std::chrono::microseconds MinPushInterval{16667};

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};
