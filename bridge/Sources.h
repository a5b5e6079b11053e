// Where the bridge's values come from: X-Plane (RREF subscriptions over UDP), FlightGear
// (korva.xml's lines over UDP), the demo flight, or the simulator's FSUIPC (FsuipcSource.h). Each source turns what it receives into
// the six raw fields through the one conversion table (Conversion.h).
#pragma once

#include "bridge/Conversion.h"
#include "bridge/UdpSocket.h"

#include "bridge/server/DemoFlight.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

class Source {
public:
    virtual ~Source() = default;
    // What the log calls it ("X-Plane at 127.0.0.1:49000").
    virtual std::string Describe() const = 0;
    // The same, short, for the status line ("X-Plane 127.0.0.1:49000").
    virtual std::string ShortName() const = 0;
    // Gets ready to receive; false with a reason (a port in use, a host unknown).
    virtual bool Open(std::string& error) = 0;
    // Waits up to timeoutMs for samples and stores them in raw; returns as soon as one came.
    // Returns how many samples were taken (0 when the simulator was silent).
    virtual int Poll(int timeoutMs, RawFlightValues& raw) = 0;
    // Lets the simulator know the bridge goes (X-Plane: unsubscribes) and closes.
    virtual void Close() = 0;
    // Takes the oldest event worth a line in the log (the link lost, found again, unreadable
    // input), if any.
    virtual bool TakeNotice(std::string& text) {
        if (told_.empty()) return false;
        text = std::move(told_.front());
        told_.pop_front();
        return true;
    }
    // Whether each needle's station is received, as far as the simulator has said.
    virtual NeedleReception Reception() const { return {}; }
    // Lines or datagrams that could not be read, since the start.
    virtual unsigned long long Unreadable() const { return 0; }

protected:
    void Tell(std::string text) { told_.push_back(std::move(text)); }

private:
    std::deque<std::string> told_;
};

// The telling of a source's unreadable input: the first line or datagram of a run at once,
// then how many more came every 10 s while they go on; after a quiet 10 s the next is told at
// once again.
class UnreadableReport {
public:
    static constexpr std::chrono::seconds Every{10};

    // what: "lines from FlightGear", "datagrams from X-Plane".
    explicit UnreadableReport(std::string what) : what_(std::move(what)) {}
    // count more came; description tells the latest. Returns the line to log now, if any.
    bool Count(unsigned long count, const std::string& description, std::chrono::steady_clock::time_point now,
               std::string& line);
    // The count of the last 10 s, when it is due.
    bool Tick(std::chrono::steady_clock::time_point now, std::string& line);
    unsigned long long Total() const { return total_; }

private:
    std::string what_, latest_;
    unsigned long long total_ = 0, sinceTold_ = 0;
    std::chrono::steady_clock::time_point toldAt_{};
    bool inRun_ = false;
};

// Subscribes to X-Plane's datarefs and renews the subscriptions every few seconds, so that
// an X-Plane started (or restarted) later is picked up. Only datagrams from the X-Plane
// host count.
class XPlaneSource : public Source {
public:
    static constexpr std::int32_t Frequency = 20;  // answers a second
    static constexpr int RenewalSeconds = 3;

    XPlaneSource(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}
    ~XPlaneSource() override { Close(); }
    std::string Describe() const override;
    std::string ShortName() const override { return "X-Plane " + host_ + ":" + std::to_string(port_); }
    bool Open(std::string& error) override;
    int Poll(int timeoutMs, RawFlightValues& raw) override;
    void Close() override;
    NeedleReception Reception() const override { return reception_; }
    unsigned long long Unreadable() const override { return unreadable_.Total(); }
    // The local port X-Plane answers to (for tests); 0 while closed.
    std::uint16_t LocalPort() const { return socket_.LocalPort(); }

private:
    void Subscribe(std::int32_t frequency);

    NeedleReception reception_;
    UnreadableReport unreadable_{"datagrams from X-Plane"};

    std::string host_;
    std::uint16_t port_;
    UdpAddress simulator_{};
    UdpSocket socket_;
    std::chrono::steady_clock::time_point nextRenewal_{};
};

// Listens for FlightGear's generic protocol lines on a UDP port (every interface, so that a
// FlightGear on another machine can send too). Given a host, it takes datagrams from that
// host only. Unreadable lines (another protocol file, a stranger's bytes) are counted, never
// applied, and the first one is told.
class FlightGearSource : public Source {
public:
    // host: the only sender taken (dotted or a name); empty for any.
    FlightGearSource(std::string host, std::uint16_t port) : host_(std::move(host)), port_(port) {}
    explicit FlightGearSource(std::uint16_t port) : FlightGearSource("", port) {}
    ~FlightGearSource() override { Close(); }
    std::string Describe() const override;
    std::string ShortName() const override { return "FlightGear :" + std::to_string(socket_.LocalPort()); }
    bool Open(std::string& error) override;
    int Poll(int timeoutMs, RawFlightValues& raw) override;
    void Close() override { socket_.Close(); }
    NeedleReception Reception() const override { return reception_; }
    unsigned long long Unreadable() const override { return unreadable_.Total(); }
    // The port it listens on (port 0 asks for any free one); 0 while closed.
    std::uint16_t LocalPort() const { return socket_.LocalPort(); }
    // Lines that could not be read, since the start.
    unsigned long long BadLines() const { return unreadable_.Total(); }
    // Datagrams from another host than the one given, since the start.
    unsigned long Strangers() const { return strangers_; }

private:
    std::string host_;
    std::uint32_t hostIpv4_ = 0;
    std::uint16_t port_;
    UdpSocket socket_;
    unsigned long strangers_ = 0;
    NeedleReception reception_;
    UnreadableReport unreadable_{"lines from FlightGear"};
};

// The stand-in's demo flight, advanced 50 times a second and sped up by a factor.
class DemoSource : public Source {
public:
    explicit DemoSource(double speed) : speed_(speed) {}
    std::string Describe() const override;
    std::string ShortName() const override { return "demo"; }
    bool Open(std::string& error) override;
    int Poll(int timeoutMs, RawFlightValues& raw) override;
    void Close() override {}

private:
    double speed_;
    demo::FlightModel model_;
    std::chrono::steady_clock::time_point last_{};
};
