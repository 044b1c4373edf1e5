#include "SpeexJitterPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const int kNetworkMs = 40;
const int kPayloadBytes = 33;

// One packet of the meeting's traffic, two 30 ms packets leaving together
// every 60 ms: when it arrives (kLost: never) and its payload's length.
const int kLost = -1;
struct StreamPacket {
    int sendMs;
    int arrivalMs;
    int length = kPayloadBytes;
    int samples = 240;   // the audio it carries
};

// count packets, each arriving kNetworkMs after it is sent.
std::vector<StreamPacket> SteadyStream(int count)
{
    std::vector<StreamPacket> stream;
    for (int n = 0; n < count; ++n)
        stream.push_back({n / 2 * 60, n / 2 * 60 + kNetworkMs});
    return stream;
}

// What a player made of a stream: when each packet's first sample played,
// and which ticks between the first packet's start and the last's played
// silence.
struct Playout {
    std::vector<int> startMs;
    int startsOutOfOrder = 0;
    int startedTwice = 0;
    std::vector<int> silentMs;
};

// Arrivals come before the tick of the same millisecond, in sequence order
// where they coincide.
Playout Replay(CSpeexJitterPlayer& player, const std::vector<StreamPacket>& stream)
{
    std::vector<uint8_t> payload(CSpeexJitterPlayer::kMaxPayloadBytes + 1, 0x5a);
    std::vector<int> order;
    for (int n = 0; n < static_cast<int>(stream.size()); ++n) {
        if (stream[n].arrivalMs != kLost)
            order.push_back(n);
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return stream[a].arrivalMs < stream[b].arrivalMs; });

    Playout playout;
    playout.startMs.assign(stream.size(), -1);
    const int last = static_cast<int>(stream.size()) - 1;
    size_t next = 0;
    int lastStarted = -1;
    const int endMs = stream.back().sendMs + 1000;
    std::vector<uint32_t> timestamps = {1000};
    for (const StreamPacket& packet : stream)
        timestamps.push_back(timestamps.back() + static_cast<uint32_t>(packet.samples));
    for (int now = 0; now <= endMs; now += 10) {
        for (; next < order.size() && stream[order[next]].arrivalMs <= now; ++next) {
            JitterBenchPacket packet;
            packet.sequence = static_cast<uint16_t>(order[next]);
            packet.timestamp = timestamps[order[next]];
            packet.samples = stream[order[next]].samples;
            packet.payload = payload.data();
            packet.length = stream[order[next]].length;
            player.Arrive(packet, now);
        }
        JitterBenchTick tick;
        player.Tick(now, &tick);
        if (tick.startedSequence >= 0) {
            int& start = playout.startMs[tick.startedSequence];
            playout.startedTwice += start >= 0;
            playout.startsOutOfOrder += tick.startedSequence < lastStarted;
            start = now;
            lastStarted = tick.startedSequence;
        }
        if (tick.silence && lastStarted >= 0 && lastStarted < last)
            playout.silentMs.push_back(now);
    }
    return playout;
}

std::string Joined(const std::vector<int>& values)
{
    std::string text;
    for (int v : values)
        text += std::to_string(v) + " ";
    return text;
}

const CSpeexJitterPlayer::Tuning kTunings[] = {CSpeexJitterPlayer::Tuning::AsItComes,
                                               CSpeexJitterPlayer::Tuning::MaxLateRateOnePercent};

TEST(SpeexJitterPlayerTest, SteadyStreamPlaysEveryPacketOnceInOrderAtAConstantDelay)
{
    const int count = 200;
    for (CSpeexJitterPlayer::Tuning tuning : kTunings) {
        CSpeexJitterPlayer player(tuning);
        Playout playout = Replay(player, SteadyStream(count));
        SCOPED_TRACE(player.Name());
        EXPECT_EQ(playout.startedTwice, 0);
        EXPECT_EQ(playout.startsOutOfOrder, 0);
        EXPECT_TRUE(playout.silentMs.empty()) << Joined(playout.silentMs);
        // Packet n's first sample is due 30 ms after packet n-1's.
        for (int n = 0; n < count; ++n) {
            ASSERT_GE(playout.startMs[n], 0) << "packet " << n << " never played";
            EXPECT_EQ(playout.startMs[n] - n * 30, playout.startMs[0]) << "packet " << n;
        }
    }
}

