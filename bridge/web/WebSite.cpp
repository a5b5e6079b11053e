// The web server's replies: the page's files, the instrument's description, the pictures and
// the values' text. A picture is decoded by the instrument's own bitmap reader and handed out
// as a plain 24-bit bitmap, so the page sees the pixels the instrument would, whatever kind of
// bitmap the file is; a missing or unreadable one is replaced as the instrument replaces it.
#include "bridge/web/WebSite.h"

#include "bridge/web/PageFiles.h"
#include "display/InstrumentGeometry.h"
#include "display/PictureFiles.h"
#include "formats/ByteOrder.h"
#include "formats/DibReader.h"
#include "platform/System.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

namespace {

constexpr char PicturesPrefix[] = "/pictures/";
// The icon is handed out as it is, but only while it is an icon of a sensible size.
constexpr std::uintmax_t MaxIconSize = 1 << 20;

// The part of the instrument a texture slot shows, as the page names it.
const char* PartName(int slot) {
    switch (static_cast<TextureSlot>(slot)) {
    case SlotCard: return "card";
    case SlotFaceMask: return "faceMask";
    case SlotFace: return "face";
    case SlotNeedle2Mask: return "needle2Mask";
    case SlotNeedle2: return "needle2";
    case SlotNeedle1Mask: return "needle1Mask";
    case SlotNeedle1: return "needle1";
    case SlotPositionMode: return "positionMode";
    case SlotSizeMode: return "sizeMode";
    case SlotNeedle2Selector: return "needle2Selector";
    case SlotNeedle1Selector: return "needle1Selector";
    }
    return "";
}

// The instrument stands a white picture in for a missing mask (it covers nothing) and a black
// one for any other missing picture (it adds nothing): display/Textures.cpp.
bool IsMaskSlot(int slot) {
    return slot == SlotFaceMask || slot == SlotNeedle1Mask || slot == SlotNeedle2Mask;
}

// A number as JSON, in as few digits as read back to the same double.
std::string Number(double value) {
    char text[32];
    for (int digits = 15; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

std::string SelectorJson(const geometry::SelectorPlacement& p) {
    return "{\"vorX\":" + Number(p.vorX) + ",\"vorY\":" + Number(p.vorY) + ",\"vorTurn\":" + Number(p.vorTurn) +
           ",\"adfX\":" + Number(p.adfX) + ",\"adfY\":" + Number(p.adfY) + ",\"halfWidth\":" + Number(p.halfWidth) +
           ",\"halfHeight\":" + Number(p.halfHeight) + "}";
}

// A decoded picture (rows bottom-up, padded to 4 bytes) as a 24-bit Windows bitmap file.
std::string BitmapFile(const DibImage& image) {
    const std::size_t rowBytes = DibRgbRowBytes(image.width);
    const std::size_t pixelBytes = rowBytes * static_cast<std::size_t>(image.height);
    std::string file(54 + pixelBytes, '\0');
    auto* b = reinterpret_cast<unsigned char*>(&file[0]);
    b[0] = 'B';
    b[1] = 'M';
    PutLe32(b + 2, static_cast<std::uint32_t>(file.size()));
    PutLe32(b + 10, 54);
    PutLe32(b + 14, 40);
    PutLe32(b + 18, static_cast<std::uint32_t>(image.width));
    PutLe32(b + 22, static_cast<std::uint32_t>(image.height));
    b[26] = 1;   // planes
    b[28] = 24;  // bits a pixel
    PutLe32(b + 34, static_cast<std::uint32_t>(pixelBytes));
    for (std::int32_t y = 0; y < image.height; ++y) {
        const unsigned char* from = image.rgb.data() + rowBytes * static_cast<std::size_t>(y);
        unsigned char* to = b + 54 + rowBytes * static_cast<std::size_t>(y);
        for (std::int32_t x = 0; x < image.width; ++x) {
            to[3 * x] = from[3 * x + 2];
            to[3 * x + 1] = from[3 * x + 1];
            to[3 * x + 2] = from[3 * x];
        }
    }
    return file;
}

std::string JoinPath(const std::string& folder, const char* name) {
    if (folder.empty()) return name;
    char last = folder.back();
    return last == '/' || last == '\\' ? folder + name : folder + PathDelimiter + name;
}

bool ReadPicture(const std::string& folder, const char* name, DibImage& image) {
    const std::string path = MatchFileName(JoinPath(folder, name).c_str());
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(path), error) &&
           ReadBitmapFile(path.c_str(), image) && image.width > 0 && image.height > 0;
}

WebReply NotFound() {
    return {404, "text/plain; charset=utf-8", "not found\n"};
}

const char* PageContentType(const std::string& name) {
    auto endsWith = [&](const char* ending) {
        std::size_t n = std::strlen(ending);
        return name.size() >= n && name.compare(name.size() - n, n, ending) == 0;
    };
    if (endsWith(".html")) return "text/html; charset=utf-8";
    if (endsWith(".js")) return "text/javascript; charset=utf-8";
    if (endsWith(".webmanifest")) return "application/manifest+json";
    if (endsWith(".css")) return "text/css; charset=utf-8";
    return "application/octet-stream";
}

WebReply Picture(const std::string& folder, const PictureFile& file) {
    DibImage image;
    if (!ReadPicture(folder, file.name, image)) {
        // Without its card there is no instrument to show, as in the instrument itself.
        if (file.slot == SlotCard) return NotFound();
        image.width = image.height = 1;
        image.rgb.assign(4, IsMaskSlot(file.slot) ? 255 : 0);
    }
    return {200, "image/bmp", BitmapFile(image)};
}

// Without an icon (or with a file that is none) the page goes without: "no content", which a
// browser takes quietly, where "not found" would be an error in its console.
WebReply Icon(const std::string& folder) {
    const WebReply none{204, "image/x-icon", ""};
    const std::string path = MatchFileName(JoinPath(folder, IconFile).c_str());
    std::error_code error;
    std::uintmax_t size = std::filesystem::file_size(std::filesystem::path(path), error);
    if (error || size < 6 || size > MaxIconSize || !std::filesystem::is_regular_file(path, error)) return none;
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // An icon file starts with 0, 0, 1, 0 (reserved, type icon).
    if (bytes.size() != size || bytes.compare(0, 4, std::string("\0\0\1\0", 4)) != 0) return none;
    return {200, "image/x-icon", bytes};
}

}  // namespace

WebReply WebSite::Get(const std::string& target) const {
    if (target.empty() || target[0] != '/') return {400, "text/plain; charset=utf-8", "bad request\n"};
    const std::string path = target.substr(0, target.find('?'));
    const std::string name = path == "/" ? "index.html" : path.substr(1);
    if (path == "/instrument.json") return {200, "application/json", InstrumentDescription()};
    if (path == "/favicon.ico") return Icon(pictureFolder_);
    for (std::size_t i = 0; i < PageFileCount; ++i) {
        if (name == PageFiles[i].name)
            return {200, PageContentType(PageFiles[i].name),
                    std::string(reinterpret_cast<const char*>(PageFiles[i].data), PageFiles[i].size)};
    }
    if (path.rfind(PicturesPrefix, 0) == 0) {
        const std::string picture = path.substr(sizeof PicturesPrefix - 1);
        for (const PictureFile& file : PictureFiles)
            if (picture == file.name) return Picture(pictureFolder_, file);
    }
    return NotFound();
}

std::string InstrumentDescription() {
    std::string json = "{\"fieldOfView\":" + Number(geometry::FieldOfView) +
                       ",\"nearPlane\":" + Number(geometry::NearPlane) + ",\"farPlane\":" + Number(geometry::FarPlane) +
                       ",\"dialDepth\":" + Number(geometry::DialDepth) + ",\"modeDepth\":" + Number(geometry::ModeDepth) +
                       ",\"selectorDepth\":" + Number(geometry::SelectorDepth) +
                       ",\"dialHalfSize\":" + Number(geometry::DialHalfSize) +
                       ",\"selectors\":{\"needle1\":" + SelectorJson(geometry::Needle1Selector) +
                       ",\"needle2\":" + SelectorJson(geometry::Needle2Selector) + "},\"pictures\":[";
    for (std::size_t i = 0; i < TextureCount; ++i) {
        if (i > 0) json += ",";
        json += "{\"file\":\"" + std::string(PictureFiles[i].name) + "\",\"slot\":" +
                std::to_string(PictureFiles[i].slot) + ",\"part\":\"" + PartName(PictureFiles[i].slot) + "\"}";
    }
    return json + "]}";
}

std::string ValuesMessage(const RawFlightValues& raw, bool live) {
    return std::string("{\"live\":") + (live ? "true" : "false") + ",\"heading\":" + std::to_string(raw.trueHeading) +
           ",\"variation\":" + std::to_string(raw.magneticVariation) + ",\"vor1\":" + std::to_string(raw.vor1Bearing) +
           ",\"vor2\":" + std::to_string(raw.vor2Bearing) + ",\"adf1\":" + std::to_string(raw.adf1Bearing) +
           ",\"adf2\":" + std::to_string(raw.adf2Bearing) + "}";
}

bool FindPictureFolder(const std::string& given, std::string& folder, std::string& error) {
    DibImage card;
    const char* cardName = PictureFiles[0].name;
    for (const PictureFile& file : PictureFiles)
        if (file.slot == SlotCard) cardName = file.name;
    if (!given.empty()) {
        if (ReadPicture(given, cardName, card)) {
            folder = given;
            return true;
        }
        error = "no readable " + std::string(cardName) + " in " + given;
        return false;
    }
    std::vector<std::string> candidates;
    const std::string program = ProgramFolder();
    if (!program.empty()) {
        const std::filesystem::path here(program);
        candidates.push_back((here.parent_path() / "share" / "korva-voradf" / "pictures").string());
        candidates.push_back(here.parent_path().string());
        candidates.push_back(program);
    }
    candidates.push_back(".");
    for (const std::string& candidate : candidates) {
        if (ReadPicture(candidate, cardName, card)) {
            folder = candidate;
            return true;
        }
    }
    error = "no pictures found (no readable " + std::string(cardName) + " beside the program or in the current folder); give --pictures DIR";
    return false;
}
