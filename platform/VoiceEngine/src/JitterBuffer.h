// CJitterBuffer: one channel's received packets, in sequence order, until
// playout takes them. Fixed storage, no allocation per packet. Owned by its
// channel and used under the engine lock.
//
// Packets that arrive in a burst (a sender, relay or receiver that stalled
// and then caught up) would otherwise stay queued for as long as the stream
// goes on, and the channel would play that much late for good. So playout
// watches the backlog over windows of its own pops: when packets kept coming
// through two windows in a row and none of those pops left fewer than
// kStandingPackets waiting, the oldest of that standing backlog are dropped,
// down to one packet in hand. A stream that stops coming (a clip handed over
// at once) plays out whole.
#pragma once

#include "Rtp.h"
#include "VoiceCodec.h"

#include <cstdint>

namespace voe {

struct JitterPacket {
    uint16_t sequence = 0;
    uint8_t payloadType = 0;
    int length = 0;
    uint8_t payload[kMaxPayloadBytes];
};

class CJitterBuffer
{
public:
    static constexpr int kSlots = 64;
    // Packets held before playout starts, and again after it ran dry.
    static constexpr int kPrefetchPackets = 2;
    // Pops per backlog window, and the packets left waiting after every pop
    // of a window that make its backlog standing.
    static constexpr int kWindowPops = 16;
    static constexpr int kStandingPackets = kPrefetchPackets;

    // False for a packet that is late (before the next one to play), a
    // duplicate, or too long.
    bool Insert(const RtpHeader& header, const uint8_t* payload, int length);
    // The next packet to play; a gap left by lost packets is skipped. Null
    // while prefetching or empty; running dry starts a new prefetch. May
    // drop a standing backlog first (see above).
    const JitterPacket* PopNext();
    int Count() const { return m_count; }
    void Clear();

private:
    JitterPacket* Slot(uint16_t sequence) { return &m_slots[sequence % kSlots]; }
    bool Holds(uint16_t sequence) { return m_used[sequence % kSlots] && Slot(sequence)->sequence == sequence; }
    const JitterPacket* Take(uint16_t sequence);
    // The next held packet in sequence order, skipping gaps; null when none.
    const JitterPacket* TakeNext();
    // Ends a full window; drops the backlog when it stood (see above).
    void DropStandingBacklog();
    void StartWindow(bool standingBefore);

    JitterPacket m_slots[kSlots];
    bool m_used[kSlots] = {};
    int m_count = 0;
    bool m_playing = false;   // prefetch done
    bool m_started = false;   // m_next is valid
    uint16_t m_next = 0;      // next sequence to play

    // The current backlog window (from the first pop after a prefetch).
    int m_windowPops = 0;
    int m_windowArrivals = 0;
    int m_windowLowest = 0;       // fewest packets left waiting after a pop
    bool m_standingBefore = false; // the window before it was standing
};

} // namespace voe
