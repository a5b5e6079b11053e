// The frames: in FSUIPC mode six reads in one exchange with the simulator, in network mode
// six requests to the data server. A value the exchange does not deliver stays 0, so the
// instrument then shows 0.
#include "app/Frames.h"

#include "base/Diagnostics.h"
#include "base/InstrumentState.h"
#include "display/Drawing.h"
#include "display/InstrumentWindow.h"
#include "flightdata/FlightSources.h"
#include "flightdata/FlightData.h"
#include "flightdata/NetworkSampling.h"
#include "platform/System.h"

// The reads land straight in the fields, so the host must order bytes as the simulator does.
#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the simulator's values are little-endian");
#endif

bool FrameDrawn = false;

namespace {

// The inputs of the picture now in the window; none before the first frame of a window.
FrameInputs LastDrawn;
bool HaveDrawn = false;

}  // namespace

bool operator==(const FrameInputs& a, const FrameInputs& b) {
    return a.raw.trueHeading == b.raw.trueHeading && a.raw.magneticVariation == b.raw.magneticVariation &&
           a.raw.vor1Bearing == b.raw.vor1Bearing && a.raw.vor2Bearing == b.raw.vor2Bearing &&
           a.raw.adf1Bearing == b.raw.adf1Bearing && a.raw.adf2Bearing == b.raw.adf2Bearing &&
           a.needle1Vor == b.needle1Vor && a.needle2Vor == b.needle2Vor && a.positionMode == b.positionMode &&
           a.sizeMode == b.sizeMode;
}

void HandOverToDrawing(const RawFlightValues& raw) {
    FrameInputs inputs{raw, Needle1Vor, Needle2Vor, PositionMode, SizeMode};
    InstrumentAngles angles = ConvertFlightValues(raw, Needle1Vor, Needle2Vor);
    FrameDrawn = RedrawNeeded || !HaveDrawn || inputs != LastDrawn;
    if (FrameDrawn) {
        DrawDial(angles.card);
        DrawNeedles(angles.needle1, angles.needle2);
        DrawOverlays();
        LastDrawn = inputs;
        HaveDrawn = true;
        RedrawNeeded = false;
    }
    NoteFrame(FrameDrawn, angles.card, angles.needle1, angles.needle2);
}

bool DrawSceneFsuipc() {
    // Whether the link is open or the exchange works changes nothing here: undelivered
    // values stay 0 and the frame is drawn all the same.
    RawFlightValues raw = SampleFsuipcValues();
    Sleep(1);
    HandOverToDrawing(raw);
    return true;
}

bool DrawSceneNetwork() {
    RawFlightValues raw = SampleNetworkValues();
    Sleep(1);
    HandOverToDrawing(raw);
    return true;
}
