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
    if (m_started && SequenceDistance(m_next, header.sequence) < 0) {
        // Before playout starts, a packet overtaken by a later one (the
        // second of a pair arriving first) is not late: it plays first.
        if (m_everPlayed || SequenceDistance(header.sequence, m_referenceSequence) >= kSlots)
            return false;
        m_next = header.sequence;
    }
    if (m_started && SequenceDistance(m_next, header.sequence) >= kSlots)
        Restart();   // the sender jumped far ahead: start again from this packet
    if (Holds(header.sequence))
        return false;
    const bool first = !m_started;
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
    if (first) {
        m_next = header.sequence;
        m_referenceSequence = header.sequence;
        m_referenceIndex = 0;
        m_started = true;
    }
    // Stamped with the tick that can first play it.
    m_arrivalMs[index] = m_lastArrivalMs = m_nowMs + kTickMs;
    m_delay.Arrived(m_lastArrivalMs, MediaMs(header.sequence), first || header.marker);
    if (SequenceDistance(m_referenceSequence, header.sequence) > 0) {
        m_referenceIndex += SequenceDistance(m_referenceSequence, header.sequence);
        m_referenceSequence = header.sequence;
    }
    return true;
}

const JitterPacket* CJitterBuffer::PopNext()
{
    if (m_count == 0 || m_stretch) {
        m_flowing = m_flowing && m_stretch;
        m_stretch = false;
        return nullptr;
    }
    if (!m_everPlayed && m_count < kPrefetchPackets)
        return nullptr;
    const int target = m_delay.TargetMs(m_nowMs);
    const uint16_t held = FirstHeld();
    if (held != m_next) {
        // Packets are missing: wait for them until the one after them is due.
        if (DelayOf(held) < target) {
            m_flowing = false;
            return nullptr;
        }
        m_next = held;
    } else if (!m_flowing && m_everPlayed && DelayOf(held) < target) {
        return nullptr;   // after a wait, the flow starts again when its packet is due
    }
    m_playingDelayMs = DelayOf(m_next);
    m_playingArrivalMs = m_arrivalMs[m_next % kSlots];
    m_flowing = true;
    m_everPlayed = true;
    return Take(m_next++);
}

CJitterBuffer::FrameAction CJitterBuffer::Decoded(int samples, bool quiet)
{
    const int frameMs = std::max(1, samples * 1000 / kSampleRate);
    if (frameMs != m_frameMs) {
        // A new frame length changes every stream position: measure afresh.
        m_frameMs = frameMs;
        m_delay.Reset();
    }
    const int excess = m_playingDelayMs - m_delay.TargetMs(m_nowMs) - kHeadroomMs;
    if (excess < m_frameMs) {
        m_excessSinceMs = -1;
        if (quiet && excess < 0 && m_nowMs - m_lastStretchMs >= kStretchSpacingMs) {
            m_lastStretchMs = m_nowMs;
            m_stretch = true;
        }
        return FrameAction::Play;
    }
    if (m_excessSinceMs < 0)
        m_excessSinceMs = m_nowMs;
    return MayDiscard(quiet, excess) ? FrameAction::Discard : FrameAction::Play;
}

// Only what is really waiting is discarded: the next packet is in hand and
// the packets held cover the excess (a stream that paused and went on with
// the next sequence number looks late until the base has moved, yet holds
// nothing to spare). And only while the stream goes on: a clip handed over
// at once, or the end of a talk, plays whole.
bool CJitterBuffer::MayDiscard(bool quiet, int excess)
{
    if (!Holds(m_next) || m_count * m_frameMs < excess)
        return false;
    if (m_lastArrivalMs <= m_playingArrivalMs || m_nowMs - m_lastArrivalMs > kStoppedAfterMs)
        return false;
    if (quiet)
        return true;
    if (m_nowMs - m_lastSpeechDiscardMs < kSpeechDiscardSpacingMs)
        return false;
    if (excess < kSpeechExcessMs && m_nowMs - m_excessSinceMs < kExcessPatienceMs)
        return false;
    m_lastSpeechDiscardMs = m_nowMs;
    return true;
}

bool CJitterBuffer::Holds(uint16_t sequence) const
{
    return m_used[sequence % kSlots] && m_slots[sequence % kSlots].sequence == sequence;
}

uint16_t CJitterBuffer::FirstHeld() const
{
    uint16_t sequence = m_next;
    for (int step = 0; step < kSlots && !Holds(sequence); step++)
        sequence++;
    return sequence;
}

int64_t CJitterBuffer::MediaMs(uint16_t sequence) const
{
    return (m_referenceIndex + SequenceDistance(m_referenceSequence, sequence)) * m_frameMs;
}

const JitterPacket* CJitterBuffer::Take(uint16_t sequence)
{
    m_used[sequence % kSlots] = false;
    m_count--;
    return Slot(sequence);
}

// Forgets the packets and the stream position; the delays measured stay.
void CJitterBuffer::Restart()
{
    std::memset(m_used, 0, sizeof m_used);
    m_count = 0;
    m_started = false;
    m_everPlayed = false;
    m_flowing = false;
    m_stretch = false;
}

void CJitterBuffer::Clear()
{
    Restart();
    m_delay.Reset();
    m_excessSinceMs = -1;
}

} // namespace voe
