/*
 * Reference jitter buffers that keep packets in a ring of kSlots slots, indexed by sequence
 * number. Insert fills the slots, and TakeNext empties them in sequence order from m_next. The two
 * PopNext rules decide when playout may start, and CBacklogRuleBuffer also drops packets when a
 * backlog persists.
 */
#include "ReferenceJitterBuffers.h"

#include <algorithm>
#include <cstring>

namespace jitter_ref {

namespace {

int SequenceDistance(uint16_t a, uint16_t b)
{
    // The signed 16-bit result handles wrapping: from 65534 to 1 is 3, and back is -3.
    return static_cast<int16_t>(static_cast<uint16_t>(b - a));
}

} // namespace

bool CRefBuffer::Insert(const voe::RtpHeader& header, const uint8_t* payload, int length)
{
    if (length <= 0 || length > voe::kMaxPayloadBytes)
        return false;
    if (m_started && SequenceDistance(m_next, header.sequence) < 0)
        return false;
    // Too far ahead for the ring: everything held is dropped, and this packet becomes the new
    // start.
    if (m_started && SequenceDistance(m_next, header.sequence) >= kSlots)
        Clear();
    if (Holds(header.sequence))
        return false;
    int index = header.sequence % kSlots;
    // Another sequence number in this slot is overwritten, so its count is taken back first.
    if (m_used[index])
        m_count--;
    RefPacket& slot = m_slots[index];
    slot.sequence = header.sequence;
    slot.payloadType = header.payloadType;
    slot.length = length;
    std::memcpy(slot.payload, payload, length);
    m_used[index] = true;
    m_count++;
    Arrived();
    if (!m_started) {
        m_next = header.sequence;
        m_started = true;
    }
    return true;
}

bool CRefBuffer::Holds(uint16_t sequence) const
{
    return m_used[sequence % kSlots] && m_slots[sequence % kSlots].sequence == sequence;
}

// The caller must know that the packet is held, as the count drops regardless. The pointer refers
// to the slot itself, which a later Insert may overwrite.
const RefPacket* CRefBuffer::Take(uint16_t sequence)
{
    m_used[sequence % kSlots] = false;
    m_count--;
    return &m_slots[sequence % kSlots];
}

const RefPacket* CRefBuffer::TakeNext()
{
    if (m_count == 0)
        return nullptr;
    // Missing numbers are skipped for good: with 7 next and only 9 held, 9 is returned, and 8 is
    // refused if it comes later.
    for (int step = 0; step < kSlots; step++, m_next++)
        if (Holds(m_next))
            return Take(m_next++);
    return nullptr;
}

void CRefBuffer::Clear()
{
    std::memset(m_used, 0, sizeof m_used);
    m_count = 0;
    m_playing = false;
    m_started = false;
}

const RefPacket* CPreBacklogBuffer::PopNext()
{
    if (!m_playing && m_count < kPrefetchPackets)
        return nullptr;
    const RefPacket* packet = TakeNext();
    // Running empty ends playing, so the prefetch must fill again.
    m_playing = packet != nullptr;
    return packet;
}

const RefPacket* CBacklogRuleBuffer::PopNext()
{
    if (!m_playing && m_count < kPrefetchPackets)
        return nullptr;
    if (!m_playing)
        StartWindow(false);
    DropStandingBacklog();
    const RefPacket* packet = TakeNext();
    m_playing = packet != nullptr;
    if (!packet)
        return nullptr;
    m_windowPops++;
    m_windowLowest = std::min(m_windowLowest, m_count);
    return packet;
}

void CBacklogRuleBuffer::DropStandingBacklog()
{
    if (m_windowPops < kWindowPops)
        return;
    bool standing = m_windowLowest >= kStandingPackets && 2 * m_windowArrivals >= m_windowPops;
    if (standing && m_standingBefore) {
        // A lowest count of 4 drops 3 packets, leaving one for the pop under way.
        for (int excess = m_windowLowest - 1; excess > 0 && TakeNext(); excess--) {
        }
        standing = false;
    }
    StartWindow(standing);
}

void CBacklogRuleBuffer::StartWindow(bool standingBefore)
{
    m_standingBefore = standingBefore;
    m_windowPops = 0;
    m_windowArrivals = 0;
    // Starts at the ring's size so that the first pop can only lower it.
    m_windowLowest = kSlots;
}

void CBacklogRuleBuffer::Clear()
{
    CRefBuffer::Clear();
    StartWindow(false);
}

} // namespace jitter_ref
