// korva-bridge's conversion from degrees to the simulator's raw fields: rounding and
// wraparound for each scale, the variation from two headings, values a sample leaves out or
// gets wrong, and the round trip through the instrument's own conversion; the needles parked
// at 3 o'clock for want of a station or of samples; the telling of unreadable input.
#include "bridge/Conversion.h"
#include "bridge/Parking.h"
#include "bridge/Sources.h"
#include "flightdata/FlightData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr double Step32 = 360.0 / 4294967296.0;  // one unit of the 32-bit heading
constexpr double Step16 = 360.0 / 65536.0;       // one unit of the 16-bit angles

TEST(BridgeConversionTest, EachScaleRoundsToNearestAndWraps) {
    const struct {
        const char* fault;
        AngleScale scale;
        double degrees;
        std::uint32_t bits;
    } cases[] = {
        {"quarter circle", AngleScale::Circle32, 90.0, 0x40000000u},
        {"negative heading not brought into the circle", AngleScale::Circle32, -90.0, 0xC0000000u},
        {"whole turns not removed", AngleScale::Circle32, 720.0 + 45.0, 0x20000000u},
        {"truncated instead of rounded", AngleScale::Circle32, 0.6 * Step32, 1u},
        {"rounded up below half a step", AngleScale::Circle32, 1000.4 * Step32, 1000u},
        {"just below 360 must round to north, not overflow", AngleScale::Circle32, 360.0 - 0.2 * Step32, 0u},
        {"360 is north", AngleScale::Circle32, 360.0, 0u},

        {"quarter circle left", AngleScale::SignedCircle16, -90.0, 0xC000u},
        {"270 is 90 left", AngleScale::SignedCircle16, 270.0, 0xC000u},
        {"+180 and -180 are the same bits", AngleScale::SignedCircle16, 180.0, 0x8000u},
        {"-180", AngleScale::SignedCircle16, -180.0, 0x8000u},
        {"just below +180 rounds onto -180, not past it", AngleScale::SignedCircle16, 180.0 - 0.3 * Step16, 0x8000u},
        {"largest positive", AngleScale::SignedCircle16, 180.0 - Step16, 0x7FFFu},
        {"truncated towards zero instead of rounded", AngleScale::SignedCircle16, -10.7 * Step16, 0xFFF5u},
        {"whole turns on the signed scale", AngleScale::SignedCircle16, 45.0 - 1080.0, 0x2000u},

        {"whole degrees", AngleScale::WholeDegrees, 45.0, 45u},
        {"rounded, not truncated", AngleScale::WholeDegrees, 199.6, 200u},
        {"359.5 rounds to 360, which is 0", AngleScale::WholeDegrees, 359.5, 0u},
        {"359.4 stays", AngleScale::WholeDegrees, 359.4, 359u},
        {"negative bearing", AngleScale::WholeDegrees, -90.0, 270u},
        {"a hair left of the nose", AngleScale::WholeDegrees, -0.4, 0u},
        {"more than a turn", AngleScale::WholeDegrees, 400.0, 40u},
    };
    for (const auto& c : cases) EXPECT_EQ(AngleBits(c.scale, c.degrees), c.bits) << c.fault;
}

