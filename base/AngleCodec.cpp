// The angle codec: degrees to the simulator's raw fields and back.
#include "base/AngleCodec.h"

#include <cmath>

double Wrap360(double degrees) {
    double d = std::fmod(degrees, 360.0);
    if (d < 0) d += 360.0;
    // fmod of a tiny negative number plus 360 can round up to 360 itself.
    if (d >= 360.0) d -= 360.0;
    return d;
}

double Wrap180(double degrees) {
    return Wrap360(degrees + 180.0) - 180.0;
}

std::uint32_t AngleBits(AngleScale scale, double degrees) {
    switch (scale) {
    case AngleScale::Circle32:
        // 359.99999999 rounds up to 2^32, which is 0 again: the mask takes care of it.
        return static_cast<std::uint32_t>(std::llround(Wrap360(degrees) / 360.0 * 4294967296.0) & 0xFFFFFFFFLL);
    case AngleScale::SignedCircle16:
        // Just below +180 rounds to +32768, which is -32768 in 16 bits: the same direction.
        return static_cast<std::uint32_t>(std::llround(Wrap180(degrees) / 360.0 * 65536.0) & 0xFFFF);
    case AngleScale::WholeDegrees:
        return static_cast<std::uint32_t>(std::llround(Wrap360(degrees)) % 360);
    }
    return 0;
}

double AngleDegrees(AngleScale scale, std::uint32_t bits) {
    switch (scale) {
    case AngleScale::Circle32:
        return bits * (360.0 / 4294967296.0);
    case AngleScale::SignedCircle16:
        return static_cast<std::int16_t>(static_cast<std::uint16_t>(bits)) * (360.0 / 65536.0);
    case AngleScale::WholeDegrees:
        return static_cast<double>(static_cast<std::uint16_t>(bits) % 360);
    }
    return 0;
}
