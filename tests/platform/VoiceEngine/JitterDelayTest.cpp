// The jitter buffer's playout delay, through the engine on the manual clock:
// short network traces (two 30 ms mu-law packets leaving together every
// 60 ms, as the meeting's clients send them) go into a channel, and each
// playout tick's record (VETest_LastPlayout) tells which packet started
// playing, how many frames were discarded, how much of the block was
// silence and how much played faster or slower. Speech is a loud code,
// pauses the silent one.
#include "GipsVoiceEngine.h"
#include "VoiceEngineTestHooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kTickMs = 10;
constexpr int kBlock = 80;
constexpr int kPacketBytes = 240;   // 30 ms of mu-law
constexpr int kPairMs = 60;
constexpr uint8_t kSilentCode = 0xFF, kLoudCode = 0x80;

constexpr uint32_t kSsrc = 0x1234;

struct Packet {
    int sendMs;
    int arrivalMs;
    bool loud;
    int sequence = -1;        // -1: its index
    int64_t timestamp = -1;   // -1: a frame per packet before it
    uint32_t ssrc = kSsrc;
    bool marker = false;      // the first packet carries one anyway
    int bytes = kPacketBytes;
};

// A tick that played some of its block faster or slower than sent.
struct ScaledTick {
    int ms;
    int speedPermille;
    int lagMs;   // the lag of the packet that started last
};

// What playout did with one trace.
struct Replay {
    std::vector<int> startMs;          // per packet: when it started playing, or -1
    std::vector<bool> refused;         // per packet: the engine refused it
    std::vector<int> discardTicksMs;   // one entry per frame discarded
    std::vector<int> silentTicksMs;    // ticks with silence, from the first start on
    std::vector<ScaledTick> scaled;
};

void Put32(std::vector<uint8_t>* bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes->push_back(static_cast<uint8_t>(value >> shift));
}

std::vector<uint8_t> PcmuPacket(const Packet& packet, size_t index)
{
    const uint16_t sequence = static_cast<uint16_t>(packet.sequence < 0 ? index : packet.sequence);
    const bool marker = packet.marker || index == 0;
    std::vector<uint8_t> bytes = {0x80, static_cast<uint8_t>(marker ? 0x80 : 0), static_cast<uint8_t>(sequence >> 8),
                                  static_cast<uint8_t>(sequence)};
    Put32(&bytes, static_cast<uint32_t>(packet.timestamp < 0 ? index * kPacketBytes : packet.timestamp));
    Put32(&bytes, packet.ssrc);
    bytes.insert(bytes.end(), packet.bytes, packet.loud ? kLoudCode : kSilentCode);
    return bytes;
}

Replay Play(const std::vector<Packet>& packets)
{
    Replay replay;
    replay.startMs.assign(packets.size(), -1);
    replay.refused.assign(packets.size(), false);
    GIPSVoiceEngine* engine = GetNewVoiceEngineLib();
    if (!engine)
        return replay;
    VETest_SetManualClock(engine, 1);
    engine->GIPSVE_Init(0, 0, 0, 0, 0, 1);
    int channel = engine->GIPSVE_CreateChannel();
    engine->GIPSVE_StartPlayout(channel);
    std::vector<size_t> order(packets.size());
    for (size_t i = 0; i < order.size(); i++)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return packets[a].arrivalMs < packets[b].arrivalMs; });
    int lastArrival = 0;
    for (const Packet& packet : packets)
        lastArrival = std::max(lastArrival, packet.arrivalMs);
    size_t arrived = 0;
    bool started = false;
    std::map<int, size_t> bySequence;   // the packet that came last with each sequence number
    int lag = 0;
    for (int now = 0; now <= lastArrival + 4000; now += kTickMs) {
        for (; arrived < order.size() && packets[order[arrived]].arrivalMs <= now; arrived++) {
            size_t index = order[arrived];
            if (packets[index].arrivalMs < 0)
                continue;
            std::vector<uint8_t> bytes = PcmuPacket(packets[index], index);
            bySequence[bytes[2] << 8 | bytes[3]] = index;
            replay.refused[index] =
                engine->GIPSVE_ReceivedRTPPacket(channel, bytes.data(), static_cast<int>(bytes.size())) != 0;
        }
        VETest_Playout(engine, nullptr, kBlock);
        VETestPlayoutTick tick = {};
        VETest_LastPlayout(engine, channel, &tick);
        auto found = bySequence.find(tick.startedSequence);
        if (found != bySequence.end()) {
            replay.startMs[found->second] = now;
            lag = now - packets[found->second].sendMs;
            started = true;
        }
        if (tick.scaledSamples > 0)
            replay.scaled.push_back({now, tick.speedPermille, lag});
        for (int i = 0; i < tick.discarded; i++)
            replay.discardTicksMs.push_back(now);
        if (started && tick.silentSamples > 0 && arrived < order.size())
            replay.silentTicksMs.push_back(now);
    }
    DeleteVoiceEngineLib(engine);
    return replay;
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
std::vector<Packet> Pairs(int seconds, int periodUs, bool pauses, Delay delay)
{
    std::vector<Packet> packets;
    for (int64_t us = 0; us < seconds * 1000000LL; us += periodUs) {
        int send = static_cast<int>(us / 1000);
        for (int i = 0; i < 2; i++) {
            int position = static_cast<int>(packets.size()) * 30;
            bool loud = !pauses || position % 2000 < 1600;
            packets.push_back({send, send + delay(send, i), loud});
        }
    }
    return packets;
}

