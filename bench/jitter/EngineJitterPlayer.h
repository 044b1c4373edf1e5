// CEngineJitterPlayer: the voice engine's own receive path behind the bench's
// player interface: a playing channel of an engine on the manual clock, fed
// whole RTP packets, each tick one VETest_Playout, whose samples it hands on.
// Single-threaded, owned by the bench or test that replays a trace.
#pragma once

#include "JitterBenchPlayer.h"

class GIPSVoiceEngine;

class CEngineJitterPlayer : public IJitterBenchPlayer
{
public:
    // The most payload a packet may carry; longer ones are not sent.
    static constexpr int kMaxPayloadBytes = 480;

    CEngineJitterPlayer();
    ~CEngineJitterPlayer() override;
    CEngineJitterPlayer(const CEngineJitterPlayer&) = delete;
    CEngineJitterPlayer& operator=(const CEngineJitterPlayer&) = delete;

    const char* Name() const override { return "engine (depth follows the delays)"; }
    bool Arrive(const JitterBenchPacket& packet, int nowMs) override;
    void Tick(int nowMs, JitterBenchTick* tick) override;

private:
    GIPSVoiceEngine* m_engine;
    int m_channel = -1;
    short m_block[kJitterBenchBlock] = {};   // the last tick's samples
};
