// The conversion table from degrees to the simulator's raw fields.
#include "bridge/Conversion.h"

#include <cmath>

namespace {

double TrueHeading(const BridgeSample& s) { return s.trueHeading; }
// East variation is positive: magnetic north lies east of true north, so the magnetic
// heading reads less than the true one. NaN when either heading is missing.
double Variation(const BridgeSample& s) { return Wrap180(s.trueHeading - s.magneticHeading); }
double Vor1(const BridgeSample& s) { return s.vor1Relative; }
double Vor2(const BridgeSample& s) { return s.vor2Relative; }
double Adf1(const BridgeSample& s) { return s.adf1Relative; }
double Adf2(const BridgeSample& s) { return s.adf2Relative; }

}  // namespace

const FieldConversion FieldConversions[SimulatorValueCount] = {
    {offsetof(RawFlightValues, trueHeading), TrueHeading},
    {offsetof(RawFlightValues, magneticVariation), Variation},
    {offsetof(RawFlightValues, vor1Bearing), Vor1},
    {offsetof(RawFlightValues, vor2Bearing), Vor2},
    {offsetof(RawFlightValues, adf1Bearing), Adf1},
    {offsetof(RawFlightValues, adf2Bearing), Adf2},
};

int ApplySample(const BridgeSample& sample, RawFlightValues& raw) {
    int stored = 0;
    for (std::size_t i = 0; i < SimulatorValueCount; ++i) {
        const FieldConversion& conversion = FieldConversions[i];
        double degrees = conversion.degrees(sample);
        if (!std::isfinite(degrees)) continue;
        SetFieldBits(raw, SimulatorValues[i], AngleBits(SimulatorValues[i].scale, degrees));
        ++stored;
    }
    return stored;
}

void ApplyReception(const BridgeSample& sample, NeedleReception& reception) {
    auto take = [](double flag, Reception& into) {
        if (std::isfinite(flag)) into = flag != 0 ? Reception::Received : Reception::None;
    };
    take(sample.vor1Received, reception.vor1);
    take(sample.vor2Received, reception.vor2);
    take(sample.adf1Received, reception.adf1);
    take(sample.adf2Received, reception.adf2);
}
