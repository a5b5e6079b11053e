// The six raw simulator values turned into the card and needle angles, exactly as the
// instrument turns them (flightdata/FlightData.cpp): the page's one copy of that rule, which
// the tests hold to the C++ one over a table of values that includes the ends of every range.
// Angles are single-precision numbers, as the instrument's are.

const FullCircle32 = 4294967296; // the heading's full circle, 2^32
const FullCircle16 = 65536;      // the variation's and the ADF bearings' full circle

// The values as the simulator's fields hold them: the heading an unsigned 32-bit number, the
// variation and the ADF bearings signed 16-bit numbers, the VOR bearings unsigned 16-bit ones.
// Whatever arrives is cut to its field the way a store into the field would cut it.
export function rawFields(values) {
  const whole = (v) => (Number.isFinite(Number(v)) ? Math.trunc(Number(v)) : 0);
  const unsigned16 = (v) => ((whole(v) % 65536) + 65536) % 65536;
  const signed16 = (v) => { const u = unsigned16(v); return u >= 32768 ? u - 65536 : u; };
  const heading = ((whole(values.heading) % FullCircle32) + FullCircle32) % FullCircle32;
  return {
    heading,
    variation: signed16(values.variation),
    vor1: unsigned16(values.vor1),
    vor2: unsigned16(values.vor2),
    adf1: signed16(values.adf1),
    adf2: signed16(values.adf2),
  };
}

// A needle's angle from its selected receiver: VOR bearings are whole degrees, ADF bearings
// signed fractions of the full circle (|raw| * 360 < 2^24, so the product is exact).
function needleAngle(vorSource, vorRaw, adfRaw) {
  if (vorSource) return Math.fround(vorRaw);
  return Math.fround((adfRaw * 360) / FullCircle16);
}

// The angles the instrument shows for these fields (rawFields) and needle sources: the card
// turned counter-clockwise by the magnetic heading, each needle clockwise by its bearing.
export function convertFlightValues(raw, needle1Vor, needle2Vor) {
  // Both terms are exact in double and so is their difference; the only rounding is the one
  // to single precision, as in the instrument.
  const heading = (raw.heading * 360) / FullCircle32;
  const variation = (raw.variation * 360) / FullCircle16;
  return {
    card: Math.fround(heading - variation),
    needle1: needleAngle(needle1Vor, raw.vor1, raw.adf1),
    needle2: needleAngle(needle2Vor, raw.vor2, raw.adf2),
  };
}
