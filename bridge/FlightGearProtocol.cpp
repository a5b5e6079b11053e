// FlightGear's generic protocol lines (korva.xml) to samples.
#include "bridge/FlightGearProtocol.h"

#include <cerrno>
#include <cstdlib>

namespace flightgear {

const char* const Properties[FieldCount] = {
    "/orientation/heading-deg",
    "/orientation/heading-magnetic-deg",
    "/instrumentation/nav[0]/heading-deg",
    "/instrumentation/nav[1]/heading-deg",
    "/instrumentation/adf[0]/indicated-bearing-deg",
    "/instrumentation/adf[1]/indicated-bearing-deg",
    "/instrumentation/nav[0]/in-range",
    "/instrumentation/nav[1]/in-range",
    "/instrumentation/adf[0]/in-range",
    "/instrumentation/adf[1]/in-range",
};

namespace {

// A whole field as a number, blanks around it allowed; false when it is none. "nan" and
// "inf" are numbers here (printf writes them for a property that holds one); the conversion
// leaves such a value out.
bool Number(const std::string& text, double& value) {
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    value = std::strtod(begin, &end);
    if (end == begin) return false;
    if (errno == ERANGE) value = BridgeSample::None;
    while (*end == ' ' || *end == '\t') ++end;
    // A zero byte inside the field ends the C string early: the field is not all number.
    return end == begin + text.size();
}

}  // namespace

LineVerdict ParseLine(const std::string& line, BridgeSample& sample) {
    LineVerdict verdict;
    double fields[FieldCount];
    std::size_t start = 0;
    for (;;) {
        std::size_t comma = line.find(',', start);
        std::string text = line.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double value = BridgeSample::None;
        if (!Number(text, value) && verdict.badField == 0) verdict.badField = verdict.fields + 1;
        if (verdict.fields < FieldCount) fields[verdict.fields] = value;
        ++verdict.fields;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    if ((verdict.fields != FieldCount && verdict.fields != EarlierFieldCount) || verdict.badField != 0) return verdict;
    verdict.readable = true;
    sample = BridgeSample{};
    sample.trueHeading = fields[0];
    sample.magneticHeading = fields[1];
    // True bearings to the stations; the nose is the true heading. NaN stays NaN.
    sample.vor1Relative = fields[2] - fields[0];
    sample.vor2Relative = fields[3] - fields[0];
    sample.adf1Relative = fields[4];
    sample.adf2Relative = fields[5];
    if (verdict.fields == FieldCount) {
        // FlightGear's in-range flags; a radio the aircraft lacks is a node that reads 0.
        sample.vor1Received = fields[6];
        sample.vor2Received = fields[7];
        sample.adf1Received = fields[8];
        sample.adf2Received = fields[9];
    }
    return verdict;
}

int ParseDatagram(const char* data, std::size_t length, std::vector<BridgeSample>& samples, UnreadableLine* first) {
    int bad = 0;
    std::size_t start = 0;
    while (start < length) {
        std::size_t end = start;
        while (end < length && data[end] != '\n') ++end;
        std::string line(data + start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) {
            BridgeSample sample;
            LineVerdict verdict = ParseLine(line, sample);
            if (verdict.readable) {
                samples.push_back(sample);
            } else {
                if (bad == 0 && first) *first = UnreadableLine{line, verdict};
                ++bad;
            }
        }
        start = end + 1;
    }
    return bad;
}

std::string DescribeUnreadable(const UnreadableLine& line) {
    constexpr std::size_t Shown = 60;
    std::string text;
    for (char c : line.text.substr(0, Shown)) text += (c >= 32 && c < 127) ? c : '?';
    if (line.text.size() > Shown) text += "...";
    if (line.verdict.fields != FieldCount && line.verdict.fields != EarlierFieldCount)
        return "FlightGear sends lines with " + std::to_string(line.verdict.fields) +
               (line.verdict.fields == 1 ? " field" : " fields") + "; korva.xml sends " +
               std::to_string(EarlierFieldCount) + " (or " + std::to_string(FieldCount) +
               "): is korva.xml the one this bridge ships? (\"" + text + "\")";
    return "FlightGear sent a line the bridge cannot read, field " + std::to_string(line.verdict.badField) +
           " is no number (\"" + text + "\")";
}

}  // namespace flightgear
