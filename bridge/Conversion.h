// What a flight simulator reports, in degrees, turned into the six raw fields the instrument
// reads (base/SimulatorValues.h). One table says which angle goes into each field, and the one
// angle codec of base/ scales it, so X-Plane, FlightGear and the demo flight agree to the bit.
#pragma once

#include "base/SimulatorValues.h"

#include <cstddef>
#include <cstdint>
#include <limits>

// One sample from a simulator, in degrees. A value the sample does not carry is NaN.
struct BridgeSample {
    static constexpr double None = std::numeric_limits<double>::quiet_NaN();
    double trueHeading = None;      // 0..360 true
    double magneticHeading = None;  // 0..360 magnetic, from the same moment as trueHeading
    double vor1Relative = None;     // bearing to VOR 1 from the nose, clockwise
    double vor2Relative = None;
    double adf1Relative = None;     // bearing to the NDB tuned on ADF 1 from the nose, clockwise
    double adf2Relative = None;
    // Whether each radio receives its station: 0 no (none in range, none tuned, or no such
    // radio), anything else yes; NaN when the sample does not say.
    double vor1Received = None;
    double vor2Received = None;
    double adf1Received = None;
    double adf2Received = None;
};

// Whether a needle's station is received, as far as the source has said.
enum class Reception { Unknown, Received, None };

struct NeedleReception {
    Reception vor1 = Reception::Unknown;
    Reception vor2 = Reception::Unknown;
    Reception adf1 = Reception::Unknown;
    Reception adf2 = Reception::Unknown;
};

struct FieldConversion {
    std::size_t field;                       // offsetof the field in RawFlightValues
    double (*degrees)(const BridgeSample&);  // the angle this field holds; NaN when absent
};

// In the order of SimulatorValues, whose rows give each field's scale (base/AngleCodec.h).
extern const FieldConversion FieldConversions[SimulatorValueCount];

// Stores every field the sample carries with a finite value; the other fields keep what
// they held (the last good value). Returns how many fields were stored.
int ApplySample(const BridgeSample& sample, RawFlightValues& raw);
// The same for the reception flags the sample carries.
void ApplyReception(const BridgeSample& sample, NeedleReception& reception);
