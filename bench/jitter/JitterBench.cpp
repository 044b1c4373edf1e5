// JitterBench: network traces replayed through the voice engine's receive
// path (RTP packets into a playing channel, playout ticks on the manual
// clock, the demo's sentence encoded with the meeting's G.723.1 as payload)
// and, in the same run, through the references: the engine's buffer before
// the backlog rule, the backlog rule, speexdsp's jitter buffer (as it comes
// and with its late rate at 1 %) and the best fixed delay in hindsight.
//
//   JitterBench.exe [plot folder] [trace files...]
//
// Without trace files it replays bench/jitter/traces/*.txt of the source tree. The
// speech is <plot folder>/sentence.wav (./run bench makes it); without it a
// voiced pattern with pauses stands in, and the output says so. Per trace:
// a table of every buffer, the goals the engine's buffer meets, and a plot
// <plot folder>/jitter-<trace>.png; last, one line per trace for the engine:
// "<trace>: lost <percent> latency <ratio>".
#include "BenchCodecs.h"
#include "GipsVoiceEngine.h"
#include "JitterBenchPlayer.h"
#include "JitterPlot.h"
#include "JitterTrace.h"
#include "ReferenceJitterBuffers.h"
#include "SpeexJitterPlayer.h"
#include "VoiceCodec.h"
#include "VoiceEngineTestHooks.h"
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
constexpr int kTickMs = 10;
constexpr int kBlock = 80;
constexpr int kSpeechPeak = 500;        // a decoded frame whose peak reaches this is speech (the engine's level 2)
constexpr int kTailMs = 6000;           // playout after the last arrival
constexpr double kMaxLateFraction = 0.01;

// The sentence, encoded: one payload per 30 ms frame, looped over a trace.
struct Speech {
    std::vector<std::vector<uint8_t>> payloads;
    std::vector<bool> loud;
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

Speech EncodeSpeech(const std::string& folder)
{
    Speech speech;
    std::vector<int16_t> samples;
    std::wstring path(folder.begin(), folder.end());
    speech.real = !folder.empty() && voe::ReadWav(path + L"\\sentence.wav", &samples) && samples.size() >= 8000;
    if (!speech.real)
        samples = StandInSpeech();
    // Speech or pause as the engine judges a frame: by its decoded level.
    std::unique_ptr<voe::IVoiceEncoder> encoder = voe::CreateEncoder(BenchCodec("G723"));
    std::unique_ptr<voe::IVoiceDecoder> decoder = voe::CreateDecoder(voe::kPayloadG723);
    for (size_t at = 0; encoder && decoder && at + kFrameSamples <= samples.size(); at += kFrameSamples) {
        uint8_t out[voe::kMaxPayloadBytes];
        int16_t decoded[voe::kMaxDecodedSamples];
        int bytes = encoder->Encode(samples.data() + at, out);
        int count = bytes > 0 ? decoder->Decode(out, bytes, decoded) : -1;
        if (count <= 0)
            continue;
        int peak = 0;
        for (int i = 0; i < count; i++)
            peak = std::max(peak, std::abs(static_cast<int>(decoded[i])));
        speech.payloads.emplace_back(out, out + bytes);
        speech.loud.push_back(peak >= kSpeechPeak);
    }
    return speech;
}

// The engine's own receive path: a playing channel on the manual clock.
class CEnginePlayer : public IJitterBenchPlayer
{
public:
    CEnginePlayer() : m_engine(GetNewVoiceEngineLib())
    {
        if (!m_engine)
            return;
        VETest_SetManualClock(m_engine, 1);
        m_engine->GIPSVE_Init(0, 0, 0, 0, 0, 1);
        m_channel = m_engine->GIPSVE_CreateChannel();
        m_engine->GIPSVE_StartPlayout(m_channel);
    }
    ~CEnginePlayer() override
    {
        if (m_engine)
            DeleteVoiceEngineLib(m_engine);
    }
    const char* Name() const override { return "engine (depth follows the delays)"; }
    void Arrive(const JitterBenchPacket& packet, int) override
    {
        if (!m_engine || packet.length > voe::kMaxPayloadBytes)
            return;
        voe::RtpHeader header;
        header.payloadType = packet.payloadType;
        header.marker = m_first;
        header.sequence = packet.sequence;
        header.timestamp = packet.timestamp;
        header.ssrc = 0x1234;
        uint8_t bytes[voe::kRtpHeaderBytes + voe::kMaxPayloadBytes];
        voe::WriteRtpHeader(header, bytes);
        std::copy(packet.payload, packet.payload + packet.length, bytes + voe::kRtpHeaderBytes);
        m_engine->GIPSVE_ReceivedRTPPacket(m_channel, bytes, voe::kRtpHeaderBytes + packet.length);
        m_first = false;
    }
    void Tick(int, JitterBenchTick* tick) override
    {
        *tick = JitterBenchTick();
        VETestPlayoutTick played = {};
        if (!m_engine || VETest_Playout(m_engine, nullptr, kBlock) != 0 ||
            VETest_LastPlayout(m_engine, m_channel, &played) != 0)
            return;
        tick->startedSequence = played.startedSequence;
        tick->silence = played.silentSamples > 0;
    }

private:
    GIPSVoiceEngine* m_engine;
    int m_channel = -1;
    bool m_first = true;
};

// An earlier buffer of the engine, driven as the channel drives its buffer:
// a packet is popped when less than a block of decoded samples is left.
template <typename Buffer>
class CReferencePlayer : public IJitterBenchPlayer
{
public:
    explicit CReferencePlayer(const char* name) : m_name(name) {}
    const char* Name() const override { return m_name; }
    void Arrive(const JitterBenchPacket& packet, int) override
    {
        voe::RtpHeader header;
        header.payloadType = packet.payloadType;
        header.sequence = packet.sequence;
        header.timestamp = packet.timestamp;
        m_buffer.Insert(header, packet.payload, packet.length);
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
            m_decoded += kFrameSamples;
        }
        tick->silence = m_decoded < kBlock;
        m_decoded -= std::min(m_decoded, kBlock);
    }

private:
    const char* m_name;
    Buffer m_buffer;
    int m_decoded = 0;
};

