// Fuzz target: a datagram on the bridge's X-Plane socket, as X-Plane (or anyone who can reach
// the port) may send one: read as an RREF answer, its values taken into a sample by index and
// converted into the raw fields. An answer is read only when it is whole pairs after the
// header; a sanitizer report, a field stored from a value that is not finite, or a read answer
// whose values do not account for every byte is a finding.
#include "bridge/Conversion.h"
#include "bridge/XPlaneProtocol.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "xplane finding: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<xplane::IndexedValue> values(1, {7, 7.0f});
    bool read = xplane::ParseAnswer(data, size, values);
    if (!read) {
        Check(values.empty(), "an unread datagram left values behind");
        return 0;
    }
    Check(xplane::AnswerHeaderSize + 8 * values.size() == size, "values do not account for the datagram");

    BridgeSample sample;
    int stored = xplane::SampleFromValues(values, sample);
    Check(stored >= 0 && static_cast<std::size_t>(stored) <= values.size(), "more values stored than came");
    RawFlightValues raw;
    const RawFlightValues before = raw;
    int fields = ApplySample(sample, raw);
    Check(fields >= 0 && fields <= static_cast<int>(SimulatorValueCount), "more fields stored than there are");
    // Every field that changed holds a finite angle of its scale; a NaN or an infinity must
    // leave the field as it was.
    for (const SimulatorValue& value : SimulatorValues) {
        double degrees = AngleDegrees(value.scale, FieldBits(raw, value));
        Check(std::isfinite(degrees), "a field holds no angle");
    }
    if (!std::isfinite(sample.trueHeading))
        Check(raw.trueHeading == before.trueHeading, "a heading that is no number was stored");
    return 0;
}
