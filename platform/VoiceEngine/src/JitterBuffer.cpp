#include "JitterBuffer.h"

#include "TimeScaler.h"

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

bool CJitterBuffer::Insert(const RtpHeader& header, const uint8_t* payload, int length, int clockRate)
{
    if (length <= 0 || length > kMaxPayloadBytes || clockRate <= 0)
        return false;
    const bool confirms = Confirms(header, clockRate);
    const bool jumpHeld = m_jumpHeld;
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
    const bool placed = Place(header, payload, length, clockRate);
    // A talk spurt's packets may overtake its marked first one: the first to
    // come leaps ahead in time and is held as a jump; the next one, in time,
    // moves the stream on, and the held one then fits it.
    if (jumpHeld && FitOf(m_jumpHeader, m_jumpClockRate) == Fit::Fits)
        Place(m_jumpHeader, m_jump.payload, m_jump.length, m_jumpClockRate);
    return placed;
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
    slot.marker = header.marker;
    slot.length = length;
    std::memcpy(slot.payload, payload, length);
    m_used[index] = true;
    m_count++;
    m_mediaMs[index] = TicksToMs(TimestampTicks(header.timestamp), m_clockRate);
    // Stamped with the tick that can first play it.
    const int64_t arrival = m_nowMs + kTickMs;
    if (arrival != m_lastArrivalMs)
        m_previousArrivalMs = m_lastArrivalMs;
    m_lastArrivalMs = arrival;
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

int CJitterBuffer::TargetMs() const
{
    return std::min(m_delay.TargetMs(m_nowMs), kMaxTargetMs);
}

CJitterBuffer::NextFrame CJitterBuffer::PopNext()
{
    if (m_count == 0)
        return Wait(false);
    if (!m_everPlayed && !MayStart())
        return NextFrame();
    const int target = TargetMs();
    const uint16_t held = FirstHeld();
    if (held != m_next) {
        // Packets are missing: wait for them until the one after them is due
        // (those before a pause the sender meant are not waited for).
        const bool pause = StartsPause(held);
        if (DelayOf(held) < target && !(pause && MayConceal(m_frameMs)))
            return Wait(pause);
        // Then their places are passed: those the wait's concealment
        // covered, then one concealed at a time while a run may go on.
        for (; held != m_next && m_waitConcealedMs >= m_frameMs; m_next++)
            m_waitConcealedMs -= m_frameMs;
        if (held != m_next && MayConceal(m_frameMs - m_waitConcealedMs))
            return ConcealPlace();
        if (DelayOf(held) < target)
            return Wait(pause);
        m_next = held;
    } else if (m_everPlayed && DelayOf(held) < target) {
        // After a wait, or a pause the sender meant, the flow starts again
        // when its packet is due.
        const bool pause = StartsPause(held);
        if (!m_flowing || m_waitConcealedMs > 0 || pause)
            return Wait(pause);
    }
    m_playingDelayMs = DelayOf(m_next);
    m_playedMediaMs = MediaMs(m_next);
    m_playedSequence = m_next;
    m_flowing = true;
    m_everPlayed = true;
    m_concealedMs = m_waitConcealedMs = 0;
    NextFrame next;
    next.packet = Take(m_next++);
    return next;
}

CJitterBuffer::NextFrame CJitterBuffer::ConcealPlace()
{
    NextFrame next;
    next.concealed = m_next++;
    next.concealedMs = m_frameMs - m_waitConcealedMs;
    m_concealedMs += next.concealedMs;
    m_waitConcealedMs = 0;
    return next;
}

bool CJitterBuffer::MayConceal(int ms) const
{
    return m_flowing && m_concealedMs + ms <= kMostConcealedMs;
}

// Waiting in a talk spurt, the flow conceals the packet it waits for, for as
// long as a run of concealment may last; the packet still plays when it
// comes. A pause the sender meant is waited out in silence.
CJitterBuffer::NextFrame CJitterBuffer::Wait(bool pause)
{
    NextFrame next;
    if (pause || !MayConceal(kTickMs)) {
        m_flowing = false;
        return next;
    }
    m_concealedMs += kTickMs;
    m_waitConcealedMs += kTickMs;
    next.concealed = m_next;
    next.concealedMs = kTickMs;
    next.waiting = true;
    return next;
}

// The first packet held after the one last played is marked and its
// timestamp leaves a gap after that one's frame.
bool CJitterBuffer::StartsPause(uint16_t held) const
{
    return m_slots[held % kSlots].marker && MediaMs(held) > ExpectedMs(held);
}

int64_t CJitterBuffer::ExpectedMs(uint16_t sequence) const
{
    return m_playedMediaMs + int64_t(SequenceDistance(m_playedSequence, sequence)) * m_frameMs;
}

CJitterBuffer::FramePlan CJitterBuffer::Decoded(int samples, int queuedSamples)
{
    m_frameMs = std::max(1, samples * 1000 / kSampleRate);
    const int playingMs = m_playingDelayMs + queuedSamples * 1000 / kSampleRate;
    const int excess = playingMs - TargetMs() - kHeadroomMs;
    FramePlan plan;
    if (MayDiscard()) {
        plan.action = FrameAction::Discard;
        return plan;
    }
    plan.speedPermille = SpeedFor(excess);
    return plan;
}

// Only when the buffer would overflow: the packets held leave fewer than
// kOverflowRoomSlots free, and the next ones would push out packets not yet
// played.
bool CJitterBuffer::MayDiscard() const
{
    return m_count > 0 && kSlots - (SequenceDistance(m_next, m_newestSequence) + 1) < kOverflowRoomSlots;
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

// Packets come one after another, and lately: a clip handed over at once,
// or the end of a talk, is no lag to make up.
bool CJitterBuffer::StreamGoesOn() const
{
    return m_nowMs - m_lastArrivalMs <= kStoppedAfterMs && m_lastArrivalMs - m_previousArrivalMs <= kStoppedAfterMs;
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
        return DelayOf(FirstHeld()) >= TargetMs();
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
    m_concealedMs = m_waitConcealedMs = 0;
    m_compressing = false;
    m_startWhenDue = false;
    m_jumpHeld = false;
}

void CJitterBuffer::Clear()
{
    Restart();
    m_delay.Reset();
    m_lastArrivalMs = m_previousArrivalMs = kNeverMs;
}

} // namespace voe