// What one buffer did with one trace.
struct Outcome {
    std::string name;
    std::vector<int> startMs;        // per packet, -1 when it never played
    std::vector<bool> discarded;     // never played, though it came in time
    std::vector<bool> late;          // never played: came after a later one started
    std::vector<int> silenceTicksMs; // silent ticks between the first and the last start
    int discards = 0, lates = 0;
    double medianMs = 0, p95Ms = 0;
    bool fixed = false;              // the best fixed delay, worked out rather than played
};

struct Trace {
    std::string name;
    std::vector<TracePacket> packets;
    int delivered = 0;
    int bestFixedMs = 0;
    double fixedMedianMs = 0;   // the best fixed delay's own median latency
};

double QuantileOf(std::vector<int> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(q * (values.size() - 1) + 0.5)];
}

void Summarise(const Trace& trace, Outcome* outcome)
{
    const std::vector<TracePacket>& packets = trace.packets;
    const size_t n = packets.size();
    outcome->discarded.assign(n, false);
    outcome->late.assign(n, false);
    std::vector<int> latencies;
    // The earliest start of any later packet, from the end backwards.
    std::vector<int> laterStart(n + 1, -1);
    for (size_t i = n; i-- > 0;) {
        int start = outcome->startMs[i];
        int after = laterStart[i + 1];
        laterStart[i] = start < 0 ? after : after < 0 ? start : std::min(start, after);
    }
    for (size_t i = 0; i < n; i++) {
        if (packets[i].lost)
            continue;
        if (outcome->startMs[i] >= 0) {
            latencies.push_back(outcome->startMs[i] - packets[i].sendMs);
            continue;
        }
        bool cameLate = laterStart[i + 1] >= 0 && packets[i].arrivalMs > laterStart[i + 1];
        (cameLate ? outcome->late : outcome->discarded)[i] = true;
        (cameLate ? outcome->lates : outcome->discards)++;
    }
    outcome->medianMs = QuantileOf(latencies, 0.5);
    outcome->p95Ms = QuantileOf(latencies, 0.95);
}

