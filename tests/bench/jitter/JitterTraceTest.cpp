#include "JitterTrace.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

bool SamePackets(const std::vector<TracePacket>& got, const std::vector<TracePacket>& want)
{
    if (got.size() != want.size())
        return false;
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i].sendMs != want[i].sendMs || got[i].arrivalMs != want[i].arrivalMs || got[i].lost != want[i].lost)
            return false;
    }
    return true;
}

std::string Describe(const std::vector<TracePacket>& packets)
{
    std::string text;
    for (const TracePacket& p : packets)
        text += std::to_string(p.sendMs) + (p.lost ? " lost; " : " " + std::to_string(p.arrivalMs) + "; ");
    return text;
}

TEST(JitterTraceTest, ReadsPacketsBetweenCommentsAndBlankLines)
{
    const std::string text =
        "# a trace\n"
        "\n"
        "0 40\r\n"
        "0\t52   # the second of the pair\n"
        "  60 lost\n"
        "60 60\n"
        "120 400";
    std::vector<TracePacket> packets;
    std::string error;
    ASSERT_TRUE(ParseJitterTrace(text, "t.txt", packets, error)) << error;
    std::vector<TracePacket> want = {{0, 40, false}, {0, 52, false}, {60, -1, true}, {60, 60, false}, {120, 400, false}};
    EXPECT_TRUE(SamePackets(packets, want)) << Describe(packets);
}

struct BadTrace {
    const char* what;
    std::string text;
    std::string error;   // the whole message
};

