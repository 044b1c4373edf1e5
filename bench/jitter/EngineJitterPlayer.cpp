/*
 * Wraps bench packets in RTP headers for one voice engine channel and reads back, tick by tick,
 * what that channel played. The constructor leaves either a null engine, with which Arrive refuses
 * every packet and Tick reports an empty tick, or the channel both of them use. Neither reads
 * nowMs, so the order of the calls alone places an arrival between two ticks.
 */
#include "EngineJitterPlayer.h"

#include "GipsVoiceEngine.h"
#include "VoiceEngineTestHooks.h"

#include <algorithm>
#include <cstdint>

namespace {

const int kRtpHeaderBytes = 12;

// RFC 3550's fixed header: version 2, no padding, extension or CSRC.
void WriteHeader(const JitterBenchPacket& packet, uint8_t* out)
{
    out[0] = 0x80;
    out[1] = static_cast<uint8_t>((packet.marker ? 0x80 : 0) | (packet.payloadType & 0x7F));
    out[2] = static_cast<uint8_t>(packet.sequence >> 8);
    out[3] = static_cast<uint8_t>(packet.sequence);
    for (int i = 0; i < 4; i++) {
        // Most significant byte first, as RTP wants: timestamp 240 is written as 00 00 00 F0.
        out[4 + i] = static_cast<uint8_t>(packet.timestamp >> (24 - 8 * i));
        out[8 + i] = static_cast<uint8_t>(packet.ssrc >> (24 - 8 * i));
    }
}

}  // namespace

CEngineJitterPlayer::CEngineJitterPlayer() : m_engine(GetNewVoiceEngineLib())
{
    if (!m_engine)
        return;
    VETest_SetManualClock(m_engine, 1);
    m_engine->GIPSVE_Init(0, 0, 0, 0, 0, 1);
    m_channel = m_engine->GIPSVE_CreateChannel();
    m_engine->GIPSVE_StartPlayout(m_channel);
}

CEngineJitterPlayer::~CEngineJitterPlayer()
{
    if (m_engine)
        DeleteVoiceEngineLib(m_engine);
}

bool CEngineJitterPlayer::Arrive(const JitterBenchPacket& packet, int /*nowMs*/)
{
    // The length limits keep the copy inside the stack buffer below. A null payload is accepted
    // only with length 0, where nothing is copied.
    if (!m_engine || packet.length < 0 || packet.length > kMaxPayloadBytes || (packet.length > 0 && !packet.payload))
        return false;
    uint8_t bytes[kRtpHeaderBytes + kMaxPayloadBytes];
    WriteHeader(packet, bytes);
    std::copy(packet.payload, packet.payload + packet.length, bytes + kRtpHeaderBytes);
    return m_engine->GIPSVE_ReceivedRTPPacket(m_channel, bytes, kRtpHeaderBytes + packet.length) == 0;
}

void CEngineJitterPlayer::Tick(int /*nowMs*/, JitterBenchTick* tick)
{
    *tick = JitterBenchTick();
    // The tick was reset first, so a failure leaves startedSequence at -1 and samples null.
    VETestPlayoutTick played = {};
    if (!m_engine || VETest_Playout(m_engine, m_block, kJitterBenchBlock) != 0 ||
        VETest_LastPlayout(m_engine, m_channel, &played) != 0)
        return;
    tick->samples = m_block;
    tick->startedSequence = played.startedSequence;
    tick->silence = played.silentSamples > 0;
    tick->concealedSamples = played.concealedSamples;
    tick->discarded = played.discarded;
    tick->scaledSamples = played.scaledSamples;
    tick->speedPermille = played.speedPermille;
}
