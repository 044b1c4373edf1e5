/*
 * Works out the figures of a trace from its packets and the outcome of one buffer's replay.
 * CountDelivered has to run first: it fills the sent index needed to look up payloads and the
 * totals the percentages divide by. The outcome's per-packet vectors share the index of
 * trace.packets, and the pairs from LostInSpeech and DelayEvents are inclusive ranges of that
 * index. AfterEvent takes such a range and measures what followed it.
 */
#include "JitterFigures.h"

#include <algorithm>
#include <utility>

void CountDelivered(JitterBenchTrace* trace)
{
    trace->sent = SentPacketOf(trace->packets);
    trace->delivered = 0;
    trace->deliveredSamples = 0;
    // A packet delivered twice counts once, so duplicates don't swell the totals.
    const std::vector<bool> laterCopies = LaterCopies(trace->packets);
    for (size_t i = 0; i < trace->packets.size(); i++) {
        if (trace->packets[i].lost || laterCopies[i])
            continue;
        trace->delivered++;
        trace->deliveredSamples += trace->packets[i].frameMs * kTraceSamplesPerMs;
    }
}

// Finds runs of lost packets inside continuous speech: every packet of the run and both neighbours
// must be loud and follow on from each other, and both neighbours must have played.
std::vector<std::pair<size_t, size_t>> LostInSpeech(const JitterBenchTrace& trace, const JitterOutcome& outcome)
{
    const std::vector<TracePacket>& packets = trace.packets;
    std::vector<std::pair<size_t, size_t>> runs;
    if (trace.payloads.empty())
        return runs;
    auto loud = [&](size_t i) { return PayloadOf(trace.payloads, trace.sent, i).loud; };
    // The casts let sequence 65535 be followed by 0. After a 30 ms frame the timestamp must step
    // by exactly 240, so a jump over a pause ends the continuity.
    auto followsOn = [&](size_t a, size_t b) {
        return packets[b].sequence == static_cast<uint16_t>(packets[a].sequence + 1) &&
               packets[b].timestamp ==
                   packets[a].timestamp + static_cast<uint32_t>(packets[a].frameMs * kTraceSamplesPerMs);
    };
    for (size_t i = 1; i < packets.size(); i++) {
        if (!packets[i].lost || packets[i - 1].lost || outcome.startMs[i - 1] < 0 || !loud(i - 1))
            continue;
        size_t last = i;
        bool inSpeech = followsOn(i - 1, i) && loud(i);
        while (last + 1 < packets.size() && packets[last + 1].lost) {
            inSpeech = inSpeech && followsOn(last, last + 1) && loud(last + 1);
            last++;
        }
        // A run that reaches the end of the trace has no packet after it and isn't reported.
        const size_t after = last + 1;
        if (after < packets.size() && inSpeech && followsOn(last, after) && loud(after) && outcome.startMs[after] >= 0)
            runs.push_back({i, last});
        // The loop goes on at the packet after the run, which can in turn be the neighbour before
        // the next run.
        i = last;
    }
    return runs;
}

std::vector<std::pair<size_t, size_t>> DelayEvents(const JitterBenchTrace& trace)
{
    std::vector<int> delays;
    for (const TracePacket& packet : trace.packets)
        if (!packet.lost)
            delays.push_back(packet.arrivalMs - packet.sendMs);
    const double usual = QuantileOf(delays, 500);
    std::vector<std::pair<size_t, size_t>> events;
    for (size_t i = 0; i < trace.packets.size(); i++) {
        const TracePacket& packet = trace.packets[i];
        // With a usual delay of 40 ms, packets from 190 ms up belong to an event.
        if (packet.lost || packet.arrivalMs - packet.sendMs < usual + 150)
            continue;
        // One packet in between doesn't split an event: late packets 10 and 12 give {10, 12},
        // while 10 and 13 give two events.
        if (!events.empty() && i - events.back().second <= 2)
            events.back().second = i;
        else
            events.push_back({i, i});
    }
    return events;
}

JitterAfterEvent AfterEvent(const JitterBenchTrace& trace, const JitterOutcome& outcome,
                            std::pair<size_t, size_t> event)
{
    JitterAfterEvent after;
    // The event ends with its latest arrival, which needn't be that of its last packet.
    for (size_t i = event.first; i <= event.second; i++)
        after.endMs = std::max(after.endMs, trace.packets[i].arrivalMs);
    for (int ms : SilenceInSpeechMs(trace.packets, trace.payloads, outcome))
        after.gaps += ms >= after.endMs ? 1 : 0;
    // Discards are counted by place in the trace, gaps above by playout time.
    for (size_t i = event.second + 1; i < trace.packets.size(); i++)
        after.discards += outcome.discarded[i] ? 1 : 0;
    return after;
}

JitterFigures FiguresOf(const JitterBenchTrace& trace, const JitterOutcome& outcome)
{
    JitterFigures figures;
    const std::vector<bool> laterCopies = LaterCopies(trace.packets);
    for (size_t i = 0; i < trace.packets.size(); i++) {
        const int frameMs = trace.packets[i].frameMs;
        if (outcome.discarded[i] && PayloadOf(trace.payloads, trace.sent, i).loud) {
            figures.speechDiscards++;
            figures.speechDiscardedMs += frameMs;
        } else if (outcome.discarded[i]) {
            figures.quietDrops++;
            figures.quietDroppedMs += frameMs;
        }
        figures.copiesPlayed += laterCopies[i] && outcome.startMs[i] >= 0 ? 1 : 0;
    }
    // The fixed delay is calculated without playout ticks, so its silence stays at the default.
    if (!outcome.fixed)
        figures.silenceInSpeechMs =
            static_cast<int>(SilenceInSpeechMs(trace.packets, trace.payloads, outcome).size()) * kReplayTickMs;
    figures.concealedMs = static_cast<int>(outcome.concealedSamples / kTraceSamplesPerMs);
    figures.scaledMs = outcome.scaledSamples / kTraceSamplesPerMs;
    figures.scaledPercent =
        trace.deliveredSamples ? 100.0 * static_cast<double>(outcome.scaledSamples) / trace.deliveredSamples : 0;
    // Discarded and late packets both count as lost; 2 and 1 of 300 delivered give 1 %.
    figures.lostPercent = PercentOf(trace, outcome.discards + outcome.lates);
    return figures;
}

double PercentOf(const JitterBenchTrace& trace, int count)
{
    return trace.delivered ? 100.0 * count / trace.delivered : 0;
}

double Ratio(const JitterBenchTrace& trace, double ms)
{
    // 90 ms against a fixed median of 60 gives 1.5; 0 means there was no median to compare with.
    return trace.fixedMedianMs > 0 ? ms / trace.fixedMedianMs : 0;
}
