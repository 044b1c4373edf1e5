// iLBC frames made by the engine decode with libavcodec's iLBC decoder, an
// implementation independent of the one the engine uses.
#include "GipsVoiceEngine.h"
#include "PayloadTransport.h"
#include "SignalTools.h"
#include "VoiceEngineTestHooks.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A tone is captured into the engine in 10 ms blocks, the iLBC payloads it sends are collected,
// and libavcodec decodes them back to samples for comparison with the tone. The decoder gets one
// payload per packet and appends whatever frames come out; if it cannot be opened or refuses a
// packet, the result is short and the caller's size check fails.
std::vector<short> DecodeWithLibavcodec(const std::vector<std::vector<uint8_t>>& frames)
{
    std::vector<short> out;
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ILBC);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    context->sample_rate = 8000;
    // The decoder picks its mode by block size: 50 bytes is iLBC's 30 ms frame, 38 would be the 20
    // ms one.
    context->block_align = 50;
    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&context->ch_layout, &mono);
    if (avcodec_open2(context, codec, nullptr) != 0)
        return out;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    for (const std::vector<uint8_t>& bytes : frames) {
        // libavcodec may read past the end of a packet, so each payload is copied into a buffer
        // with zeroed padding; size still states the payload alone.
        std::vector<uint8_t> padded(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE);
        std::memcpy(padded.data(), bytes.data(), bytes.size());
        packet->data = padded.data();
        packet->size = static_cast<int>(bytes.size());
        if (avcodec_send_packet(context, packet) != 0)
            break;
        while (avcodec_receive_frame(context, frame) == 0) {
            EXPECT_EQ(AV_SAMPLE_FMT_S16, frame->format);
            auto samples = reinterpret_cast<const short*>(frame->data[0]);
            out.insert(out.end(), samples, samples + frame->nb_samples);
        }
    }
    // The packet never owned its bytes, and the vector they were in is gone by now.
    packet->data = nullptr;
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    return out;
}

TEST(CodecCrossCheckTest, EngineILBCFramesDecodeWithLibavcodec)
{
    GIPSVoiceEngine* engine = GetNewVoiceEngineLib();
    VETest_SetManualClock(engine, 1);
    engine->GIPSVE_Init(0, 0, 0, 0, 0, 1);
    int channel = engine->GIPSVE_CreateChannel();
    GIPS_CodecInst codec = {};
    engine->GIPSVE_GetCodec(3, &codec);
    ASSERT_STREQ("iLBC", codec.plname);
    PayloadTransport transport;
    engine->GIPSVE_SetSendCodec(channel, &codec);
    engine->GIPSVE_SetSendTransport(channel, transport);
    engine->GIPSVE_StartSend(channel);
    std::vector<short> tone = Tone(440, 8000);
    // 80 samples are 10 ms at 8 kHz, so every third capture completes a 30 ms frame.
    for (size_t at = 0; at < tone.size(); at += 80)
        VETest_Capture(engine, tone.data() + at, 80);
    DeleteVoiceEngineLib(engine);

    // 8000 samples hold 33 whole frames of 240, which is 7920; the last 80 samples never fill a
    // frame and are not sent.
    ASSERT_EQ(33u, transport.payloads.size());
    EXPECT_EQ(50u, transport.payloads[0].size());
    std::vector<short> decoded = DecodeWithLibavcodec(transport.payloads);
    ASSERT_EQ(33u * 240, decoded.size());
    int lag = 0;
    // iLBC is lossy, so the test asks for a minimum signal-to-noise ratio instead of equal
    // samples.
    EXPECT_GT(BestSnr(tone, decoded, 800, 5600, 400, &lag), 15.0) << "lag " << lag;
}

} // namespace
