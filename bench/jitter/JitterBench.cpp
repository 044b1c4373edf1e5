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
// a table of every buffer, the goals each buffer meets, and the data of the
// plot <plot folder>/jitter-<trace>.png (jitter-<trace>.tsv). Last, for the engine, one line per trace
// "<trace>: lost <percent> latency <ratio>" (after a burst also "<trace>:
// back to <ms> ms in <s> s"), then one line per trace naming the references
// that dominate it: "<trace>: dominated by none" or "<trace>: dominated by
// <reference>[, <reference>]".
#include "BenchCodecs.h"
#include "EngineJitterPlayer.h"
#include "JitterBenchPlayer.h"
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
constexpr int kBlock = 80;
constexpr int kSpeechPeak = 500;        // a decoded frame whose peak reaches this is speech (the engine's level 2)
constexpr int kTailMs = 6000;           // playout after the last arrival
constexpr double kMaxLateFraction = 0.01;
constexpr int kBackWithinMs = 60;       // back to the level before a burst: within this much of it
constexpr int kBackInMs = 10000;        // ... and this soon after the burst's end
constexpr int kPlaysAgainMs = 200;      // after a jump in sequence numbers, from its confirmation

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
        if (!m_buffer.Insert(header, packet.payload, packet.length))
            return false;
        m_samples[packet.sequence] = packet.samples;
        return true;
    }
    void Tick(int, JitterBenchTick* tick) override
    {
        *tick = JitterBenchTick();
        while (m_decoded < kBlock) {
            const jitter_ref::RefPacket* packet = m_buffer.PopNext();
            if (!packet)
                break;
            if (tick->startedSequence < 0)
                tick->startedSequence = packet->sequence;
            m_decoded += m_samples[packet->sequence];
        }
        tick->silence = m_decoded < kBlock;
        m_decoded -= std::min(m_decoded, kBlock);
    }

private:
    const char* m_name;
    Buffer m_buffer;
    std::vector<int> m_samples;   // per sequence number, the frame of the packet last put
    int m_decoded = 0;
};

struct Trace {
    std::string name;
    std::vector<TracePacket> packets;
    std::vector<JitterPayload> payloads;   // packet i carries payloads[i % size]
    int delivered = 0;
    int bestFixedMs = 0;
    double fixedMedianMs = 0;   // the best fixed delay's own median latency
};

