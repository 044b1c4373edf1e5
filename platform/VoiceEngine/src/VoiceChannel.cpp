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
    m_decodedFill = 0;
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
    int room = kMaxDecodedSamples + kBlockSamples - m_decodedFill;
    if (!m_decoder || room < kMaxDecodedSamples)
        return 0;
    int samples = m_decoder->Decode(packet.payload, packet.length, m_decoded + m_decodedFill);
    return std::max(samples, 0);
}

// Each decoded frame is offered to the jitter buffer, which may have it
// discarded to shorten the delay: the decoder has seen it, so its state
// follows the stream either way.
void CVoiceChannel::MixInto(int32_t* mix, int* level)
{
    m_jitter.Tick();
    m_lastTick = PlayoutTick();
    while (m_decodedFill < kBlockSamples) {
        const JitterPacket* packet = m_jitter.PopNext();
        if (!packet)
            break;
        const uint16_t sequence = packet->sequence;
        int samples = Decode(*packet);
        if (samples == 0)
            continue;
        bool quiet = LevelOf(m_decoded + m_decodedFill, samples) <= kQuietLevel;
        if (m_jitter.Decoded(samples, quiet) == CJitterBuffer::FrameAction::Discard) {
            m_lastTick.discarded++;
            continue;
        }
        if (m_lastTick.startedSequence < 0)
            m_lastTick.startedSequence = sequence;
        m_decodedFill += samples;
    }
    int take = std::min(m_decodedFill, kBlockSamples);
    for (int i = 0; i < take; i++)
        mix[i] += m_decoded[i];
    m_level = LevelOf(m_decoded, take);
    m_lastTick.silentSamples = kBlockSamples - take;
    std::memmove(m_decoded, m_decoded + take, (m_decodedFill - take) * sizeof(int16_t));
    m_decodedFill -= take;
    *level = std::max(*level, m_level);
}

} // namespace voe
