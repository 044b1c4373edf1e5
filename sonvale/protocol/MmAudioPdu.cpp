/*
 * Writes and reads the presenter message's three 32-bit words: user, set value and a tail sent as
 * zero, 12 of its 13 bytes.
 */
#include "MmAudioPdu.h"

bool CMmPduAudioSetPresenter::Encode(uint32_t userId, uint32_t set)
{
    m_dwLength = kLength;
    return EncodeWith([&](CCmByteStreamNetwork& s) { s << userId << set << uint32_t(0); });
}

bool CMmPduAudioSetPresenter::Decode(CCmMessageBlock& block)
{
    return DecodeWith<CCmByteStreamNetwork>(
        block, MMMSG_TYPE_DECODE_FAILED, [&](CCmByteStreamNetwork& s) { s >> m_dwUserId >> m_dwSet >> m_dwTail; },
        [&] { m_dwUserId = m_dwSet = m_dwTail = 0; });
}