// The link holds what is sent in [from, from + length) and delivers it at once at its end.
int Held(int send, int from, int length)
{
    return send >= from && send < from + length ? from + length - send : 0;
}

std::vector<Packet> RecurringSpikes()
{
    return Pairs(16, kPairMs * 1000, false, [](int send, int) {
        int inPeriod = send % 3000;
        return 40 + (send >= 3000 ? Held(inPeriod, 0, 300) : 0);
    });
}

std::vector<Packet> OneStall()
{
    return Pairs(12, kPairMs * 1000, false, [](int send, int) { return 40 + Held(send, 3000, 1000); });
}

std::vector<Packet> LateJoiner()
{
    return Pairs(15, kPairMs * 1000, false, [](int send, int) { return 40 + Held(send, 0, 3000); });
}

std::vector<Packet> SteadyJitter()
{
    Jitter jitter = {7};
    return Pairs(20, kPairMs * 1000, true, [&jitter](int, int) { return 40 + jitter.Next(120); });
}

std::vector<Packet> Drift(int periodUs)
{
    Jitter jitter = {11};
    return Pairs(600, periodUs, true, [&jitter](int, int) { return 40 + jitter.Next(20); });
}

int LagMs(const std::vector<Packet>& packets, const Replay& replay, size_t index)
{
    return replay.startMs[index] < 0 ? -1 : replay.startMs[index] - packets[index].sendMs;
}

// The largest lag of the packets sent in [fromMs, untilMs) that played.
int LargestLag(const std::vector<Packet>& packets, const Replay& replay, int fromMs, int untilMs)
{
    int largest = -1;
    for (size_t i = 0; i < packets.size(); i++)
        if (packets[i].sendMs >= fromMs && packets[i].sendMs < untilMs)
            largest = std::max(largest, LagMs(packets, replay, i));
    return largest;
}

// Packets sent from fromMs on that neither played nor were discarded (as
// far as the ticks tell: discards counted from fromMs on): too late.
int TooLate(const std::vector<Packet>& packets, const Replay& replay, int fromMs)
{
    int late = 0;
    for (size_t i = 0; i < packets.size(); i++)
        if (packets[i].sendMs >= fromMs && replay.startMs[i] < 0)
            late++;
    for (int discard : replay.discardTicksMs)
        late -= discard >= fromMs ? 1 : 0;
    return late;
}

// Silent ticks inside speech: the packets started just before and just after
// are both loud (silence after a quiet frame is a pause made longer).
int HolesInSpeech(const std::vector<Packet>& packets, const Replay& replay)
{
    std::vector<std::pair<int, bool>> starts;   // (ms, loud), in time order
    for (size_t i = 0; i < packets.size(); i++)
        if (replay.startMs[i] >= 0)
            starts.push_back({replay.startMs[i], packets[i].loud});
    std::sort(starts.begin(), starts.end());
    int holes = 0;
    for (int silent : replay.silentTicksMs) {
        auto after = std::lower_bound(starts.begin(), starts.end(), std::make_pair(silent, false));
        if (after != starts.begin() && after != starts.end() && after->second && (after - 1)->second)
            holes++;
    }
    return holes;
}

struct Row {
    const char* name;
    std::vector<Packet> (*trace)();
};

