// What korva-bridge serves of the six values: the simulator's, except that a needle whose
// station is not received stands parked at 90 degrees relative (3 o'clock), the cue pilots
// know from radio direction indicators, and that both needles stand parked while the source
// is silent (no sample yet, or none for SilentAfter). The card always keeps the simulator's
// heading. --no-park serves raw bearings; --hold serves the last values through a silence.
#pragma once

#include "bridge/Conversion.h"

#include <chrono>

struct ParkingRules {
    bool parkUnreceived = true;  // false with --no-park
    bool parkWhenSilent = true;  // false with --hold
};

constexpr double ParkedBearing = 90.0;
constexpr std::chrono::seconds SilentAfter{5};

// The values to serve for raw (the source's last values) and reception, while the source is
// silent or not.
RawFlightValues ServedValues(const RawFlightValues& raw, const NeedleReception& reception, bool silent,
                             const ParkingRules& rules);