Outcome Replay(const Trace& trace, const Speech& speech, IJitterBenchPlayer& player)
{
    Outcome outcome;
    outcome.name = player.Name();
    const std::vector<TracePacket>& packets = trace.packets;
    outcome.startMs.assign(packets.size(), -1);
    std::vector<size_t> order;
    int lastArrival = 0;
    for (size_t i = 0; i < packets.size(); i++)
        if (!packets[i].lost) {
            order.push_back(i);
            lastArrival = std::max(lastArrival, packets[i].arrivalMs);
        }
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return packets[a].arrivalMs < packets[b].arrivalMs; });
    std::vector<int> silent;
    int firstStart = -1, lastStart = -1;
    size_t next = 0, highest = 0;
    for (int now = 0; now <= lastArrival + kTailMs; now += kTickMs) {
        for (; next < order.size() && packets[order[next]].arrivalMs <= now; next++) {
            size_t index = order[next];
            highest = std::max(highest, index);
            const std::vector<uint8_t>& payload = speech.payloads[index % speech.payloads.size()];
            JitterBenchPacket packet;
            packet.sequence = static_cast<uint16_t>(index);
            packet.timestamp = static_cast<uint32_t>(index * kFrameSamples);
            packet.payloadType = voe::kPayloadG723;
            packet.payload = payload.data();
            packet.length = static_cast<int>(payload.size());
            player.Arrive(packet, now);
        }
        JitterBenchTick tick;
        player.Tick(now, &tick);
        // Sequence numbers wrap after 65536 packets (33 minutes): the
        // packet meant is the one at or below the highest that arrived.
        if (tick.startedSequence >= 0 && next > 0) {
            size_t index = (highest & ~static_cast<size_t>(0xFFFF)) | static_cast<size_t>(tick.startedSequence);
            if (index > highest && index >= 0x10000)
                index -= 0x10000;
            if (index <= highest && outcome.startMs[index] < 0) {
                outcome.startMs[index] = now;
                firstStart = firstStart < 0 ? now : firstStart;
                lastStart = now;
            }
        }
        if (tick.silence)
            silent.push_back(now);
    }
    for (int ms : silent)
        if (ms > firstStart && ms < lastStart)
            outcome.silenceTicksMs.push_back(ms);
    Summarise(trace, &outcome);
    return outcome;
}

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
    Summarise(trace, &outcome);
    // What missed its time in this ideal is late, never discarded.
    for (size_t i = 0; i < outcome.discarded.size(); i++)
        if (outcome.discarded[i])
            outcome.late[i] = true;
    outcome.discarded.assign(outcome.discarded.size(), false);
    outcome.lates += outcome.discards;
    outcome.discards = 0;
    return outcome;
}

double LostPercent(const Trace& trace, const Outcome& outcome)
{
    return trace.delivered ? 100.0 * (outcome.discards + outcome.lates) / trace.delivered : 0;
}

// A latency over the best fixed delay's median latency, both measured the
// same way (from sending to the first sample playing).
double Ratio(const Trace& trace, double ms)
{
    return trace.fixedMedianMs > 0 ? ms / trace.fixedMedianMs : 0;
}