// Spikes of 300 ms every 3 s from 3 s on: once the second has shown that they
// recur, the depth stays: no later spike leaves a gap or costs a discard.
TEST(JitterDelayTest, ARecurringSpikeHoldsTheDepth)
{
    const std::vector<Packet> packets = RecurringSpikes();
    const Replay replay = Play(packets);
    const int afterSecondSpike = 6000 + 300 + 500;
    for (int silent : replay.silentTicksMs)
        EXPECT_LT(silent, afterSecondSpike) << "a gap at " << silent << " ms";
    for (int discard : replay.discardTicksMs)
        EXPECT_LT(discard, afterSecondSpike) << "a discard at " << discard << " ms";
    EXPECT_EQ(0, TooLate(packets, replay, 0));
    EXPECT_LE(LargestLag(packets, replay, afterSecondSpike, 15000), 300 + 40 + 60 + 30);
}

// Two outages of 400 ms on a steady link, seconds apart as on a cellular one:
// the depth held for them, if any, lasts no longer than their period allows,
// so within 10 s of the second one's end the lag is back within 60 ms of the
// lag before.
TEST(JitterDelayTest, TwoOutagesSecondsApartLeaveNoLastingDepth)
{
    for (int apartMs : {5000, 8000}) {
        SCOPED_TRACE(std::to_string(apartMs) + " ms apart");
        const std::vector<Packet> packets = Pairs(25, kPairMs * 1000, false, [apartMs](int send, int) {
            return 40 + Held(send, 3000, 400) + Held(send, 3000 + apartMs, 400);
        });
        const Replay replay = Play(packets);
        const int before = LargestLag(packets, replay, 1000, 3000);
        ASSERT_GT(before, 0);
        const int backBy = 3000 + apartMs + 400 + 10000;
        EXPECT_LE(LargestLag(packets, replay, backBy, 25000), before + 60);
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
        std::vector<Packet> (*trace)();
        int burstEndMs;
        int drainedMs;   // after the burst's end
    } rows[] = {
        {"a 1 s stall at 3 s", OneStall, 4000, 4000},
        {"a late joiner handed 3 s at once", LateJoiner, 3000, 8000},
    };
    const std::vector<Packet> steady = Pairs(12, kPairMs * 1000, false, [](int, int) { return 40; });
    const Replay steadyReplay = Play(steady);
    const int normal = LargestLag(steady, steadyReplay, 2000, 10000);
    ASSERT_GT(normal, 0);
    for (const ScaledTick& tick : steadyReplay.scaled)
        EXPECT_LT(tick.ms, 2000) << "a steady stream still scaled at " << tick.ms << " ms: " << tick.speedPermille;
    for (const BurstRow& row : rows) {
        const std::vector<Packet> packets = row.trace();
        const Replay replay = Play(packets);
        EXPECT_EQ(0, std::count(replay.startMs.begin(), replay.startMs.end(), -1)) << row.name << ": packets never played";
        EXPECT_TRUE(replay.discardTicksMs.empty()) << row.name << ": " << replay.discardTicksMs.size() << " discarded";
        int fastest = 0;
        for (const ScaledTick& tick : replay.scaled) {
            EXPECT_GE(tick.speedPermille, 800) << row.name << " at " << tick.ms << " ms";
            EXPECT_LE(tick.speedPermille, 1500) << row.name << " at " << tick.ms << " ms";
            fastest = std::max(fastest, tick.speedPermille);
            if (tick.speedPermille == 1500) {
                EXPECT_GE(tick.lagMs, normal + 950) << row.name << ": full speed at " << tick.ms << " ms";
            }
        }
        EXPECT_GE(fastest, 1400) << row.name;
        const int drained = row.burstEndMs + row.drainedMs;
        EXPECT_LE(LargestLag(packets, replay, drained, drained + 3000), normal + 60)
            << row.name << " (steady: " << normal << " ms)";
    }
}

// Jitter of 0-120 ms setting in after 4 s of a steady stream: the flow plays
// earlier than the new target, so it slows down (never below 0.8) to build
// the depth before the buffer runs dry.
TEST(JitterDelayTest, ABufferAboutToRunDrySlowsDown)
{
    Jitter jitter = {5};
    const std::vector<Packet> packets =
        Pairs(12, kPairMs * 1000, false, [&jitter](int send, int) { return 40 + (send < 4000 ? 0 : jitter.Next(120)); });
    const Replay replay = Play(packets);
    int slowed = 0;
    for (const ScaledTick& tick : replay.scaled) {
        EXPECT_GE(tick.speedPermille, 800) << "at " << tick.ms << " ms";
        slowed += tick.speedPermille < 1000 ? 1 : 0;
        // Past its start (where it builds its headroom), a steady stream plays as sent.
        EXPECT_FALSE(tick.speedPermille < 1000 && tick.ms >= 2000 && tick.ms < 4000) << "slowed at " << tick.ms << " ms";
    }
    EXPECT_GE(slowed, 5);
    EXPECT_TRUE(replay.discardTicksMs.empty()) << replay.discardTicksMs.size() << " discarded";
}

