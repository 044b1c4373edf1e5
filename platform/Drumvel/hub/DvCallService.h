// CDvCallService: the telephony conference service as the hub plays it. A
// hybrid client asks for its telephone call with PDU 174 (the call request)
// and the service answers that client alone with PDU 253 (the call result:
// media-session record, result, no extended record). Tests script the
// answers; without a script every call is accepted at once.
//
// The answer's record echoes the request's version, enabled word, server
// address and conference text; its call model is the one the client put in
// its join user data (249 or 248), and its third text is the call-in user id
// (the client's node id in decimal unless the script gives a text).
//
// A script is text, one answer per request, the last one repeating:
//   answer[,answer...]     answer := kind [=value] [@delay in ms]
//   accept[=text]          result 0, the client's call model
//   refuse[=code]          result code (not 0; 5 unless given)
//   wrong-model[=text]     result 0, the other call model (0 <-> 1)
//   none                   no answer at all
// e.g. "refuse=7", "accept=1234@500", "none,accept". A text runs to the next
// ',' or '@'.
//
// Plain values, used by the hub's one thread at a time.
#pragma once

#include "DvMessages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dv {

constexpr uint8_t kCallRequestType = 174;
constexpr uint8_t kCallResultType = 253;
constexpr int32_t kDefaultRefusal = 5;
constexpr uint32_t kMaxAnswerDelayMs = 10 * 60 * 1000;

struct CallAnswer {
    enum Kind { ACCEPT, REFUSE, WRONG_MODEL, NO_ANSWER };
    Kind kind = ACCEPT;
    int32_t result = 0;
    bool hasCallInText = false;
    std::string callInText;
    uint32_t delayMs = 0;
};

// The media-session record of PDUs 174 and 253, in field order.
struct CallRecord {
    uint32_t version = 0;
    uint32_t hybridEnabled = 0;
    uint32_t callModel = 0;
    std::string serverAddress;
    std::string conferenceText;
    std::string callInText;
};

// False, leaving script as it was, for a malformed script; an empty text is
// the empty script.
bool ParseCallScript(const std::string& text, std::vector<CallAnswer>* script);

class CDvCallService
{
public:
    void SetScript(std::vector<CallAnswer> script);
    // The answer to the next request: the script's next, the last one again
    // once it is used up, or an accept without a script.
    CallAnswer NextAnswer();

    // The record of a call request (the PDU's bytes, type byte first); a
    // request without a record gives an empty one. False when the bytes are
    // not a whole request.
    static bool ReadRequest(const Bytes& pdu, CallRecord* record);
    // The call result PDU's bytes.
    static Bytes WriteResult(const CallRecord& record, int32_t result);
    // The call model in a hybrid client's join user data (249 or 248); 0
    // when the data has none.
    static uint32_t CallModelOf(const Bytes& joinUserData);

private:
    std::vector<CallAnswer> m_script;
    size_t m_next = 0;
};

} // namespace dv
