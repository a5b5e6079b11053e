// Network sampling: the reduction of received numbers to raw fields, and whole frames of
// six requests against the stand-in's data server on loopback (linked in from its sources),
// including its misbehaviour on command.
#include "base/Configuration.h"
#include "base/Runtime.h"
#include "display/InstrumentWindow.h"
#include "flightdata/FlightData.h"
#include "flightdata/NetworkSampling.h"
#include "net/KvTcpIpcUdp.h"
#include "net/ValueRequest.h"

// The stand-in's server is a tool, not part of the instrument's library.
#include "bridge/server/DataServer.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

TEST(NetworkSamplingReduction, HeadingKeepsTheLow32BitsOfTheRoundedNumber) {
    ASSERT_EQ(std::fegetround(), FE_TONEAREST);
    const std::pair<double, std::uint32_t> cases[] = {
        {0, 0},
        {1073741824, 0x40000000u},
        {4294967295.0, 0xFFFFFFFFu},
        {-1, 0xFFFFFFFFu},  // signed reading of the same field
        {4294967296.0 + 7, 7},
        {2.5, 2},  // ties to even
        {3.5, 4},
        {9223372036854774784.0, 0xFFFFFC00u},  // the largest double below 2^63
        {9223372036854775808.0, 0},           // 2^63: beyond the 64-bit range, no error
        {-9223372036854777856.0, 0},
        {HUGE_VAL, 0},
    };
    for (const auto& [number, raw] : cases) EXPECT_EQ(HeadingFromReply(number), raw) << number;
}

TEST(NetworkSamplingReduction, WordsKeepTheLow16BitsWithinThe32BitRange) {
    const std::pair<double, int> cases[] = {
        {65535, 0xFFFF}, {-1, 0xFFFF},       {12.5, 12},          {13.5, 14},        {-0.5, 0},
        {-16384, 0xC000}, {400, 400},        {65536 + 90, 90},    {2147483647.0, 0xFFFF},
        {-2147483648.0, 0}, {2147483647.4, 0xFFFF},
    };
    for (const auto& [number, raw] : cases) EXPECT_EQ(WordFromReply(number), raw) << number;
    for (double beyond : {2147483647.5, 2147483648.0, -2147483648.6, 1e300, -HUGE_VAL}) {
        try {
            WordFromReply(beyond);
            ADD_FAILURE() << "no range error for " << beyond;
        } catch (const RangeError& error) {
            EXPECT_STREQ(error.what(), "Range check error");
        }
    }
}

// Winsock would let a second listener share the port silently (SO_REUSEADDR); the second
// server must be refused there as on Linux, and the first keep its port.
TEST(DataServerPort, ASecondServerOnTheSamePortIsRefused) {
    OffsetMemory memory;
    DataServer first(memory), second(memory);
    std::string error;
    ASSERT_TRUE(first.Start("127.0.0.1", 0, error)) << error;
    std::uint16_t port = first.Port();
    EXPECT_FALSE(second.Start("127.0.0.1", port, error));
    EXPECT_EQ(error, "port " + std::to_string(port) + " is in use");
    EXPECT_FALSE(second.Start("", port, error)) << "every interface overlaps the loopback one";
    EXPECT_EQ(first.Port(), port);
    first.Stop();
    EXPECT_TRUE(second.Start("127.0.0.1", port, error)) << "free again once the first stops: " << error;
}

