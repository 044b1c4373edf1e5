#include "SpeexJitterPlayer.h"

#include <speex/speex_jitter.h>

namespace {

const int kFrameSamples = 240;     // 30 ms at 8 kHz: a packet's span and the buffer's step
const int kBlocksPerFrame = 3;     // 10 ms playout blocks in a frame

}  // namespace

CSpeexJitterPlayer::CSpeexJitterPlayer(Tuning tuning)
    : m_buffer(jitter_buffer_init(kFrameSamples)), m_tuning(tuning)
{
    if (m_buffer && tuning == Tuning::MaxLateRateOnePercent) {
        spx_int32_t percent = 1;
        jitter_buffer_ctl(m_buffer, JITTER_BUFFER_SET_MAX_LATE_RATE, &percent);
    }
}

CSpeexJitterPlayer::~CSpeexJitterPlayer()
{
    if (m_buffer)
        jitter_buffer_destroy(m_buffer);
}

const char* CSpeexJitterPlayer::Name() const
{
    return m_tuning == Tuning::AsItComes ? "speexdsp" : "speexdsp, late rate 1 %";
}

void CSpeexJitterPlayer::Arrive(const JitterBenchPacket& packet, int /*nowMs*/)
{
    if (!m_buffer || packet.length < 0 || packet.length > kMaxPayloadBytes || (packet.length > 0 && !packet.payload))
        return;
    // The buffer copies the data and takes a null data pointer for a free
    // slot, so an empty payload is put as one zero byte.
    char empty = 0;
    JitterBufferPacket in = {};
    in.data = packet.length > 0 ? const_cast<char*>(reinterpret_cast<const char*>(packet.payload)) : &empty;
    in.len = packet.length > 0 ? static_cast<spx_uint32_t>(packet.length) : 1;
    in.timestamp = packet.timestamp;
    in.span = kFrameSamples;
    in.sequence = packet.sequence;
    in.user_data = packet.sequence;
    jitter_buffer_put(m_buffer, &in);
}

void CSpeexJitterPlayer::Tick(int /*nowMs*/, JitterBenchTick* tick)
{
    *tick = JitterBenchTick();
    if (m_block == 0)
        StartFrame(tick);
    tick->silence = m_frameSilent;
    m_block = (m_block + 1) % kBlocksPerFrame;
}

void CSpeexJitterPlayer::StartFrame(JitterBenchTick* tick)
{
    m_frameSilent = true;
    if (!m_buffer)
        return;
    if (m_silenceOwed >= kFrameSamples) {
        // Still playing an insertion: nothing is taken from the buffer, which
        // only learns how much silence is left.
        m_silenceOwed -= kFrameSamples;
        jitter_buffer_remaining_span(m_buffer, static_cast<spx_uint32_t>(m_silenceOwed));
        return;
    }
    char data[kMaxPayloadBytes];
    JitterBufferPacket out = {};
    out.data = data;
    out.len = sizeof data;
    // Timestamps 240 apart keep the offset at 0: each packet starts a frame.
    spx_int32_t offset = 0;
    int result = jitter_buffer_get(m_buffer, &out, kFrameSamples, &offset);
    if (result == JITTER_BUFFER_OK) {
        tick->startedSequence = out.sequence;
        m_frameSilent = false;
    } else if (result == JITTER_BUFFER_INSERTION && static_cast<int>(out.span) > kFrameSamples) {
        m_silenceOwed = static_cast<int>(out.span) - kFrameSamples;
    }
    jitter_buffer_tick(m_buffer);
}
