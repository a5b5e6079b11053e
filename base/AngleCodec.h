// Angles as the simulator stores them: the three scales of the six values (base/SimulatorValues.h
// names each value's scale), degrees to raw bits and back. The bridge's sources and the demo
// flight both encode through here, so they agree to the bit, at +180 degrees too.
#pragma once

#include <cstdint>

// How the simulator stores an angle.
enum class AngleScale {
    Circle32,        // unsigned 32 bits, 2^32 = full circle
    SignedCircle16,  // signed 16 bits, 65536 = full circle, -180 <= angle < 180
    WholeDegrees,    // whole degrees 0..359
};

// An angle brought into 0 <= result < 360, and into -180 <= result < 180.
double Wrap360(double degrees);
double Wrap180(double degrees);

// The bits of a field of that scale for an angle in degrees, rounded to the nearest step; any
// angle (negative, beyond 360) comes in by whole turns, so +180 and -180 give the same bits.
// The angle must be finite.
std::uint32_t AngleBits(AngleScale scale, double degrees);

// The angle the bits of a field of that scale stand for: 0 <= result < 360 for Circle32 and
// WholeDegrees (a whole-degree field beyond 359 comes in by whole turns), -180 <= result < 180
// for SignedCircle16. Only the bits the field holds count (the low 16 of the 16-bit scales).
double AngleDegrees(AngleScale scale, std::uint32_t bits);