// The one codec the bridge and the demo flight encode with: every scale at the ends of its
// range, both ways. The demo flight once clamped +180 to 32767 where the bridge wrapped it.
TEST(AngleCodecTest, EveryScaleBothWaysAtTheEndsOfItsRange) {
    const struct {
        AngleScale scale;
        std::uint32_t bits;
        double degrees;  // what the bits stand for
    } ends[] = {
        {AngleScale::Circle32, 0u, 0.0},
        {AngleScale::Circle32, 1u, Step32},
        {AngleScale::Circle32, 0x7FFFFFFFu, 180.0 - Step32},
        {AngleScale::Circle32, 0x80000000u, 180.0},
        {AngleScale::Circle32, 0xFFFFFFFFu, 360.0 - Step32},
        {AngleScale::SignedCircle16, 0x0000u, 0.0},
        {AngleScale::SignedCircle16, 0x0001u, Step16},
        {AngleScale::SignedCircle16, 0x7FFFu, 180.0 - Step16},
        {AngleScale::SignedCircle16, 0x8000u, -180.0},
        {AngleScale::SignedCircle16, 0x8001u, -180.0 + Step16},
        {AngleScale::SignedCircle16, 0xFFFFu, -Step16},
        {AngleScale::WholeDegrees, 0u, 0.0},
        {AngleScale::WholeDegrees, 1u, 1.0},
        {AngleScale::WholeDegrees, 180u, 180.0},
        {AngleScale::WholeDegrees, 359u, 359.0},
    };
    for (const auto& e : ends) {
        EXPECT_EQ(AngleDegrees(e.scale, e.bits), e.degrees) << "bits " << e.bits;
        EXPECT_EQ(AngleBits(e.scale, e.degrees), e.bits) << e.degrees;
        // The same direction a whole turn away, either side, gives the same bits.
        EXPECT_EQ(AngleBits(e.scale, e.degrees + 360.0), e.bits) << e.degrees << " + 360";
        EXPECT_EQ(AngleBits(e.scale, e.degrees - 360.0), e.bits) << e.degrees << " - 360";
    }
    // +180 and -180 are one direction on every scale.
    for (AngleScale scale : {AngleScale::Circle32, AngleScale::SignedCircle16, AngleScale::WholeDegrees})
        EXPECT_EQ(AngleBits(scale, 180.0), AngleBits(scale, -180.0));
    // Bits beyond a field: only the field's own count (a whole-degree field by whole turns).
    EXPECT_EQ(AngleDegrees(AngleScale::SignedCircle16, 0x18000u), -180.0);
    EXPECT_EQ(AngleDegrees(AngleScale::WholeDegrees, 450u), 90.0);

    // Across two turns each way, decoding what was encoded lands within half a step.
    const struct {
        AngleScale scale;
        double step;
    } scales[] = {{AngleScale::Circle32, Step32}, {AngleScale::SignedCircle16, Step16}, {AngleScale::WholeDegrees, 1.0}};
    for (const auto& s : scales) {
        for (double d = -720.0; d <= 720.0; d += 0.37) {
            double back = AngleDegrees(s.scale, AngleBits(s.scale, d));
            ASSERT_NEAR(std::remainder(back - d, 360.0), 0.0, s.step / 2 + 1e-9) << d;
        }
    }
}

TEST(BridgeConversionTest, TableFollowsTheSimulatorValues) {
    // A reordered table would put a value into another value's field.
    for (std::size_t i = 0; i < SimulatorValueCount; ++i)
        EXPECT_EQ(FieldConversions[i].field, SimulatorValues[i].field) << "entry " << i;
}

TEST(BridgeConversionTest, VariationIsTrueMinusMagneticEastPositive) {
    const struct {
        const char* fault;
        double trueHeading, magneticHeading;
        std::int16_t variation;  // in 65536ths of a circle
    } cases[] = {
        {"west variation: magnetic reads more", 123.4, 128.4, -910},  // -5 degrees: -910.2
        {"east variation: magnetic reads less", 100.0, 90.0, 1820},   // +10 degrees: 1820.4
        {"across north, east", 2.0, 358.0, 728},                      // +4: 728.2
        {"across north, west", 358.0, 2.0, -728},
        {"no variation", 250.0, 250.0, 0},
    };
    for (const auto& c : cases) {
        BridgeSample sample;
        sample.trueHeading = c.trueHeading;
        sample.magneticHeading = c.magneticHeading;
        RawFlightValues raw;
        ApplySample(sample, raw);
        EXPECT_EQ(raw.magneticVariation, c.variation) << c.fault;
    }
}

