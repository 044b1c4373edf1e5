// The jitter buffer's playout delay, through the engine on the manual clock:
// short network traces (two 30 ms mu-law packets leaving together every
// 60 ms, as the meeting's clients send them) replayed into a playing channel
// by JitterBench's replay (JitterReplay.h). Its bookkeeping of each playout
// tick (VETest_LastPlayout) tells which packet the engine refused, which
// started playing when, how many frames were discarded, where silence played
// and where speech played faster or slower. Speech is a loud code, pauses
// the silent one.
#include "EngineJitterPlayer.h"
#include "JitterReplay.h"
#include "JitterTrace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kPairMs = 60;
constexpr int kFrameMs = 30;
constexpr int kTailMs = 4000;   // playout after the last arrival
constexpr uint8_t kPayloadPcmu = 0;
constexpr uint8_t kSilentCode = 0xFF, kLoudCode = 0x80;
constexpr uint32_t kSsrc = 0x1234;

// A trace and what its packets carry: payloads[i] for packet i.
struct Trace {
    std::vector<TracePacket> packets;
    std::vector<JitterPayload> payloads;
};

// Adds frameMs of mu-law, speech or pause, following on from the packet
// before: the next sequence number, the timestamp after its frame, the same
// SSRC. The first is marked, as a sender marks its first.
void Add(Trace* trace, int sendMs, int arrivalMs, bool loud, int frameMs = kFrameMs)
{
    TracePacket packet;
    packet.sendMs = sendMs;
    packet.arrivalMs = arrivalMs;
    packet.frameMs = frameMs;
    packet.ssrc = kSsrc;
    packet.marker = trace->packets.empty();
    if (!trace->packets.empty()) {
        const TracePacket& last = trace->packets.back();
        packet.sequence = static_cast<uint16_t>(last.sequence + 1);
        packet.timestamp = last.timestamp + static_cast<uint32_t>(last.frameMs * kTraceSamplesPerMs);
    }
    trace->packets.push_back(packet);
    JitterPayload payload;
    payload.payloadType = kPayloadPcmu;
    payload.bytes.assign(static_cast<size_t>(frameMs * kTraceSamplesPerMs), loud ? kLoudCode : kSilentCode);
    payload.loud = loud;
    trace->payloads.push_back(payload);
}

JitterOutcome Play(const Trace& trace)
{
    CEngineJitterPlayer engine;
    return ReplayJitterTrace(trace.packets, trace.payloads, engine, kTailMs);
}

// A small deterministic generator for jitter (a linear congruential step).
struct Jitter {
    uint32_t state;
    int Next(int most)
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>((state >> 8) % static_cast<uint32_t>(most + 1));
    }
};

// Pairs for seconds of talk; the pair period in micro-ms lets a sender run
// fast or slow. delay(sendMs) gives each pair's network delay.
template <typename Delay>
Trace Pairs(int seconds, int periodUs, bool pauses, Delay delay)
{
    Trace trace;
    for (int64_t us = 0; us < seconds * 1000000LL; us += periodUs) {
        int send = static_cast<int>(us / 1000);
        for (int i = 0; i < 2; i++) {
            int position = static_cast<int>(trace.packets.size()) * kFrameMs;
            bool loud = !pauses || position % 2000 < 1600;
            Add(&trace, send, send + delay(send, i), loud);
        }
    }
    return trace;
}

// The link holds what is sent in [from, from + length) and delivers it at once at its end.
int Held(int send, int from, int length)
{
    return send >= from && send < from + length ? from + length - send : 0;
}

Trace RecurringSpikes()
{
    return Pairs(16, kPairMs * 1000, false, [](int send, int) {
        int inPeriod = send % 3000;
        return 40 + (send >= 3000 ? Held(inPeriod, 0, 300) : 0);
    });
}

Trace OneStall()
{
    return Pairs(12, kPairMs * 1000, false, [](int send, int) { return 40 + Held(send, 3000, 1000); });
}

Trace LateJoiner()
{
    return Pairs(15, kPairMs * 1000, false, [](int send, int) { return 40 + Held(send, 0, 3000); });
}

