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

// The filtered level counts in sixteenths of a ms.
constexpr int kLevelScale = 16;

} // namespace

int64_t CJitterBuffer::StreamMap::Ticks(uint32_t timestamp) const
{
    return newestTicks + static_cast<int32_t>(timestamp - newestTimestamp);
}

int64_t CJitterBuffer::StreamMap::PositionMs(uint32_t timestamp) const
{
    return TicksToMs(Ticks(timestamp), clockRate) + positionOffsetMs;
}

// A packet spans at most kMaxPacketMs; a talk spurt (marker) may begin any
// time later.
bool CJitterBuffer::StreamMap::InTime(const RtpHeader& header) const
{
    const int64_t ticks = static_cast<int32_t>(header.timestamp - newestTimestamp);
    if (std::abs(newestTicks + ticks) > kMaxTimestampTicks)
        return false;
    if (header.marker && ticks > 0)
        return true;
    const int64_t packets = std::abs(SequenceDistance(newestSequence, header.sequence));
    return std::abs(ticks) <= packets * kMaxPacketMs * clockRate / 1000;
}

bool CJitterBuffer::Insert(const RtpHeader& header, const uint8_t* payload, int length, int clockRate)
{
    if (length <= 0 || length > kMaxPayloadBytes || clockRate <= 0)
        return false;
    ForgetStaleJumps();
    // A packet of the stream is no restart even when it confirms a held
    // jump: a talk spurt's marked first packet overtaken by its second.
    const Fit fit = FitOf(header, clockRate);
    if (fit == Fit::Fits)
        return PlaceInStream(header, payload, length, clockRate);
    const int jump = Confirmed(header, clockRate);
    if (jump >= 0)
        return StartAgain(jump, header, payload, length, clockRate);
    if (fit == Fit::Late)
        return false;
    switch (FitOfPrevious(header, clockRate)) {
    case Fit::Fits:
        return Place(m_previous, header, payload, length, false);
    case Fit::Late:
        return false;
    default:
        HoldJump(fit, header, payload, length, clockRate);
        return false;
    }
}

CJitterBuffer::Fit CJitterBuffer::FitOf(const RtpHeader& header, int clockRate) const
{
    if (!m_started)
        return Fit::Fits;
    if (header.ssrc != m_stream.ssrc || clockRate != m_stream.clockRate || !m_stream.InTime(header))
        return Fit::Jump;
    const int fromNewest = SequenceDistance(m_stream.newestSequence, header.sequence);
    const int ahead = SequenceDistance(m_next, m_stream.Key(header.sequence));
    if (ahead >= 0)
        return ahead < kSlots && fromNewest <= kMaxMisorder ? Fit::Fits : Fit::Jump;
    // Behind the next to play, and so at or behind the newest; a distance
    // the other way is half the sequence space away.
    if (fromNewest > 0)
        return Fit::Jump;
    if (-fromNewest > kMaxMisorder)
        return Fit::Behind;
    // Before playout starts, a packet overtaken by a later one (the second
    // of a pair arriving first) is not late: it plays first.
    return m_everPlayed ? Fit::Late : Fit::Fits;
}

// The stream before a restart takes its packets still on the way up to the
// boundary while playout has not passed them; those it has passed, and old
// ones of it delivered again, are late. Past the boundary it is no longer
// the stream before.
CJitterBuffer::Fit CJitterBuffer::FitOfPrevious(const RtpHeader& header, int clockRate) const
{
    if (!m_hasPrevious || header.ssrc != m_previous.ssrc || clockRate != m_previous.clockRate ||
        !m_previous.InTime(header))
        return Fit::Jump;
    const int beforeBoundary = SequenceDistance(m_previous.Key(header.sequence), m_boundary);
    if (beforeBoundary <= 0 || beforeBoundary > kStragglerKeys + kMaxMisorder)
        return Fit::Jump;
    return SequenceDistance(m_next, m_previous.Key(header.sequence)) >= 0 ? Fit::Fits : Fit::Late;
}

