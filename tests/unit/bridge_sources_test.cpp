// korva-bridge's sources: X-Plane's RREF requests and answers byte by byte, FlightGear's
// korva.xml lines, both sources over real loopback UDP, and the command line.
#include "bridge/FlightGearProtocol.h"
#include "bridge/Options.h"
#include "bridge/Sources.h"
#include "bridge/XPlaneProtocol.h"

#include "formats/ByteOrder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t Loopback = 0x7F000001;

std::vector<std::uint8_t> Answer(const std::vector<std::pair<std::int32_t, float>>& pairs, char fifth = ',') {
    std::vector<std::uint8_t> bytes = {'R', 'R', 'E', 'F', static_cast<std::uint8_t>(fifth)};
    for (const auto& p : pairs) {
        std::uint8_t pair[8];
        std::uint32_t bits;
        std::memcpy(&bits, &p.second, 4);
        PutLe32(pair, static_cast<std::uint32_t>(p.first));
        PutLe32(pair + 4, bits);
        bytes.insert(bytes.end(), pair, pair + 8);
    }
    return bytes;
}

TEST(XPlaneProtocolTest, SubscriptionRequestBytes) {
    std::vector<std::uint8_t> r = xplane::Subscription(20, 3, "sim/flightmodel/position/psi");
    ASSERT_EQ(r.size(), 413u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data()), 5), std::string("RREF\0", 5));
    // Little-endian, whatever the machine.
    EXPECT_EQ(r[5], 20);
    EXPECT_EQ(r[6] | r[7] | r[8], 0);
    EXPECT_EQ(r[9], 3);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(r.data() + 13)), "sim/flightmodel/position/psi");
    for (std::size_t i = 13 + 28; i < r.size(); ++i) ASSERT_EQ(r[i], 0) << "padding at " << i;

    std::vector<std::uint8_t> off = xplane::Subscription(0, 0x01020304, "x");
    EXPECT_EQ(GetLe32(off.data() + 5), 0u);
    EXPECT_EQ(GetLe32(off.data() + 9), 0x01020304u);

    // A path too long for the field is cut, and still ends with a zero byte.
    std::vector<std::uint8_t> longPath = xplane::Subscription(20, 0, std::string(500, 'a'));
    ASSERT_EQ(longPath.size(), 413u);
    EXPECT_EQ(longPath[412], 0);
    EXPECT_EQ(longPath[411], 'a');
}

TEST(XPlaneProtocolTest, AnswersAreCheckedBeforeUse) {
    std::vector<xplane::IndexedValue> values;
    std::vector<std::uint8_t> good = Answer({{0, 123.4f}, {4, -90.0f}});
    ASSERT_TRUE(xplane::ParseAnswer(good.data(), good.size(), values));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].index, 0);
    EXPECT_EQ(values[0].value, 123.4f);
    EXPECT_EQ(values[1].index, 4);
    EXPECT_EQ(values[1].value, -90.0f);

    // X-Plane 10 sent "RREFO"; the fifth byte is not checked.
    std::vector<std::uint8_t> older = Answer({{1, 5.0f}}, 'O');
    EXPECT_TRUE(xplane::ParseAnswer(older.data(), older.size(), values));
    std::vector<std::uint8_t> none = Answer({});
    EXPECT_TRUE(xplane::ParseAnswer(none.data(), none.size(), values));
    EXPECT_TRUE(values.empty());

    const struct {
        const char* fault;
        std::vector<std::uint8_t> bytes;
    } bad[] = {
        {"shorter than the header", {'R', 'R', 'E', 'F'}},
        {"another message (DATA)", {'D', 'A', 'T', 'A', '*', 0, 0, 0, 0, 0, 0, 0, 0}},
        {"half a pair at the end", [] {
             auto b = Answer({{0, 1.0f}});
             b.resize(b.size() + 4);
             return b;
         }()},
        {"a pair cut short", [] {
             auto b = Answer({{0, 1.0f}});
             b.pop_back();
             return b;
         }()},
    };
    for (const auto& c : bad) {
        values.assign(1, {9, 9.0f});
        EXPECT_FALSE(xplane::ParseAnswer(c.bytes.data(), c.bytes.size(), values)) << c.fault;
        EXPECT_TRUE(values.empty()) << c.fault;
    }
}

