// VoiceBench: what the voice engine stand-in costs over its codecs. For iLBC
// and G.723.1: the engine's send path (capture blocks to the RTP packet at
// the transport) against one raw encode, and its receive path (an RTP packet
// into the jitter buffer, then its 10 ms ticks of playout: decode and mix)
// against one raw decode, per packet. The engine's own work should stay
// under 10 % of the codec's. The raw side runs the engine library's own
// encoder and decoder (VETest_RawEncode, VETest_RawDecode): a copy linked
// here would land elsewhere in memory, and that alone moved the ratios by
// +-15 %. The send path adds only a copy and an RTP header to the encode, so
// its ratios sit at 1 within the machine's noise.
//
// The receive side counts what it did: the packets the engine took and the
// played samples that carried audio. Every packet it is given is decoded
// within the ticks that follow it, but for the one the jitter buffer's
// prefetch holds back; so a receive ratio under 1 is the machine's noise,
// not skipped work (an older version of this program timed the two sides
// in separate runs and saw 0.70 for G.723.1).
#include "BenchMethod.h"
#include "GipsVoiceEngine.h"
#include "Rtp.h"
#include "VoiceCodec.h"   // its frame and payload sizes
#include "VoiceEngineTestHooks.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kSignalSeconds = 4;
constexpr int kBlock = voe::kBlockSamples;

// A voice-like test signal: two tones and a little noise.
std::vector<short> Signal(int samples)
{
    std::vector<short> out(samples);
    unsigned noise = 1;
    for (int i = 0; i < samples; i++) {
        noise = noise * 1103515245u + 12345u;
        double t = i / 8000.0;
        out[i] = static_cast<short>(6000 * std::sin(2 * 3.14159265 * 220 * t) +
                                    3000 * std::sin(2 * 3.14159265 * 1330 * t) + ((noise >> 16) % 800) - 400);
    }
    return out;
}

class CollectingTransport : public GIPS_transport
{
public:
    int SendPacket(int, const void* data, int length) override
    {
        auto bytes = static_cast<const unsigned char*>(data);
        if (keep)
            packets.emplace_back(bytes, bytes + length);
        count++;
        return 0;
    }
    int SendRTCPPacket(int, const void*, int) override { return 0; }
    bool keep = false;
    long long count = 0;
    std::vector<std::vector<unsigned char>> packets;
};

// A manual-clock engine, initialised, with one channel.
GIPSVoiceEngine* BenchEngine(int* channel)
{
    GIPSVoiceEngine* engine = GetNewVoiceEngineLib();
    VETest_SetManualClock(engine, 1);
    engine->GIPSVE_Init(0, 0, 0, 0, 0, 1);
    *channel = engine->GIPSVE_CreateChannel();
    return engine;
}

// The engine's record named name ("iLBC", "G723"); an empty record when none is.
GIPS_CodecInst EngineCodec(GIPSVoiceEngine* engine, const char* name)
{
    GIPS_CodecInst codec = {};
    for (int i = 0; engine->GIPSVE_GetCodec(i, &codec) == 0; i++)
        if (std::strcmp(codec.plname, name) == 0)
            return codec;
    return GIPS_CodecInst{};
}

void MeasureSend(CBenchReport& report, const std::string& codecName, const GIPS_CodecInst& codec,
                 const std::vector<short>& signal)
{
    int channel = -1;
    GIPSVoiceEngine* engine = BenchEngine(&channel);
    CollectingTransport transport;
    engine->GIPSVE_SetSendCodec(channel, &codec);
    engine->GIPSVE_SetSendTransport(channel, transport);
    engine->GIPSVE_StartSend(channel);
    VETestRawCodec* encoder = VETest_CreateRawCodec(&codec);
    size_t engineAt = 0, rawAt = 0;
    uint8_t payload[voe::kMaxPayloadBytes];
    BenchSide enginePath = {[&] {
                                for (int t = 0; t < codec.pacsize / kBlock; ++t) {
                                    if (engineAt + kBlock > signal.size())
                                        engineAt = 0;
                                    VETest_Capture(engine, signal.data() + engineAt, kBlock);
                                    engineAt += kBlock;
                                }
                            },
                            {}};
    BenchSide rawEncode = {[&] {
                               if (rawAt + codec.pacsize > signal.size())
                                   rawAt = 0;
                               VETest_RawEncode(encoder, signal.data() + rawAt, payload);
                               rawAt += codec.pacsize;
                           },
                           {}};
    BenchSpread spread = Interleaved(enginePath, rawEncode);
    VETest_DeleteRawCodec(encoder);
    std::string name = "voice_engine_send_" + codecName;
    if (transport.count == 0) {
        report.Note("%s: no packet reached the transport, not measured", name.c_str());
        DeleteVoiceEngineLib(engine);
        return;
    }
    report.Figure(name.c_str(), "capture blocks to the packet at the transport / one raw encode", spread, 1.10);
    report.Note("encode real-time factor %.5f; packets at the transport %lld",
                spread.secondsB * voe::kSampleRate / codec.pacsize, transport.count);
    DeleteVoiceEngineLib(engine);
}

