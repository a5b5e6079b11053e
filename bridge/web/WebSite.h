// What korva-bridge's web server hands out, and nothing else: the page and its scripts (built
// into the program), the description of the instrument made from the instrument's own tables
// (display/InstrumentGeometry.h, display/PictureFiles.h), the picture files of one folder and
// the text of the six values. Plain functions of a request's path: no sockets here.
// Paths are matched byte for byte against that short list and never decoded or joined to a
// folder, so no request can name a file outside it, however it spells "..".
#pragma once

#include "base/SimulatorValues.h"

#include <string>

struct WebReply {
    int status = 200;
    std::string contentType;
    std::string body;
};

class WebSite {
public:
    // Pictures are read from pictureFolder at every request, so that edited pictures show
    // at the page's next load.
    explicit WebSite(std::string pictureFolder) : pictureFolder_(std::move(pictureFolder)) {}

    // The reply to a GET or HEAD of target (the request line's path, with any query).
    WebReply Get(const std::string& target) const;

    const std::string& PictureFolder() const { return pictureFolder_; }

private:
    std::string pictureFolder_;
};

// The path of the WebSocket that carries the values.
inline constexpr char ValuesPath[] = "/values";

// The instrument for the page, as JSON: the perspective, the depths, the dial's size, the two
// poses of each selector, and each picture file with the part of the instrument it shows.
std::string InstrumentDescription();

// One message of the values' WebSocket: the six raw values as the simulator holds them (signed
// where the field is) and whether they are fresh ("live": a sample came lately).
std::string ValuesMessage(const RawFlightValues& raw, bool live);

// The folder to serve pictures from: `given` when not empty, else the first that holds the
// compass card of: the package's folder beside the program (../share/korva-voradf/pictures,
// /usr/share/... for /usr/bin/korva-bridge), the program's parent folder (the Windows zip keeps
// korva-bridge.exe in tools\ under the pictures), the program's folder, the current folder.
// False with a reason when the card cannot be read there.
bool FindPictureFolder(const std::string& given, std::string& folder, std::string& error);

// The folder the running program's file is in (no trailing separator); empty when unknown.
std::string ProgramFolder();
