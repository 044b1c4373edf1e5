/*
 * Turns script text into canned answers and converts call PDUs between bytes and CallRecord.
 * ParseCallScript cuts the text at commas and ParseAnswer takes each piece apart, the kind before
 * the value because the kind decides how the value is read. SetScript stores the parsed list and
 * NextAnswer steps through it. ReadRequest, WriteResult and CallModelOf keep no state; the two
 * readers share ReadRecord, whose field order WriteResult repeats.
 */
#include "DvCallService.h"

#include <cstdlib>

namespace dv {

namespace {

constexpr uint8_t kUserInfoType = 249;
constexpr uint8_t kUserInfoExType = 248;
constexpr uint16_t kRecordPresent = 1;

// A decimal number of at most nine digits, with an optional sign when
// allowed; false for anything else.
bool ParseNumber(const std::string& text, bool sign, long* value)
{
    size_t digits = text.size() - (sign && !text.empty() && text[0] == '-' ? 1 : 0);
    // The empty case is tested first, so text[0] is read only when it exists. Nine digits give at
    // most 999999999, which fits a 32-bit long, so strtol cannot overflow.
    if (digits == 0 || digits > 9 || text.find_first_not_of("-0123456789") != std::string::npos ||
        text.find('-', 1) != std::string::npos || (!sign && text[0] == '-'))
        return false;
    *value = std::strtol(text.c_str(), nullptr, 10);
    return true;
}

bool ParseKind(const std::string& kind, CallAnswer* answer)
{
    if (kind == "accept")
        answer->kind = CallAnswer::ACCEPT;
    else if (kind == "refuse")
        answer->kind = CallAnswer::REFUSE;
    else if (kind == "wrong-model")
        answer->kind = CallAnswer::WRONG_MODEL;
    else if (kind == "none")
        answer->kind = CallAnswer::NO_ANSWER;
    else
        return false;
    // A plain "refuse" keeps this 5; for "refuse=7" ParseValue runs afterwards and overwrites it.
    answer->result = answer->kind == CallAnswer::REFUSE ? kDefaultRefusal : 0;
    return true;
}

bool ParseValue(const std::string& value, CallAnswer* answer)
{
    long code = 0;
    switch (answer->kind) {
    case CallAnswer::REFUSE:
        // Zero is turned down because it is the result an accepted call carries.
        if (!ParseNumber(value, true, &code) || code == 0)
            return false;
        answer->result = static_cast<int32_t>(code);
        return true;
    case CallAnswer::NO_ANSWER:
        return false;
    default:
        // The flag tells "accept=" (an empty text was given) from "accept" (none was given).
        answer->hasCallInText = true;
        answer->callInText = value;
        return true;
    }
}

bool ParseAnswer(const std::string& text, CallAnswer* answer)
{
    std::string body = text;
    // "accept=1234@500" splits at index 11 into the delay 500 and the body "accept=1234", whose
    // '=' is at 6. A second '@' would end up in the delay and fail ParseNumber.
    size_t at = text.find('@');
    if (at != std::string::npos) {
        long delay = 0;
        if (!ParseNumber(text.substr(at + 1), false, &delay) || static_cast<uint32_t>(delay) > kMaxAnswerDelayMs)
            return false;
        answer->delayMs = static_cast<uint32_t>(delay);
        body = text.substr(0, at);
    }
    size_t equals = body.find('=');
    if (!ParseKind(body.substr(0, equals), answer))
        return false;
    return equals == std::string::npos || ParseValue(body.substr(equals + 1), answer);
}

// Checks nothing itself: callers ask Good() once after the last field.
void ReadRecord(CDvReader& r, CallRecord* record)
{
    record->version = r.U32();
    record->hybridEnabled = r.U32();
    record->callModel = r.U32();
    record->serverAddress = r.Text();
    record->conferenceText = r.Text();
    record->callInText = r.Text();
}

} // namespace

bool ParseCallScript(const std::string& text, std::vector<CallAnswer>* script)
{
    // Collected apart, so a bad piece late in the text leaves the caller's script alone.
    std::vector<CallAnswer> parsed;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        CallAnswer answer;
        if (!ParseAnswer(text.substr(start, end - start), &answer))
            return false;
        parsed.push_back(answer);
        start = end + 1;
        // For "accept," end is 6 and the size 7; without this test the loop would just stop and
        // accept the text. An empty piece in the middle fails in ParseKind instead.
        if (end + 1 == text.size())
            return false;  // a trailing comma
    }
    *script = std::move(parsed);
    return true;
}

void CDvCallService::SetScript(std::vector<CallAnswer> script)
{
    m_script = std::move(script);
    m_next = 0;
}

CallAnswer CDvCallService::NextAnswer()
{
    if (m_script.empty())
        return CallAnswer();
    const CallAnswer& answer = m_script[m_next];
    // Stops at the last index: a script of two gives entries 0, 1, 1, 1.
    if (m_next + 1 < m_script.size())
        ++m_next;
    return answer;
}

bool CDvCallService::ReadRequest(const Bytes& pdu, CallRecord* record)
{
    if (pdu.empty() || pdu[0] != kCallRequestType)
        return false;
    CDvReader r(pdu.data() + 1, static_cast<uint32_t>(pdu.size() - 1));
    // Read into a local, so a request cut short leaves the caller's record unchanged.
    CallRecord read;
    if (r.U16() == kRecordPresent)
        ReadRecord(r, &read);
    if (!r.Good())
        return false;
    *record = std::move(read);
    return true;
}

Bytes CDvCallService::WriteResult(const CallRecord& record, int32_t result)
{
    CDvWriter w(0);
    w.U8(kCallResultType).U16(kRecordPresent);
    w.U32(record.version).U32(record.hybridEnabled).U32(record.callModel);
    w.Text(record.serverAddress).Text(record.conferenceText).Text(record.callInText);
    // A negative code travels as its two's complement, -1 as 0xFFFFFFFF. The closing 0 marks the
    // extended record as absent.
    w.U32(static_cast<uint32_t>(result)).U16(0);
    return w.FinishBody();
}

// 249: name; u32 node; u16 word; u32 presenter; opt {u16 w2, w1, w0};
//      opt media-session record
// 248: the same with opt {u16; u32; text; u32; u32} for the session words.
uint32_t CDvCallService::CallModelOf(const Bytes& joinUserData)
{
    if (joinUserData.empty() || (joinUserData[0] != kUserInfoType && joinUserData[0] != kUserInfoExType))
        return 0;
    CDvReader r(joinUserData.data() + 1, static_cast<uint32_t>(joinUserData.size() - 1));
    // These fields are read only to get past them; their sizes must match the layout above or the
    // record is read from the wrong place.
    r.Text();
    r.U32();
    r.U16();
    r.U32();
    if (r.U16() == kRecordPresent) {
        if (joinUserData[0] == kUserInfoType) {
            r.U16();
            r.U16();
            r.U16();
        } else {
            r.U16();
            r.U32();
            r.Text();
            r.U32();
            r.U32();
        }
    }
    if (r.U16() != kRecordPresent)
        return 0;
    CallRecord record;
    ReadRecord(r, &record);
    return r.Good() ? record.callModel : 0;
}

} // namespace dv