// Frames of 20 and 30 ms in turn, one packet each, sent as its audio starts:
// each packet plays whole, so the next starts when its frame has played.
TEST(SpeexJitterPlayerTest, FramesOfTwoLengthsEachPlayForTheirOwnLength)
{
    const int count = 200;
    std::vector<StreamPacket> stream;
    for (int n = 0; n < count; ++n) {
        const int sendMs = n / 2 * 50 + n % 2 * 20;
        stream.push_back({sendMs, sendMs + kNetworkMs, kPayloadBytes, n % 2 ? 240 : 160});
    }
    for (CSpeexJitterPlayer::Tuning tuning : kTunings) {
        CSpeexJitterPlayer player(tuning);
        Playout playout = Replay(player, stream);
        SCOPED_TRACE(player.Name());
        EXPECT_EQ(playout.startedTwice, 0);
        EXPECT_EQ(playout.startsOutOfOrder, 0);
        EXPECT_TRUE(playout.silentMs.empty()) << Joined(playout.silentMs);
        for (int n = 1; n < count; ++n) {
            ASSERT_GE(playout.startMs[n], 0) << "packet " << n << " never played";
            EXPECT_EQ(playout.startMs[n] - playout.startMs[n - 1], stream[n - 1].samples / 8) << "packet " << n;
        }
    }
}

struct MissingCase {
    const char* what;
    int arrivalMs;      // kLost, or as sent
    int length;
};

TEST(SpeexJitterPlayerTest, AMissingOrRefusedPacketLeavesItsFrameSilent)
{
    const int missing = 101;
    const MissingCase cases[] = {
        {"lost on the way", kLost, kPayloadBytes},
        {"longer than a payload may be", missing / 2 * 60 + kNetworkMs, CSpeexJitterPlayer::kMaxPayloadBytes + 1},
        {"a negative length", missing / 2 * 60 + kNetworkMs, -1},
    };
    for (const MissingCase& c : cases) {
        std::vector<StreamPacket> stream = SteadyStream(200);
        stream[missing].arrivalMs = c.arrivalMs;
        stream[missing].length = c.length;
        CSpeexJitterPlayer player(CSpeexJitterPlayer::Tuning::AsItComes);
        Playout playout = Replay(player, stream);
        SCOPED_TRACE(c.what);
        EXPECT_EQ(playout.startMs[missing], -1);
        EXPECT_EQ(playout.startedTwice, 0);
        EXPECT_EQ(playout.startsOutOfOrder, 0);
        // Its three 10 ms blocks are silent, then the next packet plays in its place.
        int due = playout.startMs[missing - 1] + 30;
        EXPECT_EQ(Joined(playout.silentMs), Joined({due, due + 10, due + 20}));
        EXPECT_EQ(playout.startMs[missing + 1], due + 30);
    }
}

// A link that holds for 300 ms every 3 s and then delivers what it held at
// once. The buffer deepens by several frames in one step; played whole, that
// step keeps every later spike from costing speech.
TEST(SpeexJitterPlayerTest, DeepeningBySeveralFramesPlaysThemAllAsSilence)
{
    const int holdMs = 300, everyMs = 3000;
    std::vector<StreamPacket> stream = SteadyStream(1000);
    for (StreamPacket& packet : stream) {
        int sinceSpike = packet.sendMs % everyMs;
        if (packet.sendMs >= everyMs && sinceSpike < holdMs)
            packet.arrivalMs = packet.sendMs - sinceSpike + holdMs + kNetworkMs;
    }
    for (CSpeexJitterPlayer::Tuning tuning : kTunings) {
        CSpeexJitterPlayer player(tuning);
        Playout playout = Replay(player, stream);
        SCOPED_TRACE(player.Name());
        EXPECT_EQ(playout.startedTwice, 0);
        EXPECT_EQ(playout.startsOutOfOrder, 0);
        std::vector<int> unplayed;
        for (int n = 0; n < static_cast<int>(stream.size()); ++n) {
            if (playout.startMs[n] < 0 && stream[n].sendMs >= 2 * everyMs)
                unplayed.push_back(n);
        }
        EXPECT_TRUE(unplayed.empty()) << "never played after the second spike: " << Joined(unplayed);
        // Deep enough for a spike: the last packet waits out the hold.
        EXPECT_GE(playout.startMs.back() - stream.back().sendMs, holdMs + kNetworkMs);
    }
}

}  // namespace
