// CJitterBuffer: one channel's received packets, in sequence order, until
// playout takes them, and the playout delay they need. Fixed storage, no
// allocation per packet. Owned by its channel and used under the engine lock;
// its clock is the channel's playout ticks (Tick, 10 ms each).
//
// A stream is one SSRC's packets, each placed in time by its RTP timestamp.
// A packet far from the stream (a new SSRC, a sequence number kSlots or more
// ahead of the next to play or kMaxMisorder behind the newest, a timestamp
// its sequence number cannot account for) is a jump, believed only when the
// very next packet received follows on from it (or it from that one): the
// stream then starts again with both. A lone stray is dropped and changes nothing. A stream that
// started again plays once its first packet is due; a fresh one waits for
// kPrefetchPackets. A talk spurt (a marker, or the first packet after the
// stream stopped when the marked one was overtaken) re-bases the delay
// manager's timing; the jitter it measured stays.
//
// The delay manager (DelayManager.h) measures each arrival against that
// clock and sets the target delay, held at no more than kMaxTargetMs: a
// longer outage costs a pause, and the backlog it leaves plays down faster.
// Playout follows the target by time-scaling decoded speech, pitch kept
// (TimeScaler.h); no word is thrown away for it:
// - where the flow plays later than the target (and headroom) by
//   kCompressFromMs or more, the stream still comes and packets are held to
//   cover it, frames play faster until the excess is gone: as slowly as the
//   excess allows, 1.5 times only for a second or more of it;
// - where it plays earlier, the packets held may run dry before the late
//   ones come: frames play slower, down to 0.8, to build depth;
// - silence is played only when nothing is due: a packet that is not there
//   when its turn comes is waited for, not skipped, until the packet after
//   it is due itself; after such a wait the flow resumes with the next due
//   packet;
// - while the flow goes on (it played, or concealed, the frame before),
//   concealment (PopNext says so) takes the place of that silence, and of
//   the missing packets the flow then passes, one place at a time: a packet
//   whose place was passed is late. A wait whose packet comes after all
//   plays it as before, and a later packet showing it lost passes the
//   places the wait covered. A run of concealment ends after
//   kMostConcealedMs (playout has faded to silence by then), and a talk
//   spurt's first packet after a pause the sender meant (marked, its
//   timestamp leaving a gap) ends it: it is waited for in silence until
//   due, however the flow went;
// - a whole frame is discarded only when the buffer would overflow.
// So a burst (a late joiner handed the talk at once, a stalled stream
// catching up) plays down to the normal lag within seconds with every word
// heard, a clip handed over at once plays whole at its own speed, and spikes
// that recur keep the depth they need.
#pragma once

#include "DelayManager.h"
#include "Rtp.h"
#include "VoiceCodec.h"

#include <cstdint>

namespace voe {

struct JitterPacket {
    uint16_t sequence = 0;
    uint8_t payloadType = 0;
    bool marker = false;
    int length = 0;
    uint8_t payload[kMaxPayloadBytes];
};

class CJitterBuffer
{
public:
    static constexpr int kSlots = 128;
    static constexpr int kTickMs = 10;
    // Packets held before a fresh stream first plays.
    static constexpr int kPrefetchPackets = 2;
    // A packet this far behind the newest is no late one but a jump back.
    static constexpr int kMaxMisorder = 100;
    // The most one packet can span: what one payload may decode to.
    static constexpr int kMaxPacketMs = kMaxDecodedSamples * 1000 / kSampleRate;
    // The most depth held on purpose: with the path's own delay it stays
    // under 400 ms one way, the most still acceptable.
    static constexpr int kMaxTargetMs = 320;
    // The flow keeps this much above the target, so that a delay creeping
    // up (a sender whose clock runs slow) is met by slower playout before a
    // packet comes too late.
    static constexpr int kHeadroomMs = 10;
    // Playout speeds up from this excess over target and headroom, and keeps
    // on until the excess is gone; it is fastest from kFastestExcessMs on.
    static constexpr int kCompressFromMs = 20;
    static constexpr int kFastestExcessMs = 1000;
    // Playout is slowest this far below target and headroom.
    static constexpr int kSlowestDeficitMs = 50;
    // A frame is discarded while the packets held leave fewer slots free.
    static constexpr int kOverflowRoomSlots = 8;
    // A stream whose last packet came longer ago than this has stopped:
    // what it left plays whole, at its own speed.
    static constexpr int kStoppedAfterMs = 200;

    // A run of concealed places ends once it would last longer than this:
    // playout has faded to silence by then.
    static constexpr int kMostConcealedMs = 90;

    // What playout does next: play a packet, conceal a missing one's place,
    // or (neither) play silence.
    struct NextFrame {
        const JitterPacket* packet = nullptr;
        int concealed = -1;    // the sequence number whose place to conceal
        int concealedMs = 0;   // for so long
        bool waiting = false;  // for a tick of a wait: the packet may still come
    };

    enum class FrameAction { Play, Discard };
    struct FramePlan {
        FrameAction action = FrameAction::Play;
        int speedPermille = 1000;   // 1000 as sent, 1500 half as fast again
    };

