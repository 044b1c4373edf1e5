#include "JitterReplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// A player that keeps what it was given, refuses the sequence numbers it is
// told to, and reports, per tick, what its script says.
class CScriptedPlayer : public IJitterBenchPlayer
{
public:
    struct Arrival {
        int nowMs;
        JitterBenchPacket packet;
        std::vector<uint8_t> payload;
    };

    std::map<int, JitterBenchTick> script;   // by tick time; silence where absent
    std::set<uint16_t> refuse;
    std::vector<Arrival> arrivals;
    bool playsAudio = false;   // each tick's block holds its time / 10, every sample

    const char* Name() const override { return "scripted"; }
    bool Arrive(const JitterBenchPacket& packet, int nowMs) override
    {
        arrivals.push_back({nowMs, packet, std::vector<uint8_t>(packet.payload, packet.payload + packet.length)});
        return refuse.count(packet.sequence) == 0;
    }
    void Tick(int nowMs, JitterBenchTick* tick) override
    {
        auto scripted = script.find(nowMs);
        if (scripted != script.end()) {
            *tick = scripted->second;
        } else {
            *tick = JitterBenchTick();
            tick->silence = true;
        }
        std::fill(block, block + kJitterBenchBlock, static_cast<int16_t>(nowMs / 10));
        tick->samples = playsAudio ? block : nullptr;
    }

private:
    int16_t block[kJitterBenchBlock];
};

std::vector<TracePacket> Trace(const std::string& text)
{
    std::vector<TracePacket> packets;
    std::string error;
    EXPECT_TRUE(ParseJitterTrace(text, "t.txt", packets, error)) << error;
    return packets;
}

JitterPayload Payload(uint8_t byte, bool loud)
{
    JitterPayload payload;
    payload.payloadType = 4;
    payload.bytes = {byte, byte};
    payload.loud = loud;
    return payload;
}

JitterBenchTick Started(int sequence)
{
    JitterBenchTick tick;
    tick.startedSequence = sequence;
    return tick;
}

// Each packet goes to the player at the first tick at or after its arrival,
// with the trace's stream fields and its payload (looped); a trace that marks
// no packet has its first arrival marked, one that does has only its own.
// What the player refuses is noted per packet.
TEST(JitterReplayTest, HandsEachPacketOverWithItsStreamFields)
{
    const std::vector<JitterPayload> payloads = {Payload(1, true), Payload(2, false)};
    CScriptedPlayer unmarked;
    unmarked.refuse = {9};
    const JitterOutcome outcome = ReplayJitterTrace(
        Trace("0 55 ssrc=5\n0 41 frame=20\n60 lost\n60 100 seq=9 ts=7 ssrc=77\n"), payloads, unmarked, 0);
    EXPECT_EQ(outcome.refused, (std::vector<bool>{false, false, false, true}));
    ASSERT_EQ(unmarked.arrivals.size(), 3u);
    const int wantMs[] = {50, 60, 100};
    const uint16_t wantSequence[] = {1, 0, 9};
    const uint32_t wantTimestamp[] = {240, 0, 7};
    const uint32_t wantSsrc[] = {5, 5, 77};
    const int wantSamples[] = {160, 240, 240};
    const uint8_t wantByte[] = {2, 1, 2};
    for (size_t i = 0; i < 3; i++) {
        const CScriptedPlayer::Arrival& got = unmarked.arrivals[i];
        EXPECT_EQ(got.nowMs, wantMs[i]) << i;
        EXPECT_EQ(got.packet.sequence, wantSequence[i]) << i;
        EXPECT_EQ(got.packet.timestamp, wantTimestamp[i]) << i;
        EXPECT_EQ(got.packet.ssrc, wantSsrc[i]) << i;
        EXPECT_EQ(got.packet.samples, wantSamples[i]) << i;
        EXPECT_EQ(got.packet.payloadType, 4) << i;
        EXPECT_EQ(got.payload, std::vector<uint8_t>(2, wantByte[i])) << i;
        EXPECT_EQ(got.packet.marker, i == 0) << i;
    }

    CScriptedPlayer marked;
    ReplayJitterTrace(Trace("0 55\n0 41\n60 70 marker\n"), payloads, marked, 0);
    ASSERT_EQ(marked.arrivals.size(), 3u);
    EXPECT_FALSE(marked.arrivals[0].packet.marker);
    EXPECT_FALSE(marked.arrivals[1].packet.marker);
    EXPECT_TRUE(marked.arrivals[2].packet.marker);
}

