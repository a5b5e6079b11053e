// FlightGear's generic protocol as korva.xml sets it up: one text line per sample, ten
// numbers separated by commas, in the order of the chunks in korva.xml: the headings, the
// bearings, then whether each radio receives its station (0 or 1). The korva.xml of earlier
// versions sent the first six only; such lines are read too, saying nothing of reception.
// FlightGear reports the VOR bearings as true bearings to the station; they become relative
// to the nose here.
#pragma once

#include "bridge/Conversion.h"

#include <cstdint>
#include <string>
#include <vector>

namespace flightgear {

constexpr std::uint16_t DefaultPort = 5510;

// The property of each field of a line, in order (the nodes of korva.xml's chunks).
constexpr std::size_t FieldCount = 10;
constexpr std::size_t EarlierFieldCount = 6;  // korva.xml before the reception flags
extern const char* const Properties[FieldCount];

// What reading one line found.
struct LineVerdict {
    bool readable = false;
    std::size_t fields = 0;    // the fields the line holds
    std::size_t badField = 0;  // the first field (from 1) that is no number; 0 when none
};

// One line (without its line end) to a sample. Readable only when the line holds exactly
// FieldCount (or EarlierFieldCount) fields and each is a number ("nan" and "inf" are numbers
// whose value is left out); otherwise the sample is left as it was and nothing of the line
// may be applied.
LineVerdict ParseLine(const std::string& line, BridgeSample& sample);

// The first unreadable line of a datagram, for the log.
struct UnreadableLine {
    std::string text;
    LineVerdict verdict;
};

// A datagram may hold one or more lines, each ended by a newline (a carriage return before
// it is dropped). Appends the sample of each readable line; returns how many lines were
// unreadable, the first of them in first when it is given.
int ParseDatagram(const char* data, std::size_t length, std::vector<BridgeSample>& samples,
                  UnreadableLine* first = nullptr);

// What the log says of an unreadable line: why, and its text (cut when long, with bytes a
// terminal would act on shown as "?").
std::string DescribeUnreadable(const UnreadableLine& line);

}  // namespace flightgear