TEST(XPlaneProtocolTest, IndicesNameTheDatarefs) {
    BridgeSample sample;
    std::vector<xplane::IndexedValue> values = {{0, 10}, {1, 11}, {2, 12}, {3, 13}, {4, 14}, {5, 15}, {6, 0},
                                                {7, 2},  {8, 75}, {9, 0},  {10, 99}, {-1, 99}, {1000000, 99}};
    EXPECT_EQ(xplane::SampleFromValues(values, sample), 10);
    EXPECT_EQ(sample.trueHeading, 10);
    EXPECT_EQ(sample.magneticHeading, 11);
    EXPECT_EQ(sample.vor1Relative, 12);
    EXPECT_EQ(sample.vor2Relative, 13);
    EXPECT_EQ(sample.adf1Relative, 14);
    EXPECT_EQ(sample.adf2Relative, 15);
    // NAV 1 flagged, NAV 2 "from", ADF 1 receives "K...", ADF 2 (none in the aircraft) nothing.
    NeedleReception reception;
    ApplyReception(sample, reception);
    EXPECT_EQ(reception.vor1, Reception::None);
    EXPECT_EQ(reception.vor2, Reception::Received);
    EXPECT_EQ(reception.adf1, Reception::Received);
    EXPECT_EQ(reception.adf2, Reception::None);
    // Every dataref the bridge asks for is a different one, in the cockpit2 indicator folder
    // for the radios.
    std::set<std::string> paths;
    for (const auto& d : xplane::Datarefs) paths.insert(d.path);
    EXPECT_EQ(paths.size(), xplane::DatarefCount);
    EXPECT_EQ(std::string(xplane::Datarefs[5].path), "sim/cockpit2/radios/indicators/adf2_relative_bearing_deg");
}

