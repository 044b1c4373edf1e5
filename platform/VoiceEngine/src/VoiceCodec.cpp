#include "VoiceCodec.h"

extern "C" {
#include <spandsp.h>
#include <ilbc.h>
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstring>

namespace voe {

namespace {

const GIPS_CodecInst kCodecs[] = {
    {kPayloadISAC, "ISAC", 16000, 480, 1, 32000},
    {kPayloadG723, "G723", 8000, 240, 1, 6300},
    {kPayloadG729, "G729", 8000, 160, 1, 8000},
    {kPayloadILBC, "iLBC", 8000, 240, 1, 13300},
};

// spandsp's codec-independent concealment: it keeps the last pitch periods
// of what was decoded, repeats them for a lost payload, fading, and blends
// the next payload decoded in.
class CSpandspConcealer
{
public:
    CSpandspConcealer() { plc_init(&m_plc); }
    // Every payload decoded, as it plays.
    void Decoded(int16_t* pcm, int samples) { plc_rx(&m_plc, pcm, samples); }
    int Conceal(int16_t* pcm, int samples) { return plc_fillin(&m_plc, pcm, samples); }

private:
    plc_state_t m_plc;
};

constexpr int kIlbc20Bytes = 38;
constexpr int kIlbc30Bytes = 50;

class CIlbcEncoder : public IVoiceEncoder
{
public:
    explicit CIlbcEncoder(int frameSamples) : m_frameSamples(frameSamples) {}
    ~CIlbcEncoder() override
    {
        if (m_state)
            WebRtcIlbcfix_EncoderFree(m_state);
    }
    bool Init()
    {
        return WebRtcIlbcfix_EncoderCreate(&m_state) == 0 &&
               WebRtcIlbcfix_EncoderInit(m_state, static_cast<int16_t>(m_frameSamples / 8)) == 0;
    }
    int FrameSamples() const override { return m_frameSamples; }
    uint8_t PayloadType() const override { return kPayloadILBC; }
    int Encode(const int16_t* pcm, uint8_t* out) override
    {
        return WebRtcIlbcfix_Encode(m_state, pcm, m_frameSamples, out);
    }

private:
    int m_frameSamples;
    IlbcEncoderInstance* m_state = nullptr;
};

// Reads 20 and 30 ms frames; the mode follows the payload length.
class CIlbcDecoder : public IVoiceDecoder
{
public:
    ~CIlbcDecoder() override
    {
        if (m_state)
            WebRtcIlbcfix_DecoderFree(m_state);
    }
    bool Init() { return WebRtcIlbcfix_DecoderCreate(&m_state) == 0 && SetMode(30); }
    int Decode(const uint8_t* payload, int length, int16_t* pcm) override
    {
        int mode = length % kIlbc30Bytes == 0 ? 30 : length % kIlbc20Bytes == 0 ? 20 : 0;
        int frames = mode == 30 ? length / kIlbc30Bytes : mode == 20 ? length / kIlbc20Bytes : 0;
        if (frames == 0 || frames * mode * 8 > kMaxDecodedSamples || !SetMode(mode))
            return -1;
        int16_t speechType = 0;
        const int samples = WebRtcIlbcfix_Decode(m_state, payload, length, pcm, &speechType);
        if (samples > 0 && m_mode == 20)
            m_concealer.Decoded(pcm, samples);
        return samples;
    }
    // As many frames of the mode last decoded as the place spans, from
    // iLBC's own concealment. In 20 ms mode it takes the pitch from too
    // short a stretch (a 120 Hz voice comes out at 127 Hz): there the
    // decoder only learns of the loss, and spandsp's concealment, fed every
    // frame decoded, makes the samples.
    int Conceal(int samples, int16_t* pcm) override
    {
        const int frameSamples = m_mode * 8;
        const int frames = std::max(1, samples / frameSamples);
        if (frames * frameSamples > kMaxDecodedSamples)
            return -1;
        if (m_mode == 30)
            return static_cast<int>(WebRtcIlbcfix_DecodePlc(m_state, pcm, frames));
        WebRtcIlbcfix_DecodePlc(m_state, pcm, frames);
        return m_concealer.Conceal(pcm, frames * frameSamples);
    }

private:
    bool SetMode(int mode)
    {
        if (mode == m_mode)
            return true;
        m_mode = mode;
        return WebRtcIlbcfix_DecoderInit(m_state, static_cast<int16_t>(mode)) == 0;
    }

    IlbcDecoderInstance* m_state = nullptr;
    int m_mode = 0;
    CSpandspConcealer m_concealer;
};

// A libavcodec context with its frame and packet, for one G.723.1 direction.
class CAvCodec
{
public:
    ~CAvCodec()
    {
        av_packet_free(&m_packet);
        av_frame_free(&m_frame);
        avcodec_free_context(&m_context);
    }
    bool Open(const AVCodec* codec, int bitRate)
    {
        if (!codec || !(m_context = avcodec_alloc_context3(codec)))
            return false;
        m_context->sample_rate = kSampleRate;
        m_context->sample_fmt = AV_SAMPLE_FMT_S16;
        m_context->bit_rate = bitRate;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_copy(&m_context->ch_layout, &mono);
        m_frame = av_frame_alloc();
        m_packet = av_packet_alloc();
        return m_frame && m_packet && avcodec_open2(m_context, codec, nullptr) == 0;
    }

    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
};

constexpr int kG723Samples = 240;

class CG723Encoder : public IVoiceEncoder
{
public:
    bool Init()
    {
        if (!m_codec.Open(avcodec_find_encoder(AV_CODEC_ID_G723_1), 6300))
            return false;
        AVFrame* frame = m_codec.m_frame;
        frame->nb_samples = kG723Samples;
        frame->format = AV_SAMPLE_FMT_S16;
        frame->sample_rate = kSampleRate;
        AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
        av_channel_layout_copy(&frame->ch_layout, &mono);
        return av_frame_get_buffer(frame, 0) == 0;
    }
    int FrameSamples() const override { return kG723Samples; }
    uint8_t PayloadType() const override { return kPayloadG723; }
    int Encode(const int16_t* pcm, uint8_t* out) override
    {
        AVFrame* frame = m_codec.m_frame;
        if (av_frame_make_writable(frame) != 0)
            return -1;
        std::memcpy(frame->data[0], pcm, kG723Samples * sizeof(int16_t));
        frame->pts = m_pts;
        m_pts += kG723Samples;
        if (avcodec_send_frame(m_codec.m_context, frame) != 0)
            return -1;
        AVPacket* packet = m_codec.m_packet;
        if (avcodec_receive_packet(m_codec.m_context, packet) != 0)
            return -1;
        int size = packet->size <= kMaxPayloadBytes ? packet->size : -1;
        if (size > 0)
            std::memcpy(out, packet->data, size);
        av_packet_unref(packet);
        return size;
    }

private:
    CAvCodec m_codec;
    int64_t m_pts = 0;
};

// Frame length by the two low bits of a frame's first byte: 6.3 kbit/s,
// 5.3 kbit/s, silence description, untransmitted.
int G723FrameBytes(uint8_t first)
{
    static const int kBytes[4] = {24, 20, 4, 1};
    return kBytes[first & 3];
}

// A 6.3 kbit/s frame whose first pitch lag (7 bits from bit 26, the
// bitstream read from each byte's low bit up) is 127, above the highest
// valid code 123.
const uint8_t kErasedFrame[24] = {0, 0, 0, 0xFC, 0x01};

class CG723Decoder : public IVoiceDecoder
{
public:
    bool Init() { return m_codec.Open(avcodec_find_decoder(AV_CODEC_ID_G723_1), 0); }
    int Decode(const uint8_t* payload, int length, int16_t* pcm) override
    {
        int written = 0;
        for (int at = 0; at < length;) {
            int bytes = G723FrameBytes(payload[at]);
            if (bytes == 1 || at + bytes > length || written + kG723Samples > kMaxDecodedSamples)
                return -1;
            int samples = DecodeFrame(payload + at, bytes, pcm + written);
            if (samples < 0)
                return -1;
            written += samples;
            at += bytes;
        }
        m_concealer.Decoded(pcm, written);
        return written;
    }
    // libavcodec conceals a frame it cannot read after an active one (and
    // mutes from the third in a row): each frame of the place is fed as one
    // whose pitch lag is a forbidden code, so that the decoder's state
    // follows the loss. What plays is spandsp's: measured on speech, the
    // level libavcodec's keeps strays further from what was sent (median
    // 6.7 dB against 5.4).
    int Conceal(int samples, int16_t* pcm) override
    {
        const int frames = std::max(1, samples / kG723Samples);
        if (frames * kG723Samples > kMaxDecodedSamples)
            return -1;
        int written = 0;
        for (int f = 0; f < frames; f++) {
            const int frameSamples = DecodeFrame(kErasedFrame, sizeof kErasedFrame, pcm + written);
            if (frameSamples < 0)
                return -1;
            written += frameSamples;
        }
        return m_concealer.Conceal(pcm, written);
    }

private:
    int DecodeFrame(const uint8_t* frameBytes, int length, int16_t* pcm)
    {
        uint8_t padded[24 + AV_INPUT_BUFFER_PADDING_SIZE] = {};
        std::memcpy(padded, frameBytes, length);
        AVPacket* packet = m_codec.m_packet;
        packet->data = padded;
        packet->size = length;
        int sent = avcodec_send_packet(m_codec.m_context, packet);
        packet->data = nullptr;
        packet->size = 0;
        if (sent != 0)
            return -1;
        AVFrame* frame = m_codec.m_frame;
        if (avcodec_receive_frame(m_codec.m_context, frame) != 0)
            return -1;
        int samples = frame->nb_samples <= kG723Samples ? frame->nb_samples : -1;
        if (samples > 0)
            std::memcpy(pcm, frame->data[0], samples * sizeof(int16_t));
        av_frame_unref(frame);
        return samples;
    }

    CAvCodec m_codec;
    CSpandspConcealer m_concealer;
};

// G.711 mu-law, one byte a sample. G.711 has no concealment of its own:
// spandsp's is in the manner of its Appendix I.
class CPcmuDecoder : public IVoiceDecoder
{
public:
    bool Init() { return true; }
    int Decode(const uint8_t* payload, int length, int16_t* pcm) override
    {
        for (int i = 0; i < length; i++)
            pcm[i] = MuLawToLinear(payload[i]);
        m_concealer.Decoded(pcm, length);
        return length;
    }
    int Conceal(int samples, int16_t* pcm) override
    {
        if (samples <= 0 || samples > kMaxDecodedSamples)
            return -1;
        return m_concealer.Conceal(pcm, samples);
    }

private:
    CSpandspConcealer m_concealer;

    static int16_t MuLawToLinear(uint8_t code)
    {
        code = static_cast<uint8_t>(~code);
        int exponent = (code >> 4) & 7;
        int magnitude = ((((code & 0x0F) << 3) + 0x84) << exponent) - 0x84;
        return static_cast<int16_t>(code & 0x80 ? -magnitude : magnitude);
    }
};

template <class T, class Base, class... Args>
std::unique_ptr<Base> MakeCodec(Args... args)
{
    std::unique_ptr<T> codec(new T(args...));
    if (!codec->Init())
        return nullptr;
    return codec;
}

} // namespace

int CodecCount()
{
    return static_cast<int>(sizeof kCodecs / sizeof kCodecs[0]);
}

bool CodecAt(int listNumber, GIPS_CodecInst* codec)
{
    if (listNumber < 0 || listNumber >= CodecCount() || !codec)
        return false;
    *codec = kCodecs[listNumber];
    return true;
}

int ClockRate(uint8_t payloadType)
{
    for (const GIPS_CodecInst& codec : kCodecs)
        if (codec.pltype == payloadType)
            return codec.plfreq;
    return kSampleRate;
}

bool PayloadIsWellFormed(uint8_t payloadType, const uint8_t* payload, int length)
{
    if (length <= 0 || length > kMaxPayloadBytes)
        return false;
    if (payloadType == kPayloadPCMU)
        return true;
    if (payloadType == kPayloadILBC) {
        int samples = length % kIlbc30Bytes == 0 ? length / kIlbc30Bytes * 240
                    : length % kIlbc20Bytes == 0 ? length / kIlbc20Bytes * 160 : 0;
        return samples > 0 && samples <= kMaxDecodedSamples;
    }
    if (payloadType != kPayloadG723)
        return false;
    int samples = 0;
    int at = 0;
    while (at < length) {
        int bytes = G723FrameBytes(payload[at]);
        if (bytes == 1)
            return false;
        at += bytes;
        samples += kG723Samples;
    }
    return at == length && samples <= kMaxDecodedSamples;
}

std::unique_ptr<IVoiceEncoder> CreateEncoder(const GIPS_CodecInst& codec)
{
    if (codec.plfreq != kSampleRate || codec.channels != 1)
        return nullptr;
    if (std::strncmp(codec.plname, "iLBC", sizeof codec.plname) == 0 &&
        (codec.pacsize == 160 || codec.pacsize == 240))
        return MakeCodec<CIlbcEncoder, IVoiceEncoder>(codec.pacsize);
    if (std::strncmp(codec.plname, "G723", sizeof codec.plname) == 0 && codec.pacsize == kG723Samples &&
        codec.rate == 6300)
        return MakeCodec<CG723Encoder, IVoiceEncoder>();
    return nullptr;
}

std::unique_ptr<IVoiceDecoder> CreateDecoder(uint8_t payloadType)
{
    if (payloadType == kPayloadILBC)
        return MakeCodec<CIlbcDecoder, IVoiceDecoder>();
    if (payloadType == kPayloadG723)
        return MakeCodec<CG723Decoder, IVoiceDecoder>();
    if (payloadType == kPayloadPCMU)
        return MakeCodec<CPcmuDecoder, IVoiceDecoder>();
    return nullptr;
}

} // namespace voe
