// VoiceBench: what the voice engine stand-in costs per second of audio.
// For iLBC and G.723.1: the codec's own encode and decode cost as a
// real-time factor, and the engine's whole send path (capture blocks to RTP
// packet at the transport) and receive path (RTP packet to mixed playout)
// per packet as a ratio to the raw codec cost. The engine's own work should
// stay under 10 % of the codec's. The receive loop's counts show that it
// decodes every packet it is given but the last, which the jitter buffer's
// prefetch still holds when the loop ends: a ratio under 1 is the machine's
// noise between the separately timed runs, not skipped work.
#include "GipsVoiceEngine.h"
#include "VoiceCodec.h"
#include "VoiceEngineTestHooks.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kSeconds = 20;
constexpr int kRuns = 5;
constexpr int kBlock = 80;

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / frequency.QuadPart;
}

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

struct Packet {
    std::vector<unsigned char> bytes;
};

class CollectingTransport : public GIPS_transport
{
public:
    int SendPacket(int, const void* data, int length) override
    {
        if (keep) {
            auto bytes = static_cast<const unsigned char*>(data);
            packets.push_back({std::vector<unsigned char>(bytes, bytes + length)});
        }
        count++;
        return 0;
    }
    int SendRTCPPacket(int, const void*, int) override { return 0; }
    bool keep = false;
    int count = 0;
    std::vector<Packet> packets;
};

// f returns the seconds its measured part took; the best of kRuns.
template <class F>
double Best(F f)
{
    double best = 1e9;
    for (int run = 0; run < kRuns; run++)
        best = std::min(best, f());
    return best;
}

// A manual-clock engine, initialised, with one channel.
GIPSVoiceEngine* BenchEngine(int* channel)
{
    GIPSVoiceEngine* engine = GetNewVoiceEngineLib();
    VETest_SetManualClock(engine, 1);
    engine->GIPSVE_Init(0, 0, 0, 0, 0, 1);
    *channel = engine->GIPSVE_CreateChannel();
    return engine;
}

struct Figures {
    const char* name;
    double encodePerPacket, decodePerPacket, sendPerPacket, receivePerPacket;
    int packets;
    // What the timed receive loop did: packets the engine took, and the
    // samples its playout carried (decoded audio, never the silence of an
    // empty jitter buffer).
    int accepted, playedSamples;
    int frameSamples;
};

Figures Measure(const char* name)
{
    Figures fig = {name, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<short> signal = Signal(kSeconds * 8000);
    GIPS_CodecInst codec = {};
    for (int i = 0; voe::CodecAt(i, &codec); i++)
        if (std::strcmp(codec.plname, name) == 0)
            break;

    // Raw codec.
    std::vector<std::vector<unsigned char>> payloads;
    fig.encodePerPacket = Best([&] {
        auto encoder = voe::CreateEncoder(codec);
        size_t frames = signal.size() / codec.pacsize;
        std::vector<unsigned char> out(frames * voe::kMaxPayloadBytes);
        std::vector<int> lengths(frames);
        double start = Now();
        for (size_t i = 0; i < frames; i++)
            lengths[i] = encoder->Encode(signal.data() + i * codec.pacsize, &out[i * voe::kMaxPayloadBytes]);
        double took = Now() - start;
        payloads.clear();
        for (size_t i = 0; i < frames; i++)
            payloads.emplace_back(&out[i * voe::kMaxPayloadBytes], &out[i * voe::kMaxPayloadBytes] + lengths[i]);
        return took;
    });
    fig.packets = static_cast<int>(payloads.size());
    fig.encodePerPacket /= fig.packets;
    fig.decodePerPacket = Best([&] {
        auto decoder = voe::CreateDecoder(static_cast<uint8_t>(codec.pltype));
        short pcm[voe::kMaxDecodedSamples];
        double start = Now();
        for (const auto& payload : payloads)
            decoder->Decode(payload.data(), static_cast<int>(payload.size()), pcm);
        return Now() - start;
    }) / fig.packets;

    // The engine's send path: capture blocks in, packets at the transport.
    CollectingTransport transport;
    std::vector<Packet> sent;
    fig.sendPerPacket = Best([&] {
        int channel = -1;
        GIPSVoiceEngine* engine = BenchEngine(&channel);
        engine->GIPSVE_SetSendCodec(channel, &codec);
        engine->GIPSVE_SetSendTransport(channel, transport);
        engine->GIPSVE_StartSend(channel);
        transport.packets.clear();
        transport.keep = true;
        double start = Now();
        for (size_t at = 0; at + kBlock <= signal.size(); at += kBlock)
            VETest_Capture(engine, signal.data() + at, kBlock);
        double took = Now() - start;
        sent = transport.packets;
        DeleteVoiceEngineLib(engine);
        return took;
    }) / fig.packets;

    // The engine's receive path: each packet received, then its 10 ms ticks
    // of playout (jitter buffer, decode, mix).
    fig.frameSamples = codec.pacsize;
    int ticksPerPacket = codec.pacsize / kBlock;
    fig.receivePerPacket = Best([&] {
        int channel = -1;
        GIPSVoiceEngine* engine = BenchEngine(&channel);
        engine->GIPSVE_StartPlayout(channel);
        std::vector<short> out(sent.size() * ticksPerPacket * kBlock);
        int accepted = 0;
        short* tick = out.data();
        double start = Now();
        for (const Packet& packet : sent) {
            accepted += engine->GIPSVE_ReceivedRTPPacket(channel, packet.bytes.data(),
                                                         static_cast<int>(packet.bytes.size())) == 0;
            for (int t = 0; t < ticksPerPacket; t++, tick += kBlock)
                VETest_Playout(engine, tick, kBlock);
        }
        double took = Now() - start;
        fig.accepted = accepted;
        fig.playedSamples = static_cast<int>(std::count_if(out.begin(), out.end(), [](short v) { return v != 0; }));
        DeleteVoiceEngineLib(engine);
        return took;
    }) / fig.packets;
    return fig;
}

} // namespace

int main()
{
    std::printf("VoiceBench: %d s of 8 kHz audio per run, best of %d runs\n\n", kSeconds, kRuns);
    std::printf("%-6s %12s %12s %12s %12s %14s %14s\n", "codec", "encode RTF", "decode RTF", "send us/pkt",
                "recv us/pkt", "send/encode", "recv/decode");
    int over = 0;
    for (const char* name : {"iLBC", "G723"}) {
        Figures f = Measure(name);
        double frameSeconds = static_cast<double>(kSeconds) / f.packets;
        double sendRatio = f.sendPerPacket / f.encodePerPacket;
        double receiveRatio = f.receivePerPacket / f.decodePerPacket;
        std::printf("%-6s %12.5f %12.5f %12.2f %12.2f %14.3f %14.3f\n", f.name, f.encodePerPacket / frameSeconds,
                    f.decodePerPacket / frameSeconds, f.sendPerPacket * 1e6, f.receivePerPacket * 1e6, sendRatio,
                    receiveRatio);
        if (sendRatio > 1.10 || receiveRatio > 1.10)
            over++;
        std::printf("       receive loop: %d packets sent, %d taken by the engine, %d of %d played samples "
                    "carried audio\n", f.packets, f.accepted, f.playedSamples,
                    f.packets * f.frameSamples);
    }
    std::printf("\nengine overhead %s 10%% of the codec cost\n", over ? "ABOVE" : "within");
    return 0;
}