Trace SteadyJitter()
{
    Jitter jitter = {7};
    return Pairs(20, kPairMs * 1000, true, [&jitter](int, int) { return 40 + jitter.Next(120); });
}

Trace Drift(int periodUs)
{
    Jitter jitter = {11};
    return Pairs(600, periodUs, true, [&jitter](int, int) { return 40 + jitter.Next(20); });
}

// Packets sent from fromMs on that never played, less the frames the engine
// says it discarded from then on: what it neither played nor threw away came
// too late (or was refused).
int TooLate(const std::vector<TracePacket>& packets, const JitterOutcome& outcome, int fromMs)
{
    int late = 0;
    for (size_t i = 0; i < packets.size(); i++)
        if (packets[i].sendMs >= fromMs && outcome.startMs[i] < 0)
            late++;
    for (int discard : outcome.discardTicksMs)
        late -= discard >= fromMs ? 1 : 0;
    return late;
}

size_t GapsInSpeech(const Trace& trace, const JitterOutcome& outcome)
{
    return SilenceInSpeechMs(trace.packets, trace.payloads, outcome).size();
}

struct Row {
    const char* name;
    Trace (*trace)();
};

// Spikes of 300 ms every 3 s from 3 s on: once the second has shown that they
// recur, the depth stays: no later spike leaves a gap or costs a discard.
TEST(JitterDelayTest, ARecurringSpikeHoldsTheDepth)
{
    const Trace trace = RecurringSpikes();
    const JitterOutcome outcome = Play(trace);
    const int afterSecondSpike = 6000 + 300 + 500;
    for (int silent : outcome.silenceTicksMs)
        EXPECT_LT(silent, afterSecondSpike) << "a gap at " << silent << " ms";
    for (int discard : outcome.discardTicksMs)
        EXPECT_LT(discard, afterSecondSpike) << "a discard at " << discard << " ms";
    EXPECT_EQ(0, TooLate(trace.packets, outcome, 4 * kPairMs));
    EXPECT_LE(LargestLatencyMs(trace.packets, outcome, afterSecondSpike, 15000), 300 + 40 + 60 + 30);
}

// Two outages of 400 ms on a steady link, seconds apart as on a cellular one:
// the depth held for them, if any, lasts no longer than their period allows,
// so within 10 s of the second one's end the lag is back within 60 ms of the
// lag before.
TEST(JitterDelayTest, TwoOutagesSecondsApartLeaveNoLastingDepth)
{
    for (int apartMs : {5000, 8000}) {
        SCOPED_TRACE(std::to_string(apartMs) + " ms apart");
        const Trace trace = Pairs(25, kPairMs * 1000, false, [apartMs](int send, int) {
            return 40 + Held(send, 3000, 400) + Held(send, 3000 + apartMs, 400);
        });
        const JitterOutcome outcome = Play(trace);
        const int before = LargestLatencyMs(trace.packets, outcome, 1000, 3000);
        ASSERT_GT(before, 0);
        const int backBy = 3000 + apartMs + 400 + 10000;
        EXPECT_LE(LargestLatencyMs(trace.packets, outcome, backBy, 25000), before + 60);
    }
}

