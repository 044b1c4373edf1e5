// CJitterBuffer: one channel's received packets, in sequence order, until
// playout takes them, and the playout delay they need. Fixed storage, no
// allocation per packet. Owned by its channel and used under the engine lock;
// its clock is the channel's playout ticks (Tick, 10 ms each).
//
// A stream is one SSRC's packets, each placed in time by its RTP timestamp.
// A packet far from the stream (a new SSRC, a sequence number more than
// kMaxMisorder ahead of the newest or kSlots ahead of the next to play, a
// timestamp its sequence number cannot account for) is a jump, believed
// only when a packet next to it in sequence and time comes within
// kJumpHeldMs, packets of the stream in between or not: the stream then
// starts again with both. A lone stray is dropped and changes nothing.
// A packet more than kMaxMisorder behind the newest whose timestamp is
// where its sequence number puts it is an old one delivered again, late;
// only when it or its neighbour carries the marker that a sender starting
// again from the same numbers sets on its first packet do the two start
// the stream again. What the stream before held still plays, up to the
// boundary, and so do its packets still on the way, kStragglerKeys of them
// at most, while they come due before the new stream: once its first packet
// is due, what the stream before holds that is not is dropped. A stream that
// started again plays once its first packet is due;
// a fresh one waits for kPrefetchPackets. A talk spurt (a marker whose
// timestamp leaves a gap after the newest packet, or the first packet after
// the stream stopped) re-bases the delay manager's timing, unless its
// sender's clock ran on through the pause and the packet comes when that
// timing expects it; the jitter it measured stays. A sender that marks
// every packet starts no spurt with each.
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
// - where it plays earlier than the target and half the headroom, the
//   packets held may run dry before the late ones come: frames play slower,
//   at 0.9 to 0.8, until the flow is back at target and headroom;
// - in between, frames play as sent: the level, filtered over a few frames
//   so that one packet's jitter moves nothing, must leave that band before
//   playout speeds up or slows down;
// - silence is played only when nothing is due: a packet that is not there
//   when its turn comes is waited for, not skipped, until the packet after
//   it is due itself; after such a wait the flow resumes with the next due
//   packet, and a talk spurt on the same timing starts once its first
//   packet is due with the headroom, so that no slower playout has to
//   build it;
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
    // A backlog of 8 s (a link that held the talk that long, a late joiner
    // handed it at once) is kept whole and played down faster: 15 s of
    // 30 ms packets, 10 s of 20 ms ones. Each slot holds a whole payload,
    // so a channel's buffer takes about 260 KB.
    static constexpr int kSlots = 512;
    static constexpr int kTickMs = 10;
    // Packets held before a fresh stream first plays.
    static constexpr int kPrefetchPackets = 2;
    // A packet this far behind or ahead of the newest is no reordered one.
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
    // Playout is slowest this far below target and headroom, and no faster
    // than halfway there once it slows, so that the headroom lost to a wait
    // is soon built again.
    static constexpr int kSlowestDeficitMs = 50;
    // The level is filtered over about this many frames.
    static constexpr int kLevelFilterFrames = 4;
    // A frame is discarded while the packets held leave fewer slots free.
    static constexpr int kOverflowRoomSlots = 8;
    // A stream whose last packet came longer ago than this has stopped:
    // what it left plays whole, at its own speed.
    static constexpr int kStoppedAfterMs = 200;
    // Jumps held at once, each for at most kJumpHeldMs, waiting for the
    // packet that confirms it.
    static constexpr int kHeldJumps = 4;
    static constexpr int kJumpHeldMs = 500;
    // Sequence numbers left free after the stream before, for its packets
    // still on the way when the next one starts.
    static constexpr int kStragglerKeys = 16;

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
    enum class Fit {
        Fits,
        Late,
        Jump,
        // Far behind, where its sequence number puts it: a restart only with
        // a marked neighbour.
        Behind,
    };

    // One sender's numbering: its source and clock, its newest packet
    // (against which timestamps are unwrapped to 64 bits), and where its
    // packets go in the buffer's own order of keys and positions.
    struct StreamMap {
        uint32_t ssrc = 0;
        int clockRate = kSampleRate;
        uint16_t keyOffset = 0;          // a packet's key: its sequence number plus this
        int64_t positionOffsetMs = 0;    // a packet's position: its timestamp in ms plus this
        uint16_t newestSequence = 0;
        uint32_t newestTimestamp = 0;
        int64_t newestTicks = 0;
        int spanTicks = 0;               // between the last two neighbours placed; 0 before

        uint16_t Key(uint16_t sequence) const { return static_cast<uint16_t>(sequence + keyOffset); }
        uint16_t NewestKey() const { return Key(newestSequence); }
        int64_t Ticks(uint32_t timestamp) const;
        int64_t PositionMs(uint32_t timestamp) const;
        // Whether the timestamp lies where its sequence number puts it.
        bool InTime(const RtpHeader& header) const;
    };

    struct HeldJump {
        bool held = false;
        Fit fit = Fit::Jump;
        RtpHeader header;
        int clockRate = kSampleRate;
        int64_t arrivalMs = 0;
        JitterPacket packet;
    };

    // The delay manager's target, held at no more than kMaxTargetMs.
    int TargetMs() const;

    JitterPacket* Slot(uint16_t key) { return &m_slots[key % kSlots]; }
    bool Holds(uint16_t key) const;
    const JitterPacket* Take(uint16_t key);
    // The first held key from m_next on; m_count must be above 0.
    uint16_t FirstHeld() const { return FirstHeldFrom(m_next); }
    // The first held key from key on, or a key not held when there is none.
    uint16_t FirstHeldFrom(uint16_t key) const;
    // Drops what the stream before a restart still holds once the new
    // stream is due and that is not.
    void DropPreviousOnceSuperseded();
    // Stream position of a held packet.
    int64_t MediaMs(uint16_t key) const { return m_mediaMs[key % kSlots]; }
    int DelayOf(uint16_t key) const { return m_delay.DelayOf(m_nowMs, MediaMs(key)); }
    uint16_t NewestKey() const { return m_stream.NewestKey(); }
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
    // Whether the held packet belongs to a stream started again after the
    // one m_next is of.
    bool StartsAgainAt(uint16_t held) const;
    // Where a packet's frame lies when the stream follows on, frame by
    // frame, from the packet last played.
    int64_t ExpectedMs(uint16_t key) const;
    // The sequence number of the stream's packet that key stands for.
    uint16_t SequenceOf(uint16_t key) const;
    bool MayDiscard() const;
    bool StreamGoesOn() const;
    bool Stopped() const;
    // What the packets held after the one playing cover of an excess.
    int SpareMs(int excessMs) const;
    int SpeedFor(int excessMs, int filteredExcessMs);
    // The excess filtered over the last frames.
    int FilterExcess(int excessMs);
    // Whether playout of a stream that has not played yet may begin.
    bool MayStart() const;
    // Over the target, the delay at which the packet with this key starts
    // the flow again after a wait.
    int StartHeadroomMs(uint16_t key) const;

    Fit FitOf(const RtpHeader& header, int clockRate) const;
    // How a packet that is no part of the stream fits the one before it.
    Fit FitOfPrevious(const RtpHeader& header, int clockRate) const;
    // The held jump this packet confirms: the same SSRC, the sequence number
    // next to it (after it, or before it when the two swapped on the way), a
    // timestamp at most one packet away in the same direction; for one far
    // behind, the first of the two marked. -1 for none.
    int Confirmed(const RtpHeader& header, int clockRate) const;
    void HoldJump(Fit fit, const RtpHeader& header, const uint8_t* payload, int length, int clockRate);
    void ForgetStaleJumps();
    // The stream starts again with the held jump and the packet confirming it.
    bool StartAgain(int jump, const RtpHeader& header, const uint8_t* payload, int length, int clockRate);
    // Places the held jumps that now fit the stream.
    void PlaceFittingJumps();
    // Takes a packet of the stream that map numbers into its slot.
    bool Place(StreamMap& map, const RtpHeader& header, const uint8_t* payload, int length, bool spurt);
    bool PlaceInStream(const RtpHeader& header, const uint8_t* payload, int length, int clockRate);
    // Whether this packet, not yet placed, re-bases the timing.
    bool StartsSpurt(const RtpHeader& header) const;
    // Whether a marked packet's timestamp leaves a gap after the newest.
    bool LeavesGap(const RtpHeader& header) const;

    JitterPacket m_slots[kSlots];
    uint16_t m_keys[kSlots] = {};
    bool m_used[kSlots] = {};
    int m_count = 0;
    bool m_started = false;   // m_next and m_stream are valid
    uint16_t m_next = 0;      // key of the next to play
    bool m_everPlayed = false;
    bool m_flowing = false;   // the last pop played a packet or concealed one
    int m_concealedMs = 0;    // the run of concealment since a packet played
    int m_waitConcealedMs = 0;   // of which played while waiting for m_next
    uint16_t m_playedKey = 0;        // the packet last played
    int64_t m_playedMediaMs = 0;     // and its stream position
    bool m_compressing = false;
    bool m_stretching = false;
    bool m_levelKnown = false;
    int m_filteredExcess = 0;   // in sixteenths of a ms

    bool m_startWhenDue = false;   // the stream started again: it plays once due
    bool m_spurtWaiting = false;   // a talk spurt on the same timing starts with m_spurtKey, not yet played
    uint16_t m_spurtKey = 0;

    StreamMap m_stream;
    // The stream before a restart, whose packets still on the way take the
    // keys before m_boundary.
    bool m_hasPrevious = false;
    StreamMap m_previous;
    uint16_t m_boundary = 0;

    HeldJump m_jumps[kHeldJumps];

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