TEST(FlightGearProtocolTest, LinesToSamples) {
    BridgeSample s;
    ASSERT_TRUE(flightgear::ParseLine("123.4000,128.4000,168.4000,323.4000,-90.0000,170.5000", s).readable);
    EXPECT_DOUBLE_EQ(s.trueHeading, 123.4);
    EXPECT_DOUBLE_EQ(s.magneticHeading, 128.4);
    // The NAV chunks are true bearings: made relative to the nose.
    EXPECT_NEAR(s.vor1Relative, 45.0, 1e-9);
    EXPECT_NEAR(s.vor2Relative, 200.0, 1e-9);
    EXPECT_DOUBLE_EQ(s.adf1Relative, -90.0);
    EXPECT_DOUBLE_EQ(s.adf2Relative, 170.5);

    // A station behind, across north: relative bearing 350 - 20 ... wraps in the conversion.
    ASSERT_TRUE(flightgear::ParseLine("350,345,10,0,0,0", s).readable);
    RawFlightValues raw;
    ApplySample(s, raw);
    EXPECT_EQ(raw.vor1Bearing, 20);
    EXPECT_EQ(raw.vor2Bearing, 10);

    // korva.xml's lines carry the radios' in-range flags after the six angles.
    ASSERT_TRUE(flightgear::ParseLine("123.4,128.4,168.4,323.4,-90,170.5,1,0,1,0", s).readable);
    EXPECT_NEAR(s.vor2Relative, 200.0, 1e-9);
    NeedleReception reception;
    ApplyReception(s, reception);
    EXPECT_EQ(reception.vor1, Reception::Received);
    EXPECT_EQ(reception.vor2, Reception::None);
    EXPECT_EQ(reception.adf1, Reception::Received);
    EXPECT_EQ(reception.adf2, Reception::None);
    // Lines of the six-field korva.xml of earlier versions say nothing of reception.
    ASSERT_TRUE(flightgear::ParseLine("350,345,10,0,0,0", s).readable);
    EXPECT_TRUE(std::isnan(s.vor1Received) && std::isnan(s.adf2Received));

    // "nan" and "inf" are numbers whose value is left out; the others count.
    ASSERT_TRUE(flightgear::ParseLine("90, 95 ,nan,-nan,inf,-5", s).readable);
    EXPECT_EQ(s.trueHeading, 90);
    EXPECT_EQ(s.magneticHeading, 95);
    EXPECT_TRUE(std::isnan(s.vor1Relative));
    EXPECT_TRUE(std::isnan(s.vor2Relative));
    EXPECT_TRUE(std::isinf(s.adf1Relative));
    EXPECT_EQ(s.adf2Relative, -5);
    // Without a heading the NAV bearings cannot be made relative.
    ASSERT_TRUE(flightgear::ParseLine("nan,95,100,100,1,1", s).readable);
    EXPECT_TRUE(std::isnan(s.vor1Relative));

    // Unreadable lines leave the sample as it was: another field count than korva.xml's, or a
    // field that is not all number (a blank one, trailing letters, a zero byte inside).
    const struct {
        std::string line;
        std::size_t fields, badField;
    } bad[] = {
        {"", 1, 1},
        {"1,2,3,4,5", 5, 0},
        {"1,2,3,4,5,6,7", 7, 0},
        {"1,2,3,4,5,6,7,8,9", 9, 0},
        {"1,2,3,4,5,6,7,8,9,10,11", 11, 0},
        {"1,2,3,4,5,6,7,8,9,x", 10, 10},
        {"1;2;3;4;5;6", 1, 1},
        {"1,2,3,4,5,6,", 7, 7},
        {"90,95,100,,1,1", 6, 4},
        {"90,95,100,12abc,1,1", 6, 4},
        {std::string("90,95,1\0 7,1,1,1", 16), 6, 3},
    };
    for (const auto& c : bad) {
        BridgeSample kept;
        kept.trueHeading = 42;
        flightgear::LineVerdict verdict = flightgear::ParseLine(c.line, kept);
        EXPECT_FALSE(verdict.readable) << '"' << c.line << '"';
        EXPECT_EQ(verdict.fields, c.fields) << '"' << c.line << '"';
        EXPECT_EQ(verdict.badField, c.badField) << '"' << c.line << '"';
        EXPECT_EQ(kept.trueHeading, 42) << '"' << c.line << '"';
    }
    EXPECT_EQ(flightgear::DescribeUnreadable({"1,2,3,4,5,6,7", flightgear::ParseLine("1,2,3,4,5,6,7", s)}),
              "FlightGear sends lines with 7 fields; korva.xml sends 6 (or 10): is korva.xml the one this bridge "
              "ships? (\"1,2,3,4,5,6,7\")");
    EXPECT_EQ(flightgear::DescribeUnreadable({std::string(70, 'x') + "\x01", {false, 6, 1}}),
              "FlightGear sent a line the bridge cannot read, field 1 is no number (\"" + std::string(60, 'x') + "...\")");
}

TEST(FlightGearProtocolTest, DatagramsHoldWholeLines) {
    std::vector<BridgeSample> samples;
    const std::string text = "1,2,3,4,5,6\r\n7,8,9,10,11,12\nbroken\n\n13,14,15,16,17,18";
    EXPECT_EQ(flightgear::ParseDatagram(text.data(), text.size(), samples), 1);
    ASSERT_EQ(samples.size(), 3u);
    EXPECT_EQ(samples[0].adf2Relative, 6);  // the carriage return is not part of the number
    EXPECT_EQ(samples[1].trueHeading, 7);
    EXPECT_EQ(samples[2].adf2Relative, 18);
}