// The best fixed delay: every packet that came in time plays at its due
// time plus that delay.
Outcome FixedDelay(const Trace& trace)
{
    Outcome outcome;
    outcome.name = "best fixed delay in hindsight";
    outcome.fixed = true;
    const std::vector<int> due = PacketDueMs(trace.packets);
    for (size_t i = 0; i < trace.packets.size(); i++) {
        const TracePacket& packet = trace.packets[i];
        const int startMs = due[i] + trace.bestFixedMs;
        outcome.startMs.push_back(packet.lost || packet.arrivalMs > startMs ? -1 : startMs);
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

double PercentOf(const Trace& trace, int count)
{
    return trace.delivered ? 100.0 * count / trace.delivered : 0;
}

double LostPercent(const Trace& trace, const Outcome& outcome)
{
    return PercentOf(trace, outcome.discards + outcome.lates);
}

// A latency over the best fixed delay's median latency, both measured the
// same way (from sending to the first sample playing).
double Ratio(const Trace& trace, double ms)
{
    return trace.fixedMedianMs > 0 ? ms / trace.fixedMedianMs : 0;
}

// Delay events: runs of packets far slower than the trace's usual delay (a
// spike, a stall, an outage, a late joiner's burst). Each as the index of its
// first and last packet.
std::vector<std::pair<size_t, size_t>> DelayEvents(const Trace& trace)
{
    std::vector<int> delays;
    for (const TracePacket& packet : trace.packets)
        if (!packet.lost)
            delays.push_back(packet.arrivalMs - packet.sendMs);
    const double usual = QuantileOf(delays, 500);
    std::vector<std::pair<size_t, size_t>> events;
    for (size_t i = 0; i < trace.packets.size(); i++) {
        const TracePacket& packet = trace.packets[i];
        if (packet.lost || packet.arrivalMs - packet.sendMs < usual + 150)
            continue;
        if (!events.empty() && i - events.back().second <= 2)
            events.back().second = i;
        else
            events.push_back({i, i});
    }
    return events;
}

bool Contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

bool IsBurstTrace(const std::string& name)
{
    return Contains(name, "stall") || Contains(name, "late");
}

// The traces on which the median latency is held to the best fixed delay.
bool IsRatioTrace(const std::string& name)
{
    return Contains(name, "steady") || Contains(name, "spike") || Contains(name, "loss") || Contains(name, "drift");
}

const char* Verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// How the latency came back after a delay event.
struct Recovery {
    int burstEndMs = 0;     // when the event's last packet arrived
    double levelMs = 0;     // the median latency before it
    bool back = false;      // within kBackWithinMs of the level for good, before the window closed
    int inMs = 0;           // from the burst's end until the first packet played back within it
    double backToMs = 0;    // the median latency of the 5 s of packets from there
};

// The level before event (the 5 s of packets sent before it; for a joiner,
// with nothing before, the last 20 s of the trace), and the first packet from
// which every packet that played, up to those sent at untilSendMs, stayed
// within kBackWithinMs of it.
Recovery RecoveryAfter(const Trace& trace, const Outcome& outcome, std::pair<size_t, size_t> event, int untilSendMs)
{
    const std::vector<TracePacket>& packets = trace.packets;
    Recovery recovery;
    for (size_t i = event.first; i <= event.second; i++)
        recovery.burstEndMs = std::max(recovery.burstEndMs, packets[i].arrivalMs);
    const int eventSentMs = packets[event.first].sendMs;
    std::vector<int> before;
    for (size_t i = 0; i < event.first; i++)
        if (LatencyMs(packets, outcome, i) >= 0 && packets[i].sendMs >= eventSentMs - 5000)
            before.push_back(LatencyMs(packets, outcome, i));
    for (size_t i = 0; before.empty() && i < packets.size(); i++)
        if (LatencyMs(packets, outcome, i) >= 0 && packets[i].sendMs >= packets.back().sendMs - 20000)
            before.push_back(LatencyMs(packets, outcome, i));
    recovery.levelMs = QuantileOf(before, 500);
    size_t backFrom = packets.size();
    for (size_t i = event.first; i < packets.size() && packets[i].sendMs < untilSendMs; i++) {
        const int latency = LatencyMs(packets, outcome, i);
        if (latency > recovery.levelMs + kBackWithinMs)
            backFrom = packets.size();
        else if (latency >= 0 && backFrom == packets.size())
            backFrom = i;
    }
    if (backFrom == packets.size())
        return recovery;
    recovery.back = true;
    recovery.inMs = std::max(0, outcome.startMs[backFrom] - recovery.burstEndMs);
    std::vector<int> after;
    for (size_t i = backFrom; i < packets.size() && packets[i].sendMs < packets[backFrom].sendMs + 5000; i++)
        if (LatencyMs(packets, outcome, i) >= 0)
            after.push_back(LatencyMs(packets, outcome, i));
    recovery.backToMs = QuantileOf(after, 500);
    return recovery;
}

// A jump in sequence numbers and the packet after it that confirms it
// (follows on from it), both as indexes.
struct Jump {
    size_t first, confirming;
};

std::vector<Jump> ConfirmedJumps(const std::vector<TracePacket>& packets)
{
    std::vector<Jump> jumps;
    for (size_t i = 1; i + 1 < packets.size(); i++) {
        const bool jumped = packets[i].sequence != static_cast<uint16_t>(packets[i - 1].sequence + 1);
        const bool confirmed = packets[i + 1].sequence == static_cast<uint16_t>(packets[i].sequence + 1);
        if (jumped && confirmed && !packets[i + 1].lost)
            jumps.push_back({i, i + 1});
    }
    return jumps;
}

void CheckSpikeGoal(const Trace& trace, const Outcome& outcome,
                    const std::vector<std::pair<size_t, size_t>>& events)
{
    if (events.size() < 2) {
        std::printf("  goal: after the second spike no gap and no discard: fewer than two spikes found\n");
        return;
    }
    int afterMs = 0;
    for (size_t i = events[1].first; i <= events[1].second; i++)
        afterMs = std::max(afterMs, trace.packets[i].arrivalMs);
    int gaps = 0, discards = 0;
    for (int ms : SilenceInSpeechMs(trace.packets, trace.payloads, outcome))
        gaps += ms > afterMs + 500 ? 1 : 0;
    for (size_t i = events[1].second + 1; i < trace.packets.size(); i++)
        discards += outcome.discarded[i] ? 1 : 0;
    std::printf("  goal: after the second spike (%.1f s) no gap and no discard: %d gaps in speech, %d discards, %s\n",
                afterMs / 1000.0, gaps, discards, Verdict(gaps == 0 && discards == 0));
}

void CheckBurstGoal(const Trace& trace, const Outcome& outcome,
                    const std::vector<std::pair<size_t, size_t>>& events)
{
    if (events.empty())
        return;
    const Recovery r = RecoveryAfter(trace, outcome, events[0], trace.packets.back().sendMs + 1);
    std::printf("  goal: within 10 s of the burst's end (%.1f s) back within 60 ms of %.0f ms: ", r.burstEndMs / 1000.0,
                r.levelMs);
    if (r.back)
        std::printf("back to %.0f ms in %.1f s, %s\n", r.backToMs, r.inMs / 1000.0, Verdict(r.inMs <= kBackInMs));
    else
        std::printf("not back by the end, %s\n", Verdict(false));
}

void CheckOutageGoals(const Trace& trace, const Outcome& outcome,
                      const std::vector<std::pair<size_t, size_t>>& events)
{
    std::printf("  goal: median latency at most 400 ms: %.0f ms, %s\n", outcome.medianMs,
                Verdict(outcome.medianMs <= 400));
    int back = 0, cutShort = 0, slowestMs = 0;
    for (size_t e = 0; e < events.size(); e++) {
        const int untilSendMs = e + 1 < events.size() ? trace.packets[events[e + 1].first].sendMs
                                                      : trace.packets.back().sendMs + 1;
        const Recovery r = RecoveryAfter(trace, outcome, events[e], untilSendMs);
        if (r.back && r.inMs <= kBackInMs) {
            back++;
            slowestMs = std::max(slowestMs, r.inMs);
        } else if (!r.back && untilSendMs < r.burstEndMs + kBackInMs) {
            cutShort++;   // the next outage came before it was back, and within the time allowed
        }
    }
    const int judged = static_cast<int>(events.size()) - cutShort;
    std::printf("  goal: after each outage back within 60 ms of the level before within 10 s: %d of %d "
                "(%d cut short by the next), the slowest in %.1f s, %s\n",
                back, judged, cutShort, slowestMs / 1000.0, Verdict(back == judged));
}

void CheckJumpGoals(const Trace& trace, const Outcome& outcome)
{
    const std::vector<TracePacket>& packets = trace.packets;
    for (const Jump& jump : ConfirmedJumps(packets)) {
        int playsMs = -1;
        for (size_t i = jump.first; i < packets.size(); i++)
            if (outcome.startMs[i] >= 0 && (playsMs < 0 || outcome.startMs[i] < playsMs))
                playsMs = outcome.startMs[i];
        const int confirmedMs = packets[jump.confirming].arrivalMs;
        std::printf("  goal: plays again within 200 ms of the packet that confirms the jump from %u to %u "
                    "(arrived %.2f s): ",
                    static_cast<unsigned>(packets[jump.first - 1].sequence), static_cast<unsigned>(packets[jump.first].sequence),
                    confirmedMs / 1000.0);
        if (playsMs < 0)
            std::printf("never, %s\n", Verdict(false));
        else
            std::printf("at %+d ms, %s\n", playsMs - confirmedMs, Verdict(playsMs - confirmedMs <= kPlaysAgainMs));
    }
}

// The bench's goals, for one buffer; each printed with its figures.
void CheckGoals(const Trace& trace, const Outcome& outcome)
{
    const std::string& name = trace.name;
    const double discarded = PercentOf(trace, outcome.discards), late = PercentOf(trace, outcome.lates);
    std::printf("  goal: speech discarded at most 0.1 %% of the packets delivered: %.2f %%, %s\n", discarded,
                Verdict(discarded <= 0.1));
    std::printf("  goal: packets too late at most 0.5 %%: %.2f %%, %s\n", late, Verdict(late <= 0.5));
    if (IsRatioTrace(name)) {
        const double ratio = Ratio(trace, outcome.medianMs);
        std::printf("  goal: median latency at most 1.2 x the best fixed delay in hindsight: %.2f, %s\n", ratio,
                    Verdict(ratio <= 1.2));
    }
    const std::vector<std::pair<size_t, size_t>> events = DelayEvents(trace);
    if (Contains(name, "spike"))
        CheckSpikeGoal(trace, outcome, events);
    if (IsBurstTrace(name))
        CheckBurstGoal(trace, outcome, events);
    if (Contains(name, "outage"))
        CheckOutageGoals(trace, outcome, events);
    CheckJumpGoals(trace, outcome);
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
    std::printf("  %-36s %15s %5s %8s %9s %17s %14s %13s %6s\n", "", "speech discarded", "", "silence", "in speech",
                "time-scaled", "latency ms", "over fixed", "lost");
    std::printf("  %-36s %8s %6s %5s %8s %9s %7s %9s %7s %6s %6s %6s %6s\n", "buffer", "ms", "%", "late", "ms", "ms",
                "ms", "speeds", "median", "p95", "median", "p95", "%");
}

void PrintRow(const Trace& trace, const Outcome& outcome)
{
    int discardedMs = 0;
    for (size_t i = 0; i < outcome.discarded.size(); i++)
        discardedMs += outcome.discarded[i] ? trace.packets[i].frameMs : 0;
    const size_t inSpeech = outcome.fixed ? 0 : SilenceInSpeechMs(trace.packets, trace.payloads, outcome).size();
    std::printf("  %-36s %8d %6.2f %5d %8zu %9zu %7lld %9s %7.0f %6.0f %6.2f %6.2f %6.2f\n", outcome.name.c_str(),
                discardedMs, PercentOf(trace, outcome.discards), outcome.lates,
                outcome.silenceTicksMs.size() * kReplayTickMs, inSpeech * kReplayTickMs,
                static_cast<long long>(outcome.scaledSamples / kTraceSamplesPerMs), Speeds(outcome).c_str(),
                outcome.medianMs, outcome.p95Ms, Ratio(trace, outcome.medianMs), Ratio(trace, outcome.p95Ms),
                LostPercent(trace, outcome));
}

// The references that lose at least 0.1 % less at most 10 ms more median
// latency; the best fixed delay in hindsight is no buffer and never counts.
std::string DominatedBy(const Trace& trace, const std::vector<Outcome>& outcomes)
{
    const Outcome& ours = outcomes[0];
    const long long ourHundredths = std::llround(LostPercent(trace, ours) * 100);
    std::string names;
    for (size_t i = 1; i < outcomes.size(); i++) {
        const Outcome& other = outcomes[i];
        if (other.fixed || ourHundredths - std::llround(LostPercent(trace, other) * 100) < 10 ||
            other.medianMs > ours.medianMs + 10)
            continue;
        names += (names.empty() ? "" : ", ") + other.name;
    }
    return names.empty() ? "none" : names;
}

// The data of jitter-<trace>.png, which ./run bench draws from it.
void Plot(const std::string& folder, const Trace& trace, const Outcome& outcome)
{
    if (folder.empty())
        return;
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
    for (const JitterScaledTick& tick : outcome.scaledTicks)
        data.scaledTicks.push_back({tick.ms, tick.speedPermille});
    std::string path = folder + "\\jitter-" + trace.name + ".tsv";
    if (!WriteJitterPlotData(path, data))
        std::printf("  (the plot's data %s could not be written)\n", path.c_str());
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

} // namespace

int main(int argc, char** argv)
{
    const std::string folder = argc > 1 ? argv[1] : "";
    std::vector<std::string> paths(argv + std::min(argc, 2), argv + argc);
    if (paths.empty())
        paths = DefaultTraces();
    std::printf("JitterBench: network traces through the engine's receive path and the reference buffers\n");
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
        Trace trace;
        trace.name = BaseName(path);
        std::string error;
        if (!LoadJitterTrace(path, trace.packets, error)) {
            std::printf("\n== %s: not replayed: %s\n", trace.name.c_str(), error.c_str());
            failed++;
            continue;
        }
        const bool allThirty = std::all_of(trace.packets.begin(), trace.packets.end(),
                                           [](const TracePacket& packet) { return packet.frameMs == 30; });
        trace.payloads = allThirty ? speech.frames : IlbcPayloads(trace.packets, speech.samples);
        for (const TracePacket& packet : trace.packets)
            trace.delivered += packet.lost ? 0 : 1;
        trace.bestFixedMs = BestFixedDelayMs(trace.packets, kMaxLateFraction);
        Outcome fixed = FixedDelay(trace);
        trace.fixedMedianMs = fixed.medianMs;
        std::printf("\n== %s: %zu packets, %d delivered, %s; best fixed delay in hindsight %d ms after each packet's "
                    "due time (at most 1 %% late), median latency %.0f ms\n",
                    trace.name.c_str(), trace.packets.size(), trace.delivered,
                    allThirty ? "G.723.1" : "iLBC of 20 and 30 ms", trace.bestFixedMs, trace.fixedMedianMs);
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
        for (const Outcome& outcome : outcomes) {
            if (outcome.fixed)
                continue;
            std::printf(" %s:\n", outcome.name.c_str());
            CheckGoals(trace, outcome);
        }
        const Outcome& ours = outcomes[0];
        for (size_t peer = 3; peer <= 4; peer++)
            std::printf(" against %s: loses %s (%.2f vs %.2f %%) at %s latency (median %.0f vs %.0f ms)\n",
                        outcomes[peer].name.c_str(),
                        LostPercent(trace, ours) <= LostPercent(trace, outcomes[peer]) ? "no more" : "MORE",
                        LostPercent(trace, ours), LostPercent(trace, outcomes[peer]),
                        ours.medianMs <= outcomes[peer].medianMs ? "no more" : "MORE", ours.medianMs,
                        outcomes[peer].medianMs);
        Plot(folder, trace, ours);
        char line[256];
        std::snprintf(line, sizeof line, "%s: lost %.2f latency %.2f", trace.name.c_str(), LostPercent(trace, ours),
                      Ratio(trace, ours.medianMs));
        summary.push_back(line);
        const std::vector<std::pair<size_t, size_t>> events = DelayEvents(trace);
        if (IsBurstTrace(trace.name) && !events.empty()) {
            const Recovery r = RecoveryAfter(trace, ours, events[0], trace.packets.back().sendMs + 1);
            if (r.back)
                std::snprintf(line, sizeof line, "%s: back to %.0f ms in %.1f s", trace.name.c_str(), r.backToMs,
                              r.inMs / 1000.0);
            else
                std::snprintf(line, sizeof line, "%s: not back within 60 ms of %.0f ms by the end", trace.name.c_str(),
                              r.levelMs);
            summary.push_back(line);
        }
        dominance.push_back(trace.name + ": dominated by " + DominatedBy(trace, outcomes));
    }
    std::printf("\n");
    for (const std::string& line : summary)
        std::printf("%s\n", line.c_str());
    for (const std::string& line : dominance)
        std::printf("%s\n", line.c_str());
    return failed ? 1 : 0;
}
