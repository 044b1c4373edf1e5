// CJitterBuffer: one channel's received packets, in sequence order, until
// playout takes them. Fixed storage, no allocation per packet. Owned by its
// channel and used under the engine lock.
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

    // False for a packet that is late (before the next one to play), a
    // duplicate, or too long.
    bool Insert(const RtpHeader& header, const uint8_t* payload, int length);
    // The next packet to play; a gap left by lost packets is skipped. Null
    // while prefetching or empty; running dry starts a new prefetch.
    const JitterPacket* PopNext();
    int Count() const { return m_count; }
    void Clear();

private:
    JitterPacket* Slot(uint16_t sequence) { return &m_slots[sequence % kSlots]; }
    bool Holds(uint16_t sequence) { return m_used[sequence % kSlots] && Slot(sequence)->sequence == sequence; }
    const JitterPacket* Take(uint16_t sequence);

    JitterPacket m_slots[kSlots];
    bool m_used[kSlots] = {};
    int m_count = 0;
    bool m_playing = false;   // prefetch done
    bool m_started = false;   // m_next is valid
    uint16_t m_next = 0;      // next sequence to play
};

} // namespace voe
