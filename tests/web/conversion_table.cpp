// conversion-table: the instrument's own conversion (flightdata/FlightData.cpp) over a table of
// raw values (tests/data/web/conversion-table.txt), one line of JSON per case, each angle in
// enough digits to give back the same single-precision number. The web page's conversion is
// held to these lines (tests/web/conversion.test.mjs).
#include "flightdata/FlightData.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: conversion-table TABLE\n");
        return 2;
    }
    std::ifstream table(argv[1]);
    if (!table) {
        std::fprintf(stderr, "conversion-table: cannot read %s\n", argv[1]);
        return 1;
    }
    std::string line;
    while (std::getline(table, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        unsigned long long heading;
        long variation, vor1, vor2, adf1, adf2;
        int needle1Vor, needle2Vor;
        if (!(fields >> heading >> variation >> vor1 >> vor2 >> adf1 >> adf2 >> needle1Vor >> needle2Vor)) {
            std::fprintf(stderr, "conversion-table: bad line \"%s\"\n", line.c_str());
            return 1;
        }
        RawFlightValues raw;
        raw.trueHeading = static_cast<std::uint32_t>(heading);
        raw.magneticVariation = static_cast<std::int16_t>(variation);
        raw.vor1Bearing = static_cast<std::uint16_t>(vor1);
        raw.vor2Bearing = static_cast<std::uint16_t>(vor2);
        raw.adf1Bearing = static_cast<std::int16_t>(adf1);
        raw.adf2Bearing = static_cast<std::int16_t>(adf2);
        const InstrumentAngles a = ConvertFlightValues(raw, needle1Vor != 0, needle2Vor != 0);
        std::printf("{\"card\":%.9g,\"needle1\":%.9g,\"needle2\":%.9g}\n", a.card, a.needle1, a.needle2);
    }
    return 0;
}
