#include "JitterBuffer.h"

#include <algorithm>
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
    m_windowArrivals++;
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
    if (!m_playing)
        StartWindow(false);   // a fresh start: its backlog is watched afresh
    DropStandingBacklog();
    const JitterPacket* packet = TakeNext();
    m_playing = packet != nullptr;
    if (!packet)
        return nullptr;
    m_windowPops++;
    m_windowLowest = std::min(m_windowLowest, m_count);
    return packet;
}

const JitterPacket* CJitterBuffer::TakeNext()
{
    if (m_count == 0)
        return nullptr;
    for (int step = 0; step < kSlots; step++, m_next++)
        if (Holds(m_next))
            return Take(m_next++);
    return nullptr;
}

// At the end of each window: it stood when packets kept arriving (one for
// every two pops at least) and no pop left fewer than kStandingPackets
// waiting. The second standing window in a row drops the oldest packets,
// down to one in hand (as after a prefetch).
void CJitterBuffer::DropStandingBacklog()
{
    if (m_windowPops < kWindowPops)
        return;
    bool standing = m_windowLowest >= kStandingPackets && 2 * m_windowArrivals >= m_windowPops;
    if (standing && m_standingBefore) {
        for (int excess = m_windowLowest - 1; excess > 0 && TakeNext(); excess--) {
        }
        standing = false;
    }
    StartWindow(standing);
}

void CJitterBuffer::StartWindow(bool standingBefore)
{
    m_standingBefore = standingBefore;
    m_windowPops = 0;
    m_windowArrivals = 0;
    m_windowLowest = kSlots;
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
    StartWindow(false);
}

} // namespace voe
