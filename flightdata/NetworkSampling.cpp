// Network sampling: six value requests, each reduced at once to its raw field, or with
// [LAN] PIPELINE=Y all six sent at once. Conversion and range errors are not caught here;
// they end the program in the main loop.
#include "flightdata/NetworkSampling.h"

#include "base/Configuration.h"
#include "base/Runtime.h"
#include "net/ValueRequest.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr double TwoTo63 = 9223372036854775808.0;
constexpr double TwoTo31 = 2147483648.0;

// Set for the rest of the run once a server has left a pipelined frame unanswered.
bool PipelineGivenUp = false;

void ReduceToField(RawFlightValues& raw, const SimulatorValue& value, double number) {
    SetFieldBits(raw, value, value.size == 4 ? HeadingFromReply(number) : WordFromReply(number));
}

RawFlightValues SamplePipelined() {
    ValueRequestText requests[SimulatorValueCount];
    for (std::size_t i = 0; i < SimulatorValueCount; ++i)
        requests[i] = {SimulatorValues[i].offset, SimulatorValues[i].sizeText, SimulatorValues[i].codeText};
    double numbers[SimulatorValueCount];
    if (RequestValues(requests, SimulatorValueCount, numbers) == PipelineOutcome::Stalled) {
        PipelineGivenUp = true;
        std::fprintf(stderr, "%s\n", networktexts::PipelineGivenUp);
        std::fflush(stderr);
    }
    RawFlightValues raw;
    for (std::size_t i = 0; i < SimulatorValueCount; ++i) ReduceToField(raw, SimulatorValues[i], numbers[i]);
    return raw;
}

}  // namespace

std::uint32_t HeadingFromReply(double number) {
    // Rounds with the current mode, which the program keeps at nearest-even.
    double rounded = std::nearbyint(number);
    if (!(rounded >= -TwoTo63 && rounded < TwoTo63)) return 0;
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(rounded)));
}

std::uint16_t WordFromReply(double number) {
    double rounded = std::nearbyint(number);
    if (!(rounded >= -TwoTo31 && rounded < TwoTo31)) throw RangeError();
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded)));
}

RawFlightValues SampleNetworkValues() {
    if (PipelinedRequests && !PipelineGivenUp) return SamplePipelined();
    RawFlightValues raw;
    for (const SimulatorValue& value : SimulatorValues)
        ReduceToField(raw, value, RequestValue(value.offset, value.sizeText, value.codeText));
    return raw;
}

bool PipelineFallenBack() {
    return PipelineGivenUp;
}

void ResetPipelineFallback() {
    PipelineGivenUp = false;
}