TEST(BridgeConversionTest, MissingOrBrokenValuesKeepTheLastGoodOne) {
    RawFlightValues raw;
    BridgeSample good;
    good.trueHeading = 90;
    good.magneticHeading = 95;
    good.vor1Relative = 10;
    good.vor2Relative = 20;
    good.adf1Relative = -45;
    good.adf2Relative = 45;
    EXPECT_EQ(ApplySample(good, raw), 6);
    const RawFlightValues before = raw;

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    BridgeSample broken;
    broken.trueHeading = nan;      // also takes the variation with it
    broken.magneticHeading = 100;  // alone it says nothing
    broken.vor1Relative = inf;
    broken.vor2Relative = -inf;
    broken.adf1Relative = nan;
    broken.adf2Relative = 90;      // the one good value
    EXPECT_EQ(ApplySample(broken, raw), 1);
    EXPECT_EQ(raw.trueHeading, before.trueHeading);
    EXPECT_EQ(raw.magneticVariation, before.magneticVariation);
    EXPECT_EQ(raw.vor1Bearing, before.vor1Bearing);
    EXPECT_EQ(raw.vor2Bearing, before.vor2Bearing);
    EXPECT_EQ(raw.adf1Bearing, before.adf1Bearing);
    EXPECT_EQ(raw.adf2Bearing, 16384);

    // An infinite heading makes the variation infinite minus something: not stored either.
    BridgeSample infinite;
    infinite.trueHeading = inf;
    infinite.magneticHeading = 10;
    EXPECT_EQ(ApplySample(infinite, raw), 0);
    EXPECT_EQ(raw.magneticVariation, before.magneticVariation);
}

TEST(BridgeConversionTest, InstrumentShowsWhatTheSimulatorReported) {
    // The instrument's card is true heading minus variation: the magnetic heading, within the
    // steps of the two fields. Swapping the variation's sign would show true + 2 x variation.
    for (double heading = 0.25; heading < 360; heading += 7.3) {
        for (double variation = -30; variation <= 30; variation += 4.9) {
            BridgeSample sample;
            sample.trueHeading = heading;
            sample.magneticHeading = heading - variation;
            sample.vor1Relative = heading;       // any angle will do for the needles
            sample.adf1Relative = heading - 180;
            sample.adf2Relative = variation * 6;
            RawFlightValues raw;
            ApplySample(sample, raw);
            InstrumentAngles vor = ConvertFlightValues(raw, true, true);
            InstrumentAngles adf = ConvertFlightValues(raw, false, false);
            double card = std::remainder(vor.card - (heading - variation), 360.0);
            EXPECT_NEAR(card, 0.0, Step32 + Step16) << heading << " " << variation;
            EXPECT_NEAR(std::remainder(vor.needle1 - heading, 360.0), 0.0, 0.5) << heading;
            EXPECT_NEAR(std::remainder(adf.needle1 - (heading - 180), 360.0), 0.0, Step16) << heading;
            EXPECT_NEAR(std::remainder(adf.needle2 - variation * 6, 360.0), 0.0, Step16) << variation;
            EXPECT_LE(std::fabs(adf.needle1), 180.0f);
        }
    }
}

