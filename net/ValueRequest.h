// One simulator value asked of the data server: "offset,size,code" and a zero byte out,
// the text of one number back, gathered up to its zero byte however many pieces it comes in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class TKvTcpBlockClient;

// The longest reply text taken (without its zero byte); a longer one means the connection no
// longer frames replies, and it is given up.
inline constexpr std::size_t MaxReplyLength = std::size_t(1) << 20;
// A reply without a zero byte is complete once nothing more has come for this long.
inline constexpr int ReplySettleMilliseconds = 250;

// The data server's client, network mode only: made with each window and gone with it.
extern TKvTcpBlockClient* TcpClient;

// Asks the data server held by TcpClient; 0 while it is not connected.
double RequestValue(std::int32_t offset, const std::string& sizeText, const std::string& codeText);

// A server that has answered none of a pipelined frame's outstanding replies for this long
// is taken for one that answers only one request at a time.
inline constexpr int PipelineSilenceMilliseconds = 1000;

struct ValueRequestText {
    std::int32_t offset;
    const char* sizeText;
    const char* codeText;
};

enum class PipelineOutcome {
    Answered,     // every reply came; the numbers are the server's
    NotAnswered,  // the connection is down, broke or was given up: every number is 0
    Stalled,      // the server fell silent before the last reply: connection closed, all 0
};

// Sends all the requests at once, then takes the replies in the order asked: one round trip
// for the lot. Replies in pieces are gathered as for a single request; each must end with its
// zero byte, except the last one, which may also end by nothing more coming. The numbers are
// converted only once all replies are in, so that a missing reply never shifts another
// value into the wrong place: a frame that is not answered in full gives zeros.
PipelineOutcome RequestValues(const ValueRequestText* requests, std::size_t count, double* numbers);
