// JitterBench: network traces replayed through the voice engine's receive
// path (RTP packets into a playing channel, playout ticks on the manual
// clock, the demo's sentence encoded with the meeting's G.723.1 as payload,
// or with iLBC where a trace has 20 ms frames) and, in the same run, through
// the references: the engine's buffer before the backlog rule, the backlog
// rule, speexdsp's jitter buffer (as it comes and with its late rate at 1 %)
// and the best fixed delay in hindsight.
//
//   JitterBench.exe [plot folder] [trace files...]
//
// Without trace files it replays bench/jitter/traces/*.txt of the source tree. The
// speech is <plot folder>/sentence.wav (./run bench makes it); without it a
// voiced pattern with pauses stands in, and the output says so. Per trace:
// a table of every buffer, the goals each buffer meets (JitterGoals.h), the
// data of the plot <plot folder>/jitter-<trace>.png (jitter-<trace>.tsv),
// and what the engine played and what was sent, to listen to
// (jitter-<trace>-heard.wav, jitter-<trace>-sent.wav). Last, for the engine,
// one line per trace "<trace>: lost <percent> latency <ratio>" (after a burst
// also "<trace>: back to <ms> ms in <s> s"), then one line per trace naming
// the references that dominate it: "<trace>: dominated by none" or
// "<trace>: dominated by <reference>[, <reference>]".
#include "BenchCodecs.h"
#include "EngineJitterPlayer.h"
#include "JitterBenchPlayer.h"
#include "JitterBuffer.h"
#include "JitterFigures.h"
#include "JitterGoals.h"
#include "JitterHeard.h"
#include "JitterPlot.h"
#include "JitterReplay.h"
#include "JitterTrace.h"
#include "ReferenceJitterBuffers.h"
#include "SpeexJitterPlayer.h"
#include "VoiceCodec.h"
#include "WavFile.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#ifndef JITTER_TRACES_DIR
#define JITTER_TRACES_DIR "bench/jitter/traces"
#endif

