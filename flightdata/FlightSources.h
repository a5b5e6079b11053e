// The two sources of the six values and the connections behind them, in one place:
// the FSUIPC link (opened with the pictures at every window creation, released at exit, and
// between the two lost and found again by the frames when the simulator goes and comes back),
// and the data server's TCP client (one per window: made and connected with it, reconnected
// by the main loop while down, freed with it).
#pragma once

#include "base/SimulatorValues.h"

#include <chrono>

// At most one attempt per interval, the first at once: how often a lost simulator is looked for.
class RetryPace {
public:
    using Clock = std::chrono::steady_clock;
    explicit RetryPace(Clock::duration interval) : interval_(interval) {}
    bool Due(Clock::time_point now) const { return !tried_ || now - last_ >= interval_; }
    void Tried(Clock::time_point now) {
        last_ = now;
        tried_ = true;
    }

private:
    Clock::duration interval_;
    Clock::time_point last_{};
    bool tried_ = false;
};

// While the link is closed, a frame tries to open it at most this often.
inline constexpr std::chrono::seconds LinkReopenInterval{2};

// Opens the FSUIPC link to any simulator, with its handshake. True only when a new link was
// opened (false too when it is open already).
bool OpenSimulatorLink();
// Releases the link; harmless when it is closed.
void CloseSimulatorLink();
// Whether the link is open, as far as the last open, exchange or close tells.
bool SimulatorLinkOpen();
// One FSUIPC frame's six values, read in one exchange; those not delivered stay 0. An
// exchange that finds the simulator's window gone (or gets no answer to ten sends) closes the
// link; while it is closed the frame tries to open it again, at most every LinkReopenInterval,
// and reads zeros meanwhile.
RawFlightValues SampleFsuipcValues();

// A new client for a new window, connected to [LAN] KORVASERVER:KORVAPORT; true when the
// connection is up. The client's errors for an address or port it cannot use are not caught.
bool ConnectDataServer();
// Whether this window has a client that is not connected.
bool DataServerDown();
// One more connection attempt of this window's client; true when it is connected now.
bool ReconnectDataServer();
// Frees this window's client and its connection.
void ReleaseDataServer();