int CJitterBuffer::Confirmed(const RtpHeader& header, int clockRate) const
{
    for (int i = 0; i < kHeldJumps; i++) {
        const HeldJump& jump = m_jumps[i];
        if (!jump.held || header.ssrc != jump.header.ssrc || clockRate != jump.clockRate)
            continue;
        const int step = SequenceDistance(jump.header.sequence, header.sequence);
        if (step != 1 && step != -1)
            continue;
        const int64_t ticks =
            step * static_cast<int64_t>(static_cast<int32_t>(header.timestamp - jump.header.timestamp));
        if (ticks < 0 || ticks > int64_t(kMaxPacketMs) * clockRate / 1000)
            continue;
        const bool firstMarked = step == 1 ? jump.header.marker : header.marker;
        if (jump.fit == Fit::Behind && !firstMarked)
            continue;
        return i;
    }
    return -1;
}

// The oldest held jump gives way to a new one.
void CJitterBuffer::HoldJump(Fit fit, const RtpHeader& header, const uint8_t* payload, int length, int clockRate)
{
    HeldJump* slot = &m_jumps[0];
    for (HeldJump& jump : m_jumps) {
        if (!jump.held) {
            slot = &jump;
            break;
        }
        if (jump.arrivalMs < slot->arrivalMs)
            slot = &jump;
    }
    slot->held = true;
    slot->fit = fit;
    slot->header = header;
    slot->clockRate = clockRate;
    slot->arrivalMs = m_nowMs;
    slot->packet.length = length;
    std::memcpy(slot->packet.payload, payload, length);
}

void CJitterBuffer::ForgetStaleJumps()
{
    for (HeldJump& jump : m_jumps)
        jump.held = jump.held && m_nowMs - jump.arrivalMs <= kJumpHeldMs;
}

// The new stream's keys follow the old one's after room for its packets
// still on the way, and its first packet is placed where it plays with no
// delay now: what the old stream held plays first, with the delays measured
// as they were. Only when the old stream fills so much of the buffer that
// both would not fit are its packets dropped.
bool CJitterBuffer::StartAgain(int index, const RtpHeader& header, const uint8_t* payload, int length, int clockRate)
{
    HeldJump& jump = m_jumps[index];
    jump.held = false;
    const bool heldFirst = SequenceDistance(jump.header.sequence, header.sequence) > 0;
    const RtpHeader& first = heldFirst ? jump.header : header;
    const uint16_t boundary = static_cast<uint16_t>(NewestKey() + 1 + kStragglerKeys);
    if (!m_started || SequenceDistance(m_next, boundary) + 2 > kSlots - kOverflowRoomSlots) {
        std::memset(m_used, 0, sizeof m_used);
        m_count = 0;
        m_next = boundary;
    }
    m_previous = m_stream;
    m_hasPrevious = m_started;
    m_boundary = boundary;
    m_started = true;
    m_startWhenDue = true;
    m_stream = StreamMap();
    m_stream.ssrc = header.ssrc;
    m_stream.clockRate = clockRate;
    m_stream.keyOffset = static_cast<uint16_t>(boundary - first.sequence);
    m_stream.newestSequence = first.sequence;
    m_stream.newestTimestamp = first.timestamp;
    m_stream.newestTicks = first.timestamp;
    const int64_t arrival = m_nowMs + kTickMs;
    m_stream.positionOffsetMs = m_delay.PositionDueAt(arrival) - TicksToMs(m_stream.newestTicks, clockRate);
    bool placed;
    if (heldFirst) {
        Place(m_stream, jump.header, jump.packet.payload, jump.packet.length, true);
        placed = Place(m_stream, header, payload, length, false);
    } else {
        placed = Place(m_stream, header, payload, length, true);
        Place(m_stream, jump.header, jump.packet.payload, jump.packet.length, false);
    }
    PlaceFittingJumps();
    return placed;
}

