// Network mode's sampling: the six values asked of the data server and the reduction of
// each received number to the raw field the FSUIPC frame would have read, so that both
// sources give the same picture for the same simulator state.
#pragma once

#include "base/SimulatorValues.h"

#include <cstdint>

// The heading: rounded to the nearest 64-bit integer (ties to even), low 32 bits kept;
// 0 when the number lies beyond the 64-bit range.
std::uint32_t HeadingFromReply(double number);

// A 16-bit field: rounded to the nearest signed 32-bit integer (ties to even), low 16 bits
// kept; the caller reads them as signed or unsigned. Raises RangeError beyond 32 bits.
std::uint16_t WordFromReply(double number);

namespace networktexts {
// Said once on standard error when the data server does not answer requests sent together.
inline constexpr char PipelineGivenUp[] =
    "KORVAVorAdf: the data server left six requests sent at once unanswered for 1 s; asking one "
    "value at a time from now on (PIPELINE=Y needs a server that answers them, like korva-bridge)";
}  // namespace networktexts

// The six requests of one frame, in order, each reduced as soon as it arrives; with
// PipelinedRequests all sent at once, until a server leaves such a frame unanswered: the
// connection is then closed (the main loop connects again), the frame gives zeros, and
// every later frame asks one value at a time. All zero while the data server is not
// connected.
RawFlightValues SampleNetworkValues();
// Whether this run has gone back to one request at a time, and a new start for the tests.
bool PipelineFallenBack();
void ResetPipelineFallback();
