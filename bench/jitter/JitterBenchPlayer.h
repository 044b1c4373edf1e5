// IJitterBenchPlayer: one jitter buffer replayed by JitterBench, driven the
// way the engine's channel drives its own: packets arrive between 10 ms
// playout ticks, and each tick plays 10 ms (80 samples at 8 kHz). The engine's
// buffer and each reference buffer implement it, so that every figure of a
// trace comes from the same replay and the same bookkeeping.
#pragma once

#include <cstdint>

constexpr int kJitterBenchBlock = 80;   // one 10 ms tick at 8 kHz

// One packet as the network delivers it.
struct JitterBenchPacket {
    uint16_t sequence = 0;
    uint32_t timestamp = 0;    // RTP timestamp, 8 kHz samples
    uint32_t ssrc = 0;
    uint8_t payloadType = 0;
    bool marker = false;
    int samples = 240;         // the audio it carries: 240 for 30 ms, 160 for 20 ms
    const uint8_t* payload = nullptr;
    int length = 0;
};

// What one playout tick played.
struct JitterBenchTick {
    // The packet whose first sample plays in this block, or -1.
    int startedSequence = -1;
    // The buffer had nothing to play for this block and played silence.
    bool silence = false;
    // Samples of the block made up in place of a missing packet.
    int concealedSamples = 0;
    // Whole frames the buffer threw away in this tick, where it tells.
    int discarded = 0;
    // Samples of the block played faster or slower than sent, and their
    // speed (1000 as sent), where the buffer time-scales.
    int scaledSamples = 0;
    int speedPermille = 1000;
    // The block as played (kJitterBenchBlock samples, valid until the next
    // tick), where the buffer plays audio; null otherwise.
    const int16_t* samples = nullptr;
};

class IJitterBenchPlayer
{
public:
    virtual ~IJitterBenchPlayer() = default;
    virtual const char* Name() const = 0;
    // A packet the network delivered at nowMs, on the listener's clock;
    // false when the buffer refused it.
    virtual bool Arrive(const JitterBenchPacket& packet, int nowMs) = 0;
    // The playout tick at nowMs (a multiple of 10).
    virtual void Tick(int nowMs, JitterBenchTick* tick) = 0;
};