bool CJitterBuffer::PlaceInStream(const RtpHeader& header, const uint8_t* payload, int length, int clockRate)
{
    const bool first = !m_started;
    if (first) {
        m_started = true;
        m_stream = StreamMap();
        m_stream.ssrc = header.ssrc;
        m_stream.clockRate = clockRate;
        m_stream.newestSequence = header.sequence;
        m_stream.newestTimestamp = header.timestamp;
        m_stream.newestTicks = header.timestamp;
        m_next = m_stream.Key(header.sequence);
    }
    const bool placed = Place(m_stream, header, payload, length, first || StartsSpurt(header));
    PlaceFittingJumps();
    return placed;
}

// A talk spurt's packets may overtake its marked first one: the first to
// come leaps ahead in time and is held as a jump; the next one, in time,
// moves the stream on, and the held one then fits it.
void CJitterBuffer::PlaceFittingJumps()
{
    for (HeldJump& jump : m_jumps) {
        if (!jump.held || FitOf(jump.header, jump.clockRate) != Fit::Fits)
            continue;
        jump.held = false;
        Place(m_stream, jump.header, jump.packet.payload, jump.packet.length, StartsSpurt(jump.header));
    }
}

bool CJitterBuffer::Place(StreamMap& map, const RtpHeader& header, const uint8_t* payload, int length, bool spurt)
{
    const uint16_t key = map.Key(header.sequence);
    if (Holds(key))
        return false;
    if (SequenceDistance(m_next, key) < 0)
        m_next = key;   // overtaken before playout started
    const int index = key % kSlots;
    if (m_used[index])
        m_count--;   // an older packet that never played
    JitterPacket& slot = m_slots[index];
    slot.sequence = header.sequence;
    slot.payloadType = header.payloadType;
    slot.marker = header.marker;
    slot.length = length;
    std::memcpy(slot.payload, payload, length);
    m_keys[index] = key;
    m_used[index] = true;
    m_count++;
    m_mediaMs[index] = map.PositionMs(header.timestamp);
    // Stamped with the tick that can first play it.
    const int64_t arrival = m_nowMs + kTickMs;
    if (arrival != m_lastArrivalMs)
        m_previousArrivalMs = m_lastArrivalMs;
    m_lastArrivalMs = arrival;
    const bool rebased = m_delay.Arrived(m_lastArrivalMs, m_mediaMs[index], spurt);
    if (spurt && !rebased) {
        m_spurtWaiting = true;
        m_spurtKey = key;
    }
    const int ahead = SequenceDistance(map.newestSequence, header.sequence);
    if (ahead <= 0)
        return true;
    const int step = static_cast<int32_t>(header.timestamp - map.newestTimestamp);
    if (ahead == 1 && !spurt && step > 0 && step <= kMaxPacketMs * map.clockRate / 1000)
        map.spanTicks = step;
    map.newestTicks = map.Ticks(header.timestamp);
    map.newestSequence = header.sequence;
    map.newestTimestamp = header.timestamp;
    return true;
}

// A talk spurt starts with the marked packet when it comes first and its
// timestamp leaves a gap: a sender that marks every packet, or marks one
// with no pause before it, starts none. When the packet after it overtook it
// (or it was lost) and came after the stream had stopped, that packet starts
// the spurt, and the marked one, late, is measured against it.
bool CJitterBuffer::StartsSpurt(const RtpHeader& header) const
{
    if (SequenceDistance(m_stream.newestSequence, header.sequence) <= 0)
        return false;
    if (header.marker)
        return LeavesGap(header) || Stopped();
    return Stopped() && m_everPlayed && SequenceDistance(m_next, m_stream.Key(header.sequence)) > 0;
}

// A gap: at least one packet's span more than the packets from the newest
// on fill, so the sender left out a frame or more. The span is the stream's
// last step between neighbours, or the frame playing before there is one.
bool CJitterBuffer::LeavesGap(const RtpHeader& header) const
{
    const int64_t ticks = static_cast<int32_t>(header.timestamp - m_stream.newestTimestamp);
    const int64_t packets = SequenceDistance(m_stream.newestSequence, header.sequence);
    const int64_t span =
        m_stream.spanTicks > 0 ? m_stream.spanTicks : int64_t(m_frameMs) * m_stream.clockRate / 1000;
    return ticks >= (packets + 1) * span;
}