namespace {

constexpr int kFrameSamples = 240;      // 30 ms
constexpr int kSpeechPeak = 500;        // a decoded frame whose peak reaches this is speech (the engine's level 2)
constexpr int kTailMs = 6000;           // playout after the last arrival
constexpr double kMaxLateFraction = 0.01;

using Outcome = JitterOutcome;

// The sentence: its samples, and encoded as G.723.1, one payload per 30 ms
// frame, looped over a trace of 30 ms packets.
struct Speech {
    std::vector<int16_t> samples;
    std::vector<JitterPayload> frames;
    bool real = false;
};

std::vector<int16_t> StandInSpeech()
{
    // A 140 Hz buzz in words of 1.6 s with pauses of 0.4 s.
    std::vector<int16_t> samples(8000 * 10);
    for (size_t i = 0; i < samples.size(); i++) {
        bool pause = i % 16000 >= 12800;
        double phase = std::fmod(i * 140.0 / 8000.0, 1.0);
        samples[i] = pause ? 0 : static_cast<int16_t>(9000 * (phase < 0.1 ? 1.0 - phase * 10 : -0.1));
    }
    return samples;
}

// Speech or pause as the engine judges a frame: by its decoded level. -1
// when the payload does not decode.
int LoudOrNot(voe::IVoiceDecoder* decoder, const uint8_t* payload, int bytes)
{
    int16_t decoded[voe::kMaxDecodedSamples];
    int count = decoder && bytes > 0 ? decoder->Decode(payload, bytes, decoded) : -1;
    if (count <= 0)
        return -1;
    int peak = 0;
    for (int i = 0; i < count; i++)
        peak = std::max(peak, std::abs(static_cast<int>(decoded[i])));
    return peak >= kSpeechPeak ? 1 : 0;
}

Speech EncodeSpeech(const std::string& folder)
{
    Speech speech;
    std::wstring path(folder.begin(), folder.end());
    speech.real = !folder.empty() && voe::ReadWav(path + L"\\sentence.wav", &speech.samples) &&
                  speech.samples.size() >= 8000;
    if (!speech.real)
        speech.samples = StandInSpeech();
    std::unique_ptr<voe::IVoiceEncoder> encoder = voe::CreateEncoder(BenchCodec("G723"));
    std::unique_ptr<voe::IVoiceDecoder> decoder = voe::CreateDecoder(voe::kPayloadG723);
    for (size_t at = 0; encoder && at + kFrameSamples <= speech.samples.size(); at += kFrameSamples) {
        uint8_t out[voe::kMaxPayloadBytes];
        int bytes = encoder->Encode(speech.samples.data() + at, out);
        int loud = LoudOrNot(decoder.get(), out, bytes);
        if (loud < 0)
            continue;
        JitterPayload frame;
        frame.payloadType = voe::kPayloadG723;
        frame.bytes.assign(out, out + bytes);
        frame.loud = loud == 1;
        speech.frames.push_back(frame);
    }
    return speech;
}

// A trace with 20 ms frames carries iLBC in its two modes: each packet the
// sentence's next 20 or 30 ms, from the start again when it runs out.
std::vector<JitterPayload> IlbcPayloads(const std::vector<TracePacket>& packets, const std::vector<int16_t>& samples)
{
    GIPS_CodecInst codec = BenchCodec("iLBC");
    codec.pacsize = 160;
    std::unique_ptr<voe::IVoiceEncoder> encoder20 = voe::CreateEncoder(codec);
    codec.pacsize = 240;
    std::unique_ptr<voe::IVoiceEncoder> encoder30 = voe::CreateEncoder(codec);
    std::unique_ptr<voe::IVoiceDecoder> decoder = voe::CreateDecoder(voe::kPayloadILBC);
    std::vector<JitterPayload> payloads;
    size_t at = 0;
    for (const TracePacket& packet : packets) {
        const size_t count = static_cast<size_t>(packet.frameMs * kTraceSamplesPerMs);
        at = at + count > samples.size() ? 0 : at;
        voe::IVoiceEncoder* encoder = count == 160 ? encoder20.get() : encoder30.get();
        uint8_t out[voe::kMaxPayloadBytes];
        int bytes = encoder && count <= samples.size() ? encoder->Encode(samples.data() + at, out) : -1;
        JitterPayload payload;
        payload.payloadType = voe::kPayloadILBC;
        if (bytes > 0) {
            payload.bytes.assign(out, out + bytes);
            payload.loud = LoudOrNot(decoder.get(), out, bytes) == 1;
        }
        payloads.push_back(payload);
        at += count;
    }
    return payloads;
}

// An earlier buffer of the engine, driven as the channel drove its buffer:
// a packet is popped when less than a block of decoded samples is left.
template <typename Buffer>
class CReferencePlayer : public IJitterBenchPlayer
{
public:
    explicit CReferencePlayer(const char* name) : m_name(name), m_samples(0x10000, kFrameSamples) {}
    const char* Name() const override { return m_name; }
    bool Arrive(const JitterBenchPacket& packet, int) override
    {
        voe::RtpHeader header;
        header.payloadType = packet.payloadType;
        header.marker = packet.marker;
        header.sequence = packet.sequence;
        header.timestamp = packet.timestamp;
        header.ssrc = packet.ssrc;   // handed over as to the engine; these buffers never looked at it
        if (!m_buffer.Insert(header, packet.payload, packet.length))
            return false;
        m_samples[packet.sequence] = packet.samples;
        return true;
    }
    void Tick(int, JitterBenchTick* tick) override
    {
        *tick = JitterBenchTick();
        while (m_decoded < kJitterBenchBlock) {
            const jitter_ref::RefPacket* packet = m_buffer.PopNext();
            if (!packet)
                break;
            if (tick->startedSequence < 0)
                tick->startedSequence = packet->sequence;
            m_decoded += m_samples[packet->sequence];
        }
        tick->silence = m_decoded < kJitterBenchBlock;
        m_decoded -= std::min(m_decoded, kJitterBenchBlock);
    }

private:
    const char* m_name;
    Buffer m_buffer;
    std::vector<int> m_samples;   // per sequence number, the frame of the packet last put
    int m_decoded = 0;
};

// The best fixed delay: every packet that came in time plays at its due
// time plus that delay.
Outcome FixedDelay(const JitterBenchTrace& trace)
{
    Outcome outcome;
    outcome.name = "best fixed delay in hindsight";
    outcome.fixed = true;
    const std::vector<int> due = PacketDueMs(trace.packets);
    const std::vector<bool> laterCopies = LaterCopies(trace.packets);
    for (size_t i = 0; i < trace.packets.size(); i++) {
        const TracePacket& packet = trace.packets[i];
        const int startMs = due[i] + trace.bestFixedMs;
        const bool plays = !packet.lost && !laterCopies[i] && packet.arrivalMs <= startMs;
        outcome.startMs.push_back(plays ? startMs : -1);
    }
    SummariseOutcome(trace.packets, &outcome);
    // What missed its time in this ideal is late, never discarded.
    for (size_t i = 0; i < outcome.discarded.size(); i++)
        if (outcome.discarded[i])
            outcome.late[i] = true;
    outcome.discarded.assign(outcome.discarded.size(), false);
    outcome.lates += outcome.discards;
    outcome.discards = 0;
    return outcome;
}

std::string Speeds(const Outcome& outcome)
{
    if (outcome.scaledSamples == 0)
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.2f-%.2f", outcome.slowestPermille / 1000.0, outcome.fastestPermille / 1000.0);
    return text;
}

void PrintHeader()
{
    std::printf("  %-36s %15s %6s %7s %5s %8s %9s %9s %22s %14s %13s %6s\n", "", "speech discarded", "quiet",
                "strays", "", "silence", "in speech", "concealed", "time-scaled", "latency ms", "over fixed", "lost");
    std::printf("  %-36s %8s %6s %6s %7s %5s %8s %9s %9s %7s %5s %9s %7s %6s %6s %6s %6s\n", "buffer", "ms", "%",
                "ms", "refused", "late", "ms", "ms", "ms", "ms", "%", "speeds", "median", "p95", "median", "p95", "%");
}

void PrintRow(const JitterBenchTrace& trace, const Outcome& outcome)
{
    const JitterFigures f = FiguresOf(trace, outcome);
    std::printf("  %-36s %8d %6.2f %6d %7d %5d %8zu %9d %9d %7lld %5.1f %9s %7.0f %6.0f %6.2f %6.2f %6.2f\n",
                outcome.name.c_str(), f.speechDiscardedMs, PercentOf(trace, f.speechDiscards), f.quietDroppedMs,
                outcome.strays, outcome.lates, outcome.silenceTicksMs.size() * kReplayTickMs, f.silenceInSpeechMs,
                f.concealedMs, static_cast<long long>(f.scaledMs), f.scaledPercent, Speeds(outcome).c_str(),
                outcome.medianMs, outcome.p95Ms, Ratio(trace, outcome.medianMs), Ratio(trace, outcome.p95Ms),
                f.lostPercent);
}

// The references that lose at least 0.1 % less at most 10 ms more median
// latency; the best fixed delay in hindsight is no buffer and never counts.
std::string DominatedBy(const JitterBenchTrace& trace, const std::vector<Outcome>& outcomes)
{
    const Outcome& ours = outcomes[0];
    const long long ourHundredths = std::llround(FiguresOf(trace, ours).lostPercent * 100);
    std::string names;
    for (size_t i = 1; i < outcomes.size(); i++) {
        const Outcome& other = outcomes[i];
        if (other.fixed || ourHundredths - std::llround(FiguresOf(trace, other).lostPercent * 100) < 10 ||
            other.medianMs > ours.medianMs + 10)
            continue;
        names += (names.empty() ? "" : ", ") + other.name;
    }
    return names.empty() ? "none" : names;
}

// The data of jitter-<trace>.png, which ./run bench draws from it.
void Plot(const std::string& folder, const JitterBenchTrace& trace, const Outcome& outcome)
{
    JitterPlotData data;
    data.trace = trace.name;
    data.bestFixedMs = trace.bestFixedMs;
    const std::vector<int> due = PacketDueMs(trace.packets);
    for (size_t i = 0; i < trace.packets.size(); i++) {
        const TracePacket& packet = trace.packets[i];
        JitterPlotPacket point;
        point.sendMs = packet.sendMs;
        if (!packet.lost) {
            point.networkMs = packet.arrivalMs - packet.sendMs;
            point.fixedMs = due[i] + trace.bestFixedMs - packet.sendMs;
        }
        point.playoutMs = LatencyMs(trace.packets, outcome, i);
        point.discarded = outcome.discarded[i];
        data.packets.push_back(point);
    }
    data.silenceMs = outcome.silenceTicksMs;
    data.concealedMs = outcome.concealedTicksMs;
    for (const JitterScaledTick& tick : outcome.scaledTicks)
        data.scaledTicks.push_back({tick.ms, tick.speedPermille});
    std::string path = folder + "\\jitter-" + trace.name + ".tsv";
    if (!WriteJitterPlotData(path, data))
        std::printf("  (the plot's data %s could not be written)\n", path.c_str());
}

// The packets sent, decoded in sending order by one decoder per payload
// type; a frame that does not decode is silence.
JitterSentAudio SentAudio(const JitterBenchTrace& trace)
{
    JitterSentAudio audio;
    std::unique_ptr<voe::IVoiceDecoder> decoders[128];
    for (size_t i = 0; i < trace.packets.size(); i++) {
        if (trace.sent[i] != i) {
            audio.offsets.push_back(audio.offsets[trace.sent[i]]);
            continue;
        }
        audio.offsets.push_back(audio.samples.size());
        const JitterPayload& payload = PayloadOf(trace.payloads, trace.sent, i);
        std::unique_ptr<voe::IVoiceDecoder>& decoder = decoders[payload.payloadType & 0x7F];
        if (!decoder)
            decoder = voe::CreateDecoder(payload.payloadType);
        int16_t decoded[voe::kMaxDecodedSamples] = {};
        const int frame = trace.packets[i].frameMs * kTraceSamplesPerMs;
        const int count = decoder && !payload.bytes.empty()
                              ? decoder->Decode(payload.bytes.data(), static_cast<int>(payload.bytes.size()), decoded)
                              : -1;
        audio.samples.insert(audio.samples.end(), decoded, decoded + (count > 0 ? count : frame));
    }
    return audio;
}

// What the engine played and what was sent, to listen to side by side.
void WriteWavs(const std::string& folder, const JitterBenchTrace& trace, const Outcome& outcome,
               const JitterSentAudio& sent)
{
    const std::string heard = folder + "\\jitter-" + trace.name + "-heard.wav";
    const std::string sentPath = folder + "\\jitter-" + trace.name + "-sent.wav";
    if (!WriteJitterWav(heard, outcome.heard) || !WriteJitterWav(sentPath, sent.samples))
        std::printf("  (%s or %s could not be written)\n", heard.c_str(), sentPath.c_str());
}

std::string BaseName(const std::string& path)
{
    size_t slash = path.find_last_of("\\/");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

std::vector<std::string> DefaultTraces()
{
    std::vector<std::string> paths;
    const std::string folder = JITTER_TRACES_DIR;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((folder + "\\*.txt").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return paths;
    do
        paths.push_back(folder + "\\" + found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Loads a trace and its payloads; false, having said why, when it cannot be read.
bool LoadTrace(const std::string& path, const Speech& speech, JitterBenchTrace* trace)
{
    trace->name = BaseName(path);
    std::string error;
    if (!LoadJitterTrace(path, trace->packets, error)) {
        std::printf("\n== %s: not replayed: %s\n", trace->name.c_str(), error.c_str());
        return false;
    }
    const bool allThirty = std::all_of(trace->packets.begin(), trace->packets.end(),
                                       [](const TracePacket& packet) { return packet.frameMs == 30; });
    trace->payloads = allThirty ? speech.frames : IlbcPayloads(trace->packets, speech.samples);
    CountDelivered(trace);
    trace->bestFixedMs = BestFixedDelayMs(trace->packets, kMaxLateFraction);
    return true;
}

// The engine's closing lines for one trace.
void Summarise(const JitterBenchTrace& trace, const Outcome& ours, std::vector<std::string>* summary)
{
    char line[256];
    std::snprintf(line, sizeof line, "%s: lost %.2f latency %.2f", trace.name.c_str(), FiguresOf(trace, ours).lostPercent,
                  Ratio(trace, ours.medianMs));
    summary->push_back(line);
    const std::vector<std::pair<size_t, size_t>> events = DelayEvents(trace);
    if (!IsBurstTrace(trace.name) || events.empty())
        return;
    const JitterRecovery r = RecoveryAfter(trace, ours, events[0], trace.packets.back().sendMs + 1);
    if (r.back)
        std::snprintf(line, sizeof line, "%s: back to %.0f ms in %.1f s", trace.name.c_str(), r.backToMs,
                      r.inMs / 1000.0);
    else
        std::snprintf(line, sizeof line, "%s: not back within 60 ms of %.0f ms by the end", trace.name.c_str(),
                      r.levelMs);
    summary->push_back(line);
}

// Every buffer through one trace: the table, the goals, the engine against
// speexdsp, the plot's data and the WAVs; the engine's outcome.
Outcome ReplayThroughAll(const std::string& folder, JitterBenchTrace& trace, std::string* dominance)
{
    Outcome fixed = FixedDelay(trace);
    trace.fixedMedianMs = fixed.medianMs;
    std::printf("\n== %s: %zu packets, %d delivered, %s; best fixed delay in hindsight %d ms after each packet's "
                "due time (at most 1 %% late), median latency %.0f ms\n",
                trace.name.c_str(), trace.packets.size(), trace.delivered,
                trace.payloads.empty() || trace.payloads[0].payloadType == voe::kPayloadG723 ? "G.723.1"
                                                                                             : "iLBC of 20 and 30 ms",
                trace.bestFixedMs, trace.fixedMedianMs);
    PrintHeader();
    CEngineJitterPlayer engine;
    CReferencePlayer<jitter_ref::CPreBacklogBuffer> before("before the backlog rule (c69c7ac)");
    CReferencePlayer<jitter_ref::CBacklogRuleBuffer> backlog("the backlog rule (b53d70a)");
    CSpeexJitterPlayer speex(CSpeexJitterPlayer::Tuning::AsItComes);
    CSpeexJitterPlayer speexLate(CSpeexJitterPlayer::Tuning::MaxLateRateOnePercent);
    IJitterBenchPlayer* players[] = {&engine, &before, &backlog, &speex, &speexLate};
    std::vector<Outcome> outcomes;
    for (IJitterBenchPlayer* player : players)
        outcomes.push_back(ReplayJitterTrace(trace.packets, trace.payloads, *player, kTailMs));
    outcomes.push_back(fixed);
    for (const Outcome& outcome : outcomes)
        PrintRow(trace, outcome);
    const JitterSentAudio sent = SentAudio(trace);
    for (const Outcome& outcome : outcomes) {
        if (outcome.fixed)
            continue;
        std::printf(" %s:\n", outcome.name.c_str());
        CheckJitterGoals(trace, outcome, LossFigureOf(trace, outcome, sent));
    }
    const Outcome& ours = outcomes[0];
    const double ourLost = FiguresOf(trace, ours).lostPercent;
    for (size_t peer = 3; peer <= 4; peer++) {
        const double peerLost = FiguresOf(trace, outcomes[peer]).lostPercent;
        std::printf(" against %s: loses %s (%.2f vs %.2f %%) at %s latency (median %.0f vs %.0f ms)\n",
                    outcomes[peer].name.c_str(), ourLost <= peerLost ? "no more" : "MORE", ourLost, peerLost,
                    ours.medianMs <= outcomes[peer].medianMs ? "no more" : "MORE", ours.medianMs,
                    outcomes[peer].medianMs);
    }
    if (!folder.empty()) {
        Plot(folder, trace, ours);
        WriteWavs(folder, trace, ours, sent);
    }
    *dominance = trace.name + ": dominated by " + DominatedBy(trace, outcomes);
    return ours;
}

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "";
    std::vector<std::string> paths(argv + std::min(argc, 2), argv + argc);
    if (paths.empty())
        paths = DefaultTraces();
    std::printf("JitterBench: network traces through the engine's receive path and the reference buffers\n");
    std::printf("the engine's jitter buffer: %d packets, %zu KiB per channel\n", voe::CJitterBuffer::kSlots,
                sizeof(voe::CJitterBuffer) / 1024);
    const Speech speech = EncodeSpeech(folder);
    if (speech.frames.empty()) {
        std::printf("no G.723.1 encoder: nothing to replay\n");
        return 1;
    }
    std::printf("payload: %s, %zu frames of G.723.1, %zu of them speech\n",
                speech.real ? "the demo's sentence (sentence.wav)" : "a stand-in buzz with pauses (no sentence.wav)",
                speech.frames.size(),
                static_cast<size_t>(std::count_if(speech.frames.begin(), speech.frames.end(),
                                                  [](const JitterPayload& frame) { return frame.loud; })));
    if (paths.empty())
        std::printf("no traces found in %s\n", JITTER_TRACES_DIR);
    std::vector<std::string> summary, dominance;
    int failed = 0;
    for (const std::string& path : paths) {
        JitterBenchTrace trace;
        if (!LoadTrace(path, speech, &trace)) {
            failed++;
            continue;
        }
        dominance.emplace_back();
        Summarise(trace, ReplayThroughAll(folder, trace, &dominance.back()), &summary);
    }
    std::printf("\n");
    for (const std::string& line : summary)
        std::printf("%s\n", line.c_str());
    for (const std::string& line : dominance)
        std::printf("%s\n", line.c_str());
    return failed ? 1 : 0;
}
