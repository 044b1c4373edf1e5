// JitterBench's figures of one buffer on one trace, from the replay's
// outcome: what its table prints and its goals judge.
#pragma once

#include "JitterReplay.h"
#include "JitterTrace.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A trace as the bench replays it.
struct JitterBenchTrace {
    std::string name;
    std::vector<TracePacket> packets;
    std::vector<JitterPayload> payloads;   // packet i carries PayloadOf(payloads, sent, i)
    std::vector<size_t> sent;              // SentPacketOf(packets)
    int delivered = 0;                     // packets delivered, a packet delivered twice once
    int64_t deliveredSamples = 0;          // their audio
    int bestFixedMs = 0;
    double fixedMedianMs = 0;              // the best fixed delay's own median latency
};

// Fills sent, delivered and deliveredSamples from packets.
void CountDelivered(JitterBenchTrace* trace);

// Runs of packets lost on the way inside speech: the packets on either side
// played, carry voice and follow on in the sender's time, as do the lost
// ones. Each as its first and last index.
std::vector<std::pair<size_t, size_t>> LostInSpeech(const JitterBenchTrace& trace, const JitterOutcome& outcome);

// Delay events: runs of packets far slower than the trace's usual delay (a
// spike, a stall, an outage, a late joiner's burst, a backlog). Each as the
// index of its first and last packet.
std::vector<std::pair<size_t, size_t>> DelayEvents(const JitterBenchTrace& trace);

// What followed a delay event from its end on (its last packet's arrival):
// the silent ticks inside speech, and the packets after it discarded.
struct JitterAfterEvent {
    int endMs = 0;
    int gaps = 0;
    int discards = 0;
};

JitterAfterEvent AfterEvent(const JitterBenchTrace& trace, const JitterOutcome& outcome,
                            std::pair<size_t, size_t> event);

struct JitterFigures {
    int speechDiscards = 0, speechDiscardedMs = 0;   // discarded frames with voice
    int quietDrops = 0, quietDroppedMs = 0;          // discarded frames without
    int silenceInSpeechMs = 0;
    int concealedMs = 0;
    int64_t scaledMs = 0;
    double scaledPercent = 0;    // of the audio delivered
    int copiesPlayed = 0;        // a packet delivered again played a second time
    double lostPercent = 0;      // discarded and late, of the packets delivered
};

JitterFigures FiguresOf(const JitterBenchTrace& trace, const JitterOutcome& outcome);

// count of the packets delivered, in percent.
double PercentOf(const JitterBenchTrace& trace, int count);

// A latency over the best fixed delay's median latency, both measured the
// same way (from sending to the first sample playing).
double Ratio(const JitterBenchTrace& trace, double ms);
