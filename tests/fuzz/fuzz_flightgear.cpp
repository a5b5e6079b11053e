// Fuzz target: a datagram on the bridge's FlightGear port, as FlightGear with korva.xml (or
// anyone on the network) may send one: cut into lines, each read as korva.xml's fields and
// converted into the raw fields. A sanitizer report, more samples and unreadable lines than
// the datagram has lines, a line read from another field count than korva.xml's (ten, or six
// from its earlier version), or a log
// text about an unreadable line with bytes a terminal would act on, is a finding.
#include "bridge/Conversion.h"
#include "bridge/FlightGearProtocol.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "flightgear finding: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    std::size_t lines = 0;
    for (std::size_t start = 0; start < size;) {
        std::size_t end = start;
        while (end < size && text[end] != '\n') ++end;
        if (end > start && !(end == start + 1 && text[start] == '\r')) ++lines;
        start = end + 1;
    }

    std::vector<BridgeSample> samples;
    flightgear::UnreadableLine first;
    int bad = flightgear::ParseDatagram(text, size, samples, &first);
    Check(bad >= 0 && samples.size() + static_cast<std::size_t>(bad) == lines,
          "samples and unreadable lines do not add up to the lines");
    if (bad > 0) {
        Check(!first.verdict.readable, "the first unreadable line reads as readable");
        Check((first.verdict.fields != flightgear::FieldCount && first.verdict.fields != flightgear::EarlierFieldCount) ||
                  first.verdict.badField != 0,
              "an unreadable line with the right fields, all numbers");
        for (char c : flightgear::DescribeUnreadable(first))
            Check(c >= 32 && c < 127, "the log text carries a control or non-ASCII byte");
    }
    RawFlightValues raw;
    for (const BridgeSample& sample : samples) ApplySample(sample, raw);
    return 0;
}
