// CSpeexJitterPlayer: speexdsp's adaptive jitter buffer, the peer the engine's
// buffer is measured against, behind the bench's player interface. Driven as
// its documentation intends: each packet is put with its RTP timestamp and
// its span (240 samples for 30 ms, 160 for 20 ms); when a frame has played,
// the next 10 ms playout tick starts a frame, gets one frame of the shortest
// span put so far and ticks the buffer. A packet plays for its whole span. A
// frame the buffer cannot fill plays as silence for that shortest span, and
// when it asks for more than a frame of silence to deepen, the following
// frames play the rest of it. Single-threaded, owned by the bench.
#pragma once

#include "JitterBenchPlayer.h"

struct JitterBuffer_;

class CSpeexJitterPlayer : public IJitterBenchPlayer
{
public:
    enum class Tuning {
        AsItComes,          // the library's defaults
        MaxLateRateOnePercent,
    };

    // Payloads longer than this are refused (never put).
    static constexpr int kMaxPayloadBytes = 1500;

    explicit CSpeexJitterPlayer(Tuning tuning);
    ~CSpeexJitterPlayer() override;
    CSpeexJitterPlayer(const CSpeexJitterPlayer&) = delete;
    CSpeexJitterPlayer& operator=(const CSpeexJitterPlayer&) = delete;

    const char* Name() const override;
    bool Arrive(const JitterBenchPacket& packet, int nowMs) override;
    void Tick(int nowMs, JitterBenchTick* tick) override;

private:
    void StartFrame(JitterBenchTick* tick);

    JitterBuffer_* m_buffer;
    Tuning m_tuning;
    int m_span = 240;             // the shortest span put so far: a frame's length
    int m_blocksLeft = 0;         // 10 ms blocks of the current frame still to play
    bool m_frameSilent = true;    // the current frame plays silence
    int m_silenceOwed = 0;        // samples of an insertion still to play after this frame
};
