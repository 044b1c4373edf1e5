// Receive and mix: one 60 ms package from each of 7 speakers, unpacked by the
// package reader, each of its two G.723.1 packets handed to the speaker's
// playback channel of the voice engine stand-in (manual clock), and 60 ms of
// playout mixed from the jitter buffers; against the 14 raw decodes alone.
// The engine is the one the client drives; the controller's own dispatch
// (sender lookup, playback channel table) is not part of A. None of these
// channels time-scales. A second figure: one channel handed 90 ms of speech
// for every 60 ms it plays, so that it always plays faster, against the raw
// decodes of what it was handed. Then, for G.723.1 and for 20 ms iLBC (whose
// concealment takes two concealers): one channel that loses every other
// packet, so that the engine conceals each lost frame (a wait a tick at a
// time until the next packet shows the frame lost), against the raw
// decodes of every frame sent.
#include "BenchCodecs.h"
#include "BenchMethod.h"
#include "GipsVoiceEngine.h"
#include "RtpPacketBytes.h"
#include "VoiceCodec.h"
#include "VoiceEngineTestHooks.h"
#include "VoipPackage.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr int kSpeakers = 7;
constexpr int kFrameSamples = 240;
constexpr int kTicksPerPackage = 2 * kFrameSamples / voe::kBlockSamples;
constexpr size_t kPackageSequenceOffset = 3;  // flags byte, then the first RTP header's sequence
constexpr size_t kPackageTimestampOffset = 5;  // and its timestamp, the pair's second packet's
constexpr int kScaledFrames = 3;               // per kTicksPerPackage ticks
constexpr size_t kRtpSequenceOffset = 2, kRtpTimestampOffset = 4;

// One speaker: two encoded frames of a tone of its own, as one package.
struct Speaker {
    std::vector<uint8_t> package;
    std::vector<uint8_t> payloads[2];
    std::unique_ptr<voe::IVoiceDecoder> decoder;
    int channel = -1;
};

Speaker MakeSpeaker(int index, voe::IVoiceEncoder& encoder)
{
    Speaker speaker;
    std::vector<uint8_t> packets[2];
    int16_t pcm[kFrameSamples];
    for (int f = 0; f < 2; ++f) {
        for (int i = 0; i < kFrameSamples; ++i)
            pcm[i] = static_cast<int16_t>(((i * (index + 3) * 37) % 4000) - 2000);
        uint8_t payload[voe::kMaxPayloadBytes];
        int length = encoder.Encode(pcm, payload);
        speaker.payloads[f].assign(payload, payload + (length > 0 ? length : 0));
        packets[f] = RtpPacket(kRtpHeaderBytes + speaker.payloads[f].size(), static_cast<uint16_t>(f),
                               static_cast<uint32_t>(f * kFrameSamples), 1000u + index);
        std::memcpy(packets[f].data() + kRtpHeaderBytes, speaker.payloads[f].data(), speaker.payloads[f].size());
    }
    speaker.package.resize(kVoipSendBufferBytes);
    speaker.package.resize(CVoipPackage::WriteLegacy(packets[0].data(), packets[0].size(), packets[1].data(),
                                                     packets[1].size(), 1000u + index, speaker.package.data(),
                                                     speaker.package.size(), nullptr));
    speaker.decoder = voe::CreateDecoder(voe::kPayloadG723);
    return speaker;
}

// One channel of its own engine, handed kScaledFrames frames of the
// speaker's speech for every kTicksPerPackage ticks it plays: its backlog
// never drains, so it plays faster throughout.
void MeasureScalingChannel(CBenchReport& report, Speaker& speaker)
{
    GIPSVoiceEngine* engine = GetNewVoiceEngineLib();
    VETest_SetManualClock(engine, 1);
    engine->GIPSVE_Init(0, 0, 0, 0, 0, 1);
    const int channel = engine->GIPSVE_CreateChannel();
    engine->GIPSVE_StartPlayout(channel);
    std::vector<uint8_t> packets[kScaledFrames];
    for (int f = 0; f < kScaledFrames; ++f) {
        const std::vector<uint8_t>& payload = speaker.payloads[f % 2];
        packets[f] = RtpPacket(kRtpHeaderBytes + payload.size(), 0, 0, 2000u);
        std::memcpy(packets[f].data() + kRtpHeaderBytes, payload.data(), payload.size());
    }
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    long long ticks = 0, scaledTicks = 0, discarded = 0;
    int slowest = 0, fastest = 0;
    short out[voe::kBlockSamples];
    BenchSide scaling = {[&] {
                             for (std::vector<uint8_t>& packet : packets) {
                                 CVoipPackage::Put16(&packet[kRtpSequenceOffset], sequence++);
                                 CVoipPackage::Put32(&packet[kRtpTimestampOffset], timestamp);
                                 timestamp += kFrameSamples;
                                 engine->GIPSVE_ReceivedRTPPacket(channel, packet.data(), static_cast<int>(packet.size()));
                             }
                             for (int t = 0; t < kTicksPerPackage; ++t, ++ticks) {
                                 VETest_Playout(engine, out, voe::kBlockSamples);
                                 VETestPlayoutTick tick = {};
                                 VETest_LastPlayout(engine, channel, &tick);
                                 discarded += tick.discarded;
                                 if (tick.scaledSamples == 0)
                                     continue;
                                 ++scaledTicks;
                                 slowest = slowest == 0 ? tick.speedPermille : std::min(slowest, tick.speedPermille);
                                 fastest = std::max(fastest, tick.speedPermille);
                             }
                         },
                         {}};
    int16_t pcm[voe::kMaxDecodedSamples];
    BenchSide decodes = {[&] {
                             for (int f = 0; f < kScaledFrames; ++f) {
                                 const std::vector<uint8_t>& payload = speaker.payloads[f % 2];
                                 speaker.decoder->Decode(payload.data(), static_cast<int>(payload.size()), pcm);
                             }
                         },
                         {}};
    BenchSpread spread = Interleaved(scaling, decodes);
    report.Figure("receive_time_scaled", "one channel handed 90 ms per 60 ms played, time-scaling / its 3 decodes",
                  spread, 2.0);
    report.Note("playout ticks %lld, time-scaled %lld, at %d to %d permille; frames discarded (overflow) %lld", ticks,
                scaledTicks, slowest, fastest, discarded);
    DeleteVoiceEngineLib(engine);
}

