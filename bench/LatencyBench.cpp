// Client latency: how much audio the client holds between capture and the
// package leaving, and between a package arriving and its playout, in a
// steady meeting on a manual clock. One 10 ms tick at a time: a capture
// block into the sending voice engine stand-in, whose G.723.1 packets go
// through the audio controller's SendVoIPData (paired into packages, handed
// to the session); each package that left goes at once, over a lossless
// network, through the package reader into the receiving engine's jitter
// buffer; then one playout tick. The speaker talks in bursts of a tone; the
// delay from each burst's first sample to the first played sample of it is
// one observation, against one package length (60 ms).
#include "BenchCodecs.h"
#include "BenchMethod.h"
#include "ControllerBenchRig.h"
#include "GipsVoiceEngine.h"
#include "VoiceCodec.h"
#include "VoiceEngineTestHooks.h"
#include "VoipPackage.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kBlock = voe::kBlockSamples;
constexpr int kBurstPeriodTicks = 50;  // 500 ms: 250 ms of tone, 250 ms of silence
constexpr int kBursts = 40;
constexpr int kPackageSamples = 2 * 240;
constexpr int kHeard = 1000;           // a played sample louder than this is the tone

// The engine hands its packets to the controller as the engine wrapper does;
// the send side's hold ends when the package carrying the burst's first
// frame leaves.
class CControllerTransport : public GIPS_transport
{
public:
    explicit CControllerTransport(CSenderCtrl& ctrl) : m_ctrl(ctrl) {}
    int SendPacket(int, const void* data, int length) override
    {
        m_ctrl.SendVoIPData(data, length, AUDIO_CODEC_G723, 5);
        return 0;
    }
    int SendRTCPPacket(int, const void*, int) override { return 0; }

private:
    CSenderCtrl& m_ctrl;
};

GIPSVoiceEngine* ManualEngine()
{
    GIPSVoiceEngine* engine = GetNewVoiceEngineLib();
    VETest_SetManualClock(engine, 1);
    engine->GIPSVE_Init(0, 0, 0, 0, 0, 1);
    return engine;
}

short ToneAt(long long sample)
{
    long long inPeriod = sample % (kBurstPeriodTicks * kBlock);
    if (inPeriod >= kBurstPeriodTicks * kBlock / 2)
        return 0;
    return static_cast<short>(8000 * std::sin(2 * 3.14159265 * 440 * sample / 8000.0));
}

} // namespace

int main()
{
    CBenchReport report("LatencyBench: audio the client holds, capture to playout, on a manual clock");
    CControllerBenchRig rig;
    CSenderCtrl& ctrl = rig.Speaker();
    GIPSVoiceEngine* sender = ManualEngine();
    GIPSVoiceEngine* receiver = ManualEngine();
    GIPS_CodecInst codec = BenchCodec("G723");
    int sendChannel = sender->GIPSVE_CreateChannel();
    CControllerTransport transport(ctrl);
    sender->GIPSVE_SetSendCodec(sendChannel, &codec);
    sender->GIPSVE_SetSendTransport(sendChannel, transport);
    sender->GIPSVE_StartSend(sendChannel);
    int playChannel = receiver->GIPSVE_CreateChannel();
    receiver->GIPSVE_StartPlayout(playChannel);

    long long tick = 0, packages = 0, packets = 0;
    std::vector<long long> packageLeft;  // the tick of each package, for the send side's hold
    ctrl.passing.onData = [&](const uint8_t* bytes, uint32_t length) {
        VoipPacketPair pair;
        if (!CVoipPackage::ReadLegacy(bytes, length, &pair))
            return;
        ++packages;
        packageLeft.push_back(tick);
        for (const VoipPacket* p : {&pair.first, &pair.second})
            packets += receiver->GIPSVE_ReceivedRTPPacket(playChannel, p->bytes, p->length) == 0;
    };

    std::vector<double> total, held;
    long long burstStart = -1;
    bool heard = false;
    short block[kBlock], out[kBlock];
    for (; tick < kBursts * kBurstPeriodTicks; ++tick) {
        long long first = tick * kBlock;
        for (int i = 0; i < kBlock; ++i)
            block[i] = ToneAt(first + i);
        if (first % (kBurstPeriodTicks * kBlock) == 0) {
            burstStart = first;
            heard = false;
        }
        VETest_Capture(sender, block, kBlock);
        VETest_Playout(receiver, out, kBlock);
        for (int i = 0; i < kBlock && !heard && burstStart >= 0; ++i) {
            if (std::abs(out[i]) < kHeard)
                continue;
            heard = true;
            // The first burst meets the engine's warm-up and the jitter
            // buffer's first prefetch: not the steady meeting.
            if (burstStart > 0)
                total.push_back(static_cast<double>(first + i - burstStart) / kPackageSamples);
        }
    }
    if (total.empty()) {
        // Nothing reached the far end: there is no latency to report.
        report.Note("client_latency: no burst was heard at the receiver (%lld packages left), not measured", packages);
        report.Finish();
        return 1;
    }
    BenchSpread spread = SpreadOf(total);
    report.Figure("client_latency", "audio held from capture to playout / one package (60 ms)", spread, 2.0);
    report.Note("counted on the manual clock, not timed: the spread is over the bursts");
    report.Note("median %.1f ms from a burst's first sample to its first played sample, over %zu bursts",
                spread.median * kPackageSamples / 8.0, total.size());
    report.Note("%lld packages left the controller, %lld packets taken by the receiving engine over %lld ticks",
                packages, packets, tick);
    report.Note("where it is held: the engine encodes a 30 ms frame once it is whole, the controller pairs two "
                "packets (the first waits 30 ms for its partner), the jitter buffer holds two packets before it "
                "plays (60 ms), and the decoder's output plays out 10 ms per tick");
    DeleteVoiceEngineLib(sender);
    DeleteVoiceEngineLib(receiver);
    report.Finish();
    return 0;
}