bool CJitterBuffer::Stopped() const
{
    return m_count == 0 && !m_flowing && m_nowMs + kTickMs - m_lastArrivalMs > kStoppedAfterMs;
}

int CJitterBuffer::TargetMs() const
{
    return std::min(m_delay.TargetMs(m_nowMs), kMaxTargetMs);
}

CJitterBuffer::NextFrame CJitterBuffer::PopNext()
{
    // A stream whose packets stopped coming a while ago (a clip handed over
    // at once, played out) has ended rather than paused in a talk spurt.
    if (m_count == 0)
        return Wait(m_nowMs - m_lastArrivalMs > kStoppedAfterMs);
    DropPreviousOnceSuperseded();
    if (!m_everPlayed && !MayStart())
        return NextFrame();
    const int target = TargetMs();
    const uint16_t held = FirstHeld();
    if (held != m_next) {
        // Packets are missing: wait for them until the one after them is due;
        // before a pause the sender meant, until their own place is. The
        // keys between a stream and the one that started after it are none.
        const bool restart = StartsAgainAt(held);
        const bool pause = restart || StartsPause(held);
        if (DelayOf(held) < target) {
            if (!pause || restart)
                return Wait(pause);
            if (m_delay.DelayOf(m_nowMs, ExpectedMs(m_next)) < target)
                return Wait(false);
        }
        // Then their places are passed: those the wait's concealment
        // covered, then one concealed at a time while a run may go on.
        for (; held != m_next && m_waitConcealedMs >= m_frameMs; m_next++)
            m_waitConcealedMs -= m_frameMs;
        if (held != m_next && !restart && MayConceal(m_frameMs - m_waitConcealedMs))
            return ConcealPlace();
        if (DelayOf(held) < target)
            return Wait(pause);
        m_next = held;
    } else if (m_everPlayed && DelayOf(held) < target + StartHeadroomMs(held)) {
        // After a wait, or a pause the sender meant, the flow starts again
        // when its packet is due.
        const bool pause = StartsPause(held);
        if (!m_flowing || m_waitConcealedMs > 0 || pause)
            return Wait(pause);
    }
    m_spurtWaiting = m_spurtWaiting && m_next != m_spurtKey;
    m_playingDelayMs = DelayOf(m_next);
    m_playedMediaMs = MediaMs(m_next);
    m_playedKey = m_next;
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
    next.concealed = SequenceOf(m_next++);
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
    next.concealed = SequenceOf(m_next);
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

int64_t CJitterBuffer::ExpectedMs(uint16_t key) const
{
    return m_playedMediaMs + int64_t(SequenceDistance(m_playedKey, key)) * m_frameMs;
}

bool CJitterBuffer::StartsAgainAt(uint16_t held) const
{
    return m_hasPrevious && SequenceDistance(m_next, m_boundary) > 0 && SequenceDistance(m_boundary, held) >= 0;
}

uint16_t CJitterBuffer::SequenceOf(uint16_t key) const
{
    return static_cast<uint16_t>(key - m_stream.keyOffset);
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
    plan.speedPermille = SpeedFor(excess, FilterExcess(excess));
    return plan;
}

// Only when the buffer would overflow: the packets held leave fewer than
// kOverflowRoomSlots free, and the next ones would push out packets not yet
// played.
bool CJitterBuffer::MayDiscard() const
{
    return m_count > 0 && kSlots - (SequenceDistance(m_next, NewestKey()) + 1) < kOverflowRoomSlots;
}

// Each frame moves the filtered excess a kLevelFilterFrames-th of the way.
int CJitterBuffer::FilterExcess(int excessMs)
{
    const int level = excessMs * kLevelScale;
    m_filteredExcess = m_levelKnown ? m_filteredExcess + (level - m_filteredExcess) / kLevelFilterFrames : level;
    m_levelKnown = true;
    return m_filteredExcess / kLevelScale;
}

// Playout changes speed only once the filtered level leaves the band from
// target and half the headroom to kCompressFromMs over target and headroom,
// and then until
// the flow is back at target and headroom. Slower by the deficit; faster
// only by what is really waiting: the stream goes on and the packets held
// cover the excess. The speed-up grows with the root of the excess: a small
// one drains gently, a second of it at 1.5.
int CJitterBuffer::SpeedFor(int excessMs, int filteredMs)
{
    m_stretching = excessMs < 0 && (m_stretching || filteredMs < -kHeadroomMs / 2);
    if (m_stretching || excessMs < 0) {
        m_compressing = false;
        if (!m_stretching)
            return 1000;
        const int deficit = std::max(std::min(-excessMs, kSlowestDeficitMs), kSlowestDeficitMs / 2);
        return 1000 - (1000 - CTimeScaler::kSlowestPermille) * deficit / kSlowestDeficitMs;
    }
    const int spare = StreamGoesOn() ? SpareMs(excessMs) : 0;
    m_compressing = spare > 0 && (m_compressing || SpareMs(filteredMs) >= kCompressFromMs);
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

bool CJitterBuffer::Holds(uint16_t key) const
{
    return m_used[key % kSlots] && m_keys[key % kSlots] == key;
}

uint16_t CJitterBuffer::FirstHeldFrom(uint16_t key) const
{
    for (int step = 0; step < kSlots && !Holds(key); step++)
        key++;
    return key;
}

// What the stream before holds plays first while it is due; a packet of it
// not due by the time the new stream's first one is (a talk spurt sent far
// ahead, overtaken by the packets before it) would hold the new stream back
// for as long. The new stream has replaced it: the rest of the stream before
// is dropped, and playout goes on with the new one.
void CJitterBuffer::DropPreviousOnceSuperseded()
{
    if (!m_hasPrevious || SequenceDistance(m_next, m_boundary) <= 0)
        return;
    const uint16_t held = FirstHeld();
    if (SequenceDistance(held, m_boundary) <= 0 || DelayOf(held) >= TargetMs())
        return;
    const uint16_t first = FirstHeldFrom(m_boundary);
    if (!Holds(first) || DelayOf(first) < TargetMs())
        return;
    for (; m_next != m_boundary; m_next++) {
        if (Holds(m_next))
            Take(m_next);
    }
}

// A talk spurt whose timing went on starts at the depth playout keeps,
// headroom included, so that no slower playout has to build it. One that
// started the base again measures its first packet's delay as none, so the
// base falls and the level rises as the faster packets after it come; a flow
// that ran dry mid-speech goes on as soon as its packet is due.
int CJitterBuffer::StartHeadroomMs(uint16_t key) const
{
    return m_spurtWaiting && key == m_spurtKey ? kHeadroomMs : 0;
}

// A fresh stream starts with two packets in hand; one that started again
// after a jump starts once its first packet is due, however many came.
bool CJitterBuffer::MayStart() const
{
    if (m_startWhenDue)
        return DelayOf(FirstHeld()) >= TargetMs();
    return m_count >= kPrefetchPackets;
}

const JitterPacket* CJitterBuffer::Take(uint16_t key)
{
    m_used[key % kSlots] = false;
    m_count--;
    return Slot(key);
}

// Forgets the packets, the stream and the jumps held. The next packet
// starts a fresh stream.
void CJitterBuffer::Clear()
{
    std::memset(m_used, 0, sizeof m_used);
    m_count = 0;
    m_started = false;
    m_everPlayed = false;
    m_flowing = false;
    m_concealedMs = m_waitConcealedMs = 0;
    m_compressing = false;
    m_stretching = false;
    m_levelKnown = false;
    m_startWhenDue = false;
    m_spurtWaiting = false;
    m_hasPrevious = false;
    for (HeldJump& jump : m_jumps)
        jump.held = false;
    m_delay.Reset();
    m_lastArrivalMs = m_previousArrivalMs = kNeverMs;
}

} // namespace voe
