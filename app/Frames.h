// The two frame operations of the main loop: sample the six values from the configured
// source, pause 1 ms, convert them and draw. A frame whose values, needle sources and adjust
// modes are those of the frame last drawn, in a window whose picture still stands, samples
// but leaves the picture as it is: nothing is drawn and nothing is swapped.
#pragma once

#include "base/SimulatorValues.h"

// What one frame's picture is made of, besides the window it is drawn in.
struct FrameInputs {
    RawFlightValues raw;
    bool needle1Vor = true;
    bool needle2Vor = true;
    bool positionMode = false;
    bool sizeMode = false;
};
bool operator==(const FrameInputs& a, const FrameInputs& b);
inline bool operator!=(const FrameInputs& a, const FrameInputs& b) {
    return !(a == b);
}

// Whether the last frame operation drew (the main loop then swaps the buffers).
extern bool FrameDrawn;

// Converts with the current needle sources and draws the frame, unless nothing it shows has
// changed since the frame last drawn; notes the frame in the status file either way.
void HandOverToDrawing(const RawFlightValues& raw);
// One frame in FSUIPC mode: six reads in one exchange, 1 ms pause, conversion, drawing.
bool DrawSceneFsuipc();
// One frame in network mode: six value requests, 1 ms pause, conversion, drawing.
bool DrawSceneNetwork();