TEST(DataServerAnswers, RequestsAreReadByTheirSizeAndCode) {
    OffsetMemory memory;
    memory.WriteUnsigned(0x0580, 4, 0xC0000000u);
    memory.WriteUnsigned(0x02A0, 2, 0xFFFF);
    memory.WriteUnsigned(0x0100, 8, 0xFFFFFFFFFFFFFFFFull);
    DataServer server(memory);
    struct Case {
        const char* request;
        const char* reply;
        bool wellFormed;
    };
    const Case cases[] = {
        {"1408,4,5", "3221225472", true}, {"1408,4,4", "-1073741824", true}, {"672,2,4", "-1", true},
        {"672,2,5", "65535", true},       {"672,1,6", "-1", true},           {"256,8,5", "18446744073709551615", true},
        {"256,8,4", "-1", true},          {"70000,2,4", "0", true},          {"1408,3,5", "0", false},
        {"1408,4,7", "0", false},         {"-1,2,4", "0", false},            {"x,2,4", "0", false},
        {"1408,4", "0", false},           {"1408,4,5,1", "0", false},        {"99999999999,2,4", "0", false},
        {"", "0", false},
    };
    for (const Case& c : cases) {
        bool wellFormed = !c.wellFormed;
        EXPECT_EQ(server.Answer(c.request, wellFormed), c.reply) << c.request;
        EXPECT_EQ(wellFormed, c.wellFormed) << c.request;
    }
}