// X-Plane's end, played by a socket of the test.
TEST(BridgeSourcesTest, XPlaneOverLoopback) {
    UdpSocket simulator;
    std::string error;
    ASSERT_TRUE(simulator.Open("127.0.0.1", 0, error)) << error;
    XPlaneSource source("127.0.0.1", simulator.LocalPort());
    ASSERT_TRUE(source.Open(error)) << error;

    std::set<std::int32_t> indices;
    UdpAddress bridge;
    for (std::size_t i = 0; i < xplane::DatarefCount; ++i) {
        std::uint8_t request[600];
        long length = simulator.Receive(request, sizeof request, 2000, &bridge);
        ASSERT_EQ(length, 413) << "subscription " << i;
        EXPECT_GE(static_cast<std::int32_t>(GetLe32(request + 5)), 20);
        std::int32_t index = static_cast<std::int32_t>(GetLe32(request + 9));
        ASSERT_TRUE(index >= 0 && index < static_cast<std::int32_t>(xplane::DatarefCount));
        EXPECT_STREQ(reinterpret_cast<char*>(request + 13), xplane::Datarefs[index].path);
        indices.insert(index);
    }
    EXPECT_EQ(indices.size(), xplane::DatarefCount);
    EXPECT_EQ(bridge.port, source.LocalPort());

    // Some other machine's datagram (127.0.0.2 is loopback too) is not X-Plane's.
    UdpSocket stranger;
    ASSERT_TRUE(stranger.Open("127.0.0.2", 0, error)) << error;
    // Wine reports every loopback sender as 127.0.0.1, whatever it is bound to; there the
    // two cannot be told apart and this part is left out.
    bool strangerSeenApart = false;
    const char probe = 'p';
    stranger.SendTo(UdpAddress{Loopback, simulator.LocalPort()}, &probe, 1);
    for (int i = 0; i < 10; ++i) {
        char datagram[600];
        UdpAddress from;
        if (simulator.Receive(datagram, sizeof datagram, 500, &from) == 1 && from.port == stranger.LocalPort()) {
            strangerSeenApart = from.ipv4 == 0x7F000002u;
            break;
        }
    }
    RawFlightValues raw;
    if (strangerSeenApart) {
        std::vector<std::uint8_t> forged = Answer({{0, 200.0f}});
        stranger.SendTo(bridge, forged.data(), forged.size());
        EXPECT_EQ(source.Poll(200, raw), 0);
        EXPECT_EQ(raw.trueHeading, 0u);
    } else {
        std::printf("(127.0.0.2 is seen as 127.0.0.1 here: the stranger's datagram is not tried)\n");
    }

    std::vector<std::uint8_t> answer =
        Answer({{0, 90.0f}, {1, 95.0f}, {2, 45.0f}, {3, 200.0f}, {4, -90.0f}, {5, 170.5f}});
    simulator.SendTo(bridge, answer.data(), answer.size());
    ASSERT_EQ(source.Poll(2000, raw), 1);
    EXPECT_EQ(raw.trueHeading, 0x40000000u);
    EXPECT_EQ(raw.magneticVariation, -910);
    EXPECT_EQ(raw.vor1Bearing, 45);
    EXPECT_EQ(raw.vor2Bearing, 200);
    EXPECT_EQ(raw.adf1Bearing, -16384);
    EXPECT_EQ(raw.adf2Bearing, 31039);  // 170.5 / 360 * 65536 = 31038.6
    EXPECT_EQ(source.Reception().vor1, Reception::Unknown) << "no flag has come yet";

    // The radios' flags: NAV 1 "to", NAV 2 flagged, ADF 1 an identifier, ADF 2 none.
    std::vector<std::uint8_t> flags = Answer({{6, 1.0f}, {7, 0.0f}, {8, 75.0f}, {9, 0.0f}});
    simulator.SendTo(bridge, flags.data(), flags.size());
    ASSERT_EQ(source.Poll(2000, raw), 1);
    EXPECT_EQ(source.Reception().vor1, Reception::Received);
    EXPECT_EQ(source.Reception().vor2, Reception::None);
    EXPECT_EQ(source.Reception().adf1, Reception::Received);
    EXPECT_EQ(source.Reception().adf2, Reception::None);
    EXPECT_EQ(raw.vor2Bearing, 200) << "the bearing stays the simulator's; parking is the server's";

    // A datagram from X-Plane's host that is no answer is counted and told, and no sample.
    std::string notice;
    const char junk[] = "DATA*junk";
    simulator.SendTo(bridge, junk, sizeof junk - 1);
    EXPECT_EQ(source.Poll(300, raw), 0);
    EXPECT_EQ(source.Unreadable(), 1u);
    ASSERT_TRUE(source.TakeNotice(notice));
    EXPECT_EQ(notice, "X-Plane sent a datagram the bridge cannot read (9 bytes, no RREF answer)");

    // Leaving: every subscription ended with frequency 0.
    source.Close();
    std::set<std::int32_t> ended;
    for (std::size_t i = 0; i < xplane::DatarefCount; ++i) {
        std::uint8_t request[600];
        ASSERT_EQ(simulator.Receive(request, sizeof request, 2000, nullptr), 413);
        EXPECT_EQ(GetLe32(request + 5), 0u);
        ended.insert(static_cast<std::int32_t>(GetLe32(request + 9)));
    }
    EXPECT_EQ(ended.size(), xplane::DatarefCount);
}

