/*
 * Replays a trace of packets through a player on a simulated clock and works out what became of
 * each packet. ReplayJitterTrace hands over the arrivals due, runs one tick and lets RecordTick
 * match the sequence number that started to a packet's index. SummariseOutcome then sorts the
 * packets that never started into copies, strays, late ones and discards, and takes the latency
 * quantiles. The remaining functions read a finished outcome; startMs, indexed like packets and -1
 * for a packet that never played, is what ties them together.
 */
#include "JitterReplay.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

const size_t kSequenceNumbers = 0x10000;

JitterBenchPacket PacketOf(const TracePacket& trace, const JitterPayload& payload, bool marker)
{
    JitterBenchPacket packet;
    packet.sequence = trace.sequence;
    packet.timestamp = trace.timestamp;
    packet.ssrc = trace.ssrc;
    packet.payloadType = payload.payloadType;
    packet.marker = marker;
    packet.samples = trace.frameMs * kTraceSamplesPerMs;
    // Borrowed, not copied: the payloads must stay alive and unchanged while the packet is in use.
    packet.payload = payload.bytes.data();
    packet.length = static_cast<int>(payload.bytes.size());
    return packet;
}

// The arrival a start of its number stands for, taken out of arrivals (in
// arrival order): of the latest arrival's packet, the first copy to come.
size_t TakeStarted(std::vector<size_t>& arrivals, const std::vector<size_t>& sent)
{
    // Say packet 3 waits under a number when packet 9, from a restarted stream, comes with the
    // same number and then again as 10, its copy. The last arrival points to 9, so 9 is taken and
    // 3 stays waiting. The search finds at least the last arrival itself, provided arrivals is not
    // empty.
    auto first = std::find_if(arrivals.begin(), arrivals.end(),
                              [&](size_t i) { return sent[i] == sent[arrivals.back()]; });
    const size_t started = *first;
    // Removing it lets a second start of the same number fall to the next arrival, such as a copy.
    arrivals.erase(first);
    return started;
}

// What one tick did, into outcome; waiting holds, per sequence number, the
// packets that arrived with it and have not started.
void RecordTick(const JitterBenchTick& tick, int nowMs, std::vector<std::vector<size_t>>& waiting,
                const std::vector<size_t>& sent, JitterOutcome* outcome)
{
    const int started = tick.startedSequence;
    // A negative number means nothing started in this tick; a number with no packet waiting is
    // passed over.
    if (started >= 0 && static_cast<size_t>(started) < kSequenceNumbers && !waiting[started].empty())
        outcome->startMs[TakeStarted(waiting[started], sent)] = nowMs;
    if (tick.samples)
        outcome->heard.insert(outcome->heard.end(), tick.samples, tick.samples + kJitterBenchBlock);
    if (tick.concealedSamples > 0) {
        outcome->concealedTicksMs.push_back(nowMs);
        outcome->concealedSamples += tick.concealedSamples;
    }
    // One entry per discarded packet, so a tick that drops three appears three times.
    for (int i = 0; i < tick.discarded; i++)
        outcome->discardTicksMs.push_back(nowMs);
    outcome->mostDiscardsInATick = std::max(outcome->mostDiscardsInATick, tick.discarded);
    // Ticks without scaling must not reach the speed extremes below.
    if (tick.scaledSamples <= 0)
        return;
    outcome->scaledTicks.push_back({nowMs, tick.scaledSamples, tick.speedPermille});
    outcome->scaledSamples += tick.scaledSamples;
    outcome->fastestPermille = std::max(outcome->fastestPermille, tick.speedPermille);
    // 0 means no speed recorded yet; without that case the minimum would stay at 0.
    outcome->slowestPermille =
        outcome->slowestPermille == 0 ? tick.speedPermille : std::min(outcome->slowestPermille, tick.speedPermille);
}

}  // namespace

const JitterPayload& PayloadOf(const std::vector<JitterPayload>& payloads, const std::vector<size_t>& sent, size_t i)
{
    // Payloads repeat in turn: with 3 of them, packet 7 carries number 1. Going through sent gives
    // a copy the payload of its packet. payloads must not be empty.
    return payloads[sent[i] % payloads.size()];
}

