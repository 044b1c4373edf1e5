// The jitter buffer's playout delay, through the engine on the manual clock:
// short network traces (two 30 ms mu-law packets leaving together every
// 60 ms, as the meeting's clients send them) replayed into a channel by
// JitterBench's replay, which tells from each playout tick's record
// (VETest_LastPlayout) which packet started playing when, how many frames
// were discarded and where silence played. Speech is a loud code, pauses the
// silent one.
#include "EngineJitterPlayer.h"
#include "JitterReplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

constexpr int kPacketBytes = 240;   // 30 ms of mu-law
constexpr int kPairMs = 60;
constexpr uint8_t kSilentCode = 0xFF, kLoudCode = 0x80;

// Packets in sequence order, each with its payload.
struct Stream {
    std::vector<TracePacket> packets;
    std::vector<JitterPayload> payloads;
};

JitterPayload Pcmu(bool loud)
{
    JitterPayload payload;
    payload.payloadType = 0;
    payload.bytes.assign(kPacketBytes, loud ? kLoudCode : kSilentCode);
    payload.loud = loud;
    return payload;
}

JitterOutcome Play(const Stream& stream)
{
    CEngineJitterPlayer engine;
    return ReplayJitterTrace(stream.packets, stream.payloads, engine, 4000);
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
Stream Pairs(int seconds, int periodUs, bool pauses, Delay delay)
{
    Stream stream;
    for (int64_t us = 0; us < seconds * 1000000LL; us += periodUs) {
        int send = static_cast<int>(us / 1000);
        for (int i = 0; i < 2; i++) {
            const size_t index = stream.packets.size();
            TracePacket packet;
            packet.sendMs = send;
            packet.arrivalMs = send + delay(send, i);
            packet.sequence = static_cast<uint16_t>(index);
            packet.timestamp = static_cast<uint32_t>(index * kPacketBytes);   // a mu-law byte a sample
            stream.packets.push_back(packet);
            stream.payloads.push_back(Pcmu(!pauses || index * 30 % 2000 < 1600));
        }
    }
    return stream;
}

// The link holds what is sent in [from, from + length) and delivers it at once at its end.
int Held(int send, int from, int length)
{
    return send >= from && send < from + length ? from + length - send : 0;
}

Stream RecurringSpikes()
{
    return Pairs(16, kPairMs * 1000, false, [](int send, int) {
        int inPeriod = send % 3000;
        return 40 + (send >= 3000 ? Held(inPeriod, 0, 300) : 0);
    });
}

Stream OneStall()
{
    return Pairs(12, kPairMs * 1000, false, [](int send, int) { return 40 + Held(send, 3000, 1000); });
}

Stream LateJoiner()
{
    return Pairs(15, kPairMs * 1000, false, [](int send, int) { return 40 + Held(send, 0, 3000); });
}

Stream SteadyJitter()
{
    Jitter jitter = {7};
    return Pairs(20, kPairMs * 1000, true, [&jitter](int, int) { return 40 + jitter.Next(120); });
}

Stream Drift(int periodUs)
{
    Jitter jitter = {11};
    return Pairs(600, periodUs, true, [&jitter](int, int) { return 40 + jitter.Next(20); });
}

// Packets sent from fromMs on that never played and came after a later one
// had started: too late.
int TooLate(const Stream& stream, const JitterOutcome& outcome, int fromMs)
{
    int late = 0;
    for (size_t i = 0; i < stream.packets.size(); i++)
        late += stream.packets[i].sendMs >= fromMs && outcome.late[i] ? 1 : 0;
    return late;
}

int LargestLag(const Stream& stream, const JitterOutcome& outcome, int fromMs, int untilMs)
{
    return LargestLatencyMs(stream.packets, outcome, fromMs, untilMs);
}

struct Row {
    const char* name;
    Stream (*trace)();
};

// Spikes of 300 ms every 3 s from 3 s on: once the second has shown that they
// recur, the depth stays: no later spike leaves a gap or costs a discard.
TEST(JitterDelayTest, ARecurringSpikeHoldsTheDepth)
{
    const Stream stream = RecurringSpikes();
    const JitterOutcome replay = Play(stream);
    const int afterSecondSpike = 6000 + 300 + 500;
    for (int silent : replay.silenceTicksMs)
        EXPECT_LT(silent, afterSecondSpike) << "a gap at " << silent << " ms";
    for (int discard : replay.discardTicksMs)
        EXPECT_LT(discard, afterSecondSpike) << "a discard at " << discard << " ms";
    EXPECT_EQ(0, TooLate(stream, replay, 0));
    EXPECT_LE(LargestLag(stream, replay, afterSecondSpike, 15000), 300 + 40 + 60 + 30);
}

// One burst (a 1 s stall in mid-talk, or a late joiner handed 3 s at once):
// every packet plays or is discarded, speech a frame at a time, and the lag
// is back within 60 ms of the normal one in its time: 1 s of backlog in 4 s,
// 3 s in 8 s, all of it speech.
TEST(JitterDelayTest, ASingleBurstDrainsAFrameAtATime)
{
    struct BurstRow {
        const char* name;
        Stream (*trace)();
        int burstEndMs;
        int drainedMs;   // after the burst's end
    } rows[] = {
        {"a 1 s stall at 3 s", OneStall, 4000, 4000},
        {"a late joiner handed 3 s at once", LateJoiner, 3000, 8000},
    };
    const Stream steady = Pairs(12, kPairMs * 1000, false, [](int, int) { return 40; });
    const JitterOutcome steadyReplay = Play(steady);
    const int normal = LargestLag(steady, steadyReplay, 2000, 10000);
    ASSERT_GT(normal, 0);
    for (const BurstRow& row : rows) {
        const Stream stream = row.trace();
        const JitterOutcome replay = Play(stream);
        EXPECT_EQ(0, TooLate(stream, replay, 0)) << row.name;
        EXPECT_LE(replay.mostDiscardsInATick, 1) << row.name;
        const int drained = row.burstEndMs + row.drainedMs;
        EXPECT_LE(LargestLag(stream, replay, drained, drained + 3000), normal + 60)
            << row.name << " (steady: " << normal << " ms)";
    }
}

// A clip handed over at once (3 s of speech, then nothing more): the
// backlog is no lag to make up, every frame plays.
TEST(JitterDelayTest, AClipHandedOverAtOncePlaysWhole)
{
    const Stream stream = Pairs(3, kPairMs * 1000, false, [](int send, int) { return 3000 - send; });
    const JitterOutcome replay = Play(stream);
    EXPECT_TRUE(replay.discardTicksMs.empty()) << replay.discardTicksMs.size() << " frames discarded";
    EXPECT_EQ(0, std::count(replay.startMs.begin(), replay.startMs.end(), -1)) << "packets never played";
}

// Jitter of 0-120 ms that never changes: once the depth has followed it, no
// frame is discarded and no packet comes too late.
TEST(JitterDelayTest, SteadyJitterDiscardsNothing)
{
    const Stream stream = SteadyJitter();
    const JitterOutcome replay = Play(stream);
    EXPECT_TRUE(replay.discardTicksMs.empty()) << replay.discardTicksMs.size() << " discarded, the first at "
                                               << (replay.discardTicksMs.empty() ? 0 : replay.discardTicksMs[0]);
    EXPECT_EQ(0, TooLate(stream, replay, 5000));
    EXPECT_LE(LargestLag(stream, replay, 5000, 20000), 40 + 120 + 30 + 40);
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
        const Stream stream = row.trace();
        const JitterOutcome replay = Play(stream);
        const int early = LargestLag(stream, replay, 5000, 30000);
        const int late = LargestLag(stream, replay, 570000, 600000);
        ASSERT_GT(early, 0) << row.name;
        EXPECT_LE(late, early + 30) << row.name << ": the lag grew";
        EXPECT_LE(SilenceInSpeechMs(stream.packets, stream.payloads, replay).size(), 10u)
            << row.name << ": silence inside speech";
        EXPECT_LE(TooLate(stream, replay, 0), 3) << row.name;
    }
}

} // namespace
