// The engine's two earlier jitter buffers, kept as they were so that
// JitterBench can replay every trace through them beside today's:
// - CPreBacklogBuffer: two packets held before playout starts and again
//   after it ran dry; never shrinks.
// - CBacklogRuleBuffer: the same, and a standing backlog is dropped whole:
//   when packets kept arriving through two windows of 16 pops and no pop of
//   those windows left fewer than two waiting, down to one packet in hand.
// Both hold 64 packets in fixed storage. Single-threaded, owned by the bench.
#pragma once

#include "Rtp.h"
#include "VoiceCodec.h"

#include <cstdint>

namespace jitter_ref {

struct RefPacket {
    uint16_t sequence = 0;
    uint8_t payloadType = 0;
    int length = 0;
    uint8_t payload[voe::kMaxPayloadBytes];
};

// The storage and arrival rules both share.
class CRefBuffer
{
public:
    static constexpr int kSlots = 64;
    static constexpr int kPrefetchPackets = 2;

    virtual ~CRefBuffer() = default;
    // False for a packet that is late (before the next one to play), a
    // duplicate, or too long; a far jump ahead starts over.
    bool Insert(const voe::RtpHeader& header, const uint8_t* payload, int length);
    // The next packet to play; null while prefetching or empty.
    virtual const RefPacket* PopNext() = 0;
    virtual void Clear();

protected:
    bool Holds(uint16_t sequence) const;
    const RefPacket* Take(uint16_t sequence);
    // The next held packet in sequence order, skipping gaps; null when none.
    const RefPacket* TakeNext();
    virtual void Arrived() {}

    RefPacket m_slots[kSlots];
    bool m_used[kSlots] = {};
    int m_count = 0;
    bool m_playing = false;   // prefetch done
    bool m_started = false;   // m_next is valid
    uint16_t m_next = 0;      // next sequence to play
};

class CPreBacklogBuffer : public CRefBuffer
{
public:
    const RefPacket* PopNext() override;
};

class CBacklogRuleBuffer : public CRefBuffer
{
public:
    static constexpr int kWindowPops = 16;
    static constexpr int kStandingPackets = kPrefetchPackets;

    const RefPacket* PopNext() override;
    void Clear() override;

private:
    void Arrived() override { m_windowArrivals++; }
    void DropStandingBacklog();
    void StartWindow(bool standingBefore);

    int m_windowPops = 0;
    int m_windowArrivals = 0;
    int m_windowLowest = 0;
    bool m_standingBefore = false;
};

} // namespace jitter_ref
