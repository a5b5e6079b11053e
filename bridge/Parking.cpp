// The parking rules of the needles.
#include "bridge/Parking.h"

namespace {

void Park(RawFlightValues& values, std::size_t index) {
    const SimulatorValue& value = SimulatorValues[index];
    SetFieldBits(values, value, AngleBits(value.scale, ParkedBearing));
}

}  // namespace

RawFlightValues ServedValues(const RawFlightValues& raw, const NeedleReception& reception, bool silent,
                             const ParkingRules& rules) {
    RawFlightValues served = raw;
    // The four needle sources, in the order of SimulatorValues after the heading and variation.
    const Reception needles[] = {reception.vor1, reception.vor2, reception.adf1, reception.adf2};
    for (std::size_t i = 0; i < 4; ++i) {
        bool park = (silent && rules.parkWhenSilent) || (needles[i] == Reception::None && rules.parkUnreceived);
        if (park) Park(served, 2 + i);
    }
    return served;
}
