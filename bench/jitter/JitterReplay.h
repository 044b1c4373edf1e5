// One replay of a network trace through a jitter buffer, for JitterBench and
// the engine's playout-delay tests alike: each packet arrives at its arrival
// time between 10 ms playout ticks, and the bookkeeping says which packet
// the buffer refused, which started playing when, which never played (came
// late, or thrown away in time), where silence played inside speech, where
// speech played faster or slower, and how far each packet lagged.
#pragma once

#include "JitterBenchPlayer.h"
#include "JitterTrace.h"

#include <cstdint>
#include <string>
#include <vector>

// What a packet carries: its payload, and whether it is speech (a pause
// otherwise).
struct JitterPayload {
    uint8_t payloadType = 0;
    std::vector<uint8_t> bytes;
    bool loud = false;
};

// A tick that played some of its block faster or slower than sent.
struct JitterScaledTick {
    int ms = 0;
    int samples = 0;
    int speedPermille = 1000;
};

// What one buffer did with one trace.
struct JitterOutcome {
    std::string name;
    std::vector<int> startMs;        // per packet, -1 when it never played
    std::vector<bool> refused;       // per packet: the buffer refused it on arrival
    std::vector<bool> discarded;     // never played, though it came in time
    std::vector<bool> late;          // never played: came after a later one started
    std::vector<bool> strayed;       // never played: a stray (StrayPackets)
    std::vector<bool> copy;          // a later copy (LaterCopies) that never played: no loss
    std::vector<int> silenceTicksMs; // silent ticks between the first and the last start
    std::vector<int> concealedTicksMs;   // ticks that made up some audio for a missing packet
    int64_t concealedSamples = 0;
    std::vector<int> discardTicksMs; // a tick's time for each frame the buffer said it threw away
    int mostDiscardsInATick = 0;
    int discards = 0, lates = 0, strays = 0;
    double medianMs = 0, p95Ms = 0;  // latency from sending to the first sample playing
    std::vector<JitterScaledTick> scaledTicks;
    int64_t scaledSamples = 0;       // played faster or slower than sent, over all ticks
    int fastestPermille = 0, slowestPermille = 0;   // 0 when nothing was scaled
    std::vector<int16_t> heard;      // what played, a block per tick from 0 ms; empty when the buffer plays no audio
    bool fixed = false;              // worked out rather than played
};

constexpr int kReplayTickMs = 10;

// The payload packet i carries: payloads looped over the lines, a copy
// carrying the one of the line it copies (SentPacketOf).
const JitterPayload& PayloadOf(const std::vector<JitterPayload>& payloads, const std::vector<size_t>& sent, size_t i);

// Replays packets through player, on until tailMs after the last arrival.
// Packet i carries PayloadOf(i), its sequence number, timestamp, frame and
// marker from the trace; a trace that marks no packet has the first to
// arrive marked, as a sender marks its first. A started sequence number is
// matched to the packet of the latest unplayed arrival that carried it (a
// sender that started again reuses numbers), and of that packet's copies to
// the first that arrived and has not played. The outcome is summarised
// (SummariseOutcome).
JitterOutcome ReplayJitterTrace(const std::vector<TracePacket>& packets, const std::vector<JitterPayload>& payloads,
                                IJitterBenchPlayer& player, int tailMs);

// Fills discarded, late, strayed, copy, their counts and the latency
// quantiles from startMs. A delivered packet that never played is a copy
// when an earlier arrival carried the same packet (LaterCopies), a stray
// when it is one (StrayPackets), late when the buffer refused it or it
// arrived after a later packet had started, and discarded otherwise.
void SummariseOutcome(const std::vector<TracePacket>& packets, JitterOutcome* outcome);

// The value at the quantile permille / 1000 of values, the nearest rank (a
// half rounded up); 0 when empty.
double QuantileOf(std::vector<int> values, int permille);

// From packet i's sending to its first sample playing; -1 when it never played.
int LatencyMs(const std::vector<TracePacket>& packets, const JitterOutcome& outcome, size_t i);

// The latency of the packet that started last at or before ms: how far
// playout lags then. -1 before the first start.
int LatencyAtMs(const std::vector<TracePacket>& packets, const JitterOutcome& outcome, int ms);

// The largest latency of the packets sent in [fromMs, untilMs) that played; -1 for none.
int LargestLatencyMs(const std::vector<TracePacket>& packets, const JitterOutcome& outcome, int fromMs,
                     int untilMs);

// The silent ticks inside speech: the packets started just before and just
// after are both speech and follow on from each other in the sender's time
// (lost packets between them count as sent, copies are passed over), so a
// pause between talk turns, or silence after a quiet frame, is no gap.
// Concealed ticks are not silent.
std::vector<int> SilenceInSpeechMs(const std::vector<TracePacket>& packets, const std::vector<JitterPayload>& payloads,
                                   const JitterOutcome& outcome);
