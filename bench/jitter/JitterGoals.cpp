#include "JitterGoals.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

constexpr int kBackWithinMs = 60;       // back to the level before a burst: within this much of it
constexpr int kBackInMs = 10000;        // ... and this soon after the burst's end
// A backlog kept whole: 8 s of excess at the fastest speed, 1.5, play
// down in 16 s; with room for the speed to rise, this soon.
constexpr int kBacklogBackInMs = 20000;
constexpr int kPlaysAgainMs = 200;      // after a jump in sequence numbers, from its confirmation
constexpr double kMostScaledPercent = 10;
constexpr int kMostSilentAroundRestartMs = 60;
constexpr int kAroundRestartMs = 1000;  // either side of the new stream's first sample
constexpr int kLostSilencePercent = 10; // of the audio lost inside speech

bool Contains(const std::string& text, const char* word)
{
    return text.find(word) != std::string::npos;
}

// The traces on which the median latency is held to the best fixed delay.
bool IsRatioTrace(const std::string& name)
{
    return Contains(name, "steady") || Contains(name, "spike") || Contains(name, "loss") || Contains(name, "drift");
}

// Links that need no lasting change of depth: time-scaling there is a cost
// that buys nothing, to be kept small.
bool IsSteadyDepthTrace(const std::string& name)
{
    for (const char* steady : {"steady-jitter", "talk-turns", "spikes", "stray", "restart", "frames-20-30",
                               "loss-jitter", "every-packet-marked"})
        if (name == steady)
            return true;
    return false;
}

// Streams whose every packet can play: a sender that starts again with no
// pause or marks every packet, packets delivered again.
bool IsNothingDiscardedTrace(const std::string& name)
{
    return Contains(name, "no-pause") || Contains(name, "marked") || Contains(name, "again") ||
           Contains(name, "duplicates");
}

bool IsBacklogTrace(const std::string& name)
{
    return Contains(name, "backlog");
}

bool HasLosses(const JitterBenchTrace& trace)
{
    return std::any_of(trace.packets.begin(), trace.packets.end(), [](const TracePacket& p) { return p.lost; });
}

const char* Verdict(bool met)
{
    return met ? "met" : "NOT met";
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
        const bool copy = packets[i].sequence == packets[i - 1].sequence;
        if (jumped && confirmed && !copy && !packets[i + 1].lost)
            jumps.push_back({i, i + 1});
    }
    return jumps;
}

// The first sample of the packets from index on, -1 when none played.
int FirstStartFrom(const JitterOutcome& outcome, size_t index)
{
    int first = -1;
    for (size_t i = index; i < outcome.startMs.size(); i++)
        if (outcome.startMs[i] >= 0 && (first < 0 || outcome.startMs[i] < first))
            first = outcome.startMs[i];
    return first;
}

void CheckDiscardGoals(const JitterBenchTrace& trace, const JitterOutcome& outcome, const JitterFigures& figures)
{
    const double late = PercentOf(trace, outcome.lates);
    const double discarded = PercentOf(trace, figures.speechDiscards);
    std::printf("  goal: speech discarded at most 0.1 %% of the packets delivered: %.2f %%, %s\n", discarded,
                Verdict(discarded <= 0.1));
    std::printf("  goal: packets too late at most 0.5 %%: %.2f %%, %s\n", late, Verdict(late <= 0.5));
}

void CheckSpikeGoal(const JitterBenchTrace& trace, const JitterOutcome& outcome,
                    const std::vector<std::pair<size_t, size_t>>& events)
{
    if (events.size() < 2) {
        std::printf("  goal: after the second spike no gap and no discard: fewer than two spikes found\n");
        return;
    }
    const JitterAfterEvent after = AfterEvent(trace, outcome, events[1]);
    std::printf("  goal: from the second spike's end (%.2f s) no gap and no discard: %d gaps in speech, %d discards, %s\n",
                after.endMs / 1000.0, after.gaps, after.discards, Verdict(after.gaps == 0 && after.discards == 0));
}