// A raw loopback connection to a data server, for clients that misbehave.
class RawClient {
public:
    explicit RawClient(std::uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(0x7F000001);
        connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { closesocket(fd_); }
    bool Connected() const { return connected_; }
    void Send(const std::string& bytes) { send(fd_, bytes.data(), static_cast<int>(bytes.size()), 0); }
    // The reply text up to its zero byte; "closed" when the server ends the connection first,
    // "" when nothing came within the wait.
    std::string Receive(long waitMs = 2000) {
        std::string text;
        char c;
        for (;;) {
            if (WaitSocketReadable(fd_, waitMs / 1000, (waitMs % 1000) * 1000) <= 0) return text;
            if (recv(fd_, &c, 1, 0) <= 0) return "closed";
            if (c == '\0') return text;
            text.push_back(c);
        }
    }

private:
    SOCKET fd_ = INVALID_SOCKET;
    bool connected_ = false;
};

// The server's bounds: a connection beyond the most clients is closed at once and counted,
// the instruments already served keep their places; a client that sends nothing, or trickles
// a request without ever finishing it, is dropped after the time-out, while one that has had
// its answers and pauses stays; places freed by clients that leave are taken again.
TEST(DataServerBounds, LimitRefusesStalledClientsGoIdleOnesStay) {
    StartSocketLibrary();
    OffsetMemory memory;
    memory.WriteUnsigned(0x0580, 4, 1408);
    DataServer server(memory);
    server.SetLimits(3, std::chrono::milliseconds(400));
    std::string error;
    ASSERT_TRUE(server.Start("127.0.0.1", 0, error)) << error;

    RawClient instrument(server.Port());
    instrument.Send(std::string("1408,4,5\0", 9));
    EXPECT_EQ(instrument.Receive(), "1408");
    RawClient silent(server.Port()), trickler(server.Port());
    ASSERT_TRUE(silent.Connected() && trickler.Connected());
    trickler.Send("1");
    for (int i = 0; i < 50 && server.ConnectedClients() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(server.ConnectedClients(), 3u);

    RawClient extra(server.Port());
    EXPECT_EQ(extra.Receive(300), "closed") << "a fourth client is closed at once";
    EXPECT_EQ(server.RefusedConnections(), 1u);

    // The trickler keeps sending bytes of one request; neither it nor the silent one ever
    // finishes one within the time-out.
    for (int i = 0; i < 8; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        trickler.Send(",");
    }
    EXPECT_EQ(silent.Receive(500), "closed");
    EXPECT_EQ(trickler.Receive(500), "closed");
    EXPECT_EQ(server.DroppedClients(), 2u);
    // The instrument, idle all this while, is still served.
    instrument.Send(std::string("1408,4,5\0", 9));
    EXPECT_EQ(instrument.Receive(), "1408");

    // Clients that come and go free their places each time.
    for (int i = 0; i < 200; ++i) {
        {
            RawClient passing(server.Port());
            passing.Send(std::string("672,2,4\0", 8));
            ASSERT_EQ(passing.Receive(), "0") << "connection " << i;
        }
        for (int wait = 0; wait < 200 && server.ConnectedClients() > 1; ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    RawClient late(server.Port());
    late.Send(std::string("1408,4,5\0", 9));
    EXPECT_EQ(late.Receive(), "1408");
    EXPECT_EQ(server.RefusedConnections(), 1u);
    server.Stop();
}

// An instrument client (TcpClient) and the stand-in's data server with its offset memory.
class NetworkFrameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { StartSocketLibrary(); }

    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.Start("127.0.0.1", 0, error)) << error;
        client_ = new TKvTcpBlockClient();
        TcpClient = client_;
    }
    void TearDown() override {
        TcpClient = nullptr;
        delete client_;
        server_.Stop();
    }
    void Connect() {
        client_->SetServerPort(std::to_string(server_.Port()));
        client_->SetServerAddress("127.0.0.1");
        ASSERT_TRUE(client_->Connect());
    }
    std::string Command(const std::string& text) {
        std::vector<std::string> words;
        std::size_t start = 0, space;
        while ((space = text.find(' ', start)) != std::string::npos) {
            words.push_back(text.substr(start, space - start));
            start = space + 1;
        }
        words.push_back(text.substr(start));
        std::string reply;
        EXPECT_TRUE(server_.HandleCommand(words, reply)) << text << ": " << reply;
        return reply;
    }
    // A simulator state with every field in use: signed fields negative.
    void FillOffsetMemory() {
        memory_.WriteUnsigned(0x0580, 4, 0x40000000u);  // heading 90
        memory_.WriteUnsigned(0x02A0, 2, 0xFFFF);       // variation -1
        memory_.WriteUnsigned(0x0C56, 2, 400);
        memory_.WriteUnsigned(0x0C5C, 2, 90);
        memory_.WriteUnsigned(0x0C6A, 2, 0xC000);  // -16384: -90 degrees
        memory_.WriteUnsigned(0x02D8, 2, 0x8000);  // -32768: -180 degrees
    }
    static void ExpectRaw(const RawFlightValues& raw, std::uint32_t heading, int variation, int vor1, int vor2,
                          int adf1, int adf2) {
        EXPECT_EQ(raw.trueHeading, heading);
        EXPECT_EQ(raw.magneticVariation, variation);
        EXPECT_EQ(raw.vor1Bearing, vor1);
        EXPECT_EQ(raw.vor2Bearing, vor2);
        EXPECT_EQ(raw.adf1Bearing, adf1);
        EXPECT_EQ(raw.adf2Bearing, adf2);
    }

    OffsetMemory memory_;
    DataServer server_{memory_};
    TKvTcpBlockClient* client_ = nullptr;
};

TEST_F(NetworkFrameTest, NotConnectedGivesZeroWithoutAsking) {
    FillOffsetMemory();
    RawFlightValues raw = SampleNetworkValues();
    ExpectRaw(raw, 0, 0, 0, 0, 0, 0);
    InstrumentAngles angles = ConvertFlightValues(raw, true, false);
    EXPECT_EQ(angles.card, 0.0f);
    EXPECT_EQ(angles.needle1, 0.0f);
    EXPECT_EQ(angles.needle2, 0.0f);
    EXPECT_EQ(server_.RequestsServed(), 0u);
}

TEST_F(NetworkFrameTest, FrameGivesTheSameRawValuesAsTheSimulatorHolds) {
    memory_.WriteUnsigned(0x0580, 4, 1073741824u);
    Connect();
    RawFlightValues raw = SampleNetworkValues();
    EXPECT_EQ(ConvertFlightValues(raw, true, true).card, 90.0f);

    FillOffsetMemory();
    raw = SampleNetworkValues();
    ExpectRaw(raw, 0x40000000u, -1, 400, 90, -16384, -32768);
    InstrumentAngles angles = ConvertFlightValues(raw, true, false);
    EXPECT_EQ(angles.card, static_cast<float>(90.0 + 360.0 / 65536));
    EXPECT_EQ(angles.needle1, 400.0f);
    EXPECT_EQ(angles.needle2, -180.0f);
    EXPECT_EQ(server_.RequestsServed(), 12u);
}

TEST_F(NetworkFrameTest, ServerMisbehaviour) {
    FillOffsetMemory();
    Connect();
    // Late replies are waited for.
    Command("net delay 300");
    ExpectRaw(SampleNetworkValues(), 0x40000000u, -1, 400, 90, -16384, -32768);

    // A closed connection: that frame reads zero from there on; the next connection works.
    Command("net normal");
    Command("net close");
    ExpectRaw(SampleNetworkValues(), 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(client_->Connected());
    Connect();
    ExpectRaw(SampleNetworkValues(), 0x40000000u, -1, 400, 90, -16384, -32768);

    // A reply that is no number ends the frame with the conversion error.
    Command("net garbage");
    try {
        SampleNetworkValues();
        ADD_FAILURE() << "no conversion error";
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(), "'garbage' is not a valid floating point value");
    }
}

// The stand-in's replies in pieces, as TCP may deliver any server's: every frame still
// reads the simulator's values, frame after frame, with no reply taken for another.
TEST_F(NetworkFrameTest, RepliesInPiecesGiveTheSameValues) {
    FillOffsetMemory();
    Connect();
    for (const char* command : {"net split 30", "net bytes 2", "net zeroapart 30", "net nozero", "net normal"}) {
        SCOPED_TRACE(command);
        Command(command);
        for (int frame = 0; frame < 2; ++frame) {
            try {
                ExpectRaw(SampleNetworkValues(), 0x40000000u, -1, 400, 90, -16384, -32768);
            } catch (const RuntimeError& error) {
                ADD_FAILURE() << error.what();
            }
        }
        EXPECT_TRUE(client_->Connected());
    }
    EXPECT_EQ(Command("net stats"),
              "requests 60 malformed 0 connections 1 accepted 1 port " + std::to_string(server_.Port()) +
                  " batched 0 refused 0 dropped 0");
}

// PIPELINE=Y: the stand-in finds a frame's six requests in one read and answers them in
// order, however its replies are cut; a server that answers only one request of a read, or
// sends replies without their zero byte, leaves the frame unanswered: that frame reads 0,
// the connection goes, and from the next connection on the values come one at a time.
TEST_F(NetworkFrameTest, PipelinedFramesAndTheFallback) {
    FillOffsetMemory();
    Connect();
    PipelinedRequests = true;
    ResetPipelineFallback();
    for (const char* command : {"net normal", "net split 30", "net bytes 1", "net zeroapart 30", "net delay 300"}) {
        SCOPED_TRACE(command);
        Command(command);
        ExpectRaw(SampleNetworkValues(), 0x40000000u, -1, 400, 90, -16384, -32768);
        EXPECT_TRUE(client_->Connected());
    }
    EXPECT_FALSE(PipelineFallenBack());
    // Each frame went out in one send; a busy machine may still hand the server a frame in
    // two reads now and then, so most frames, not all, are found together.
    std::string stats = Command("net stats");
    EXPECT_EQ(stats.rfind("requests 30 malformed 0 connections 1 accepted 1 port ", 0), 0u) << stats;
    EXPECT_GE(std::stoi(stats.substr(stats.find(" batched ") + 9)), 3) << stats;

    for (const char* command : {"net onebyread", "net nozero"}) {
        SCOPED_TRACE(command);
        ResetPipelineFallback();
        Command(command);
        ExpectRaw(SampleNetworkValues(), 0, 0, 0, 0, 0, 0);
        EXPECT_FALSE(client_->Connected());
        EXPECT_TRUE(PipelineFallenBack());
        Connect();
        ExpectRaw(SampleNetworkValues(), 0x40000000u, -1, 400, 90, -16384, -32768);
        EXPECT_TRUE(client_->Connected());
    }
    PipelinedRequests = false;
    ResetPipelineFallback();
}

TEST_F(NetworkFrameTest, StatisticsCountEveryReplyAtOnce) {
    Connect();
    RequestValue(1408, "4", "5");
    RequestValue(1408, "4", "9");
    EXPECT_EQ(Command("net stats"),
              "requests 2 malformed 1 connections 1 accepted 1 port " + std::to_string(server_.Port()) +
                  " batched 0 refused 0 dropped 0");
}

}  // namespace