    // One playout tick passed.
    void Tick() { m_nowMs += kTickMs; }
    // False for a packet that is late (before the next one to play), a
    // duplicate, too long, or a jump not yet confirmed. Stamped with the tick
    // clock; its timestamp counts clockRate per second.
    bool Insert(const RtpHeader& header, const uint8_t* payload, int length, int clockRate = kSampleRate);
    // The packet to play now, a missing packet's place to conceal, or
    // neither for a block of silence (nothing due, or waiting for a missing
    // packet). A missing packet not concealed is skipped once its successor
    // is due.
    NextFrame PopNext();
    // After the channel decoded the packet PopNext gave: its length and the
    // samples still to play before it. Discard: drop the decoded frame and
    // pop again; otherwise play it at the speed given.
    FramePlan Decoded(int samples, int queuedSamples);
    int Count() const { return m_count; }
    void Clear();

private:
    enum class Fit { Fits, Late, Jump };

    // The delay manager's target, held at no more than kMaxTargetMs.
    int TargetMs() const;

    JitterPacket* Slot(uint16_t sequence) { return &m_slots[sequence % kSlots]; }
    bool Holds(uint16_t sequence) const;
    const JitterPacket* Take(uint16_t sequence);
    // The first held sequence from m_next on; m_count must be above 0.
    uint16_t FirstHeld() const;
    // Stream position of a held packet.
    int64_t MediaMs(uint16_t sequence) const { return m_mediaMs[sequence % kSlots]; }
    int DelayOf(uint16_t sequence) const { return m_delay.DelayOf(m_nowMs, MediaMs(sequence)); }
    // Whether the flow goes on and a run of concealment may go on with it
    // for ms more.
    bool MayConceal(int ms) const;
    // The missing m_next's place, concealed and passed: what a wait
    // concealed of it already is not concealed again.
    NextFrame ConcealPlace();
    // Nothing to play yet: concealment of m_next, or silence.
    NextFrame Wait(bool pause);
    // Whether the held packet, the first after m_next, starts a talk spurt
    // after a pause the sender meant.
    bool StartsPause(uint16_t held) const;
    // Where a packet's frame lies when the stream follows on, frame by
    // frame, from the packet last played.
    int64_t ExpectedMs(uint16_t sequence) const;
    bool MayDiscard() const;
    bool StreamGoesOn() const;
    // What the packets held after the one playing cover of an excess.
    int SpareMs(int excessMs) const;
    int SpeedFor(int excessMs);
    // Whether playout of a stream that has not played yet may begin.
    bool MayStart() const;

    Fit FitOf(const RtpHeader& header, int clockRate) const;
    // Whether the timestamp lies where its sequence number puts it.
    bool InTime(const RtpHeader& header) const;
    // The held jump's confirmation: the same SSRC, the sequence number next
    // to it (after it, or before it when the two swapped on the way), a
    // timestamp at most one packet away in the same direction.
    bool Confirms(const RtpHeader& header, int clockRate) const;
    void HoldJump(const RtpHeader& header, const uint8_t* payload, int length, int clockRate);
    // Takes a packet that fits the stream (or starts it) into its slot.
    bool Place(const RtpHeader& header, const uint8_t* payload, int length, int clockRate);
    int64_t TimestampTicks(uint32_t timestamp) const;
    // Whether this packet, not yet placed, re-bases the timing.
    bool StartsSpurt(const RtpHeader& header) const;
    void Restart();

    JitterPacket m_slots[kSlots];
    bool m_used[kSlots] = {};
    int m_count = 0;
    bool m_started = false;   // m_next and the sequence reference are valid
    uint16_t m_next = 0;      // next sequence to play
    bool m_everPlayed = false;
    bool m_flowing = false;   // the last pop played a packet or concealed one
    int m_concealedMs = 0;    // the run of concealment since a packet played
    int m_waitConcealedMs = 0;   // of which played while waiting for m_next
    uint16_t m_playedSequence = 0;   // the packet last played
    int64_t m_playedMediaMs = 0;     // and its stream position
    bool m_compressing = false;

    bool m_startWhenDue = false;   // the stream started again: it plays once due

    // The stream: its source and clock, and its newest packet, against which
    // timestamps are unwrapped to 64 bits.
    uint32_t m_ssrc = 0;
    int m_clockRate = kSampleRate;
    uint16_t m_newestSequence = 0;
    uint32_t m_newestTimestamp = 0;
    int64_t m_newestTicks = 0;

    // A jump waiting for the packet that confirms it.
    bool m_jumpHeld = false;
    RtpHeader m_jumpHeader;
    int m_jumpClockRate = kSampleRate;
    JitterPacket m_jump;

    int64_t m_nowMs = 0;
    int m_frameMs = 30;
    CDelayManager m_delay;

    int64_t m_mediaMs[kSlots] = {};     // per slot: the stream position
    static constexpr int64_t kNeverMs = -(int64_t(1) << 40);
    int64_t m_lastArrivalMs = kNeverMs;
    int64_t m_previousArrivalMs = kNeverMs;   // the tick of the arrivals before the last
    int m_playingDelayMs = 0;    // delay of the packet last popped
};

} // namespace voe