// A sender that starts again reuses sequence numbers: a start is the latest
// packet with that number that has an unplayed arrival; a number never seen,
// or one whose every arrival has played, changes nothing.
TEST(JitterReplayTest, MatchesAStartToTheLatestUnplayedPacketOfItsNumber)
{
    CScriptedPlayer player;
    player.script = {{50, Started(0)}, {300, Started(0)}, {330, Started(7)}, {360, Started(1)}, {390, Started(0)}};
    const JitterOutcome outcome = ReplayJitterTrace(
        Trace("0 40\n0 40\n200 240 seq=0 ts=0 marker\n200 240\n"), {Payload(1, true)}, player, 200);
    // The first sender's 1 never played; the second's 1 is the one that starts.
    EXPECT_EQ(outcome.startMs, (std::vector<int>{50, -1, 300, 360}));
}

struct CopyCase {
    const char* what;
    const char* trace;             // packet 0 and a copy of it, then packet 1
    std::vector<int> startAtMs;    // when the player starts 0, then 1 at 300 ms
    std::vector<int> wantStartMs;
    std::vector<bool> wantCopy;
    int wantDiscards;
};

// A packet the network delivered twice counts by its first arrival: that is
// the one that plays, and a copy that never plays is no loss. A copy that
// starts after its first arrival played is the packet played twice.
TEST(JitterReplayTest, MatchesAStartToTheFirstArrivalOfACopiedPacket)
{
    const CopyCase cases[] = {
        {"the copy comes later", "0 40\n0 70 seq=0 ts=0\n0 50\n", {100}, {100, -1, 300}, {false, true, false}, 0},
        {"the copy comes first", "0 80\n0 45 seq=0 ts=0\n0 50\n", {100}, {-1, 100, 300}, {true, false, false}, 0},
        {"the copy plays again", "0 40\n0 70 seq=0 ts=0\n0 50\n", {100, 200}, {100, 200, 300},
         {false, false, false}, 0},
        // Sent again later, with the same number and timestamp: no copy but
        // a sender that started again, matched to its latest arrival.
        {"the same number sent again later", "0 40\n60 70 seq=0 ts=0\n60 80\n", {100}, {-1, 100, 300},
         {false, false, false}, 1},
    };
    for (const CopyCase& c : cases) {
        CScriptedPlayer player;
        for (int ms : c.startAtMs)
            player.script[ms] = Started(0);
        player.script[300] = Started(1);
        const JitterOutcome outcome = ReplayJitterTrace(Trace(c.trace), {Payload(1, true)}, player, 400);
        EXPECT_EQ(outcome.startMs, c.wantStartMs) << c.what;
        EXPECT_EQ(outcome.copy, c.wantCopy) << c.what;
        EXPECT_EQ(outcome.discards, c.wantDiscards) << c.what;
        EXPECT_EQ(outcome.lates, 0) << c.what;
    }
}

// A copy carries its packet's payload, not the one its line would.
TEST(JitterReplayTest, ACopyCarriesItsPacketsPayload)
{
    CScriptedPlayer player;
    ReplayJitterTrace(Trace("0 40\n0 50 seq=0 ts=0\n0 60\n"), {Payload(1, true), Payload(2, true), Payload(3, true)},
                      player, 0);
    ASSERT_EQ(player.arrivals.size(), 3u);
    EXPECT_EQ(player.arrivals[1].payload, std::vector<uint8_t>(2, 1));
    EXPECT_EQ(player.arrivals[2].payload, std::vector<uint8_t>(2, 3));
}