TEST(JitterTraceTest, RefusesABadLineNamingIt)
{
    const std::string tooLong = "0 40 #" + std::string(kTraceMaxLineLength, ' ');
    const BadTrace cases[] = {
        {"a lone send time", "0 40\n60\n", "t.txt:2: a send time needs an arrival time or \"lost\""},
        {"three fields", "0 40 41\n", "t.txt:1: more than two fields"},
        {"lost and more", "# x\n0 lost 3\n", "t.txt:2: more than two fields"},
        {"a word for a send time", "zero 40\n",
         "t.txt:1: send time \"zero\" is not a whole number of ms from 0 to 86400000"},
        {"a negative send time", "-5 40\n",
         "t.txt:1: send time \"-5\" is not a whole number of ms from 0 to 86400000"},
        {"a send time past a day", "86400001 86400001\n",
         "t.txt:1: send time \"86400001\" is not a whole number of ms from 0 to 86400000"},
        {"nine digits", "123456789 123456789\n",
         "t.txt:1: send time \"123456789\" is not a whole number of ms from 0 to 86400000"},
        {"a fraction", "0 40.5\n",
         "t.txt:1: arrival \"40.5\" is neither \"lost\" nor a whole number of ms from 0 to 86400000"},
        {"another word", "0 late\n",
         "t.txt:1: arrival \"late\" is neither \"lost\" nor a whole number of ms from 0 to 86400000"},
        {"a NUL byte", std::string("0 4\0", 4) + "0\n",
         "t.txt:1: arrival \"" + std::string("4\0", 2) + "0\" is neither \"lost\" nor a whole number of ms from 0 to "
                                                          "86400000"},
        {"arrives before it is sent", "0 40\n100 99\n", "t.txt:2: arrives at 99 ms, before it is sent at 100 ms"},
        {"send time goes back", "100 140\n60 lost\n", "t.txt:2: sent before the packet on the line above"},
        {"a line too long", "0 40\n" + tooLong + "\n", "t.txt:2: longer than 255 characters"},
        {"only comments", "# nothing\n\n   \n", "t.txt: holds no packet"},
        {"empty", "", "t.txt: holds no packet"},
    };
    for (const BadTrace& c : cases) {
        std::vector<TracePacket> packets;
        std::string error;
        EXPECT_FALSE(ParseJitterTrace(c.text, "t.txt", packets, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
        EXPECT_TRUE(packets.empty()) << c.what;
    }
}

TEST(JitterTraceTest, RefusesMorePacketsThanItsBound)
{
    std::string text;
    for (size_t i = 0; i < kTraceMaxPackets; ++i)
        text += "7 7\n";
    std::vector<TracePacket> packets;
    std::string error;
    ASSERT_TRUE(ParseJitterTrace(text, "t.txt", packets, error)) << error;
    EXPECT_EQ(packets.size(), kTraceMaxPackets);

    text += "7 lost\n";
    EXPECT_FALSE(ParseJitterTrace(text, "t.txt", packets, error));
    EXPECT_EQ(error, "t.txt:1000001: more than 1000000 packets");
}

TEST(JitterTraceTest, LoadsAFileAndNamesItInErrors)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "jitter-trace-" + std::to_string(GetCurrentProcessId()) + ".txt";
    std::vector<TracePacket> packets;
    std::string error;

    { std::ofstream(path, std::ios::binary) << "# two packets\n0 45\n0 lost\n"; }
    ASSERT_TRUE(LoadJitterTrace(path, packets, error)) << error;
    EXPECT_TRUE(SamePackets(packets, {{0, 45, false}, {0, -1, true}})) << Describe(packets);

    { std::ofstream(path, std::ios::binary) << "0 45\n0 lost\n30 20\n"; }
    EXPECT_FALSE(LoadJitterTrace(path, packets, error));
    EXPECT_EQ(error, path + ":3: arrives at 20 ms, before it is sent at 30 ms");
    DeleteFileA(path.c_str());

    EXPECT_FALSE(LoadJitterTrace(path, packets, error));
    EXPECT_EQ(error, path + ": cannot be opened");
}

// What bench/jitter/traces says of its files: the meeting's pairs, 60 ms apart on
// the sender's clock, and how long each runs. Counted in integers: no double
// holds 60 / 1.005 ms, and a count truncated from one comes out a pair short
// (drift-fast's 10050 pairs as 10049.99..., drift-slow's on the 32-bit FPU too).
TEST(JitterTraceTest, CommittedTracesHoldTheMeetingsPairs)
{
    constexpr long long kPairMs = 60;
    struct Trace {
        const char* name;
        long long senderPerMille;   // the sender's clock rate against the listener's
        long long seconds;
    };
    const Trace traces[] = {
        {"steady-jitter", 1000, 60}, {"spikes", 1000, 60},          {"stall", 1000, 60},
        {"loss-jitter", 1000, 60},   {"drift-fast", 1005, 600},     {"drift-slow", 995, 600},
        {"late-joiner", 1000, 60},
    };
    for (const Trace& t : traces) {
        std::vector<TracePacket> packets;
        std::string error;
        ASSERT_TRUE(LoadJitterTrace(std::string(JITTER_TRACE_DIR) + t.name + ".txt", packets, error)) << error;
        // A pair every kPairMs * 1000 / senderPerMille ms on the listener's clock.
        const long long pairs = t.seconds * t.senderPerMille / kPairMs;
        ASSERT_EQ(packets.size(), static_cast<size_t>(2 * pairs)) << t.name;
        for (long long k = 0; k < pairs; ++k) {
            // k pair periods, to the nearest ms.
            const long long send = (2 * k * kPairMs * 1000 + t.senderPerMille) / (2 * t.senderPerMille);
            ASSERT_EQ(packets[2 * k].sendMs, send) << t.name << " pair " << k;
            ASSERT_EQ(packets[2 * k + 1].sendMs, send) << t.name << " pair " << k;
        }
    }
}

struct FixedDelayCase {
    const char* what;
    std::vector<int> delaysMs;   // -1: lost
    double maxLateFraction;
    int wantMs;
};

// Delays 10, 20, ... 10 * count ms, with every lostEvery-th packet lost.
std::vector<int> Ramp(int count, int lostEvery = 0)
{
    std::vector<int> delays;
    for (int i = 1; i <= count; ++i) {
        if (lostEvery && i % lostEvery == 0)
            delays.push_back(-1);
        delays.push_back(10 * i);
    }
    return delays;
}

TEST(JitterTraceTest, BestFixedDelayLeavesAtMostTheFractionLate)
{
    const FixedDelayCase cases[] = {
        {"none late", Ramp(100), 0, 1000},
        {"one in a hundred late", Ramp(100), 0.01, 990},
        {"five in a hundred late", Ramp(100), 0.05, 950},
        {"just under a whole packet", Ramp(100), 0.0199, 990},
        // 0.29 * 100 is a hair under 29 in binary floating point.
        {"a product a hair low", Ramp(100), 0.29, 710},
        {"lost packets are not counted", Ramp(100, 4), 0.01, 990},
        {"rounded up to 10 ms", {0, 3, 41}, 0, 50},
        {"a packet due as it arrives plays", {0, 3, 40}, 0, 40},
        {"all may be late", Ramp(10), 1, 0},
        {"a negative fraction is none", Ramp(100), -0.5, 1000},
        {"nothing delivered", {-1, -1}, 0.01, -1},
    };
    for (const FixedDelayCase& c : cases) {
        std::vector<TracePacket> packets;
        int sendMs = 500;
        for (int delay : c.delaysMs) {
            packets.push_back(delay < 0 ? TracePacket{sendMs, -1, true} : TracePacket{sendMs, sendMs + delay, false});
            sendMs += 60;
        }
        EXPECT_EQ(BestFixedDelayMs(packets, c.maxLateFraction), c.wantMs) << c.what;
    }
}

// Packets sent together play one after the other: the second of a pair is due
// 30 ms after the first, so its own delay counts from then.
TEST(JitterTraceTest, APairsSecondPacketIsDueAFrameAfterTheFirst)
{
    const std::vector<TracePacket> packets = {
        {0, 50, false}, {0, 60, false},     // a pair: the second is due at 30
        {60, -1, true}, {60, 130, false},   // a lost first packet still holds its frame
        {120, 120, false},                  // alone at its send time
    };
    EXPECT_EQ(PacketDueMs(packets), (std::vector<int>{0, 30, 60, 90, 120}));
    // Delays from the due times: 50, 30, 40, 0; none may be late.
    EXPECT_EQ(BestFixedDelayMs(packets, 0), 50);
}

}  // namespace