// A codec's two frames of a speaker's speech, and its decoder.
struct Frames {
    const char* figure;
    const char* what;
    uint8_t payloadType;
    int frameSamples;
    std::vector<uint8_t> payloads[2];
    std::unique_ptr<voe::IVoiceDecoder> decoder;
};

// One channel of its own engine, handed one packet of every two sent (a
// frame each) for every two frames it plays.
void MeasureConcealingChannel(CBenchReport& report, Frames& speaker)
{
    const int ticksPerPair = 2 * speaker.frameSamples / voe::kBlockSamples;
    GIPSVoiceEngine* engine = GetNewVoiceEngineLib();
    VETest_SetManualClock(engine, 1);
    engine->GIPSVE_Init(0, 0, 0, 0, 0, 1);
    const int channel = engine->GIPSVE_CreateChannel();
    engine->GIPSVE_StartPlayout(channel);
    std::vector<uint8_t> packet = RtpPacket(kRtpHeaderBytes + speaker.payloads[0].size(), 0, 0, 3000u);
    packet[1] = speaker.payloadType;
    std::memcpy(packet.data() + kRtpHeaderBytes, speaker.payloads[0].data(), speaker.payloads[0].size());
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    long long ticks = 0, concealed = 0, silent = 0, refused = 0, started = 0;
    short out[voe::kBlockSamples];
    BenchSide concealing = {[&] {
                                CVoipPackage::Put16(&packet[kRtpSequenceOffset], sequence);
                                CVoipPackage::Put32(&packet[kRtpTimestampOffset], timestamp);
                                sequence += 2;   // the one after it is lost
                                timestamp += 2 * speaker.frameSamples;
                                refused += engine->GIPSVE_ReceivedRTPPacket(channel, packet.data(),
                                                                            static_cast<int>(packet.size())) != 0;
                                for (int t = 0; t < ticksPerPair; ++t, ++ticks) {
                                    VETest_Playout(engine, out, voe::kBlockSamples);
                                    VETestPlayoutTick tick = {};
                                    VETest_LastPlayout(engine, channel, &tick);
                                    started += tick.startedSequence >= 0;
                                    concealed += tick.concealedSamples;
                                    silent += tick.silentSamples;
                                }
                            },
                            {}};
    int16_t pcm[voe::kMaxDecodedSamples];
    BenchSide decodes = {[&] {
                             for (const std::vector<uint8_t>& payload : speaker.payloads)
                                 speaker.decoder->Decode(payload.data(), static_cast<int>(payload.size()), pcm);
                         },
                         {}};
    BenchSpread spread = Interleaved(concealing, decodes);
    report.Figure(speaker.figure, speaker.what, spread, 1.3);
    report.Note("playout ticks %lld: frames played %lld, refused %lld; samples concealed %lld (%.0f %%), silent %lld",
                ticks, started, refused, concealed, ticks > 0 ? 100.0 * concealed / (ticks * voe::kBlockSamples) : 0.0,
                silent);
    DeleteVoiceEngineLib(engine);
}