// One burst (a 1 s stall in mid-talk, or a late joiner handed 3 s at once,
// all of it speech): every word plays, none is discarded, and the backlog
// plays down faster, at 1.5 only while a second or more of it is left; the
// lag is back within 60 ms of the normal one in its time: 1 s of backlog in
// 4 s, 3 s in 8 s.
TEST(JitterDelayTest, ASingleBurstPlaysDownFasterWithEveryWord)
{
    struct BurstRow {
        const char* name;
        Trace (*trace)();
        int burstEndMs;
        int drainedMs;   // after the burst's end
    } rows[] = {
        {"a 1 s stall at 3 s", OneStall, 4000, 4000},
        {"a late joiner handed 3 s at once", LateJoiner, 3000, 8000},
    };
    const Trace steady = Pairs(12, kPairMs * 1000, false, [](int, int) { return 40; });
    const JitterOutcome steadyOutcome = Play(steady);
    const int normal = LargestLatencyMs(steady.packets, steadyOutcome, 2000, 10000);
    ASSERT_GT(normal, 0);
    for (const JitterScaledTick& tick : steadyOutcome.scaledTicks)
        EXPECT_LT(tick.ms, 2000) << "a steady stream still scaled at " << tick.ms << " ms: " << tick.speedPermille;
    for (const BurstRow& row : rows) {
        const Trace trace = row.trace();
        const JitterOutcome outcome = Play(trace);
        EXPECT_EQ(0, std::count(outcome.startMs.begin(), outcome.startMs.end(), -1))
            << row.name << ": packets never played";
        EXPECT_TRUE(outcome.discardTicksMs.empty())
            << row.name << ": " << outcome.discardTicksMs.size() << " discarded";
        int fastest = 0;
        for (const JitterScaledTick& tick : outcome.scaledTicks) {
            EXPECT_GE(tick.speedPermille, 800) << row.name << " at " << tick.ms << " ms";
            EXPECT_LE(tick.speedPermille, 1500) << row.name << " at " << tick.ms << " ms";
            fastest = std::max(fastest, tick.speedPermille);
            if (tick.speedPermille == 1500) {
                EXPECT_GE(LatencyAtMs(trace.packets, outcome, tick.ms), normal + 950)
                    << row.name << ": full speed at " << tick.ms << " ms";
            }
        }
        EXPECT_GE(fastest, 1400) << row.name;
        const int drained = row.burstEndMs + row.drainedMs;
        EXPECT_LE(LargestLatencyMs(trace.packets, outcome, drained, drained + 3000), normal + 60)
            << row.name << " (steady: " << normal << " ms)";
    }
}

// Jitter of 0-120 ms setting in after 4 s of a steady stream: the flow plays
// earlier than the new target, so it slows down (never below 0.8) to build
// the depth before the buffer runs dry.
TEST(JitterDelayTest, ABufferAboutToRunDrySlowsDown)
{
    Jitter jitter = {5};
    const Trace trace = Pairs(12, kPairMs * 1000, false,
                              [&jitter](int send, int) { return 40 + (send < 4000 ? 0 : jitter.Next(120)); });
    const JitterOutcome outcome = Play(trace);
    int slowed = 0;
    for (const JitterScaledTick& tick : outcome.scaledTicks) {
        EXPECT_GE(tick.speedPermille, 800) << "at " << tick.ms << " ms";
        slowed += tick.speedPermille < 1000 ? 1 : 0;
        // Past its start (where it builds its headroom), a steady stream plays as sent.
        EXPECT_FALSE(tick.speedPermille < 1000 && tick.ms >= 2000 && tick.ms < 4000)
            << "slowed at " << tick.ms << " ms";
    }
    EXPECT_GE(slowed, 5);
    EXPECT_TRUE(outcome.discardTicksMs.empty()) << outcome.discardTicksMs.size() << " discarded";
}

// A clip handed over at once (3 s of speech, then nothing more): the
// backlog is no lag to make up, every frame plays.
TEST(JitterDelayTest, AClipHandedOverAtOncePlaysWhole)
{
    const Trace trace = Pairs(3, kPairMs * 1000, false, [](int send, int) { return 3000 - send; });
    const JitterOutcome outcome = Play(trace);
    EXPECT_TRUE(outcome.discardTicksMs.empty()) << outcome.discardTicksMs.size() << " frames discarded";
    EXPECT_EQ(0, std::count(outcome.startMs.begin(), outcome.startMs.end(), -1)) << "packets never played";
}

// Jitter of 0-120 ms that never changes: once the depth has followed it, no
// frame is discarded and no packet comes too late.
TEST(JitterDelayTest, SteadyJitterDiscardsNothing)
{
    const Trace trace = SteadyJitter();
    const JitterOutcome outcome = Play(trace);
    EXPECT_TRUE(outcome.discardTicksMs.empty()) << outcome.discardTicksMs.size() << " discarded, the first at "
                                                << (outcome.discardTicksMs.empty() ? 0 : outcome.discardTicksMs[0]);
    EXPECT_EQ(0, TooLate(trace.packets, outcome, 5000));
    EXPECT_LE(LargestLatencyMs(trace.packets, outcome, 5000, 20000), 40 + 120 + 30 + 40);
}

