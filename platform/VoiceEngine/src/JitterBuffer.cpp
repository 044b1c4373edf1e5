#include "JitterBuffer.h"

#include <cstring>

namespace voe {

namespace {

// Signed distance from a to b in sequence space.
int SequenceDistance(uint16_t a, uint16_t b)
{
    return static_cast<int16_t>(static_cast<uint16_t>(b - a));
}

} // namespace

bool CJitterBuffer::Insert(const RtpHeader& header, const uint8_t* payload, int length)
{
    if (length <= 0 || length > kMaxPayloadBytes)
        return false;
    if (m_started && SequenceDistance(m_next, header.sequence) < 0)
        return false;
    if (m_started && SequenceDistance(m_next, header.sequence) >= kSlots)
        Clear();   // the sender jumped far ahead: start again from this packet
    if (Holds(header.sequence))
        return false;
    int index = header.sequence % kSlots;
    if (m_used[index])
        m_count--;   // an older packet that never played
    JitterPacket& slot = m_slots[index];
    slot.sequence = header.sequence;
    slot.payloadType = header.payloadType;
    slot.length = length;
    std::memcpy(slot.payload, payload, length);
    m_used[index] = true;
    m_count++;
    if (!m_started) {
        m_next = header.sequence;
        m_started = true;
    }
    return true;
}

const JitterPacket* CJitterBuffer::PopNext()
{
    if (!m_playing && m_count < kPrefetchPackets)
        return nullptr;
    m_playing = m_count > 0;
    if (!m_playing)
        return nullptr;
    for (int step = 0; step < kSlots; step++, m_next++)
        if (Holds(m_next))
            return Take(m_next++);
    m_playing = false;
    return nullptr;
}

const JitterPacket* CJitterBuffer::Take(uint16_t sequence)
{
    m_used[sequence % kSlots] = false;
    m_count--;
    return Slot(sequence);
}

void CJitterBuffer::Clear()
{
    std::memset(m_used, 0, sizeof m_used);
    m_count = 0;
    m_playing = false;
    m_started = false;
}

} // namespace voe