// The first two frames of a speaker's tone in the codec.
Frames CodecFrames(const char* name, int frameSamples, const char* figure, const char* what)
{
    Frames frames;
    frames.figure = figure;
    frames.what = what;
    frames.frameSamples = frameSamples;
    GIPS_CodecInst codec = BenchCodec(name);
    codec.pacsize = frameSamples;
    frames.payloadType = static_cast<uint8_t>(codec.pltype);
    auto encoder = voe::CreateEncoder(codec);
    frames.decoder = voe::CreateDecoder(frames.payloadType);
    if (!encoder || !frames.decoder)
        return frames;
    int16_t pcm[kFrameSamples];
    for (int f = 0; f < 2; ++f) {
        for (int i = 0; i < frameSamples; ++i)
            pcm[i] = static_cast<int16_t>(((i * 5 * 37) % 4000) - 2000);
        uint8_t payload[voe::kMaxPayloadBytes];
        const int length = encoder->Encode(pcm, payload);
        frames.payloads[f].assign(payload, payload + (length > 0 ? length : 0));
    }
    return frames;
}

void MeasureConcealment(CBenchReport& report)
{
    Frames codecs[] = {
        CodecFrames("G723", 240, "receive_concealed",
                    "one channel losing every other 30 ms G.723.1 packet, received and concealed / the 2 decodes"),
        CodecFrames("iLBC", 160, "receive_concealed_ilbc20",
                    "one channel losing every other 20 ms iLBC packet, received and concealed / the 2 decodes"),
    };
    for (Frames& frames : codecs) {
        if (!frames.decoder || frames.payloads[0].empty()) {
            report.Note("%s: no codec, not measured", frames.figure);
            continue;
        }
        MeasureConcealingChannel(report, frames);
    }
}

} // namespace

int main()
{
    CBenchReport report("ReceiveMixBench: 7 speakers' packages through the package reader, the engine's jitter "
                        "buffers and its mix");
    GIPS_CodecInst codec = BenchCodec("G723");
    auto encoder = voe::CreateEncoder(codec);
    if (!encoder) {
        report.Note("no G.723.1 encoder: nothing measured");
        report.Finish();
        return 1;
    }
    GIPSVoiceEngine* engine = GetNewVoiceEngineLib();
    VETest_SetManualClock(engine, 1);
    engine->GIPSVE_Init(0, 0, 0, 0, 0, 1);
    std::vector<Speaker> speakers;
    for (int i = 0; i < kSpeakers; ++i) {
        speakers.push_back(MakeSpeaker(i, *encoder));
        speakers.back().channel = engine->GIPSVE_CreateChannel();
        engine->GIPSVE_StartPlayout(speakers.back().channel);
    }

    // Each round's packages carry the next sequence number and timestamp, as
    // a live sender's do; the jitter buffer would refuse a repeated one.
    uint16_t round = 0;
    long long taken = 0, refused = 0, audible = 0, ticks = 0, scaledTicks = 0;
    short out[voe::kBlockSamples];
    BenchSide mixed = {[&] {
                           ++round;
                           VoipPacketPair pair;
                           for (Speaker& s : speakers) {
                               CVoipPackage::Put16(&s.package[kPackageSequenceOffset], round);
                               CVoipPackage::Put32(&s.package[kPackageTimestampOffset],
                                                   (2u * round + 1) * kFrameSamples);
                               if (!CVoipPackage::ReadLegacy(s.package.data(), s.package.size(), &pair)) {
                                   ++refused;
                                   continue;
                               }
                               for (const VoipPacket* p : {&pair.first, &pair.second})
                                   (engine->GIPSVE_ReceivedRTPPacket(s.channel, p->bytes, p->length) == 0 ? taken
                                                                                                           : refused)++;
                           }
                           for (int t = 0; t < kTicksPerPackage; ++t, ++ticks) {
                               VETest_Playout(engine, out, voe::kBlockSamples);
                               audible += out[0] != 0 || out[voe::kBlockSamples / 2] != 0;
                               for (const Speaker& s : speakers) {
                                   VETestPlayoutTick tick = {};
                                   VETest_LastPlayout(engine, s.channel, &tick);
                                   scaledTicks += tick.scaledSamples > 0;
                               }
                           }
                       },
                       {}};
    int16_t pcm[voe::kMaxDecodedSamples];
    BenchSide decodes = {[&] {
                             for (Speaker& s : speakers)
                                 for (const std::vector<uint8_t>& payload : s.payloads)
                                     s.decoder->Decode(payload.data(), static_cast<int>(payload.size()), pcm);
                         },
                         {}};
    BenchSpread spread = Interleaved(mixed, decodes);
    if (taken == 0) {
        report.Note("receive_and_mix: the engine took no packet, not measured");
        report.Finish();
        return 1;
    }
    report.Figure("receive_and_mix", "7 packages unpacked, played through the jitter buffers and mixed / 14 decodes",
                  spread, 1.15);
    report.Note("packets taken by the engine %lld, refused %lld; playout ticks %lld, with audio %lld", taken, refused,
                ticks, audible);
    report.Note("ticks time-scaled on any channel: %lld", scaledTicks);
    DeleteVoiceEngineLib(engine);
    MeasureScalingChannel(report, speakers[0]);
    MeasureConcealment(report);
    report.Finish();
    return 0;
}
