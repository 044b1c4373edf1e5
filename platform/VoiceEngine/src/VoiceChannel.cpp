#include "VoiceChannel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace voe {

namespace {

// Lowest peak of each level above 0: roughly 3.5 dB apart down from full scale.
const int kLevelSteps[9] = {250, 500, 900, 1500, 2500, 4200, 7000, 12000, 20000};

int LevelOfPeak(int peak)
{
    int level = 0;
    while (level < 9 && peak >= kLevelSteps[level])
        level++;
    return level;
}

} // namespace

int LevelOf(const int16_t* samples, int count)
{
    int peak = 0;
    for (int i = 0; i < count; i++)
        peak = std::max(peak, std::abs(static_cast<int>(samples[i])));
    return LevelOfPeak(peak);
}

int LevelOf32(const int32_t* samples, int count)
{
    int peak = 0;
    for (int i = 0; i < count; i++)
        peak = std::max(peak, std::min(32767, std::abs(samples[i])));
    return LevelOfPeak(peak);
}

bool CVoiceChannel::SetSendCodec(const GIPS_CodecInst& codec)
{
    std::unique_ptr<IVoiceEncoder> encoder = CreateEncoder(codec);
    if (!encoder)
        return false;
    m_encoder = std::move(encoder);
    m_frameFill = 0;
    return true;
}

void CVoiceChannel::SetSending(bool on)
{
    if (on && !m_sending)
        m_firstPacket = true;
    m_sending = on;
    m_frameFill = 0;
}

bool CVoiceChannel::Capture(const int16_t* block, OutgoingPacket* packet)
{
    int frameSamples = m_encoder->FrameSamples();
    std::memcpy(m_frame + m_frameFill, block, kBlockSamples * sizeof(int16_t));
    m_frameFill += kBlockSamples;
    if (m_frameFill < frameSamples)
        return false;
    m_frameFill = 0;
    int bytes = m_encoder->Encode(m_frame, packet->bytes + kRtpHeaderBytes);
    if (bytes <= 0)
        return false;
    RtpHeader header;
    header.payloadType = m_encoder->PayloadType();
    header.marker = m_firstPacket;
    header.sequence = m_sequence++;
    header.timestamp = m_timestamp;
    header.ssrc = m_ssrc;
    m_timestamp += frameSamples;
    m_firstPacket = false;
    WriteRtpHeader(header, packet->bytes);
    packet->transport = m_transport;
    packet->channel = m_id;
    packet->length = kRtpHeaderBytes + bytes;
    return true;
}

void CVoiceChannel::SetPlaying(bool on)
{
    m_playing = on;
    if (on)
        return;
    m_jitter.Clear();
    m_scaler.Clear();
    m_concealment.Clear();
    m_lastFrameSamples = 0;
    m_queueFill = 0;
    m_runCount = 0;
    m_startCount = 0;
    m_level = 0;
}

int CVoiceChannel::Receive(const uint8_t* data, int length)
{
    if (!m_playing)
        return GIPS_ERROR_NOT_PLAYING;
    RtpHeader header;
    const uint8_t* payload = nullptr;
    int payloadLength = 0;
    if (!ParseRtpPacket(data, length, &header, &payload, &payloadLength))
        return GIPS_ERROR_BAD_PACKET;
    if (!PayloadIsWellFormed(header.payloadType, payload, payloadLength))
        return GIPS_ERROR_CODEC;
    if (!m_jitter.Insert(header, payload, payloadLength, ClockRate(header.payloadType)))
        return GIPS_ERROR_BAD_PACKET;
    return GIPS_ERROR_NONE;
}

int CVoiceChannel::Decode(const JitterPacket& packet)
{
    if (!m_decoder || m_decoderType != packet.payloadType) {
        m_decoder = CreateDecoder(packet.payloadType);
        m_decoderType = packet.payloadType;
    }
    if (!m_decoder)
        return 0;
    int samples = m_decoder->Decode(packet.payload, packet.length, m_decoded);
    return std::max(samples, 0);
}

// Each decoded frame is offered to the jitter buffer, which has it played
// faster or slower to follow its target, or discarded when it would
// overflow: the decoder has seen it, so its state follows the stream either
// way.
void CVoiceChannel::PlayFrame(const JitterPacket& packet)
{
    const uint16_t sequence = packet.sequence;
    const int samples = Decode(packet);
    if (samples == 0)
        return;
    m_lastFrameSamples = samples;
    m_concealment.Received(m_decoded, samples);
    const CJitterBuffer::FramePlan plan = m_jitter.Decoded(samples, m_queueFill + m_scaler.HeldSamples());
    if (plan.action == CJitterBuffer::FrameAction::Discard) {
        m_lastTick.discarded++;
        return;
    }
    NoteStart(sequence);
    const int written = m_scaler.Scale(m_decoded, samples, plan.speedPermille, m_queue + m_queueFill,
                                       kQueueSamples - m_queueFill);
    Queue(written, plan.speedPermille);
}