// A stray (a lone packet far from its stream) that never plays is counted
// on its own, neither discarded nor late.
TEST(JitterReplayTest, CountsAStrayApart)
{
    CScriptedPlayer player;
    player.refuse = {1000};
    player.script = {{100, Started(0)}, {130, Started(1)}, {160, Started(2)}};
    const JitterOutcome outcome =
        ReplayJitterTrace(Trace("0 40\n0 50 seq=1000 ts=240000\n0 60 seq=1 ts=240\n60 70\n"), {Payload(1, true)},
                          player, 200);
    EXPECT_EQ(outcome.strayed, (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(outcome.strays, 1);
    EXPECT_EQ(outcome.discards, 0);
    EXPECT_EQ(outcome.lates, 0);
}

// What the player played, block by block from 0 ms, and the ticks that
// concealed a missing packet with how much; a player that plays no audio
// leaves none.
TEST(JitterReplayTest, KeepsWhatPlayedAndWhatWasConcealed)
{
    JitterBenchTick concealing, partly;
    concealing.concealedSamples = 80;
    partly.concealedSamples = 30;
    CScriptedPlayer player;
    player.playsAudio = true;
    player.script = {{50, Started(0)}, {60, concealing}, {90, partly}};
    const JitterOutcome outcome = ReplayJitterTrace(Trace("0 40\n"), {Payload(1, true)}, player, 60);
    ASSERT_EQ(outcome.heard.size(), 11u * kJitterBenchBlock);   // ticks 0 to 100 ms
    for (size_t tick = 0; tick < 11; tick++) {
        EXPECT_EQ(outcome.heard[tick * kJitterBenchBlock], static_cast<int16_t>(tick)) << tick;
        EXPECT_EQ(outcome.heard[tick * kJitterBenchBlock + kJitterBenchBlock - 1], static_cast<int16_t>(tick)) << tick;
    }
    EXPECT_EQ(outcome.concealedTicksMs, (std::vector<int>{60, 90}));
    EXPECT_EQ(outcome.concealedSamples, 110);

    CScriptedPlayer silent;
    EXPECT_TRUE(ReplayJitterTrace(Trace("0 40\n"), {Payload(1, true)}, silent, 60).heard.empty());
}

// A delivered packet that never played is late when it came after a later
// one had started, and thrown away otherwise; lost ones are neither.
TEST(JitterReplayTest, TellsLateFromDiscardedAndMeasuresTheLatency)
{
    CScriptedPlayer player;
    player.script = {{100, Started(0)}, {130, Started(2)}, {160, Started(3)}, {190, Started(5)}};
    const JitterOutcome outcome = ReplayJitterTrace(Trace("0 40\n0 140\n60 60\n60 70\n120 lost\n120 130\n"),
                                                    {Payload(1, true)}, player, 100);
    EXPECT_EQ(outcome.startMs, (std::vector<int>{100, -1, 130, 160, -1, 190}));
    EXPECT_EQ(outcome.late, (std::vector<bool>{false, true, false, false, false, false}));
    EXPECT_EQ(outcome.discarded, (std::vector<bool>{false, false, false, false, false, false}));
    EXPECT_EQ(outcome.lates, 1);
    EXPECT_EQ(outcome.discards, 0);
    // Latencies 100, 70, 100, 70: the median rounds its half rank up.
    EXPECT_EQ(outcome.medianMs, 100);
    EXPECT_EQ(outcome.p95Ms, 100);
    const std::vector<TracePacket> packets = Trace("0 40\n0 140\n60 60\n60 70\n120 lost\n120 130\n");
    EXPECT_EQ(LargestLatencyMs(packets, outcome, 60, 120), 100);
    // The lag then: the latency of the packet that started last.
    const int atMs[] = {99, 100, 159, 160, 500};
    const int wantLagMs[] = {-1, 100, 70, 100, 70};
    for (size_t i = 0; i < 5; i++)
        EXPECT_EQ(LatencyAtMs(packets, outcome, atMs[i]), wantLagMs[i]) << "at " << atMs[i] << " ms";

    CScriptedPlayer dropping;
    dropping.script = {{100, Started(0)}, {190, Started(2)}};
    const JitterOutcome dropped =
        ReplayJitterTrace(Trace("0 40\n0 50\n60 60\n"), {Payload(1, true)}, dropping, 200);
    EXPECT_EQ(dropped.discarded, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(dropped.discards, 1);

    // Refused at the door (its place already passed, concealed) before the
    // packet after it started: late all the same.
    CScriptedPlayer refusing;
    refusing.refuse = {1};
    refusing.script = dropping.script;
    const JitterOutcome refused =
        ReplayJitterTrace(Trace("0 40\n0 150\n60 60\n"), {Payload(1, true)}, refusing, 200);
    EXPECT_EQ(refused.late, (std::vector<bool>{false, true, false}));
    EXPECT_EQ(refused.lates, 1);
    EXPECT_EQ(refused.discards, 0);
}

// What the player says it did besides: frames thrown away, and samples
// played faster or slower at what speed, tick by tick and added up.
TEST(JitterReplayTest, AddsUpDiscardsAndTimeScaling)
{
    JitterBenchTick faster = Started(0), slower, again;
    faster.scaledSamples = 80;
    faster.speedPermille = 1250;
    faster.discarded = 2;
    slower.scaledSamples = 40;
    slower.speedPermille = 900;
    again.discarded = 1;
    CScriptedPlayer player;
    player.script = {{50, faster}, {60, slower}, {70, again}};
    const JitterOutcome outcome = ReplayJitterTrace(Trace("0 40\n"), {Payload(1, true)}, player, 100);
    ASSERT_EQ(outcome.scaledTicks.size(), 2u);
    const JitterScaledTick want[] = {{50, 80, 1250}, {60, 40, 900}};
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(outcome.scaledTicks[i].ms, want[i].ms) << i;
        EXPECT_EQ(outcome.scaledTicks[i].samples, want[i].samples) << i;
        EXPECT_EQ(outcome.scaledTicks[i].speedPermille, want[i].speedPermille) << i;
    }
    EXPECT_EQ(outcome.scaledSamples, 120);
    EXPECT_EQ(outcome.fastestPermille, 1250);
    EXPECT_EQ(outcome.slowestPermille, 900);
    EXPECT_EQ(outcome.discardTicksMs, (std::vector<int>{50, 50, 70}));
    EXPECT_EQ(outcome.mostDiscardsInATick, 2);
}

struct SilenceCase {
    const char* what;
    const char* trace;               // four packets; the player starts numbers 0, 1, 2, 3 at 100, 200, 300,
                                     // 400 ms and is silent 10 ms after each start
    std::vector<bool> loud;
    std::vector<int> wantInSpeechMs; // of the silent ticks 110 (after 0), 210 (after 1), 310 (after 2)
};

// Silence counts as inside speech only between two packets of speech that
// follow on from each other in the sender's time.
TEST(JitterReplayTest, CountsSilenceInsideSpeechOnly)
{
    const SilenceCase cases[] = {
        {"all speech", "0 10\n30 40\n60 70\n90 100\n", {true, true, true, true}, {110, 210, 310}},
        {"a pause in the speech", "0 10\n30 40\n60 70\n90 100\n", {true, false, true, true}, {310}},
        {"a pause between talk turns", "0 10\n30 40\n60 70 ts=5280 marker\n90 100\n", {true, true, true, true},
         {110, 310}},
        // The lost packet never starts: the silence after 0 lasts until 2 starts.
        {"a lost packet still follows on", "0 10\n30 lost\n60 70\n90 100\n", {true, true, true, true}, {110, 210, 310}},
        // Packet 1 delivered twice: its first arrival starts at 200, the
        // packet after it (numbered 2) at 300, and the copy in between
        // breaks nothing.
        {"a copy in between", "0 10\n30 40\n30 50 seq=1 ts=240\n60 70\n", {true, true, true, true}, {110, 210}},
    };
    for (const SilenceCase& c : cases) {
        std::vector<TracePacket> packets = Trace(c.trace);
        std::vector<JitterPayload> payloads;
        for (bool loud : c.loud)
            payloads.push_back(Payload(1, loud));
        CScriptedPlayer player;
        for (int i = 0; i < 4; i++) {
            player.script[100 * (i + 1)] = Started(i);
            for (int ms = 100 * (i + 1) + 20; ms < 100 * (i + 2); ms += 10)
                player.script[ms] = JitterBenchTick();   // playing, not silent
        }
        JitterOutcome outcome = ReplayJitterTrace(packets, payloads, player, 1000);
        EXPECT_EQ(SilenceInSpeechMs(packets, payloads, outcome), c.wantInSpeechMs) << c.what;
    }
}

}  // namespace