// The packets the engine's send path makes of the signal.
std::vector<std::vector<unsigned char>> EnginePackets(const GIPS_CodecInst& codec, const std::vector<short>& signal)
{
    int channel = -1;
    GIPSVoiceEngine* engine = BenchEngine(&channel);
    CollectingTransport transport;
    transport.keep = true;
    engine->GIPSVE_SetSendCodec(channel, &codec);
    engine->GIPSVE_SetSendTransport(channel, transport);
    engine->GIPSVE_StartSend(channel);
    for (size_t at = 0; at + kBlock <= signal.size(); at += kBlock)
        VETest_Capture(engine, signal.data() + at, kBlock);
    DeleteVoiceEngineLib(engine);
    return transport.packets;
}

void MeasureReceive(CBenchReport& report, const std::string& codecName, const GIPS_CodecInst& codec,
                    const std::vector<short>& signal)
{
    std::vector<std::vector<unsigned char>> packets = EnginePackets(codec, signal);
    if (packets.empty()) {
        report.Note("%s: the engine sent no packets, receive not measured", codecName.c_str());
        return;
    }
    int channel = -1;
    GIPSVoiceEngine* engine = BenchEngine(&channel);
    engine->GIPSVE_StartPlayout(channel);
    VETestRawCodec* decoder = VETest_CreateRawCodec(&codec);
    const int ticks = codec.pacsize / kBlock;
    size_t engineAt = 0, rawAt = 0;
    uint16_t sequence = 0;
    long long given = 0, taken = 0, samples = 0, audible = 0;
    short out[kBlock];
    short pcm[voe::kMaxDecodedSamples];
    // The packets go round and round; each carries the next sequence number
    // and timestamp, as a live sender's do, or the jitter buffer would refuse
    // it as late.
    BenchSide enginePath = {[&] {
                                std::vector<unsigned char>& packet = packets[engineAt++ % packets.size()];
                                const uint32_t timestamp = static_cast<uint32_t>(sequence) * codec.pacsize;
                                packet[2] = static_cast<unsigned char>(sequence >> 8);
                                packet[3] = static_cast<unsigned char>(sequence++);
                                for (int i = 0; i < 4; ++i)
                                    packet[4 + i] = static_cast<unsigned char>(timestamp >> (24 - 8 * i));
                                ++given;
                                taken += engine->GIPSVE_ReceivedRTPPacket(channel, packet.data(),
                                                                          static_cast<int>(packet.size())) == 0;
                                for (int t = 0; t < ticks; ++t) {
                                    VETest_Playout(engine, out, kBlock);
                                    samples += kBlock;
                                    audible += std::count_if(out, out + kBlock, [](short v) { return v != 0; });
                                }
                            },
                            {}};
    BenchSide rawDecode = {[&] {
                               const std::vector<unsigned char>& packet = packets[rawAt++ % packets.size()];
                               VETest_RawDecode(decoder, packet.data() + voe::kRtpHeaderBytes,
                                                static_cast<int>(packet.size()) - voe::kRtpHeaderBytes, pcm);
                           },
                           {}};
    BenchSpread spread = Interleaved(enginePath, rawDecode);
    VETest_DeleteRawCodec(decoder);
    std::string name = "voice_engine_receive_" + codecName;
    if (taken == 0) {
        report.Note("%s: the engine took no packet, not measured", name.c_str());
        DeleteVoiceEngineLib(engine);
        return;
    }
    report.Figure(name.c_str(), "a packet into the jitter buffer and its playout ticks / one raw decode", spread, 1.10);
    report.Note("decode real-time factor %.5f", spread.secondsB * voe::kSampleRate / codec.pacsize);
    report.Note("decoded: %lld packets given, %lld taken by the engine, %lld of %lld played samples carried audio "
                "(the rest: the prefetch's first ticks and samples that decoded to zero)",
                given, taken, audible, samples);
    DeleteVoiceEngineLib(engine);
}

} // namespace

int main()
{
    CBenchReport report("VoiceBench: the voice engine stand-in's send and receive paths over its codecs");
    std::vector<short> signal = Signal(kSignalSeconds * voe::kSampleRate);
    GIPSVoiceEngine* lister = GetNewVoiceEngineLib();   // for its codec records
    for (const char* name : {"iLBC", "G723"}) {
        GIPS_CodecInst codec = EngineCodec(lister, name);
        VETestRawCodec* raw = VETest_CreateRawCodec(&codec);
        const bool carried = raw != nullptr;
        VETest_DeleteRawCodec(raw);
        if (!carried) {
            report.Note("%s: the engine has no encoder or decoder for it, not measured", name);
            continue;
        }
        MeasureSend(report, name, codec, signal);
        MeasureReceive(report, name, codec, signal);
    }
    DeleteVoiceEngineLib(lister);
    report.Finish();
    return 0;
}