void CheckBurstGoal(const JitterBenchTrace& trace, const JitterOutcome& outcome,
                    const std::vector<std::pair<size_t, size_t>>& events, int withinMs)
{
    if (events.empty())
        return;
    const JitterRecovery r = RecoveryAfter(trace, outcome, events[0], trace.packets.back().sendMs + 1);
    std::printf("  goal: within %d s of the burst's end (%.1f s) back within 60 ms of %.0f ms: ", withinMs / 1000,
                r.burstEndMs / 1000.0, r.levelMs);
    if (r.back)
        std::printf("back to %.0f ms in %.1f s, %s\n", r.backToMs, r.inMs / 1000.0, Verdict(r.inMs <= withinMs));
    else
        std::printf("not back by the end, %s\n", Verdict(false));
}

void CheckOutageGoals(const JitterBenchTrace& trace, const JitterOutcome& outcome,
                      const std::vector<std::pair<size_t, size_t>>& events)
{
    std::printf("  goal: median latency at most 400 ms: %.0f ms, %s\n", outcome.medianMs,
                Verdict(outcome.medianMs <= 400));
    int back = 0, cutShort = 0, slowestMs = 0;
    for (size_t e = 0; e < events.size(); e++) {
        const int untilSendMs = e + 1 < events.size() ? trace.packets[events[e + 1].first].sendMs
                                                      : trace.packets.back().sendMs + 1;
        const JitterRecovery r = RecoveryAfter(trace, outcome, events[e], untilSendMs);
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

void CheckJumpGoals(const JitterBenchTrace& trace, const JitterOutcome& outcome)
{
    const std::vector<TracePacket>& packets = trace.packets;
    for (const Jump& jump : ConfirmedJumps(packets)) {
        const int playsMs = FirstStartFrom(outcome, jump.first);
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

// A sender that started again with no pause: its speech runs on, so no
// silence either side of where the new stream starts playing.
void CheckRestartSilenceGoal(const JitterBenchTrace& trace, const JitterOutcome& outcome)
{
    for (const Jump& jump : ConfirmedJumps(trace.packets)) {
        const int firstMs = FirstStartFrom(outcome, jump.first);
        if (firstMs < 0) {
            std::printf("  goal: at most 60 ms silent around the restart: the new stream never plays, %s\n",
                        Verdict(false));
            continue;
        }
        const int silentMs = kReplayTickMs * static_cast<int>(std::count_if(
                                                 outcome.silenceTicksMs.begin(), outcome.silenceTicksMs.end(),
                                                 [&](int ms) { return std::abs(ms - firstMs) <= kAroundRestartMs; }));
        std::printf("  goal: at most 60 ms silent within 1 s of the new stream's first sample (%.2f s): %d ms, %s\n",
                    firstMs / 1000.0, silentMs, Verdict(silentMs <= kMostSilentAroundRestartMs));
    }
}

// What came late is judged with every trace's lateness goal.
void CheckNothingDiscardedGoal(const JitterFigures& figures)
{
    const int discards = figures.speechDiscards + figures.quietDrops;
    std::printf("  goal: nothing discarded and no packet delivered again played twice: %d discarded, %d played twice, "
                "%s\n",
                discards, figures.copiesPlayed, Verdict(discards == 0 && figures.copiesPlayed == 0));
}

// What a listener handed a long backlog at once (a link that held seconds
// of talk) would choose: every word of it, played down as fast as the engine
// plays speech (CheckBurstGoal, kBacklogBackInMs). NetEq holds 200 packets
// and drops them all when more come: it would keep none of it.
void CheckBacklogGoals(const JitterBenchTrace& trace, const JitterOutcome& outcome,
                       const std::vector<std::pair<size_t, size_t>>& events)
{
    if (events.empty()) {
        std::printf("  goal: every packet of the backlog plays: no backlog found\n");
        return;
    }
    const std::vector<TracePacket>& packets = trace.packets;
    const size_t first = events[0].first, last = events[0].second;
    int keptMs = 0, droppedMs = 0;
    for (size_t i = first; i <= last; i++)
        (outcome.startMs[i] >= 0 ? keptMs : droppedMs) += packets[i].frameMs;
    std::printf("  goal: every packet of the %.1f s backlog plays: %.1f s kept, %.1f s dropped, %s\n",
                (keptMs + droppedMs) / 1000.0, keptMs / 1000.0, droppedMs / 1000.0, Verdict(droppedMs == 0));
}

void CheckScalingGoal(const JitterFigures& figures)
{
    std::printf("  goal: time-scaled at most 10 %% of the audio delivered: %.1f %%, %s\n", figures.scaledPercent,
                Verdict(figures.scaledPercent <= kMostScaledPercent));
}

// Packets lost on the way inside speech are concealed, not left silent, and
// what plays in their place keeps the level of what was sent there.
void CheckLossGoals(const JitterBenchTrace& trace, const JitterOutcome& outcome, const JitterFigures& figures,
                    const JitterLossFigure& loss)
{
    int lostMs = 0;
    for (const std::pair<size_t, size_t>& run : LostInSpeech(trace, outcome))
        for (size_t i = run.first; i <= run.second; i++)
            lostMs += trace.packets[i].frameMs;
    const int mostMs = lostMs * kLostSilencePercent / 100;
    std::printf("  goal: silence inside speech at most 10 %% of the %d ms lost inside speech (%d ms): %d ms, %s\n",
                lostMs, mostMs, figures.silenceInSpeechMs, Verdict(figures.silenceInSpeechMs <= mostMs));
    std::printf("  goal: every run of packets lost inside speech concealed: %d of %d, %s\n", loss.concealed, loss.runs,
                Verdict(loss.concealed == loss.runs));
    if (outcome.heard.empty())
        return;
    std::printf("  goal: where a packet was lost in voiced speech the level of what played within 6 dB of what was "
                "sent there (median): %.1f dB (%d of %d within 6 dB; silence there: %.1f dB), %s\n",
                loss.medianDb, loss.withinLimit, loss.measured, loss.silenceMedianDb,
                Verdict(loss.measured > 0 && loss.medianDb <= kEnvelopeLimitDb));
}

} // namespace

JitterRecovery RecoveryAfter(const JitterBenchTrace& trace, const JitterOutcome& outcome,
                             std::pair<size_t, size_t> event, int untilSendMs)
{
    const std::vector<TracePacket>& packets = trace.packets;
    JitterRecovery recovery;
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

bool IsBurstTrace(const std::string& name)
{
    return Contains(name, "stall") || Contains(name, "late") || IsBacklogTrace(name);
}

void CheckJitterGoals(const JitterBenchTrace& trace, const JitterOutcome& outcome, const JitterLossFigure& loss)
{
    const std::string& name = trace.name;
    const JitterFigures figures = FiguresOf(trace, outcome);
    CheckDiscardGoals(trace, outcome, figures);
    if (IsRatioTrace(name)) {
        const double ratio = Ratio(trace, outcome.medianMs);
        std::printf("  goal: median latency at most 1.2 x the best fixed delay in hindsight: %.2f, %s\n", ratio,
                    Verdict(ratio <= 1.2));
    }
    if (IsSteadyDepthTrace(name))
        CheckScalingGoal(figures);
    if (IsNothingDiscardedTrace(name))
        CheckNothingDiscardedGoal(figures);
    const std::vector<std::pair<size_t, size_t>> events = DelayEvents(trace);
    if (Contains(name, "spike"))
        CheckSpikeGoal(trace, outcome, events);
    if (IsBacklogTrace(name))
        CheckBacklogGoals(trace, outcome, events);
    if (IsBurstTrace(name))
        CheckBurstGoal(trace, outcome, events, IsBacklogTrace(name) ? kBacklogBackInMs : kBackInMs);
    if (Contains(name, "outage"))
        CheckOutageGoals(trace, outcome, events);
    CheckJumpGoals(trace, outcome);
    if (Contains(name, "no-pause"))
        CheckRestartSilenceGoal(trace, outcome);
    if (HasLosses(trace))
        CheckLossGoals(trace, outcome, figures, loss);
}
