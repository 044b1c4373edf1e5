/*
 * Writes and reads the bodies of types 156, 170, 171 and 175. Encode sets m_dwLength and then
 * gives EncodeWith a lambda that writes the fields; Decode gives DecodeWith one that reads them in
 * the same order and another that empties the object. Arrays made by ReadRecords belong to the
 * PDU, and Clear frees them.
 */
#include "MmDroppedPdu.h"

bool CMmPduType156::Encode(uint8_t value, uint8_t count, const MmWordByteRecord* records)
{
    // Null records are fine with a count of 0. The test comes first, so a refused call leaves
    // m_dwLength alone.
    if (count && !records)
        return false;
    // Two records give 3 + 2 x 5 = 13 bytes, where 3 is the type, the value and the count.
    m_dwLength = LengthFor(count);
    return EncodeWith([&](CCmByteStreamNetwork& s) {
        s << value << count;
        WriteRecords(s, records, count);
    });
}

bool CMmPduType156::Decode(CCmMessageBlock& block)
{
    return DecodeWith<CCmByteStreamNetwork>(
        block, MMMSG_TYPE_DECODE_FAILED,
        [&](CCmByteStreamNetwork& s) {
            s >> m_byValue >> m_byCount;
            m_pRecords = ReadRecords<MmWordByteRecord>(s, m_byCount);
        },
        [&] { Clear(); });
}

void CMmPduType156::Clear()
{
    MmPduDeleteArray(m_pRecords);
    m_byValue = m_byCount = 0;
}

bool CMmPduType170::Encode(uint8_t pairCount, const MmHalfWordPairRecord* pairs, uint8_t wordCount,
                           const MmWordByteRecord* words, uint32_t tail)
{
    if ((pairCount && !pairs) || (wordCount && !words))
        return false;
    m_dwLength = LengthFor(pairCount, wordCount);
    return EncodeWith([&](CCmByteStreamNetwork& s) {
        s << pairCount << wordCount;
        WriteRecords(s, pairs, pairCount);
        WriteRecords(s, words, wordCount);
        s << tail;
    });
}

bool CMmPduType170::Decode(CCmMessageBlock& block)
{
    return DecodeWith<CCmByteStreamNetwork>(
        block, MMMSG_TYPE_DECODE_FAILED,
        [&](CCmByteStreamNetwork& s) {
            // Both counts stand ahead of both arrays, so they are read together.
            s >> m_byPairCount >> m_byWordCount;
            m_pPairs = ReadRecords<MmHalfWordPairRecord>(s, m_byPairCount);
            m_pWords = ReadRecords<MmWordByteRecord>(s, m_byWordCount);
            s >> m_dwTail;
        },
        [&] { Clear(); });
}

void CMmPduType170::Clear()
{
    MmPduDeleteArray(m_pPairs);
    MmPduDeleteArray(m_pWords);
    m_byPairCount = m_byWordCount = 0;
    m_dwTail = 0;
}

bool CMmPduType171::Encode(uint32_t first, uint32_t second, uint8_t value, const CCmString& text, uint8_t count,
                           const MmTwoWordsByteRecord* records)
{
    // The same text limit as in Decode, so a text that is sent can also be read back.
    if ((count && !records) || text.size() > kMaxText)
        return false;
    uint32_t textLength = static_cast<uint32_t>(text.size());
    m_dwLength = LengthFor(textLength, count);
    // The body is host order; the type byte goes first through the base.
    return EncodeWith([&](CCmByteStreamNetwork& network) {
        // A second stream on the same block, so its bytes follow those already written there.
        CCmByteStreamHost s(network.GetBlock());
        // A text of 5 bytes is sent with L = 9. The 0u keeps the expression 32 bits wide, which
        // selects the four-byte operator.
        s << first << second << value << (textLength ? textLength + 4 : 0u);
        if (textLength)
            s.Write(text.data(), textLength);
        s << count;
        WriteRecords(s, records, count);
        // s keeps a result of its own; without this line a failed body write would leave the outer
        // stream good.
        network.FailWrite(s.GetResultWrite());
    });
}

bool CMmPduType171::Decode(CCmMessageBlock& block)
{
    return DecodeWith<CCmByteStreamHost>(
        block, MMMSG_TYPE_DECODE_FAILED,
        [&](CCmByteStreamHost& s) {
            uint32_t length = 0;
            s >> m_dwFirst >> m_dwSecond >> m_byValue >> length;
            // L counts its own four bytes; below 4 the text length would wrap.
            if (length != 0 && (length < 4 || length - 4 > kMaxText)) {
                s.FailRead(CM_ERROR_INVALID_ARG);
                return;
            }
            // L = 4 gives an empty text, just as 0 does. CanRead comes before the assign, so the
            // string is not sized for bytes that are not there.
            if (length > 4 && s.CanRead(length - 4, 1)) {
                m_strText.assign(length - 4, '\0');
                s.Read(&m_strText[0], length - 4);
            }
            s >> m_byCount;
            // After a failure above, the count reads as 0.
            m_pRecords = ReadRecords<MmTwoWordsByteRecord>(s, m_byCount);
        },
        [&] { Clear(); });
}

void CMmPduType171::Clear()
{
    MmPduDeleteArray(m_pRecords);
    m_dwFirst = m_dwSecond = 0;
    m_byValue = m_byCount = 0;
    m_strText.clear();
}

bool CMmPduType175::Encode(CMmSID id, uint8_t value, uint32_t word)
{
    // Type byte 1, id 4, value 1 and word 4 make the 10.
    m_dwLength = kLength;
    return EncodeWith([&](CCmByteStreamNetwork& s) {
        WriteSID(s, id);
        s << value << word;
    });
}

bool CMmPduType175::Decode(CCmMessageBlock& block)
{
    return DecodeWith<CCmByteStreamNetwork>(
        block, MMMSG_TYPE_DECODE_FAILED,
        [&](CCmByteStreamNetwork& s) {
            ReadSID(s, m_Id);
            s >> m_byValue >> m_dwValue;
        },
        [&] {
            m_Id.Clear();
            m_byValue = 0;
            m_dwValue = 0;
        });
}
