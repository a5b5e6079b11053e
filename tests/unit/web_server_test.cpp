// korva-bridge's web server over real loopback sockets, with raw requests so that no client
// tidies a path up first: what it hands out and what it refuses, the pictures as the instrument
// would read them, the values' WebSocket (pushed on change, at most 60 a second, beats while
// steady, "live" gone after silence), and its bounds (connections, slow, oversized requests).
#include "bridge/web/WebServer.h"
#include "bridge/web/WebSite.h"

#include "TestSupport.h"
#include "display/PictureFiles.h"
#include "formats/DibReader.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

int Connect(std::uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Up to `wanted` bytes, waiting at most timeoutMs for each read; "" and closed = true at the end.
std::string Receive(int fd, std::size_t wanted, int timeoutMs, bool* closed = nullptr) {
    std::string bytes;
    if (closed) *closed = false;
    while (bytes.size() < wanted) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) break;
        char buffer[65536];
        ssize_t n = recv(fd, buffer, std::min(sizeof buffer, wanted - bytes.size()), 0);
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    return bytes;
}

// Whether the server closes the connection within timeoutMs (anything it sends is skipped).
bool ClosedWithin(int fd, int timeoutMs) {
    Clock::time_point end = Clock::now() + milliseconds(timeoutMs);
    while (Clock::now() < end) {
        bool closed = false;
        Receive(fd, 1 << 20, 50, &closed);
        if (closed) return true;
    }
    return false;
}

struct Reply {
    int status = 0;
    std::string head, body;
};

// One request on a connection of its own; the reply read to its end (the request says close).
Reply Request(std::uint16_t port, const std::string& text) {
    Reply reply;
    int fd = Connect(port);
    if (fd < 0) return reply;
    send(fd, text.data(), text.size(), MSG_NOSIGNAL);
    std::string all = Receive(fd, 64 << 20, 2000);
    close(fd);
    std::size_t end = all.find("\r\n\r\n");
    if (all.rfind("HTTP/1.1 ", 0) != 0 || end == std::string::npos) return reply;
    reply.status = std::atoi(all.c_str() + 9);
    reply.head = all.substr(0, end);
    reply.body = all.substr(end + 4);
    return reply;
}

Reply Get(std::uint16_t port, const std::string& target) {
    return Request(port, "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
}

// The page's end of the values' WebSocket, frames read by hand (the server's are unmasked).
class PageClient {
public:
    explicit PageClient(std::uint16_t port) : fd_(Connect(port)) {
        const std::string upgrade =
            "GET /values HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
        send(fd_, upgrade.data(), upgrade.size(), MSG_NOSIGNAL);
        std::string head;
        while (head.find("\r\n\r\n") == std::string::npos) {
            std::string byte = Receive(fd_, 1, 2000);
            if (byte.empty()) break;
            head += byte;
        }
        accepted_ = head.rfind("HTTP/1.1 101", 0) == 0;
    }
    ~PageClient() {
        if (fd_ >= 0) close(fd_);
    }
    bool Accepted() const { return accepted_; }

    // The next text message, or "" when none came within timeoutMs.
    std::string Next(int timeoutMs) {
        for (;;) {
            std::string head = Receive(fd_, 2, timeoutMs);
            if (head.size() < 2) return "";
            std::uint64_t length = static_cast<unsigned char>(head[1]) & 0x7F;
            int extra = length == 126 ? 2 : length == 127 ? 8 : 0;
            if (extra) {
                std::string more = Receive(fd_, static_cast<std::size_t>(extra), timeoutMs);
                length = 0;
                for (unsigned char c : more) length = (length << 8) | c;
            }
            std::string payload = Receive(fd_, static_cast<std::size_t>(length), timeoutMs);
            if ((head[0] & 0x0F) == 1) return payload;
        }
    }

private:
    int fd_;
    bool accepted_ = false;
};

class WebServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const PictureFile& file : PictureFiles)
            std::filesystem::copy_file(testsupport::RunDir() + "/" + file.name, pictures_.File(file.name));
        std::filesystem::copy_file(testsupport::RunDir() + "/" + IconFile, pictures_.File(IconFile));
    }
    void StartServer(WebLimits limits = {}) {
        server_ = std::make_unique<WebServer>(WebSite(pictures_.Path()), limits);
        std::string error;
        ASSERT_TRUE(server_->Start("127.0.0.1", 0, error)) << error;
    }
    std::uint16_t Port() const { return server_->Port(); }

    testsupport::TempDir pictures_;
    std::unique_ptr<WebServer> server_;
};