// Delay events: runs of packets far slower than the trace's usual delay (a
// spike, a stall, a late joiner's burst). Each as the index of its first and
// last packet.
std::vector<std::pair<size_t, size_t>> DelayEvents(const Trace& trace)
{
    std::vector<int> delays;
    for (const TracePacket& packet : trace.packets)
        if (!packet.lost)
            delays.push_back(packet.arrivalMs - packet.sendMs);
    const double usual = QuantileOf(delays, 0.5);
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

// No two packets of speech in a row discarded.
bool DiscardsAFrameAtATime(const Outcome& outcome, const Speech& speech)
{
    for (size_t i = 1; i < outcome.discarded.size(); i++)
        if (outcome.discarded[i] && outcome.discarded[i - 1] && speech.loud[i % speech.loud.size()] &&
            speech.loud[(i - 1) % speech.loud.size()])
            return false;
    return true;
}

// Silent ticks inside speech: the packets played just before and just after
// are both speech (silence added after a quiet frame lengthens a pause).
std::vector<int> GapsInSpeech(const Outcome& outcome, const Speech& speech)
{
    std::vector<std::pair<int, bool>> starts;   // (ms, speech), in time order
    for (size_t i = 0; i < outcome.startMs.size(); i++)
        if (outcome.startMs[i] >= 0)
            starts.push_back({outcome.startMs[i], speech.loud[i % speech.loud.size()]});
    std::sort(starts.begin(), starts.end());
    std::vector<int> gaps;
    for (int silent : outcome.silenceTicksMs) {
        auto after = std::lower_bound(starts.begin(), starts.end(), std::make_pair(silent, false));
        if (after != starts.begin() && after != starts.end() && after->second && (after - 1)->second)
            gaps.push_back(silent);
    }
    return gaps;
}

int LatencyOf(const Trace& trace, const Outcome& outcome, size_t i)
{
    return outcome.startMs[i] < 0 ? -1 : outcome.startMs[i] - trace.packets[i].sendMs;
}

const char* Verdict(bool met)
{
    return met ? "met" : "NOT met";
}

// The goals of the issue, for one buffer; each printed with its figures.
void CheckGoals(const Trace& trace, const Outcome& outcome, const Speech& speech)
{
    const std::string& name = trace.name;
    const bool burst = Contains(name, "stall") || Contains(name, "late");
    if (!burst) {
        double lost = LostPercent(trace, outcome), ratio = Ratio(trace, outcome.medianMs);
        std::printf("  goal: discarded + late at most 1 %%: %.2f %%, %s\n", lost, Verdict(lost <= 1.0));
        std::printf("  goal: median latency at most 1.2 x the best fixed delay: %.2f, %s\n", ratio,
                    Verdict(ratio <= 1.2));
    }
    const std::vector<std::pair<size_t, size_t>> events = DelayEvents(trace);
    if (Contains(name, "spike")) {
        if (events.size() < 2) {
            std::printf("  goal: after the second spike no gap and no discard: fewer than two spikes found\n");
            return;
        }
        int afterMs = 0;
        for (size_t i = events[1].first; i <= events[1].second; i++)
            afterMs = std::max(afterMs, trace.packets[i].arrivalMs);
        int gaps = 0, discards = 0;
        for (int ms : GapsInSpeech(outcome, speech))
            gaps += ms > afterMs + 500 ? 1 : 0;
        for (size_t i = events[1].second + 1; i < trace.packets.size(); i++)
            discards += outcome.discarded[i] ? 1 : 0;
        std::printf("  goal: after the second spike (%.1f s) no gap and no discard: %d gaps in speech, %d discards, %s\n",
                    afterMs / 1000.0, gaps, discards, Verdict(gaps == 0 && discards == 0));
    }
    if (!burst || events.empty())
        return;
    // The level before the event, or for a joiner (nothing before) the level it settles at.
    size_t first = events[0].first, last = events[0].second;
    int burstEndMs = 0;
    for (size_t i = first; i <= last; i++)
        burstEndMs = std::max(burstEndMs, trace.packets[i].arrivalMs);
    std::vector<int> before, after;
    const int eventSentMs = trace.packets[first].sendMs;
    for (size_t i = 0; i < trace.packets.size(); i++) {
        int latency = LatencyOf(trace, outcome, i);
        int sent = trace.packets[i].sendMs;
        if (latency < 0)
            continue;
        if (sent < eventSentMs && sent >= eventSentMs - 5000)
            before.push_back(latency);
        if (sent >= burstEndMs + 10000 && sent < burstEndMs + 15000)
            after.push_back(latency);
    }
    if (before.empty()) {
        for (size_t i = 0; i < trace.packets.size(); i++)
            if (LatencyOf(trace, outcome, i) >= 0 && trace.packets[i].sendMs >= trace.packets.back().sendMs - 20000)
                before.push_back(LatencyOf(trace, outcome, i));
    }
    const double level = QuantileOf(before, 0.5);
    const double worstAfter = after.empty() ? -1 : *std::max_element(after.begin(), after.end());
    std::printf("  goal: within 10 s of the burst's end (%.1f s) back within 60 ms of %.0f ms: at most %.0f ms, %s\n",
                burstEndMs / 1000.0, level, worstAfter, Verdict(worstAfter >= 0 && worstAfter <= level + 60));
    std::printf("  goal: discards a frame at a time (no two frames of speech in a row; a pause may go whole): %s\n",
                Verdict(DiscardsAFrameAtATime(outcome, speech)));
}

void PrintRow(const Trace& trace, const Outcome& outcome)
{
    std::printf("  %-36s %8d %6.2f %5d %8zu %7.0f %6.0f %6.2f %6.2f %6.2f\n", outcome.name.c_str(),
                outcome.discards * 30, trace.delivered ? 100.0 * outcome.discards / trace.delivered : 0,
                outcome.lates, outcome.silenceTicksMs.size() * kTickMs, outcome.medianMs, outcome.p95Ms,
                Ratio(trace, outcome.medianMs), Ratio(trace, outcome.p95Ms), LostPercent(trace, outcome));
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
        point.playoutMs = LatencyOf(trace, outcome, i);
        point.discarded = outcome.discarded[i];
        data.packets.push_back(point);
    }
    data.silenceMs = outcome.silenceTicksMs;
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
    if (speech.payloads.empty()) {
        std::printf("no G.723.1 encoder: nothing to replay\n");
        return 1;
    }
    std::printf("payload: %s, %zu frames of G.723.1, %zu of them speech\n",
                speech.real ? "the demo's sentence (sentence.wav)" : "a stand-in buzz with pauses (no sentence.wav)",
                speech.payloads.size(), static_cast<size_t>(std::count(speech.loud.begin(), speech.loud.end(), true)));
    if (paths.empty())
        std::printf("no traces found in %s\n", JITTER_TRACES_DIR);
    std::vector<std::string> summary;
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
        for (const TracePacket& packet : trace.packets)
            trace.delivered += packet.lost ? 0 : 1;
        trace.bestFixedMs = BestFixedDelayMs(trace.packets, kMaxLateFraction);
        Outcome fixed = FixedDelay(trace);
        trace.fixedMedianMs = fixed.medianMs;
        std::printf("\n== %s: %zu packets, %d delivered; best fixed delay %d ms after each packet's due time "
                    "(at most 1 %% late), median latency %.0f ms\n",
                    trace.name.c_str(), trace.packets.size(), trace.delivered, trace.bestFixedMs,
                    trace.fixedMedianMs);
        std::printf("  %-36s %8s %6s %5s %8s %7s %6s %6s %6s %6s\n", "buffer", "disc ms", "disc %", "late",
                    "silence", "median", "p95", "med/fx", "p95/fx", "lost %");
        CEnginePlayer engine;
        CReferencePlayer<jitter_ref::CPreBacklogBuffer> before("before the backlog rule (c69c7ac)");
        CReferencePlayer<jitter_ref::CBacklogRuleBuffer> backlog("the backlog rule (main)");
        CSpeexJitterPlayer speex(CSpeexJitterPlayer::Tuning::AsItComes);
        CSpeexJitterPlayer speexLate(CSpeexJitterPlayer::Tuning::MaxLateRateOnePercent);
        IJitterBenchPlayer* players[] = {&engine, &before, &backlog, &speex, &speexLate};
        std::vector<Outcome> outcomes;
        for (IJitterBenchPlayer* player : players)
            outcomes.push_back(Replay(trace, speech, *player));
        outcomes.push_back(fixed);
        for (const Outcome& outcome : outcomes)
            PrintRow(trace, outcome);
        for (const Outcome& outcome : outcomes) {
            if (outcome.fixed)
                continue;
            std::printf(" %s:\n", outcome.name.c_str());
            CheckGoals(trace, outcome, speech);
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
    }
    std::printf("\n");
    for (const std::string& line : summary)
        std::printf("%s\n", line.c_str());
    return failed ? 1 : 0;
}
