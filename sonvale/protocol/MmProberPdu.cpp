/*
 * Codes the prober's ping and report records on a stream and wraps them in their PDUs. To send, a
 * PDU sets its length from the record, then EncodeWith writes the type byte and the record its own
 * fields. To receive, a PDU allocates a record, which a failure at any step deletes. A record's
 * Encode and Decode must keep the same field order.
 */
#include "MmProberPdu.h"

#include <cstring>

namespace {

long StreamResult(const CCmByteStreamNetwork& stream)
{
    return stream.IsGood() ? CM_OK : CM_ERROR_FAILURE;
}

} // namespace

long CPingInfo::Encode(CCmByteStreamNetwork& s) const
{
    s << m_byVersion << m_byType << m_dwConfId << m_dwUserId << m_dwSendTime << m_dwSequence;
    for (uint32_t word : m_dwReserved)
        s << word;
    return StreamResult(s);
}

long CPingInfo::Decode(CCmByteStreamNetwork& s)
{
    s >> m_byVersion >> m_byType >> m_dwConfId >> m_dwUserId >> m_dwSendTime >> m_dwSequence;
    for (uint32_t& word : m_dwReserved)
        s >> word;
    return StreamResult(s);
}

CJitterInfo::~CJitterInfo()
{
    MmPduDeleteArray(m_pMemInfo);
}

uint32_t CJitterInfo::WireLength() const
{
    // 68 is 2 for version and type, 16 for the next four words, 2 for the name's length, 44 for
    // eleven figures and 4 for the count. A five-byte name and two memory records give 68 + 5 + 24
    // = 97.
    return 68 + static_cast<uint32_t>(m_strUserName.size()) + MmMemInfo::kWireSize * m_dwMemCount;
}

bool CJitterInfo::SetMemInfo(const MmMemInfo* entries, uint32_t count)
{
    // Freed before the copy, so entries must not point into the current array; a failed allocation
    // leaves an empty list.
    MmPduDeleteArray(m_pMemInfo);
    m_dwMemCount = 0;
    if (count == 0)
        return true;
    m_pMemInfo = MmPduNewArray<MmMemInfo>(count);
    if (!m_pMemInfo)
        return false;
    std::memcpy(m_pMemInfo, entries, sizeof(MmMemInfo) * count);
    m_dwMemCount = count;
    return true;
}

long CJitterInfo::Encode(CCmByteStreamNetwork& s) const
{
    s << m_byVersion << m_byType << m_dwConfId << m_dwSessionId << m_dwReserved << m_dwUserId << m_strUserName;
    s << m_dwTotal << m_dwLost << m_dwDelayAvg << m_dwDelayMax << m_dwDelayMin << m_dwJitterAvg << m_dwJitterMax
      << m_dwJitterMin << m_dwCpuAvg << m_dwCpuMax << m_dwCpuMin;
    s << m_dwMemCount;
    for (uint32_t i = 0; i < m_dwMemCount; ++i) {
        // At most seven characters are copied, so the eighth byte stays 0 even when szName fills
        // all eight.
        char name[8] = {0};
        std::memcpy(name, m_pMemInfo[i].szName, sizeof name - 1);
        s.Write(name, sizeof name);
        s << m_pMemInfo[i].dwValue;
    }
    return StreamResult(s);
}

long CJitterInfo::Decode(CCmByteStreamNetwork& s)
{
    s >> m_byVersion >> m_byType >> m_dwConfId >> m_dwSessionId >> m_dwReserved >> m_dwUserId >> m_strUserName;
    s >> m_dwTotal >> m_dwLost >> m_dwDelayAvg >> m_dwDelayMax >> m_dwDelayMin >> m_dwJitterAvg >> m_dwJitterMax
      >> m_dwJitterMin >> m_dwCpuAvg >> m_dwCpuMax >> m_dwCpuMin;
    uint32_t count = 0;
    s >> count;
    // The count comes from the sender, so the unread bytes must cover it before memory is taken:
    // 1000 records need 12000 bytes.
    if (count && s.CanRead(count, MmMemInfo::kWireSize)) {
        m_pMemInfo = MmPduNewArray<MmMemInfo>(count);
        if (!m_pMemInfo)
            s.FailRead(CM_ERROR_OUT_OF_MEMORY);
    }
    // On a new record this is reached with a count of 0, too few bytes or no memory, and
    // m_dwMemCount stays 0 beside the null array.
    if (!m_pMemInfo)
        return StreamResult(s);
    m_dwMemCount = count;
    for (uint32_t i = 0; i < count; ++i) {
        s.Read(m_pMemInfo[i].szName, sizeof m_pMemInfo[i].szName);
        m_pMemInfo[i].szName[sizeof m_pMemInfo[i].szName - 1] = '\0';
        s >> m_pMemInfo[i].dwValue;
    }
    return StreamResult(s);
}

bool CMmPduProberPing::Encode(const CPingInfo& info)
{
    m_dwLength = kLength;
    return EncodeWith([&](CCmByteStreamNetwork& s) { info.Encode(s); });
}

bool CMmPduProberPing::Decode(CCmMessageBlock& block)
{
    return DecodeWith<CCmByteStreamNetwork>(
        block, MMMSG_TYPE_DECODE_FAILED,
        [&](CCmByteStreamNetwork& s) {
            // Stored in the member before decoding, so that the clearing step below can delete a
            // half-read record.
            m_pPingInfo = MmPduNew<CPingInfo>();
            if (!m_pPingInfo)
                s.FailRead(CM_ERROR_OUT_OF_MEMORY);
            else if (m_pPingInfo->Decode(s) != CM_OK)
                s.FailRead(CM_ERROR_FAILURE);
        },
        [&] { MmPduDelete(m_pPingInfo); });
}

bool CMmPduProberReport::Encode(const CJitterInfo& info)
{
    m_dwLength = 1 + info.WireLength();
    return EncodeWith([&](CCmByteStreamNetwork& s) { info.Encode(s); });
}

bool CMmPduProberReport::Decode(CCmMessageBlock& block)
{
    return DecodeWith<CCmByteStreamNetwork>(
        block, MMMSG_TYPE_DECODE_FAILED,
        [&](CCmByteStreamNetwork& s) {
            // On failure, deleting the record also frees its memory array through the destructor
            // of CJitterInfo.
            m_pJitterInfo = MmPduNew<CJitterInfo>();
            if (!m_pJitterInfo)
                s.FailRead(CM_ERROR_OUT_OF_MEMORY);
            else if (m_pJitterInfo->Decode(s) != CM_OK)
                s.FailRead(CM_ERROR_FAILURE);
        },
        [&] { MmPduDelete(m_pJitterInfo); });
}
