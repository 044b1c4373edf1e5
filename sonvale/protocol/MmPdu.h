// CMmPdu: the base of every control PDU. A PDU is its type byte and a body of
// fields with no gaps; it travels through the session library as one command
// to every client of the session, the sender included.
//
// Writers build a PDU object, encode it into a block of exactly its length
// and keep a chained duplicate in m_pEncoded; SendTo hands those bytes to the
// session. Readers decode from a duplicate of the received bytes; a decoder
// that fails sets the type to MMMSG_TYPE_DECODE_FAILED (150), or
// MMMSG_TYPE_QDS_DECODE_FAILED (48) for the recording-service family, and
// leaves no record, array or text behind. A PDU object belongs to the thread
// that made it.
#pragma once

#include "MmByteStream.h"
#include "MmSID.h"

#include <CmMessageBlock.h>

#include <cstdint>
#include <new>

class IMmClientSession;

enum MmPduType : uint8_t {
    MMMSG_TYPE_QDS_DECODE_FAILED = 48,
    MMMSG_TYPE_QDS_APP_START = 49,
    MMMSG_TYPE_QDS_APP_STOP = 50,
    MMMSG_TYPE_QDS_APP_STATUS_REPORT = 51,
    MMMSG_TYPE_QDS_APP_PAUSE = 52,
    MMMSG_TYPE_QDS_APP_INFO = 53,
    MMMSG_TYPE_QDS_APP_PAUSE_REPORT = 54,
    MMMSG_TYPE_DECODE_FAILED = 150,
    MMMSG_TYPE_151 = 151,
    MMMSG_TYPE_152 = 152,
    MMMSG_TYPE_153 = 153,
    MMMSG_TYPE_154 = 154,
    MMMSG_TYPE_155 = 155,
    MMMSG_TYPE_156 = 156,
    MMMSG_TYPE_157 = 157,
    MMMSG_TYPE_AUDIO_MUTE_MIC = 158,
    MMMSG_TYPE_AUDIO_SET_PRESENTER = 159,
    MMMSG_TYPE_AUDIO_SPEAKER = 160,
    MMMSG_TYPE_AUDIO_OPTION_V2 = 161,
    MMMSG_TYPE_170 = 170,
    MMMSG_TYPE_171 = 171,
    MMMSG_TYPE_AUDIO_SPEAKER_LIST = 172,
    MMMSG_TYPE_173 = 173,
    MMMSG_TYPE_TAVRIN_CALL = 174,
    MMMSG_TYPE_175 = 175,
    MMMSG_TYPE_SELECT_CHANGE = 205,
    MMMSG_TYPE_USER_INFO_EX = 248,
    MMMSG_TYPE_USER_INFO = 249,
    MMMSG_TYPE_AUDIO_REGISTER = 250,
    MMMSG_TYPE_PROBER_PING = 251,
    MMMSG_TYPE_PROBER_REPORT = 252,
    MMMSG_TYPE_TAVRIN_CALL_RESULT = 253,
};

class CMmPdu
{
public:
    explicit CMmPdu(uint8_t type = 0) : m_byType(type), m_dwLength(0), m_pEncoded(nullptr) {}
    virtual ~CMmPdu()
    {
        if (m_pEncoded)
            m_pEncoded->DestroyChained();
    }

    uint8_t GetType() const { return m_byType; }
    uint32_t GetLength() const { return m_dwLength; }
    // The encoded bytes, or null when the PDU was not (or could not be)
    // encoded.
    CCmMessageBlock* GetPDUData() const { return m_pEncoded; }

    // SendCommand (session id, 1, length, bytes, 0) with the encoded bytes;
    // the session's result, or -1 without a session or an encoding.
    int SendTo(IMmClientSession* session, uint32_t sessionId) const;

    uint8_t m_byType;
    uint32_t m_dwLength;
    CCmMessageBlock* m_pEncoded;

protected:
    // Writes the type byte and, through writeBody (stream), the body into a
    // block of m_dwLength bytes; keeps the bytes only when the stream stayed
    // good and filled the block exactly.
    template <typename WriteBody>
    bool EncodeWith(WriteBody writeBody);

    // Reads the type byte and, through readBody (stream), the body; when the
    // stream failed, clear () drops what was read and the type becomes
    // failType.
    template <typename Stream, typename ReadBody, typename ClearFn>
    bool DecodeWith(CCmMessageBlock& block, uint8_t failType, ReadBody readBody, ClearFn clear);

private:
    CMmPdu(const CMmPdu&) = delete;
    CMmPdu& operator=(const CMmPdu&) = delete;

    bool KeepEncoded(CCmMessageBlock& block, bool good);
};

template <typename WriteBody>
bool CMmPdu::EncodeWith(WriteBody writeBody)
{
    CCmMessageBlock block(m_dwLength);
    CCmByteStreamNetwork stream(block);
    stream << m_byType;
    writeBody(stream);
    return KeepEncoded(block, stream.IsGood());
}

template <typename Stream, typename ReadBody, typename ClearFn>
bool CMmPdu::DecodeWith(CCmMessageBlock& block, uint8_t failType, ReadBody readBody, ClearFn clear)
{
    uint8_t type = 0;
    CCmByteStreamNetwork head(block);
    head >> type;
    Stream stream(block);
    if (!head.IsGood())
        stream.FailRead(head.GetResultRead());
    readBody(stream);
    if (stream.IsGood())
        return true;
    clear();
    m_byType = failType;
    return false;
}

// A CMmSID on a stream, through the session library's coders.
template <bool N>
void WriteSID(CCmByteStreamT<N>& stream, const CMmSID& id)
{
    if (stream.GetResultWrite() == CM_OK)
        stream.FailWrite(id.Encode(stream.GetBlock()));
}

template <bool N>
void ReadSID(CCmByteStreamT<N>& stream, CMmSID& id)
{
    id.Clear();
    if (stream.GetResultRead() == CM_OK)
        stream.FailRead(id.Decode(stream.GetBlock()));
}

// Records and arrays of the decoders: plain new (nothrow) and delete, with a
// test hook that makes the n-th allocation from now fail (0: none), so that
// the failure paths can be driven. The hook returns how many allocations
// were still to go before the failing one (0: it happened, or none was set).
bool MmPduAllocationAllowed();
unsigned int MmPduFailAllocation(unsigned int nth);

template <typename T>
T* MmPduNewArray(uint32_t count)
{
    if (count == 0 || !MmPduAllocationAllowed())
        return nullptr;
    return new (std::nothrow) T[count]();
}

template <typename T>
void MmPduDeleteArray(T*& items)
{
    delete[] items;
    items = nullptr;
}

template <typename T>
T* MmPduNew()
{
    return MmPduAllocationAllowed() ? new (std::nothrow) T() : nullptr;
}

template <typename T>
void MmPduDelete(T*& item)
{
    delete item;
    item = nullptr;
}
