/*
 * Turns the start and information PDUs of the recording service into bytes and back. Encode checks
 * text sizes first, then sets m_dwLength and writes the fields through EncodeWith. Decode reads
 * the same fields in the same order through DecodeWith and hands it Clear as the last callable.
 * Field order and widths must match between the two lambdas, and the fixed part of LengthFor must
 * follow both.
 */
#include "MmQdsAppPdu.h"

#include <CmT120Trace.h>

namespace {

// Only writes the trace line: callers must still refuse the text themselves. The line number is a
// literal from the caller, not the position of the call.
void TraceTextAssert(int line, const char* condition)
{
    char text[128];
    CCmT120Trace::Text_Formator formatter(text, sizeof text);
    formatter << "..\\..\\h\\MmQdsAppPdu" << ":" << static_cast<long>(line) << " Assert failed: " << condition;
    CCmT120Trace::instance()->trace_string(0, formatter.text());
}

// Reads length bytes into text when they fit below limit; otherwise fails
// the stream before anything is allocated.
void ReadBoundedText(CCmByteStreamNetwork& s, uint32_t length, uint32_t limit, CCmString& text)
{
    // The limit itself is refused: with 1024, a text of 1023 bytes is the longest that passes.
    if (length >= limit) {
        s.FailRead(CM_ERROR_INVALID_ARG);
        return;
    }
    // CanRead comes before assign, so a length field larger than what the block still holds
    // allocates nothing.
    if (length == 0 || !s.CanRead(length, 1))
        return;
    text.assign(length, '\0');
    s.Read(&text[0], length);
}

} // namespace

bool CMmPduQdsAppStart::Encode(CMmSID userId, uint32_t recordId, const CCmString& address,
                               const CCmString& location, uint8_t flag)
{
    if (address.size() >= kMaxText) {
        TraceTextAssert(150, "wLen < 1024");
        return false;
    }
    if (location.size() >= kMaxText)
        return false;
    // The fixed 16 bytes are type 1, user 4, record id 4, address length 2, location length 4 and
    // flag 1. Texts of 10 and 20 bytes give 46.
    m_dwLength = LengthFor(static_cast<uint32_t>(address.size()), static_cast<uint32_t>(location.size()));
    return EncodeWith([&](CCmByteStreamNetwork& s) {
        WriteSID(s, userId);
        s << recordId;
        s.WriteString(address.data(), address.size());
        s << static_cast<uint32_t>(location.size());
        s.Write(location.data(), static_cast<uint32_t>(location.size()));
        s << flag;
    });
}

bool CMmPduQdsAppStart::Decode(CCmMessageBlock& block)
{
    return DecodeWith<CCmByteStreamNetwork>(
        block, MMMSG_TYPE_QDS_DECODE_FAILED,
        [&](CCmByteStreamNetwork& s) {
            ReadSID(s, m_UserId);
            s >> m_dwRecordId;
            uint16_t addressLength = 0;
            s >> addressLength;
            // ReadBoundedText enforces the same limit; testing here first adds the trace line. An
            // oversized location fails without one.
            if (s.IsGood() && addressLength >= kMaxText) {
                TraceTextAssert(198, "wLen<1024");
                s.FailRead(CM_ERROR_INVALID_ARG);
                return;
            }
            ReadBoundedText(s, addressLength, kMaxText, m_strCBIP);
            uint32_t locationLength = 0;
            s >> locationLength;
            ReadBoundedText(s, locationLength, kMaxText, m_strRcdLocation);
            s >> m_byFlag;
        },
        [&] { Clear(); });
}

void CMmPduQdsAppStart::Clear()
{
    m_UserId.Clear();
    m_dwRecordId = 0;
    m_strCBIP.clear();
    m_strRcdLocation.clear();
    m_byFlag = 0;
}

uint32_t CMmPduQdsAppInfo::LengthFor(const CCmString (&texts)[kTexts])
{
    // Type 1, user 4, status 1, record id 4, four length fields of 2, two ids of 4, value 1 and
    // word 4 make 31.
    uint32_t length = 31;
    for (const CCmString& text : texts)
        length += static_cast<uint32_t>(text.size());
    return length;
}

bool CMmPduQdsAppInfo::Encode(CMmSID userId, uint8_t status, uint32_t recordId, const CCmString (&texts)[kTexts],
                              CMmSID secondId, CMmSID firstId, uint8_t value, uint32_t word)
{
    // All four texts are checked before m_dwLength changes, so a refused call leaves the PDU as it
    // was.
    for (const CCmString& text : texts)
        if (text.size() >= kMaxText)
            return false;
    m_dwLength = LengthFor(texts);
    return EncodeWith([&](CCmByteStreamNetwork& s) {
        WriteSID(s, userId);
        s << status << recordId;
        for (const CCmString& text : texts)
            s << text;
        // The second id precedes the first on the wire; Decode reads them in that order too.
        WriteSID(s, secondId);
        WriteSID(s, firstId);
        s << value << word;
    });
}

bool CMmPduQdsAppInfo::Decode(CCmMessageBlock& block)
{
    return DecodeWith<CCmByteStreamNetwork>(
        block, MMMSG_TYPE_QDS_DECODE_FAILED,
        [&](CCmByteStreamNetwork& s) {
            ReadSID(s, m_UserId);
            s >> m_byStatus >> m_dwRecordId;
            for (CCmString& text : m_strTexts) {
                uint16_t length = 0;
                s >> length;
                ReadBoundedText(s, length, kMaxText, text);
            }
            ReadSID(s, m_SecondId);
            ReadSID(s, m_FirstId);
            s >> m_byValue >> m_dwValue;
        },
        [&] { Clear(); });
}

void CMmPduQdsAppInfo::Clear()
{
    m_UserId.Clear();
    m_byStatus = 0;
    m_dwRecordId = 0;
    for (CCmString& text : m_strTexts)
        text.clear();
    m_SecondId.Clear();
    m_FirstId.Clear();
    m_byValue = 0;
    m_dwValue = 0;
}
