#include "JitterBuffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace voe {

namespace {

// Signed distance from a to b in sequence space.
int SequenceDistance(uint16_t a, uint16_t b)
{
    return static_cast<int16_t>(static_cast<uint16_t>(b - a));
}

// A stream's timestamps count up to 2^40 ticks (years) from its start; a
// stream running past that starts again, so that no position overflows.
constexpr int64_t kMaxTimestampTicks = int64_t(1) << 40;

// Timestamp ticks as ms, rounded down before the stream's start too.
int64_t TicksToMs(int64_t ticks, int clockRate)
{
    const int64_t scaled = ticks * 1000;
    const int64_t ms = scaled / clockRate;
    return scaled % clockRate < 0 ? ms - 1 : ms;
}

} // namespace

bool CJitterBuffer::Insert(const RtpHeader& header, const uint8_t* payload, int length, int clockRate)
{
    if (length <= 0 || length > kMaxPayloadBytes || clockRate <= 0)
        return false;
    const bool confirms = Confirms(header, clockRate);
    m_jumpHeld = false;   // only the very next packet confirms a jump
    if (confirms) {
        Restart();
        m_startWhenDue = true;
        Place(m_jumpHeader, m_jump.payload, m_jump.length, m_jumpClockRate);
        return Place(header, payload, length, clockRate);
    }
    switch (FitOf(header, clockRate)) {
    case Fit::Late:
        return false;
    case Fit::Jump:
        HoldJump(header, payload, length, clockRate);
        return false;
    case Fit::Fits:
        break;
    }
    return Place(header, payload, length, clockRate);
}

CJitterBuffer::Fit CJitterBuffer::FitOf(const RtpHeader& header, int clockRate) const
{
    if (!m_started)
        return Fit::Fits;
    if (header.ssrc != m_ssrc || clockRate != m_clockRate || !InTime(header))
        return Fit::Jump;
    const int ahead = SequenceDistance(m_next, header.sequence);
    if (ahead >= 0)
        return ahead < kSlots ? Fit::Fits : Fit::Jump;
    // Behind the next to play, and so at or behind the newest; a distance
    // the other way is half the sequence space away.
    const int behind = -SequenceDistance(m_newestSequence, header.sequence);
    if (behind < 0 || behind > kMaxMisorder)
        return Fit::Jump;
    // Before playout starts, a packet overtaken by a later one (the second
    // of a pair arriving first) is not late: it plays first.
    return m_everPlayed ? Fit::Late : Fit::Fits;
}

// A packet spans at most kMaxPacketMs; a talk spurt (marker) may begin any
// time later.
bool CJitterBuffer::InTime(const RtpHeader& header) const
{
    const int64_t ticks = static_cast<int32_t>(header.timestamp - m_newestTimestamp);
    if (std::abs(m_newestTicks + ticks) > kMaxTimestampTicks)
        return false;
    if (header.marker && ticks > 0)
        return true;
    const int64_t packets = std::abs(SequenceDistance(m_newestSequence, header.sequence));
    return std::abs(ticks) <= packets * kMaxPacketMs * m_clockRate / 1000;
}

bool CJitterBuffer::Confirms(const RtpHeader& header, int clockRate) const
{
    if (!m_jumpHeld || header.ssrc != m_jumpHeader.ssrc || clockRate != m_jumpClockRate)
        return false;
    const int step = SequenceDistance(m_jumpHeader.sequence, header.sequence);
    if (step != 1 && step != -1)
        return false;
    const int64_t ticks = step * static_cast<int64_t>(static_cast<int32_t>(header.timestamp - m_jumpHeader.timestamp));
    return ticks >= 0 && ticks <= int64_t(kMaxPacketMs) * clockRate / 1000;
}

void CJitterBuffer::HoldJump(const RtpHeader& header, const uint8_t* payload, int length, int clockRate)
{
    m_jumpHeld = true;
    m_jumpHeader = header;
    m_jumpClockRate = clockRate;
    m_jump.length = length;
    std::memcpy(m_jump.payload, payload, length);
}

