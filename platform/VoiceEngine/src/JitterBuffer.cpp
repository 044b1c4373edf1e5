#include "JitterBuffer.h"

#include "TimeScaler.h"

#include <algorithm>
#include <cstring>

namespace voe {

namespace {

// Signed distance from a to b in sequence space.
int SequenceDistance(uint16_t a, uint16_t b)
{
    return static_cast<int16_t>(static_cast<uint16_t>(b - a));
}

int SquareRoot(int value)
{
    if (value <= 0)
        return 0;
    int root = value, next = (value + 1) / 2;
    while (next < root) {
        root = next;
        next = (root + value / root) / 2;
    }
    return root;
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

int CJitterBuffer::TargetMs() const
{
    return std::min(m_delay.TargetMs(m_nowMs), kMaxTargetMs);
}

const JitterPacket* CJitterBuffer::PopNext()
{
    if (m_count == 0) {
        m_flowing = false;
        return nullptr;
    }
    if (!m_everPlayed && m_count < kPrefetchPackets)
        return nullptr;
    const int target = TargetMs();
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

CJitterBuffer::FramePlan CJitterBuffer::Decoded(int samples, bool quiet, int queuedSamples)
{
    const int frameMs = std::max(1, samples * 1000 / kSampleRate);
    if (frameMs != m_frameMs) {
        // A new frame length changes every stream position: measure afresh.
        m_frameMs = frameMs;
        m_delay.Reset();
    }
    const int playingMs = m_playingDelayMs + queuedSamples * 1000 / kSampleRate;
    const int excess = playingMs - TargetMs() - kHeadroomMs;
    FramePlan plan;
    if (MayDiscard(quiet, excess)) {
        plan.action = FrameAction::Discard;
        return plan;
    }
    plan.speedPermille = SpeedFor(excess);
    return plan;
}

// A frame of speech only when the buffer would overflow: the packets held
// leave fewer than kOverflowRoomSlots free, and the next ones would push out
// packets not yet played. A quiet one whenever a frame or more of excess is really waiting.
bool CJitterBuffer::MayDiscard(bool quiet, int excessMs) const
{
    if (m_count > 0 && kSlots - (SequenceDistance(m_next, m_referenceSequence) + 1) < kOverflowRoomSlots)
        return true;
    return quiet && Holds(m_next) && StreamGoesOn() && SpareMs(excessMs) >= m_frameMs;
}

// Faster only by what is really waiting: the stream goes on and the packets
// held cover the excess. The speed grows with the root of the excess: a
// small one drains gently, a second of it at 1.5.
int CJitterBuffer::SpeedFor(int excessMs)
{
    if (excessMs < 0) {
        m_compressing = false;
        const int deficit = std::min(-excessMs, kSlowestDeficitMs);
        return 1000 - (1000 - CTimeScaler::kSlowestPermille) * deficit / kSlowestDeficitMs;
    }
    const int spare = StreamGoesOn() ? SpareMs(excessMs) : 0;
    m_compressing = spare > 0 && (m_compressing || spare >= kCompressFromMs);
    if (!m_compressing)
        return 1000;
    const int scale = CTimeScaler::kFastestPermille - 1000;
    return 1000 + scale * SquareRoot(std::min(spare, kFastestExcessMs) * kFastestExcessMs) / kFastestExcessMs;
}

// A stream that paused and went on with the next sequence number looks late
// until the base has moved, yet holds nothing to spare.
int CJitterBuffer::SpareMs(int excessMs) const
{
    return std::max(0, std::min(excessMs, m_count * m_frameMs));
}

// Packets arrived after the one playing, and lately: a clip handed over at
// once, or the end of a talk, is no lag to make up.
bool CJitterBuffer::StreamGoesOn() const
{
    return m_lastArrivalMs > m_playingArrivalMs && m_nowMs - m_lastArrivalMs <= kStoppedAfterMs;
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
    m_compressing = false;
}

void CJitterBuffer::Clear()
{
    Restart();
    m_delay.Reset();
}

} // namespace voe