// Which needles stand parked at 90 degrees right of the nose: the station of each judged on
// its own, both while the source is silent, never the card; --no-park and --hold each lift
// their own rule only.
TEST(ParkingRulesTest, NeedlesParkForWantOfAStationOrOfSamples) {
    RawFlightValues raw;
    raw.trueHeading = 0x40000000u;
    raw.magneticVariation = -910;
    raw.vor1Bearing = 45;
    raw.vor2Bearing = 200;
    raw.adf1Bearing = -16384;
    raw.adf2Bearing = 31039;
    const Reception U = Reception::Unknown, R = Reception::Received, N = Reception::None;
    const ParkingRules park{}, noPark{false, true}, hold{true, false}, both{false, false};
    const struct {
        const char* what;
        NeedleReception reception;
        bool silent;
        ParkingRules rules;
        bool parked[4];  // VOR 1, VOR 2, ADF 1, ADF 2
    } cases[] = {
        {"all in range", {R, R, R, R}, false, park, {false, false, false, false}},
        {"a source that says nothing of reception (six-field korva.xml, FSUIPC)", {U, U, U, U}, false, park,
         {false, false, false, false}},
        {"NAV 2 out of range", {R, N, R, R}, false, park, {false, true, false, false}},
        {"no second ADF in the aircraft", {R, R, R, N}, false, park, {false, false, false, true}},
        {"nothing received", {N, N, N, N}, false, park, {true, true, true, true}},
        {"silence parks all, stations or not", {R, R, U, U}, true, park, {true, true, true, true}},
        {"--no-park: raw bearings", {N, N, N, N}, false, noPark, {false, false, false, false}},
        {"--no-park still parks on silence", {R, R, R, R}, true, noPark, {true, true, true, true}},
        {"--hold: silence keeps the last values", {R, R, R, R}, true, hold, {false, false, false, false}},
        {"--hold still parks a needle without a station", {N, R, R, R}, true, hold, {true, false, false, false}},
        {"--no-park --hold: the simulator's values as they were", {N, N, N, N}, true, both, {false, false, false, false}},
    };
    for (const auto& c : cases) {
        RawFlightValues served = ServedValues(raw, c.reception, c.silent, c.rules);
        EXPECT_EQ(served.trueHeading, raw.trueHeading) << c.what;
        EXPECT_EQ(served.magneticVariation, raw.magneticVariation) << c.what;
        EXPECT_EQ(served.vor1Bearing, c.parked[0] ? 90 : raw.vor1Bearing) << c.what;
        EXPECT_EQ(served.vor2Bearing, c.parked[1] ? 90 : raw.vor2Bearing) << c.what;
        EXPECT_EQ(served.adf1Bearing, c.parked[2] ? 16384 : raw.adf1Bearing) << c.what;
        EXPECT_EQ(served.adf2Bearing, c.parked[3] ? 16384 : raw.adf2Bearing) << c.what;
    }
    // A parked needle shows 90 degrees right of the nose on the instrument, VOR or ADF.
    RawFlightValues parked = ServedValues(raw, {N, N, N, N}, false, park);
    EXPECT_EQ(ConvertFlightValues(parked, true, true).needle1, 90.0f);
    EXPECT_EQ(ConvertFlightValues(parked, false, false).needle2, 90.0f);
}

// Unreadable input is told at once, then counted every 10 s while it goes on; a quiet 10 s
// ends the run, and the next is told at once again.
TEST(UnreadableReportTest, FirstAtOnceThenACountEveryTenSeconds) {
    using namespace std::chrono;
    UnreadableReport report("lines from FlightGear");
    const steady_clock::time_point t0{};
    std::string line;
    EXPECT_FALSE(report.Tick(t0, line));
    ASSERT_TRUE(report.Count(3, "first", t0, line));
    EXPECT_EQ(line, "first");
    EXPECT_FALSE(report.Count(20, "second", t0 + seconds(4), line)) << "within the run, only counted";
    EXPECT_FALSE(report.Tick(t0 + seconds(9), line));
    ASSERT_TRUE(report.Tick(t0 + seconds(10), line));
    EXPECT_EQ(line, "22 more unreadable lines from FlightGear in the last 10 s, passed over; the latest: second");
    EXPECT_FALSE(report.Tick(t0 + seconds(15), line));
    EXPECT_FALSE(report.Tick(t0 + seconds(20), line)) << "nothing came: nothing to tell";
    ASSERT_TRUE(report.Count(1, "after the quiet", t0 + seconds(31), line));
    EXPECT_EQ(line, "after the quiet");
    EXPECT_EQ(report.Total(), 24u);
}

}  // namespace