JitterOutcome ReplayJitterTrace(const std::vector<TracePacket>& packets, const std::vector<JitterPayload>& payloads,
                                IJitterBenchPlayer& player, int tailMs)
{
    JitterOutcome outcome;
    outcome.name = player.Name();
    outcome.startMs.assign(packets.size(), -1);
    outcome.refused.assign(packets.size(), false);
    std::vector<size_t> order;
    int lastArrival = 0;
    for (size_t i = 0; i < packets.size(); i++)
        if (!packets[i].lost) {
            order.push_back(i);
            lastArrival = std::max(lastArrival, packets[i].arrivalMs);
        }
    // Stable, so packets arriving in the same millisecond are handed over in sending order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return packets[a].arrivalMs < packets[b].arrivalMs; });
    // A trace with no marker at all gets one on its first arrival; otherwise its own markers are
    // passed on unchanged.
    const bool marked = std::any_of(packets.begin(), packets.end(), [](const TracePacket& p) { return p.marker; });
    const std::vector<size_t> sent = SentPacketOf(packets);
    std::vector<std::vector<size_t>> waiting(kSequenceNumbers);
    std::vector<int> silent;
    size_t next = 0;
    // Without payloads no tick runs, and every packet stays unplayed. The tail gives the player
    // time to play what it still holds after the last arrival.
    for (int now = 0; !payloads.empty() && now <= lastArrival + tailMs; now += kReplayTickMs) {
        // Arrivals go in before the tick that follows them: with 10 ms ticks, a packet arriving at
        // 13 is handed over at 20, just before that tick plays.
        for (; next < order.size() && packets[order[next]].arrivalMs <= now; next++) {
            const TracePacket& packet = packets[order[next]];
            const bool marker = packet.marker || (!marked && next == 0);
            outcome.refused[order[next]] =
                !player.Arrive(PacketOf(packet, PayloadOf(payloads, sent, order[next]), marker), now);
            waiting[packet.sequence].push_back(order[next]);
        }
        JitterBenchTick tick;
        player.Tick(now, &tick);
        RecordTick(tick, now, waiting, sent, &outcome);
        if (tick.silence)
            silent.push_back(now);
    }
    int firstStart = -1, lastStart = -1;
    for (int start : outcome.startMs)
        if (start >= 0) {
            firstStart = firstStart < 0 ? start : std::min(firstStart, start);
            lastStart = std::max(lastStart, start);
        }
    // Silence before the first start or after the last is no gap in the stream. When nothing
    // played, both bounds are -1 and no tick is kept.
    for (int ms : silent)
        if (ms > firstStart && ms < lastStart)
            outcome.silenceTicksMs.push_back(ms);
    SummariseOutcome(packets, &outcome);
    return outcome;
}

void SummariseOutcome(const std::vector<TracePacket>& packets, JitterOutcome* outcome)
{
    // startMs must hold one entry per packet by now. The flags and counts are reset, so
    // summarising again does not add to old results.
    const size_t n = packets.size();
    const std::vector<bool> laterCopies = LaterCopies(packets);
    const std::vector<bool> strays = StrayPackets(packets);
    outcome->discarded.assign(n, false);
    outcome->late.assign(n, false);
    outcome->strayed.assign(n, false);
    outcome->copy.assign(n, false);
    outcome->discards = outcome->lates = outcome->strays = 0;
    std::vector<int> latencies;
    // The earliest start of any later packet, from the end backwards.
    std::vector<int> laterStart(n + 1, -1);
    // Starts of 50, -1 and 40 give 40, 40, 40 and a closing -1. The extra entry lets the last
    // packet look at i + 1 without a special case.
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
        // The order decides: a copy that did not play is counted as a copy even if it also came
        // late, and a stray is never a late packet or a discard.
        if (laterCopies[i]) {
            outcome->copy[i] = true;
        } else if (strays[i]) {
            outcome->strayed[i] = true;
            outcome->strays++;
        } else {
            // Refused at the door: its place had been passed (played past
            // or concealed) by the time it came.
            const bool refused = i < outcome->refused.size() && outcome->refused[i];
            // If the earliest later packet started at 40, one that arrived at 45 is late, while
            // one that arrived at 30 or at 40 itself was there in time and counts as discarded.
            const bool cameLate = refused || (laterStart[i + 1] >= 0 && packets[i].arrivalMs > laterStart[i + 1]);
            (cameLate ? outcome->late : outcome->discarded)[i] = true;
            (cameLate ? outcome->lates : outcome->discards)++;
        }
    }
    outcome->medianMs = QuantileOf(latencies, 500);
    outcome->p95Ms = QuantileOf(latencies, 950);
}