// A clip handed over at once (3 s of speech, then nothing more): the
// backlog is no lag to make up, every frame plays.
TEST(JitterDelayTest, AClipHandedOverAtOncePlaysWhole)
{
    const std::vector<Packet> packets = Pairs(3, kPairMs * 1000, false, [](int send, int) { return 3000 - send; });
    const Replay replay = Play(packets);
    EXPECT_TRUE(replay.discardTicksMs.empty()) << replay.discardTicksMs.size() << " frames discarded";
    EXPECT_EQ(0, std::count(replay.startMs.begin(), replay.startMs.end(), -1)) << "packets never played";
}

// Jitter of 0-120 ms that never changes: once the depth has followed it, no
// frame is discarded and no packet comes too late.
TEST(JitterDelayTest, SteadyJitterDiscardsNothing)
{
    const std::vector<Packet> packets = SteadyJitter();
    const Replay replay = Play(packets);
    EXPECT_TRUE(replay.discardTicksMs.empty()) << replay.discardTicksMs.size() << " discarded, the first at "
                                               << (replay.discardTicksMs.empty() ? 0 : replay.discardTicksMs[0]);
    EXPECT_EQ(0, TooLate(packets, replay, 5000));
    EXPECT_LE(LargestLag(packets, replay, 5000, 20000), 40 + 120 + 30 + 40);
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
        const std::vector<Packet> packets = row.trace();
        const Replay replay = Play(packets);
        const int early = LargestLag(packets, replay, 5000, 30000);
        const int late = LargestLag(packets, replay, 570000, 600000);
        ASSERT_GT(early, 0) << row.name;
        EXPECT_LE(late, early + 30) << row.name << ": the lag grew";
        EXPECT_LE(HolesInSpeech(packets, replay), 10) << row.name << ": silence inside speech";
        EXPECT_LE(TooLate(packets, replay, 0), 3) << row.name;
    }
}

// 20 s of pairs with 40-80 ms of network delay; at 10 s something odd comes:
// what its row adds or changes.
struct OddRow {
    const char* name;
    void (*change)(std::vector<Packet>* packets);
    bool stray;   // a packet that must change nothing (the last one in the trace)
};

std::vector<Packet> SteadyPairs()
{
    Jitter jitter = {5};
    return Pairs(20, kPairMs * 1000, false, [&jitter](int, int) { return 40 + jitter.Next(40); });
}

void AddStray(std::vector<Packet>* packets, int ahead)
{
    Packet stray = {10000, 10050, true};
    stray.sequence = (10000 / 30 + ahead) % 65536;
    stray.timestamp = int64_t(stray.sequence) * kPacketBytes;
    packets->push_back(stray);
}

// From 10 s on the sender starts again: sequence numbers from first, new
// timestamps, the SSRC given, a marker.
void StartAgain(std::vector<Packet>* packets, int first, uint32_t ssrc)
{
    for (size_t i = 0; i < packets->size(); i++) {
        Packet& packet = (*packets)[i];
        if (packet.sendMs < 10000)
            continue;
        const int since = static_cast<int>(i) - 10000 / 30;
        packet.sequence = (first + since) % 65536;
        packet.timestamp = int64_t(since) * kPacketBytes + 77;
        packet.ssrc = ssrc;
        packet.marker = since == 0;
    }
}

