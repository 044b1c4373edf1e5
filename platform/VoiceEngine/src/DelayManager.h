// CDelayManager: how late one channel's packets arrive, and the playout delay
// that follows from it. Owned by the channel's jitter buffer, used under the
// engine lock; all times are milliseconds on the playout ticks' clock.
//
// Each packet's transit is its arrival time minus its place in the stream
// (its RTP timestamp in ms). The fastest transit of the last two seconds is
// the base; a packet's delay is how much slower it came than the base of its
// arrival.
// The target delay is the larger of:
// - the jitter: the largest delay of the last six seconds, leaving out
//   peaks (packets far slower than that jitter, and the rest of their burst;
//   the delays of a stream's first half second are all jitter, as none is
//   known yet for them to be far above);
// - the recurring peak: once a second peak follows the first within 5.5 s,
//   the worst recent peak's height, held until 1.25 of the longest period
//   between them passes without another. Outages seconds further apart
//   than that each cost a pause and play down again: a longer hold would
//   keep the depth of one outage for tens of seconds.
// So a single spike, stall or burst is played through and then forgotten,
// while spikes that keep coming keep the depth they need.
#pragma once

#include <cstdint>

namespace voe {

class CDelayManager
{
public:
    static constexpr int kBucketMs = 500;
    static constexpr int kBaseBuckets = 4;      // the base: the last 2 s
    static constexpr int kJitterBuckets = 12;   // the jitter: the last 6 s
    static constexpr int kPeakMarginMs = 60;    // a peak is this much slower than the jitter
    static constexpr int kPeakBurstMs = 1000;   // peak packets this close belong to one peak
    static constexpr int kMaxPeakPeriodMs = 5500;
    static constexpr int kPeaks = 4;
    static constexpr int kMaxDelayMs = 3000;

    // One packet that arrived at nowMs, for the stream position mediaMs.
    // A new talk spurt or stream (rebase) starts the base again from this
    // packet, as a sender that paused and went on with the next timestamp is
    // not a late one; the jitter measured stays, as the path is the same.
    // A packet that comes when the base expects it, within the jitter and a
    // peak's margin (a sender whose timestamps ran on through its pause),
    // changes no base: the delays of its talk spurt are measured as before,
    // so the spurt plays at the depth the jitter needs from its first packet.
    // True when the base started again.
    bool Arrived(int64_t nowMs, int64_t mediaMs, bool rebase);
    // How late a packet of this stream position plays when it starts now.
    int DelayOf(int64_t nowMs, int64_t mediaMs) const;
    // The stream position that plays with no delay when it starts at nowMs:
    // where a stream that starts again is placed, so that the delays of the
    // one before stay as measured.
    int64_t PositionDueAt(int64_t nowMs) const { return nowMs - m_base; }
    int TargetMs(int64_t nowMs) const;
    int JitterMs() const;
    // The delay that holds recurring peaks, or 0 while none recur.
    int PeakHoldMs(int64_t nowMs) const;
    void Reset();

private:
    struct Bucket {
        bool used = false;     // fastest holds a transit of the current base
        int64_t fastest = 0;   // smallest transit
        int slowest = 0;       // largest delay of a packet that was no peak
    };
    struct Peak {
        int64_t startMs = 0;
        int heightMs = 0;
    };

    void AdvanceTo(int64_t nowMs);
    // True when this packet belongs to a peak (and records it).
    bool NotePeak(int64_t nowMs, int delayMs, int jitterMs);
    // Whether a packet of this transit comes as the base expects.
    bool KeepsTime(int64_t transit) const;
    void ForgetBase();
    // The base the buckets give now, and m_base moved to it.
    int64_t Base() const;
    void FollowBase();

    Bucket m_buckets[kJitterBuckets];
    int64_t m_newest = 0;      // bucket number (time / kBucketMs) of the newest bucket
    bool m_started = false;
    int64_t m_measuredFromMs = 0;   // the first arrival the buckets hold
    int64_t m_base = 0;        // kept while no bucket holds a packet
    bool m_timed = false;      // m_base was measured

    Peak m_peaks[kPeaks];
    int m_peakCount = 0;
    int64_t m_lastPeakPacketMs = 0;
    bool m_inPeak = false;
};

} // namespace voe