// A sender 0.5 % fast or slow against the listener for 10 minutes, talking
// with pauses: the lag at the end is the lag of the start, and the silence
// the slow one needs goes into the pauses, not into speech.
TEST(JitterDelayTest, DriftStaysBounded)
{
    const Row rows[] = {
        {"0.5 % fast", [] { return Drift(kPairMs * 1000 * 1000 / 1005); }},
        {"0.5 % slow", [] { return Drift(kPairMs * 1000 * 1000 / 995); }},
    };
    for (const Row& row : rows) {
        const Trace trace = row.trace();
        const JitterOutcome outcome = Play(trace);
        const int early = LargestLatencyMs(trace.packets, outcome, 5000, 30000);
        const int late = LargestLatencyMs(trace.packets, outcome, 570000, 600000);
        ASSERT_GT(early, 0) << row.name;
        EXPECT_LE(late, early + 30) << row.name << ": the lag grew";
        EXPECT_LE(GapsInSpeech(trace, outcome), 10u) << row.name << ": silence inside speech";
        EXPECT_LE(TooLate(trace.packets, outcome, 0), 3) << row.name;
    }
}

// 20 s of pairs with 40-80 ms of network delay; at 10 s something odd comes:
// what its row adds or changes.
struct OddRow {
    const char* name;
    void (*change)(Trace* trace);
    bool stray;   // a packet that must change nothing (the last one in the trace)
};

Trace SteadyPairs()
{
    Jitter jitter = {5};
    return Pairs(20, kPairMs * 1000, false, [&jitter](int, int) { return 40 + jitter.Next(40); });
}

void AddStray(Trace* trace, int ahead)
{
    Add(trace, 10000, 10050, true);
    TracePacket& stray = trace->packets.back();
    stray.sequence = static_cast<uint16_t>(10000 / kFrameMs + ahead);
    stray.timestamp = static_cast<uint32_t>(stray.sequence * kFrameMs * kTraceSamplesPerMs);
}

// From 10 s on the sender starts again: sequence numbers from first, new
// timestamps, the SSRC given, a marker on its first packet.
void StartAgain(Trace* trace, int first, uint32_t ssrc)
{
    bool marked = false;
    for (size_t i = 0; i < trace->packets.size(); i++) {
        TracePacket& packet = trace->packets[i];
        if (packet.sendMs < 10000)
            continue;
        const int since = static_cast<int>(i) - 10000 / kFrameMs;
        packet.sequence = static_cast<uint16_t>(first + since);
        packet.timestamp = static_cast<uint32_t>(since * kFrameMs * kTraceSamplesPerMs + 77);
        packet.ssrc = ssrc;
        packet.marker = !marked;
        marked = true;
    }
}