// Only the page, its scripts, the description, the listed pictures and the icon come out;
// every other spelling of a path, however it tries to climb out or reach a file that lies
// in the picture folder, is not found. Nothing can be changed.
TEST_F(WebServerTest, HandsOutItsOwnFilesAndNothingElse) {
    testsupport::WriteWholeFile(pictures_.File("secret.txt"), "not for the network");
    StartServer();
    const struct {
        const char* target;
        int status;
        const char* type;
    } cases[] = {
        {"/", 200, "text/html"},
        {"/index.html?from=home-screen", 200, "text/html"},
        {"/korva.js", 200, "text/javascript"},
        {"/conversion.js", 200, "text/javascript"},
        {"/instrument.json", 200, "application/json"},
        {"/pictures/VOR_ADF.txr", 200, "image/bmp"},
        {"/pictures/VOR1ADF.txr", 200, "image/bmp"},
        {"/favicon.ico", 200, "image/x-icon"},
        {"/pictures/secret.txt", 404, ""},
        {"/secret.txt", 404, ""},
        {"/pictures/../secret.txt", 404, ""},
        {"/pictures/../../../../etc/passwd", 404, ""},
        {"/../../../../etc/passwd", 404, ""},
        {"/pictures/%2e%2e/%2e%2e/etc/passwd", 404, ""},
        {"/pictures/..%2f..%2fetc%2fpasswd", 404, ""},
        {"/pictures/..%5c..%5csecret.txt", 404, ""},
        {"/pictures/%2Fetc%2Fpasswd", 404, ""},
        {"/pictures//etc/passwd", 404, ""},
        {"//etc/passwd", 404, ""},
        {"/etc/passwd", 404, ""},
        {"/pictures/VOR_ADF.txr%00.js", 404, ""},
        {"/pictures/./VOR_ADF.txr", 404, ""},
        {"/pictures/C:\\Windows\\win.ini", 404, ""},
        {"/pictures/", 404, ""},
        {"http://127.0.0.1/etc/passwd", 400, ""},
        {"*", 400, ""},
    };
    for (const auto& c : cases) {
        Reply reply = Get(Port(), c.target);
        EXPECT_EQ(reply.status, c.status) << c.target;
        if (c.status == 200) {
            EXPECT_NE(reply.head.find(std::string("Content-Type: ") + c.type), std::string::npos) << c.target;
        }
        EXPECT_EQ(reply.body.find("not for the network"), std::string::npos) << c.target;
    }
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
        Reply reply = Request(Port(), std::string(method) + " /instrument.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(reply.status, 405) << method;
    }
    // A request that carries a body is not read on.
    int fd = Connect(Port());
    const std::string post = "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello";
    send(fd, post.data(), post.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(ClosedWithin(fd, 2000));
    close(fd);

    // A second bridge cannot take the page's port.
    WebServer second{WebSite(pictures_.Path())};
    std::string error;
    EXPECT_FALSE(second.Start("127.0.0.1", Port(), error));
    EXPECT_NE(error.find("is in use"), std::string::npos) << error;
}

// The page gets the pixels the instrument would: any kind of bitmap decoded by the
// instrument's reader and handed out plain; a missing mask as white, another missing picture
// as black, and without the card no instrument at all.
TEST_F(WebServerTest, PicturesAsTheInstrumentReadsThem) {
    std::filesystem::copy_file(testsupport::TestDataDir() + "/bmpsuite/g/pal8rle.bmp", pictures_.File("VOR_ADF.txr"),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(pictures_.File("VOR_ADF_ind_mask.txr"));
    std::filesystem::remove(pictures_.File("VOR2_ago.txr"));
    StartServer();

    DibImage original, served;
    ASSERT_TRUE(ReadBitmapFile(pictures_.File("VOR_ADF.txr").c_str(), original));
    Reply card = Get(Port(), "/pictures/VOR_ADF.txr");
    ASSERT_EQ(card.status, 200);
    ASSERT_TRUE(DecodeBitmap(reinterpret_cast<const unsigned char*>(card.body.data()), card.body.size(), served));
    EXPECT_EQ(served.width, original.width);
    EXPECT_EQ(served.height, original.height);
    EXPECT_TRUE(served.rgb == original.rgb);

    const struct {
        const char* name;
        unsigned char level;
    } standIns[] = {{"VOR_ADF_ind_mask.txr", 255}, {"VOR2_ago.txr", 0}};
    for (const auto& s : standIns) {
        Reply reply = Get(Port(), std::string("/pictures/") + s.name);
        DibImage image;
        ASSERT_EQ(reply.status, 200) << s.name;
        ASSERT_TRUE(DecodeBitmap(reinterpret_cast<const unsigned char*>(reply.body.data()), reply.body.size(), image));
        EXPECT_EQ(image.width, 1);
        EXPECT_EQ(image.rgb[0], s.level) << s.name;
    }

    // A picture loaded again comes as "not modified" while it stays the same.
    const std::size_t tagAt = card.head.find("ETag: ");
    ASSERT_NE(tagAt, std::string::npos);
    const std::string tag = card.head.substr(tagAt + 6, card.head.find("\r\n", tagAt) - tagAt - 6);
    const std::string again = "GET /pictures/VOR_ADF.txr HTTP/1.1\r\nHost: x\r\nConnection: close\r\nIf-None-Match: ";
    Reply unchanged = Request(Port(), again + tag + "\r\n\r\n");
    EXPECT_EQ(unchanged.status, 304);
    EXPECT_TRUE(unchanged.body.empty());
    EXPECT_EQ(Request(Port(), again + "\"0\"\r\n\r\n").status, 200);

    // Without an icon the page quietly has none; without the card there is no instrument.
    std::filesystem::remove(pictures_.File(IconFile));
    EXPECT_EQ(Get(Port(), "/favicon.ico").status, 204);
    std::filesystem::remove(pictures_.File("VOR_ADF.txr"));
    EXPECT_EQ(Get(Port(), "/pictures/VOR_ADF.txr").status, 404);
}

// The folder given must hold the card; without one given, the current folder will do.
TEST_F(WebServerTest, PictureFolderIsFoundOrRefused) {
    std::string folder, error;
    EXPECT_TRUE(FindPictureFolder(pictures_.Path(), folder, error)) << error;
    EXPECT_EQ(folder, pictures_.Path());
    testsupport::TempDir empty;
    EXPECT_FALSE(FindPictureFolder(empty.Path(), folder, error));
    EXPECT_NE(error.find("VOR_ADF.txr"), std::string::npos) << error;
    testsupport::ScopedCurrentDirectory here(pictures_.Path());
    EXPECT_TRUE(FindPictureFolder("", folder, error)) << error;
    EXPECT_EQ(testsupport::RealPath(folder), testsupport::RealPath(pictures_.Path()));
}

// A page gets the values at once, then each change (the ends of every field as they are),
// never more than 60 a second however fast they change and never losing the last one, one
// message a second while they stay, and "live": false once the source has been silent.
TEST_F(WebServerTest, ValuesArePushedOnChangeBoundedAndBeaten) {
    WebLimits limits;
    limits.silentAfter = milliseconds(600);
    StartServer(limits);
    PageClient page(Port());
    ASSERT_TRUE(page.Accepted());
    EXPECT_EQ(page.Next(1000),
              "{\"live\":false,\"heading\":0,\"variation\":0,\"vor1\":0,\"vor2\":0,\"adf1\":0,\"adf2\":0}");
    for (int i = 0; i < 50 && server_->ConnectedPages() != 1; ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(server_->ConnectedPages(), 1u);

    RawFlightValues raw;
    raw.trueHeading = 0xFFFFFFFFu;
    raw.magneticVariation = -32768;
    raw.vor1Bearing = 65535;
    raw.vor2Bearing = 0;
    raw.adf1Bearing = 32767;
    raw.adf2Bearing = -32768;
    server_->Publish(raw);
    EXPECT_EQ(page.Next(1000), "{\"live\":true,\"heading\":4294967295,\"variation\":-32768,\"vor1\":65535,"
                               "\"vor2\":0,\"adf1\":32767,\"adf2\":-32768}");

    // A change every millisecond for half a second.
    std::size_t messages = 0;
    std::string last;
    std::thread reader([&] {
        for (std::string m; !(m = page.Next(300)).empty();) {
            ++messages;
            last = m;
            if (m.find("\"heading\":499,") != std::string::npos) break;
        }
    });
    const Clock::time_point start = Clock::now();
    for (std::uint32_t i = 0; i < 500; ++i) {
        raw.trueHeading = i;
        server_->Publish(raw);
        std::this_thread::sleep_until(start + milliseconds(i + 1));
    }
    reader.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    EXPECT_GE(messages, 10u);
    EXPECT_LE(messages, static_cast<std::size_t>(seconds * 60) + 2) << "in " << seconds << " s";
    EXPECT_NE(last.find("\"heading\":499,"), std::string::npos) << last;

    // Steady values: a beat a second, live until the source has been silent long enough.
    std::string beat = page.Next(1500);
    EXPECT_NE(beat.find("\"heading\":499,"), std::string::npos) << beat;
    std::string silent;
    for (int i = 0; i < 4 && silent.find("\"live\":false") == std::string::npos; ++i) silent = page.Next(1500);
    EXPECT_NE(silent.find("\"live\":false,\"heading\":499,"), std::string::npos) << silent;
}

// Connections beyond the limit are closed at once; a request that does not arrive whole in
// time, one that trickles in, and one too large are cut off; none of them is ever answered,
// and every closed connection is counted out again.
TEST_F(WebServerTest, ConnectionsAndRequestsAreBounded) {
    WebLimits limits;
    limits.maxConnections = 4;
    limits.requestTime = milliseconds(2500);
    StartServer(limits);

    int held[4];
    for (int& fd : held) fd = Connect(Port());
    for (int i = 0; i < 50 && server_->OpenConnections() != 4; ++i) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(server_->OpenConnections(), 4u);
    int extra = Connect(Port());
    EXPECT_TRUE(ClosedWithin(extra, 1000)) << "a fifth connection is turned away at once";
    close(extra);
    for (int fd : held) {
        EXPECT_TRUE(ClosedWithin(fd, 4000)) << "an idle connection is closed after the request time";
        close(fd);
    }

    server_->Stop();
    limits.requestTime = milliseconds(400);
    StartServer(limits);
    int trickle = Connect(Port());
    const std::string request = "GET /instrument.json HTTP/1.1\r\nHost: x\r\n\r\n";
    const Clock::time_point start = Clock::now();
    bool closed = false;
    for (std::size_t i = 0; i < request.size() && !closed; ++i) {
        send(trickle, &request[i], 1, MSG_NOSIGNAL);
        std::string got = Receive(trickle, 1, 50, &closed);
        EXPECT_TRUE(got.empty()) << "answered a trickled request";
    }
    EXPECT_TRUE(closed || ClosedWithin(trickle, 1000));
    EXPECT_LT(Clock::now() - start, milliseconds(1500));
    close(trickle);

    Reply large = Request(Port(), "GET / HTTP/1.1\r\nHost: x\r\nX-Filler: " + std::string(20000, 'a') + "\r\n\r\n");
    EXPECT_EQ(large.status, 0) << large.head;

    for (int i = 0; i < 100 && server_->OpenConnections() != 0; ++i) std::this_thread::sleep_for(milliseconds(10));
    EXPECT_EQ(server_->OpenConnections(), 0u);
    EXPECT_EQ(Get(Port(), "/instrument.json").status, 200) << "still serving after all that";
}

}  // namespace
