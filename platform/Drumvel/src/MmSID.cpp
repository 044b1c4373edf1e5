// The session library's coders of a session-object id: 4 bytes, most
// significant first, on a message block.
#include "MmSID.h"

#include <CmMessageBlock.h>

long CMmSID::Encode(CCmMessageBlock& block) const
{
    const uint8_t bytes[4] = {static_cast<uint8_t>(m_dwId >> 24), static_cast<uint8_t>(m_dwId >> 16),
                              static_cast<uint8_t>(m_dwId >> 8), static_cast<uint8_t>(m_dwId)};
    return block.Write(bytes, sizeof bytes);
}

long CMmSID::Decode(CCmMessageBlock& block)
{
    uint8_t bytes[4] = {0, 0, 0, 0};
    long result = block.Read(bytes, sizeof bytes);
    if (result != CM_OK) {
        m_dwId = 0;
        return result;
    }
    m_dwId = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    return CM_OK;
}