double QuantileOf(std::vector<int> values, int permille)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Rounds to the nearest rank. Four values at 500 give (3 * 500 + 500) / 1000 = 2, the third
    // smallest; twenty at 950 give 18, the nineteenth.
    const size_t rank = ((values.size() - 1) * static_cast<size_t>(permille) + 500) / 1000;
    return values[std::min(rank, values.size() - 1)];
}

int LatencyMs(const std::vector<TracePacket>& packets, const JitterOutcome& outcome, size_t i)
{
    // Callers must test for a negative result before using it as a latency.
    return outcome.startMs[i] < 0 ? -1 : outcome.startMs[i] - packets[i].sendMs;
}

int LatencyAtMs(const std::vector<TracePacket>& packets, const JitterOutcome& outcome, int ms)
{
    // packets.size() stands for none found yet. Of packets that started in the same tick, the
    // strict comparison keeps the one sent first.
    size_t latest = packets.size();
    for (size_t i = 0; i < packets.size(); i++) {
        const int start = outcome.startMs[i];
        if (start >= 0 && start <= ms && (latest == packets.size() || start > outcome.startMs[latest]))
            latest = i;
    }
    return latest == packets.size() ? -1 : LatencyMs(packets, outcome, latest);
}

int LargestLatencyMs(const std::vector<TracePacket>& packets, const JitterOutcome& outcome, int fromMs, int untilMs)
{
    int largest = -1;
    // The window goes by send time and leaves out untilMs itself. Unplayed packets add -1, so the
    // result is -1 when none in it played.
    for (size_t i = 0; i < packets.size(); i++)
        if (packets[i].sendMs >= fromMs && packets[i].sendMs < untilMs)
            largest = std::max(largest, LatencyMs(packets, outcome, i));
    return largest;
}

std::vector<int> SilenceInSpeechMs(const std::vector<TracePacket>& packets, const std::vector<JitterPayload>& payloads,
                                   const JitterOutcome& outcome)
{
    std::vector<int> gaps;
    if (payloads.empty())
        return gaps;
    const std::vector<size_t> sent = SentPacketOf(packets);
    // How many times the sender's time broke off up to each packet; a copy
    // sits where its packet does.
    std::vector<int> breaks(packets.size(), 0);
    size_t previous = 0;   // the last line sent once or first
    // Lost packets are walked too, so a loss alone is not a break. A copy leaves previous where it
    // was; it reads the count of its packet, which must come earlier in the list to be filled in
    // already.
    for (size_t i = 1; i < packets.size(); i++) {
        if (sent[i] != i) {
            breaks[i] = breaks[sent[i]];
            continue;
        }
        // Unsigned arithmetic wraps as the timestamp does, so a wrap is no break. At 8 samples per
        // ms, a 20 ms frame at 1000 is followed by 1160.
        const uint32_t following =
            packets[previous].timestamp + static_cast<uint32_t>(packets[previous].frameMs * kTraceSamplesPerMs);
        breaks[i] = breaks[previous] + (packets[i].timestamp == following ? 0 : 1);
        previous = i;
    }
    std::vector<std::pair<int, size_t>> starts;   // (ms, packet), in time order
    for (size_t i = 0; i < outcome.startMs.size(); i++)
        if (outcome.startMs[i] >= 0)
            starts.push_back({outcome.startMs[i], i});
    std::sort(starts.begin(), starts.end());
    auto loud = [&](size_t i) { return PayloadOf(payloads, sent, i).loud; };
    for (int silent : outcome.silenceTicksMs) {
        // Index 0 makes the pair sort before any start at the same time, so after is the first
        // start at or past the silent tick, and the one before it is strictly earlier.
        auto after = std::lower_bound(starts.begin(), starts.end(), std::make_pair(silent, size_t{0}));
        if (after == starts.begin() || after == starts.end())
            continue;
        const size_t a = (after - 1)->second, b = after->second;
        // Equal counts mean the sender's time ran on from one packet to the other. Silence across
        // a pause in sending, or beside a quiet packet, is not counted.
        if (loud(a) && loud(b) && breaks[std::min(a, b)] == breaks[std::max(a, b)])
            gaps.push_back(silent);
    }
    return gaps;
}