TEST(BridgeSourcesTest, XPlaneStartedLaterIsPickedUp) {
    // Nobody listens at the port at first: the sends go nowhere, the source keeps waiting.
    UdpSocket probe;
    std::string error;
    ASSERT_TRUE(probe.Open("127.0.0.1", 0, error));
    std::uint16_t port = probe.LocalPort();
    probe.Close();
    XPlaneSource source("127.0.0.1", port);
    ASSERT_TRUE(source.Open(error)) << error;
    RawFlightValues raw;
    EXPECT_EQ(source.Poll(100, raw), 0);

    UdpSocket simulator;
    ASSERT_TRUE(simulator.Open("127.0.0.1", port, error)) << error;
    std::uint8_t request[600];
    UdpAddress bridge;
    long length = simulator.Receive(request, sizeof request, 0, &bridge);
    EXPECT_EQ(length, 0) << "a request before the simulator listened must not wait in its socket";
    // The renewal comes within its period while the source is polled.
    bool renewed = false;
    for (int i = 0; i < 50 && !renewed; ++i) {
        source.Poll(100, raw);
        renewed = simulator.Receive(request, sizeof request, 0, &bridge) == 413;
    }
    EXPECT_TRUE(renewed);
}

TEST(BridgeSourcesTest, FlightGearOverLoopback) {
    FlightGearSource source(0);
    std::string error;
    ASSERT_TRUE(source.Open(error)) << error;
    UdpSocket simulator;
    ASSERT_TRUE(simulator.Open("127.0.0.1", 0, error)) << error;
    UdpAddress bridge{Loopback, source.LocalPort()};
    const std::string line = "123.4000,128.4000,168.4000,323.4000,-90.0000,170.5000\n";
    simulator.SendTo(bridge, line.data(), line.size());
    RawFlightValues raw;
    ASSERT_EQ(source.Poll(2000, raw), 1);
    EXPECT_EQ(raw.vor1Bearing, 45);
    EXPECT_EQ(raw.vor2Bearing, 200);
    EXPECT_EQ(raw.magneticVariation, -910);
    EXPECT_EQ(raw.adf1Bearing, -16384);

    // Unreadable lines are counted, passed over and told once.
    std::string notice;
    EXPECT_FALSE(source.TakeNotice(notice));
    for (const std::string garbage : {"hello\n", "1,2,3,4,5,6,7\n"}) {
        simulator.SendTo(bridge, garbage.data(), garbage.size());
        EXPECT_EQ(source.Poll(300, raw), 0);
    }
    EXPECT_EQ(source.BadLines(), 2u);
    EXPECT_EQ(source.Unreadable(), 2u);
    EXPECT_EQ(raw.vor1Bearing, 45);
    ASSERT_TRUE(source.TakeNotice(notice));
    EXPECT_NE(notice.find("FlightGear sends lines with 1 field; korva.xml sends 6 (or 10)"), std::string::npos)
        << notice;
    EXPECT_FALSE(source.TakeNotice(notice)) << notice;

    // Given a host, the source takes that host's datagrams only (127.0.0.2 is loopback too;
    // Wine sees every loopback sender as 127.0.0.1, so there the stranger is not tried).
    FlightGearSource filtered("127.0.0.1", 0);
    ASSERT_TRUE(filtered.Open(error)) << error;
    UdpSocket stranger;
    ASSERT_TRUE(stranger.Open("127.0.0.2", 0, error)) << error;
    UdpAddress filteredAt{Loopback, filtered.LocalPort()};
    stranger.SendTo(filteredAt, line.data(), line.size());
    RawFlightValues untouched;
    if (filtered.Poll(300, untouched) == 0) {
        EXPECT_EQ(filtered.Strangers(), 1u);
        EXPECT_EQ(untouched.vor1Bearing, 0);
        ASSERT_TRUE(filtered.TakeNotice(notice));
        EXPECT_NE(notice.find("datagrams from 127.0.0.2:"), std::string::npos) << notice;
    } else {
        std::printf("(127.0.0.2 is seen as 127.0.0.1 here: the stranger's datagram is not tried)\n");
    }
    simulator.SendTo(filteredAt, line.data(), line.size());
    EXPECT_EQ(filtered.Poll(2000, untouched), 1) << "the named host's datagram is taken";

    // A second bridge cannot take the same port.
    FlightGearSource second(source.LocalPort());
    EXPECT_FALSE(second.Open(error));
    EXPECT_NE(error.find("in use"), std::string::npos) << error;
}