// A stray packet far ahead or behind plays no part: every packet of the
// stream plays. A sender that starts again (from 0, or far ahead, or under a
// new SSRC) loses nothing and plays again within 200 ms of the second of its
// packets to arrive, which confirms the jump (the two may arrive swapped).
TEST(JitterDelayTest, AStrayChangesNothingAndAStreamThatStartsAgainPlaysAtOnce)
{
    const OddRow rows[] = {
        {"a stray 1000 ahead", [](Trace* t) { AddStray(t, 1000); }, true},
        {"a stray 30000 ahead", [](Trace* t) { AddStray(t, 30000); }, true},
        {"a stray 5000 behind", [](Trace* t) { AddStray(t, 65536 - 5000); }, true},
        {"a sender starting again from 0", [](Trace* t) { StartAgain(t, 0, kSsrc); }, false},
        {"a sender going on 1000 ahead", [](Trace* t) { StartAgain(t, 10000 / kFrameMs + 1000, kSsrc); }, false},
        {"a new SSRC going on with the numbers", [](Trace* t) { StartAgain(t, 10000 / kFrameMs, 0xBEEF); }, false},
    };
    for (const OddRow& row : rows) {
        Trace trace = SteadyPairs();
        row.change(&trace);
        const JitterOutcome outcome = Play(trace);
        const std::vector<TracePacket>& packets = trace.packets;
        const size_t stream = packets.size() - (row.stray ? 1 : 0);
        if (row.stray) {
            EXPECT_EQ(-1, outcome.startMs.back()) << row.name << ": the stray played";
            EXPECT_EQ(0, TooLate(std::vector<TracePacket>(packets.begin(), packets.begin() + stream), outcome, 0))
                << row.name;
            continue;
        }
        const size_t first = 10000 / kFrameMs;
        const int confirmed = std::max(packets[first].arrivalMs, packets[first + 1].arrivalMs);
        int firstPlayed = -1;
        for (size_t i = first; i < stream; i++)
            if (outcome.startMs[i] >= 0 && (firstPlayed < 0 || outcome.startMs[i] < firstPlayed))
                firstPlayed = outcome.startMs[i];
        ASSERT_GE(firstPlayed, 0) << row.name << ": the new stream never played";
        EXPECT_LE(firstPlayed - confirmed, 200) << row.name;
        EXPECT_EQ(0, TooLate(packets, outcome, 10000)) << row.name;
    }
}

// Talk turns of 2 s with 600 ms pauses under 0-120 ms of jitter, each turn's
// first packet marked, timestamps going on over the pauses as the engine's
// sender leaves them, or, where the sender's clock runs on, leaving the
// pause between them as most senders' do. Each marker re-bases the timing
// when the sender's clock stood still, but the jitter measured in the turns
// before stays: from the second turn on, hardly a packet comes too late,
// though half the marked packets are overtaken by the packet after them.
constexpr int kTurnMs = 2000, kTurnPauseMs = 600, kTurns = 40;

Trace TalkTurns(bool clockRunsOn)
{
    Jitter jitter = {1};
    Trace trace;
    for (int turn = 0; turn < kTurns; turn++) {
        const int start = turn * (kTurnMs + kTurnPauseMs);
        for (int at = 0; at < kTurnMs; at += kPairMs)
            for (int i = 0; i < 2; i++) {
                Add(&trace, start + at, start + at + 40 + jitter.Next(120), true);
                TracePacket& packet = trace.packets.back();
                packet.marker = at == 0 && i == 0;
                if (clockRunsOn && packet.marker)
                    packet.timestamp = static_cast<uint32_t>(start * kTraceSamplesPerMs);
            }
    }
    return trace;
}

TEST(JitterDelayTest, TalkTurnsKeepTheJitterOverThePauses)
{
    for (bool clockRunsOn : {false, true}) {
        SCOPED_TRACE(clockRunsOn ? "the sender's clock running on" : "the sender's clock standing still");
        const int turnMs = kTurnMs, pauseMs = kTurnPauseMs, turns = kTurns;
        const Trace trace = TalkTurns(clockRunsOn);
        const JitterOutcome outcome = Play(trace);
        const int sent = static_cast<int>(
            std::count_if(trace.packets.begin(), trace.packets.end(),
                          [&](const TracePacket& p) { return p.sendMs >= turnMs + pauseMs; }));
        const int late = TooLate(trace.packets, outcome, turnMs + pauseMs);
        EXPECT_LE(late * 1000, sent * 2) << late << " of " << sent << " packets too late";
        EXPECT_LE(LargestLatencyMs(trace.packets, outcome, 0, turns * (turnMs + pauseMs)), 40 + 120 + 30 + 60);
    }
}

// iLBC's 20 and 30 ms modes taking turns pair by pair (here mu-law packets
// of 20 and 30 ms) under 0-120 ms of jitter: each packet is placed by its
// timestamp, so none is refused and the depth follows the jitter as with
// one frame length.
Trace FramesOfTwoLengths()
{
    Jitter jitter = {9};
    Trace trace;
    for (int sendMs = 0; sendMs < 20000;) {
        const int frameMs = trace.packets.size() / 2 % 2 ? 30 : 20;
        Add(&trace, sendMs, sendMs + 40 + jitter.Next(120), true, frameMs);
        sendMs += frameMs;
    }
    return trace;
}