// A stray packet far ahead or behind plays no part: every packet of the
// stream plays. A sender that starts again (from 0, or far ahead, or under a
// new SSRC) loses nothing and plays again within 200 ms of the second of its
// packets to arrive, which confirms the jump (the two may arrive swapped).
TEST(JitterDelayTest, AStrayChangesNothingAndAStreamThatStartsAgainPlaysAtOnce)
{
    const OddRow rows[] = {
        {"a stray 1000 ahead", [](std::vector<Packet>* p) { AddStray(p, 1000); }, true},
        {"a stray 30000 ahead", [](std::vector<Packet>* p) { AddStray(p, 30000); }, true},
        {"a stray 5000 behind", [](std::vector<Packet>* p) { AddStray(p, 65536 - 5000); }, true},
        {"a sender starting again from 0", [](std::vector<Packet>* p) { StartAgain(p, 0, kSsrc); }, false},
        {"a sender going on 1000 ahead", [](std::vector<Packet>* p) { StartAgain(p, 10000 / 30 + 1000, kSsrc); }, false},
        {"a new SSRC going on with the numbers", [](std::vector<Packet>* p) { StartAgain(p, 10000 / 30, 0xBEEF); }, false},
    };
    for (const OddRow& row : rows) {
        std::vector<Packet> packets = SteadyPairs();
        row.change(&packets);
        const Replay replay = Play(packets);
        const size_t stream = packets.size() - (row.stray ? 1 : 0);
        if (row.stray) {
            EXPECT_EQ(-1, replay.startMs.back()) << row.name << ": the stray played";
            EXPECT_EQ(0, TooLate(std::vector<Packet>(packets.begin(), packets.begin() + stream), replay, 0)) << row.name;
            continue;
        }
        const size_t first = 10000 / 30;
        const int confirmed = std::max(packets[first].arrivalMs, packets[first + 1].arrivalMs);
        int firstPlayed = -1;
        for (size_t i = first; i < stream; i++)
            if (replay.startMs[i] >= 0 && (firstPlayed < 0 || replay.startMs[i] < firstPlayed))
                firstPlayed = replay.startMs[i];
        ASSERT_GE(firstPlayed, 0) << row.name << ": the new stream never played";
        EXPECT_LE(firstPlayed - confirmed, 200) << row.name;
        EXPECT_EQ(0, TooLate(packets, replay, 10000)) << row.name;
    }
}

// Talk turns of 2 s with 600 ms pauses under 0-120 ms of jitter, each turn's
// first packet marked, timestamps going on over the pauses as the engine's
// sender leaves them. Each marker re-bases the timing, but the jitter
// measured in the turns before stays: from the second turn on, hardly a
// packet comes too late, though half the marked packets are overtaken by the
// packet after them.
TEST(JitterDelayTest, TalkTurnsKeepTheJitterOverThePauses)
{
    Jitter jitter = {1};
    std::vector<Packet> packets;
    const int turnMs = 2000, pauseMs = 600, turns = 40;
    for (int turn = 0; turn < turns; turn++) {
        const int start = turn * (turnMs + pauseMs);
        for (int at = 0; at < turnMs; at += kPairMs)
            for (int i = 0; i < 2; i++) {
                Packet packet = {start + at, start + at + 40 + jitter.Next(120), true};
                packet.marker = at == 0 && i == 0;
                packets.push_back(packet);
            }
    }
    const Replay replay = Play(packets);
    const int sent = static_cast<int>(std::count_if(packets.begin(), packets.end(),
                                                    [&](const Packet& p) { return p.sendMs >= turnMs + pauseMs; }));
    const int late = TooLate(packets, replay, turnMs + pauseMs);
    EXPECT_LE(late * 1000, sent * 2) << late << " of " << sent << " packets too late";
    EXPECT_LE(LargestLag(packets, replay, 0, turns * (turnMs + pauseMs)), 40 + 120 + 30 + 60);
}

// iLBC's 20 and 30 ms modes taking turns pair by pair (here mu-law packets
// of 160 and 240 bytes) under 0-120 ms of jitter: each packet is placed by
// its timestamp, so none is refused and the depth follows the jitter as with
// one frame length.
TEST(JitterDelayTest, FramesOfTwoLengthsInTurnArePlacedByTheirTimestamps)
{
    Jitter jitter = {9};
    std::vector<Packet> packets;
    int64_t timestamp = 0;
    for (int sendMs = 0; sendMs < 20000;) {
        const int bytes = packets.size() / 2 % 2 ? 240 : 160;
        Packet packet = {sendMs, sendMs + 40 + jitter.Next(120), true};
        packet.timestamp = timestamp;
        packet.bytes = bytes;
        packets.push_back(packet);
        timestamp += bytes;
        sendMs += bytes / 8;
    }
    const Replay replay = Play(packets);
    int refused = 0;
    for (size_t i = 0; i < packets.size(); i++)
        refused += packets[i].sendMs >= 5000 && replay.refused[i];
    EXPECT_EQ(0, refused) << "packets refused";
    EXPECT_EQ(0, TooLate(packets, replay, 5000));
    EXPECT_TRUE(replay.discardTicksMs.empty()) << replay.discardTicksMs.size() << " frames discarded";
    EXPECT_LE(HolesInSpeech(packets, replay), 10);
}

} // namespace