TEST(BridgeOptionsTest, CommandLine) {
    const struct {
        std::vector<std::string> args;
        OptionsResult result;
    } cases[] = {
        {{"--from", "xplane", "--serve", "8888"}, OptionsResult::Run},
        {{"--from", "flightgear=6000", "--link"}, OptionsResult::Run},
        {{"--from", "demo", "--speed", "10", "--serve", "0", "--bind", "0.0.0.0", "--link"}, OptionsResult::Run},
        {{"--help"}, OptionsResult::Help},
        {{"--version"}, OptionsResult::Version},
        {{"--from", "demo", "--serve", "8888", "--serve", "9999"}, OptionsResult::Bad},  // which port?
        {{"--from", "demo", "--link", "--link"}, OptionsResult::Bad},
        {{"--from", "xplane"}, OptionsResult::Bad},                            // nowhere to send
        {{"--serve", "8888"}, OptionsResult::Bad},                             // no source
        {{"--from", "xplane=host:0", "--link"}, OptionsResult::Bad},           // no port 0 to send to
        {{"--from", "xplane=host:65536", "--link"}, OptionsResult::Bad},
        {{"--from", "xplane=:49000", "--link"}, OptionsResult::Bad},
        {{"--from", "flightgear=abc", "--link"}, OptionsResult::Bad},
        {{"--from", "flightgear=:5510", "--link"}, OptionsResult::Bad},
        {{"--from", "flightgear=10.0.0.5:", "--link"}, OptionsResult::Bad},
        {{"--from", "flightgear=10.0.0.5:5510", "--link"}, OptionsResult::Run},
        {{"--from", "prepar3d", "--link"}, OptionsResult::Bad},
        {{"--from", "demo=1", "--link"}, OptionsResult::Bad},
        {{"--from", "demo", "--serve", "-1"}, OptionsResult::Bad},
        {{"--from", "demo", "--serve", "8888", "--bind", "256.0.0.1"}, OptionsResult::Bad},
        {{"--from", "demo", "--serve", "8888", "--bind", "localhost"}, OptionsResult::Bad},
        {{"--from", "demo", "--link", "--bind", "0.0.0.0"}, OptionsResult::Bad},   // --bind without --serve
        {{"--from", "xplane", "--speed", "2", "--link"}, OptionsResult::Bad},      // --speed is the demo's
        {{"--from", "demo", "--speed", "0", "--link"}, OptionsResult::Bad},
        {{"--from", "demo", "--speed", "nan", "--link"}, OptionsResult::Bad},
        {{"--from", "fsuipc", "--link"}, OptionsResult::Bad},                      // would serve itself
        {{"--from", "fsuipc", "--serve", "8888"}, OptionsResult::Run},
        {{"--from", "demo", "--from", "xplane", "--link"}, OptionsResult::Bad},
        {{"--from"}, OptionsResult::Bad},
        {{"--from", "demo", "--link", "extra"}, OptionsResult::Bad},
        {{"--from", "demo", "--serve", "0", "--max-clients", "1"}, OptionsResult::Run},
        {{"--from", "demo", "--serve", "0", "--max-clients", "0"}, OptionsResult::Bad},
        {{"--from", "demo", "--serve", "0", "--max-clients", "4097"}, OptionsResult::Bad},
        {{"--from", "demo", "--serve", "0", "--max-clients", "-5"}, OptionsResult::Bad},
        {{"--from", "demo", "--link", "--max-clients", "8"}, OptionsResult::Bad},  // belongs to --serve
        {{"--from", "xplane", "--link", "--no-park", "--hold"}, OptionsResult::Run},
        {{"--from", "demo", "--web", "8080"}, OptionsResult::Run},                 // the page alone will do
        {{"--from", "xplane", "--web", "0", "--web-bind", "0.0.0.0", "--pictures", "/tmp"}, OptionsResult::Run},
        {{"--from", "demo", "--web", "65536"}, OptionsResult::Bad},
        {{"--from", "demo", "--web", "0", "--web-bind", "tablet.local"}, OptionsResult::Bad},
        {{"--from", "demo", "--serve", "0", "--web-bind", "0.0.0.0"}, OptionsResult::Bad},  // without --web
        {{"--from", "demo", "--link", "--pictures", "/tmp"}, OptionsResult::Bad},
        {{"--from", "demo", "--web"}, OptionsResult::Bad},
    };
    for (const auto& c : cases) {
        BridgeOptions options;
        std::string error, line;
        for (const auto& a : c.args) line += a + " ";
        EXPECT_EQ(ParseBridgeOptions(c.args, options, error), c.result) << line << "-> " << error;
        if (c.result == OptionsResult::Bad) {
            EXPECT_FALSE(error.empty()) << line;
        }
    }

    BridgeOptions o;
    std::string error;
    ASSERT_EQ(ParseBridgeOptions({"--from", "xplane=10.0.0.5:49001", "--serve", "8888"}, o, error), OptionsResult::Run);
    EXPECT_EQ(o.host, "10.0.0.5");
    EXPECT_EQ(o.port, 49001);
    EXPECT_EQ(o.bindAddress, "127.0.0.1");  // this machine only unless asked
    EXPECT_EQ(o.maxClients, 64u);
    EXPECT_FALSE(o.noPark || o.hold) << "needles park unless told otherwise";
    ASSERT_EQ(ParseBridgeOptions({"--from", "xplane=simpc", "--link"}, o, error), OptionsResult::Run);
    EXPECT_EQ(o.host, "simpc");
    EXPECT_EQ(o.port, 49000);
    ASSERT_EQ(ParseBridgeOptions({"--from", "flightgear", "--link"}, o, error), OptionsResult::Run);
    EXPECT_EQ(o.port, 5510);
    EXPECT_EQ(o.host, "") << "FlightGear from anywhere unless a host is named";
    ASSERT_EQ(ParseBridgeOptions({"--from", "flightgear=fgpc:5600", "--link"}, o, error), OptionsResult::Run);
    EXPECT_EQ(o.host, "fgpc");
    EXPECT_EQ(o.port, 5600);
    ASSERT_EQ(ParseBridgeOptions({"--from", "demo", "--web", "8080"}, o, error), OptionsResult::Run);
    EXPECT_EQ(o.webPort, 8080);
    EXPECT_EQ(o.webBind, "127.0.0.1");  // the page for this machine only unless asked
}

}  // namespace