TEST(JitterDelayTest, FramesOfTwoLengthsInTurnArePlacedByTheirTimestamps)
{
    const Trace trace = FramesOfTwoLengths();
    const JitterOutcome outcome = Play(trace);
    int refused = 0;
    for (size_t i = 0; i < trace.packets.size(); i++)
        refused += trace.packets[i].sendMs >= 5000 && outcome.refused[i];
    EXPECT_EQ(0, refused) << "packets refused";
    EXPECT_EQ(0, TooLate(trace.packets, outcome, 5000));
    EXPECT_TRUE(outcome.discardTicksMs.empty()) << outcome.discardTicksMs.size() << " frames discarded";
    EXPECT_LE(GapsInSpeech(trace, outcome), 10u);
}

// Audio played faster or slower than sent, against all the trace's audio.
double ScaledShare(const Trace& trace, const JitterOutcome& outcome)
{
    int64_t audioMs = 0;
    for (const TracePacket& packet : trace.packets)
        audioMs += packet.frameMs;
    return audioMs ? static_cast<double>(outcome.scaledSamples) / kTraceSamplesPerMs / audioMs : 0;
}

// Links whose depth needs no change once it has followed the jitter: the
// level wanders within its band, and playout keeps to the speed it was
// sent at for all but a tenth of the audio at most.
TEST(JitterDelayTest, SteadyLinksAreHardlyTimeScaled)
{
    const Row rows[] = {
        {"0-120 ms of jitter", SteadyJitter},
        {"talk turns under 0-120 ms of jitter", [] { return TalkTurns(false); }},
        {"talk turns under 0-120 ms of jitter, the sender's clock running on over the pauses",
         [] { return TalkTurns(true); }},
        {"recurring spikes", RecurringSpikes},
        {"a stray", [] {
             Trace trace = SteadyPairs();
             AddStray(&trace, 1000);
             return trace;
         }},
        {"a sender starting again", [] {
             Trace trace = SteadyPairs();
             StartAgain(&trace, 0, kSsrc);
             return trace;
         }},
        {"frames of 20 and 30 ms", FramesOfTwoLengths},
    };
    for (const Row& row : rows) {
        const Trace trace = row.trace();
        const JitterOutcome outcome = Play(trace);
        EXPECT_LE(ScaledShare(trace, outcome), 0.10) << row.name;
        EXPECT_TRUE(outcome.discardTicksMs.empty()) << row.name;
    }
}

// The path's delay steps up by 60 ms right after the stream's first pair
// and jitters 0-60 ms over that: the delays of the first half second are
// the jitter, not peaks above a jitter not yet known, so once the first few
// pairs have shown it the depth covers it and no packet comes too late.
TEST(JitterDelayTest, TheFirstPacketsMeasureTheJitter)
{
    Jitter jitter = {5};
    const Trace trace = Pairs(4, kPairMs * 1000, false,
                              [&jitter](int send, int) { return send == 0 ? 40 : 100 + jitter.Next(60); });
    const JitterOutcome outcome = Play(trace);
    EXPECT_EQ(0, TooLate(trace.packets, outcome, 4 * kPairMs));
    EXPECT_TRUE(outcome.discardTicksMs.empty()) << outcome.discardTicksMs.size() << " discarded";
}

// A sender that marks every packet (some stacks do) under 0-120 ms of
// jitter: no marker here starts a talk spurt, so the jitter is measured and
// the depth follows it as when only the first is marked.
TEST(JitterDelayTest, ASenderMarkingEveryPacketIsPlayedAsOneMarkingItsFirst)
{
    Trace trace = SteadyJitter();
    for (TracePacket& packet : trace.packets)
        packet.marker = true;
    const JitterOutcome outcome = Play(trace);
    EXPECT_LE(ScaledShare(trace, outcome), 0.10);
    EXPECT_EQ(0, TooLate(trace.packets, outcome, 5000));
    EXPECT_TRUE(outcome.discardTicksMs.empty()) << outcome.discardTicksMs.size() << " discarded";
}

