// Fuzz target: the bytes a data-server client sends, as the server's reader cuts them into
// requests and the server answers each. The first byte sets the size of the pieces the rest
// arrives in (as TCP may cut it); the same bytes in one piece must give the same requests and
// the same end. A sanitizer report, a request with a zero byte or over the bound, a reply
// that is not a whole number, or a malformed request answered with anything but 0, is a finding.
#include "bridge/server/DataServer.h"
#include "bridge/server/RequestReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

void Check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "request finding: %s\n", what);
    std::abort();
}

// Every request the reader gives for the bytes in pieces of that size; broken set at the end.
std::vector<std::string> Requests(const char* bytes, std::size_t size, std::size_t piece, bool& broken) {
    RequestReader reader;
    std::vector<std::string> requests;
    std::string request;
    for (std::size_t at = 0; at < size; at += piece) {
        reader.Add(bytes + at, std::min(piece, size - at));
        while (reader.Next(request)) requests.push_back(request);
        if (reader.Broken()) break;
    }
    broken = reader.Broken();
    return requests;
}

bool WholeNumber(const std::string& text) {
    std::size_t digits = text.size() > 0 && text[0] == '-' ? 1 : 0;
    return digits < text.size() && text.find_first_not_of("0123456789", digits) == std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = 1 + data[0] % 64;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    bool brokenInPieces = false, brokenWhole = false;
    std::vector<std::string> inPieces = Requests(bytes, size - 1, piece, brokenInPieces);
    std::vector<std::string> whole = Requests(bytes, size - 1, size, brokenWhole);
    Check(inPieces == whole, "the pieces TCP makes changed the requests");
    Check(brokenInPieces == brokenWhole, "the pieces TCP makes changed where the bytes stop framing");

    static OffsetMemory memory;
    static DataServer server(memory);
    for (const std::string& request : whole) {
        Check(request.size() <= RequestReader::MaxRequestLength, "a request over the bound");
        Check(request.find('\0') == std::string::npos, "a request with its zero byte inside");
        bool wellFormed = true;
        std::string reply = server.Answer(request, wellFormed);
        Check(WholeNumber(reply), "a reply that is not a whole number");
        if (!wellFormed) Check(reply == "0", "a malformed request answered with another value than 0");
    }
    return 0;
}