// Played as sent: the depth the next frame's plan follows counts it among
// the samples queued before that frame.
bool CVoiceChannel::Conceal(int count)
{
    if (!m_decoder || m_lastFrameSamples == 0)
        return false;
    const int samples = m_concealment.Conceal(*m_decoder, m_lastFrameSamples, m_decoded, count);
    if (samples <= 0)
        return false;
    // What the scaler held back of the frames before comes first, as theirs.
    Queue(m_scaler.Flush(m_queue + m_queueFill, kQueueSamples - m_queueFill), 1000);
    const int written = m_scaler.Scale(m_decoded, samples, 1000, m_queue + m_queueFill, kQueueSamples - m_queueFill);
    Queue(written, 1000, true);
    return true;
}

// The frame's first sample follows what is queued and what the scaler holds.
void CVoiceChannel::NoteStart(uint16_t sequence)
{
    if (m_startCount == kPendingStarts)
        return;   // tiny frames by the dozen: the test hook's record skips some
    m_starts[m_startCount++] = {sequence, m_queuedTotal + m_scaler.HeldSamples()};
}

void CVoiceChannel::Queue(int samples, int speedPermille, bool concealed)
{
    // Once the scaler holds nothing, every frame noted is in the queue.
    if (m_scaler.HeldSamples() == 0)
        for (int i = 0; i < m_startCount; i++)
            m_starts[i].at = std::min(m_starts[i].at, m_queuedTotal + std::max(samples, 1) - 1);
    if (samples <= 0)
        return;
    m_queuedTotal += samples;
    m_queueFill += samples;
    const Run* last = m_runCount > 0 ? &m_runs[m_runCount - 1] : nullptr;
    if (last && ((last->speedPermille == speedPermille && last->concealed == concealed) || m_runCount == kQueueRuns)) {
        m_runs[m_runCount - 1].samples += samples;
        return;
    }
    m_runs[m_runCount++] = {samples, speedPermille, concealed};
}

void CVoiceChannel::Dequeue(int count)
{
    std::memmove(m_queue, m_queue + count, (m_queueFill - count) * sizeof(int16_t));
    m_queueFill -= count;
    m_playedTotal += count;
    int consumed = 0;
    while (count > 0 && consumed < m_runCount) {
        Run& run = m_runs[consumed];
        const int part = std::min(count, run.samples);
        if (run.speedPermille != 1000) {
            m_lastTick.scaledSamples += part;
            m_lastTick.speedPermille = run.speedPermille;
        }
        if (run.concealed)
            m_lastTick.concealedSamples += part;
        run.samples -= part;
        count -= part;
        consumed += run.samples == 0 ? 1 : 0;
    }
    std::copy(m_runs + consumed, m_runs + m_runCount, m_runs);
    m_runCount -= consumed;
    // One start a tick: a second in the same block is told a tick late.
    if (m_startCount > 0 && m_starts[0].at < m_playedTotal) {
        m_lastTick.startedSequence = m_starts[0].sequence;
        std::copy(m_starts + 1, m_starts + m_startCount, m_starts);
        m_startCount--;
    }
}

void CVoiceChannel::MixInto(int32_t* mix, int* level)
{
    m_jitter.Tick();
    m_lastTick = PlayoutTick();
    while (m_queueFill < kBlockSamples) {
        const CJitterBuffer::NextFrame next = m_jitter.PopNext();
        if (next.packet) {
            PlayFrame(*next.packet);
            continue;
        }
        if (next.concealed >= 0 && Conceal(next.concealedMs * kSampleRate / 1000))
            continue;
        // Nothing due: what the scaler held back plays before any silence.
        Queue(m_scaler.Flush(m_queue + m_queueFill, kQueueSamples - m_queueFill), 1000);
        break;
    }
    const int take = std::min(m_queueFill, kBlockSamples);
    for (int i = 0; i < take; i++)
        mix[i] += m_queue[i];
    m_level = LevelOf(m_queue, take);
    m_lastTick.silentSamples = kBlockSamples - take;
    Dequeue(take);
    *level = std::max(*level, m_level);
}

} // namespace voe