// Ten packets sent 6 s earlier delivered again at 10 s (a middlebox
// replaying its queue): they are late, none plays, and the stream plays on
// as if they never came.
TEST(JitterDelayTest, OldPacketsDeliveredAgainChangeNothing)
{
    Trace trace = SteadyPairs();
    const size_t live = trace.packets.size();
    const size_t old = 4000 / kFrameMs;
    for (size_t i = old; i < old + 10; i++) {
        trace.packets.push_back(trace.packets[i]);
        trace.payloads.push_back(trace.payloads[i]);
        trace.packets.back().sendMs = 10000;
        trace.packets.back().arrivalMs = 10020;
    }
    const JitterOutcome outcome = Play(trace);
    for (size_t i = live; i < trace.packets.size(); i++)
        EXPECT_EQ(-1, outcome.startMs[i]) << "packet " << trace.packets[i].sequence << " delivered again played";
    EXPECT_EQ(0, TooLate(std::vector<TracePacket>(trace.packets.begin(), trace.packets.begin() + live), outcome, 0));
    EXPECT_EQ(0u, GapsInSpeech(trace, outcome));
    for (const JitterScaledTick& tick : outcome.scaledTicks)
        EXPECT_FALSE(tick.ms >= 10000 && tick.speedPermille > 1000) << "faster at " << tick.ms << " ms";
}

// A sender that starts again at 10 s with no pause, under jitter that mixes
// the last packets of the stream before with the first of the new one:
// every packet of both plays, and hardly any silence comes between them.
TEST(JitterDelayTest, AStreamStartingAgainWithNoPauseLosesNeitherEdge)
{
    struct RestartRow {
        const char* name;
        int jitterMs;
        int first;
        uint32_t ssrc;
    } rows[] = {
        {"from 0 under 0-250 ms of jitter", 250, 0, kSsrc},
        {"from 0 under 0-60 ms of jitter", 60, 0, kSsrc},
        {"a new SSRC under 0-250 ms of jitter", 250, 10000 / kFrameMs, 0xBEEF},
    };
    for (const RestartRow& row : rows) {
        Jitter jitter = {3};
        const int most = row.jitterMs;
        Trace trace = Pairs(20, kPairMs * 1000, false, [&jitter, most](int, int) { return 40 + jitter.Next(most); });
        StartAgain(&trace, row.first, row.ssrc);
        const JitterOutcome outcome = Play(trace);
        for (size_t i = 0; i < trace.packets.size(); i++) {
            const int sent = trace.packets[i].sendMs;
            EXPECT_FALSE(sent >= 9000 && sent < 11000 && outcome.startMs[i] < 0)
                << row.name << ": packet sent at " << sent << " ms never played";
        }
        int silentMs = 0;
        for (int ms : outcome.silenceTicksMs)
            silentMs += ms >= 9500 && ms < 11000 ? kReplayTickMs : 0;
        EXPECT_LE(silentMs, 60) << row.name;
    }
}

// 8 s of talk held by the link and delivered at once at 11 s: every word
// is kept and plays, none discarded, and the lag is back to normal by the
// end.
TEST(JitterDelayTest, AnEightSecondBacklogIsPlayedWhole)
{
    const Trace trace = Pairs(40, kPairMs * 1000, false, [](int send, int) { return 40 + Held(send, 3000, 8000); });
    const JitterOutcome outcome = Play(trace);
    EXPECT_EQ(0, std::count(outcome.startMs.begin(), outcome.startMs.end(), -1)) << "packets never played";
    EXPECT_TRUE(outcome.discardTicksMs.empty()) << outcome.discardTicksMs.size() << " discarded";
    EXPECT_LE(LargestLatencyMs(trace.packets, outcome, 35000, 40000), 40 + 30 + 60 + 60);
}

} // namespace
