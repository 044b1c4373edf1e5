#include "SpeexJitterPlayer.h"

#include <speex/speex_jitter.h>

#include <algorithm>

namespace {

const int kFrameSamples = 240;     // 30 ms at 8 kHz: the buffer's step
const int kBlockSamples = 80;      // a 10 ms playout block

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
    return m_tuning == Tuning::AsItComes ? "speexdsp" : "speexdsp (late rate 1 %)";
}

bool CSpeexJitterPlayer::Arrive(const JitterBenchPacket& packet, int /*nowMs*/)
{
    if (!m_buffer || packet.length < 0 || packet.length > kMaxPayloadBytes || (packet.length > 0 && !packet.payload))
        return false;
    // The buffer copies the data and takes a null data pointer for a free
    // slot, so an empty payload is put as one zero byte.
    char empty = 0;
    JitterBufferPacket in = {};
    in.data = packet.length > 0 ? const_cast<char*>(reinterpret_cast<const char*>(packet.payload)) : &empty;
    in.len = packet.length > 0 ? static_cast<spx_uint32_t>(packet.length) : 1;
    in.timestamp = packet.timestamp;
    in.span = static_cast<spx_uint32_t>(packet.samples > 0 ? packet.samples : kFrameSamples);
    m_span = std::min(m_span, static_cast<int>(in.span));
    in.sequence = packet.sequence;
    in.user_data = packet.sequence;
    // The buffer does not tell which packets it drops as late: put is taken.
    jitter_buffer_put(m_buffer, &in);
    return true;
}

void CSpeexJitterPlayer::Tick(int /*nowMs*/, JitterBenchTick* tick)
{
    *tick = JitterBenchTick();
    if (m_blocksLeft == 0)
        StartFrame(tick);
    tick->silence = m_frameSilent;
    m_blocksLeft--;
}

void CSpeexJitterPlayer::StartFrame(JitterBenchTick* tick)
{
    m_frameSilent = true;
    m_blocksLeft = m_span / kBlockSamples;
    if (!m_buffer)
        return;
    if (m_silenceOwed >= m_span) {
        // Still playing an insertion: nothing is taken from the buffer, which
        // only learns how much silence is left.
        m_silenceOwed -= m_span;
        jitter_buffer_remaining_span(m_buffer, static_cast<spx_uint32_t>(m_silenceOwed));
        return;
    }
    char data[kMaxPayloadBytes];
    JitterBufferPacket out = {};
    out.data = data;
    out.len = sizeof data;
    // Timestamps a span apart keep the offset at 0: each packet starts a frame.
    spx_int32_t offset = 0;
    int result = jitter_buffer_get(m_buffer, &out, m_span, &offset);
    const int span = static_cast<int>(out.span);
    if (result == JITTER_BUFFER_OK) {
        tick->startedSequence = out.sequence;
        m_frameSilent = false;
        m_blocksLeft = std::max(1, (span + kBlockSamples - 1) / kBlockSamples);
        if (span > m_span) {
            // The whole packet plays before the next get.
            jitter_buffer_remaining_span(m_buffer, 0);
            return;
        }
    } else if (result == JITTER_BUFFER_INSERTION && span > m_span) {
        m_silenceOwed = span - m_span;
    }
    jitter_buffer_tick(m_buffer);
}