bool CJitterBuffer::Place(const RtpHeader& header, const uint8_t* payload, int length, int clockRate)
{
    const bool first = !m_started;
    if (first) {
        m_started = true;
        m_next = m_newestSequence = header.sequence;
        m_newestTimestamp = header.timestamp;
        m_newestTicks = header.timestamp;
        m_ssrc = header.ssrc;
        m_clockRate = clockRate;
    }
    if (Holds(header.sequence))
        return false;
    const bool spurt = first || StartsSpurt(header);
    if (SequenceDistance(m_next, header.sequence) < 0)
        m_next = header.sequence;   // overtaken before playout started
    const int index = header.sequence % kSlots;
    if (m_used[index])
        m_count--;   // an older packet that never played
    JitterPacket& slot = m_slots[index];
    slot.sequence = header.sequence;
    slot.payloadType = header.payloadType;
    slot.length = length;
    std::memcpy(slot.payload, payload, length);
    m_used[index] = true;
    m_count++;
    m_mediaMs[index] = TicksToMs(TimestampTicks(header.timestamp), m_clockRate);
    // Stamped with the tick that can first play it.
    m_arrivalMs[index] = m_lastArrivalMs = m_nowMs + kTickMs;
    m_delay.Arrived(m_lastArrivalMs, m_mediaMs[index], spurt);
    if (SequenceDistance(m_newestSequence, header.sequence) > 0) {
        m_newestTicks = TimestampTicks(header.timestamp);
        m_newestSequence = header.sequence;
        m_newestTimestamp = header.timestamp;
    }
    return true;
}

// A talk spurt starts with the marked packet when it comes first. When the
// packet after it overtook it (or it was lost) and came after the stream had
// stopped, that packet starts the spurt, and the marked one, late, is
// measured against it.
bool CJitterBuffer::StartsSpurt(const RtpHeader& header) const
{
    if (SequenceDistance(m_newestSequence, header.sequence) <= 0)
        return false;
    if (header.marker)
        return true;
    const bool stopped = m_count == 0 && !m_flowing && m_nowMs + kTickMs - m_lastArrivalMs > kStoppedAfterMs;
    return stopped && m_everPlayed && SequenceDistance(m_next, header.sequence) > 0;
}

int64_t CJitterBuffer::TimestampTicks(uint32_t timestamp) const
{
    return m_newestTicks + static_cast<int32_t>(timestamp - m_newestTimestamp);
}

const JitterPacket* CJitterBuffer::PopNext()
{
    if (m_count == 0 || m_stretch) {
        m_flowing = m_flowing && m_stretch;
        m_stretch = false;
        return nullptr;
    }
    if (!m_everPlayed && !MayStart())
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
    m_frameMs = std::max(1, samples * 1000 / kSampleRate);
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

// A fresh stream starts with two packets in hand; one that started again
// after a jump starts once its first packet is due, however many came.
bool CJitterBuffer::MayStart() const
{
    if (m_startWhenDue)
        return DelayOf(FirstHeld()) >= m_delay.TargetMs(m_nowMs);
    return m_count >= kPrefetchPackets;
}

const JitterPacket* CJitterBuffer::Take(uint16_t sequence)
{
    m_used[sequence % kSlots] = false;
    m_count--;
    return Slot(sequence);
}

// Forgets the packets and the stream. The next packet re-bases the delay
// manager's timing; the jitter it measured stays, as the path is the same.
void CJitterBuffer::Restart()
{
    std::memset(m_used, 0, sizeof m_used);
    m_count = 0;
    m_started = false;
    m_everPlayed = false;
    m_flowing = false;
    m_stretch = false;
    m_startWhenDue = false;
    m_jumpHeld = false;
}

void CJitterBuffer::Clear()
{
    Restart();
    m_delay.Reset();
    m_excessSinceMs = -1;
}

} // namespace voe
