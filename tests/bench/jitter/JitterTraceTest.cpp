#include "JitterTrace.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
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

// A packet's stream fields: "<seq> <ts> <ssrc> <frame ms>[ marker]".
std::vector<std::string> StreamFields(const std::vector<TracePacket>& packets)
{
    std::vector<std::string> fields;
    for (const TracePacket& p : packets)
        fields.push_back(std::to_string(p.sequence) + " " + std::to_string(p.timestamp) + " " +
                         std::to_string(p.ssrc) + " " + std::to_string(p.frameMs) + (p.marker ? " marker" : ""));
    return fields;
}

// Without a field a packet follows on from the one before: the next sequence
// number (wrapping), the timestamp after the previous frame (wrapping), the
// same SSRC, 30 ms.
TEST(JitterTraceTest, ReadsTheStreamFieldsAndFollowsOnFromThem)
{
    const std::string text =
        "0 40 marker frame=20\n"
        "0 52\n"
        "60 lost\n"
        "60 90 seq=65535\tts=4294967200 ssrc=4294967295\n"
        "120 130\n"
        "120 150 ts=100 seq=7 frame=20 marker ssrc=48879   # the sender starts again\n"
        "180 200\n";
    std::vector<TracePacket> packets;
    std::string error;
    ASSERT_TRUE(ParseJitterTrace(text, "t.txt", packets, error)) << error;
    EXPECT_TRUE(SamePackets(packets, {{0, 40, false}, {0, 52, false}, {60, -1, true}, {60, 90, false},
                                      {120, 130, false}, {120, 150, false}, {180, 200, false}}))
        << Describe(packets);
    EXPECT_EQ(StreamFields(packets),
              (std::vector<std::string>{"0 0 0 20 marker", "1 160 0 30", "2 400 0 30", "65535 4294967200 4294967295 30",
                                        "0 144 4294967295 30", "7 100 48879 20 marker", "8 260 48879 30"}));
    // A pair's second packet is due when the first one's frame ends.
    EXPECT_EQ(PacketDueMs(packets), (std::vector<int>{0, 20, 60, 90, 120, 150, 180}));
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
        {"a third word that is no field", "0 40 41\n",
         "t.txt:1: \"41\" is none of seq=, ts=, ssrc=, frame= and marker"},
        {"lost and more", "# x\n0 lost 3\n", "t.txt:2: \"3\" is none of seq=, ts=, ssrc=, frame= and marker"},
        {"an unknown field", "0 40 size=3\n", "t.txt:1: \"size=3\" is none of seq=, ts=, ssrc=, frame= and marker"},
        {"a marker with a value", "0 40 marker=1\n",
         "t.txt:1: \"marker=1\" is none of seq=, ts=, ssrc=, frame= and marker"},
        {"a sequence number past 16 bits", "0 40 seq=65536\n",
         "t.txt:1: seq \"65536\" is not a whole number from 0 to 65535"},
        {"a negative sequence number", "0 40 seq=-1\n", "t.txt:1: seq \"-1\" is not a whole number from 0 to 65535"},
        {"a timestamp past 32 bits", "0 40 ts=4294967296\n",
         "t.txt:1: ts \"4294967296\" is not a whole number from 0 to 4294967295"},
        {"eleven digits", "0 40 ts=00000000001\n",
         "t.txt:1: ts \"00000000001\" is not a whole number from 0 to 4294967295"},
        {"an SSRC past 32 bits", "0 40 ssrc=4294967296\n",
         "t.txt:1: ssrc \"4294967296\" is not a whole number from 0 to 4294967295"},
        {"an SSRC in hex", "0 40 ssrc=0x1234\n", "t.txt:1: ssrc \"0x1234\" is not a whole number from 0 to 4294967295"},
        {"an SSRC given twice", "0 40 ssrc=1 ssrc=1\n", "t.txt:1: ssrc given twice"},
        {"an empty timestamp", "0 40 ts=\n", "t.txt:1: ts \"\" is not a whole number from 0 to 4294967295"},
        {"a 10 ms frame", "0 40 frame=10\n", "t.txt:1: frame \"10\" is neither 20 nor 30 ms"},
        {"a field given twice", "0 40 seq=1 marker seq=2\n", "t.txt:1: seq given twice"},
        {"a marker given twice", "0 lost marker marker\n", "t.txt:1: marker given twice"},
        {"more than five fields", "0 40 seq=1 ts=2 ssrc=3 frame=20 marker x\n",
         "t.txt:1: more than the two times and five fields"},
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
        {0, 50, false, 0}, {0, 60, false, 1},     // a pair: the second is due at 30
        {60, -1, true, 2}, {60, 130, false, 3},   // a lost first packet still holds its frame
        {120, 120, false, 4},                     // alone at its send time
    };
    EXPECT_EQ(PacketDueMs(packets), (std::vector<int>{0, 30, 60, 90, 120}));
    // Delays from the due times: 50, 30, 40, 0; none may be late.
    EXPECT_EQ(BestFixedDelayMs(packets, 0), 50);
}

// A line sent at the same ms with the same SSRC, number and timestamp as one
// above it is that packet delivered again: it names the first line, is due
// when it is, and the first of the copies to arrive is the one that counts.
TEST(JitterTraceTest, TellsACopyOfAPacketByItsSendTimeAndStreamFields)
{
    std::vector<TracePacket> packets;
    std::string error;
    ASSERT_TRUE(ParseJitterTrace("0 50\n"
                                 "0 90 seq=0 ts=0\n"          // 0 again, later
                                 "0 60\n"                     // 1, the pair's second
                                 "60 100\n"                   // 2
                                 "60 70 seq=2 ts=480\n"       // 2 again, first to arrive
                                 "60 lost seq=2 ts=480\n"     // 2 again, lost on the way
                                 "60 75 seq=2 ts=480 ssrc=9\n" // another source's 2: no copy
                                 "120 130 seq=0 ts=0\n",      // 0 sent anew later: no copy
                                 "t.txt", packets, error))
        << error;
    EXPECT_EQ(SentPacketOf(packets), (std::vector<size_t>{0, 0, 2, 3, 3, 3, 6, 7}));
    EXPECT_EQ(LaterCopies(packets), (std::vector<bool>{false, true, false, true, false, false, false, false}));
    EXPECT_EQ(PacketDueMs(packets), (std::vector<int>{0, 0, 30, 60, 60, 60, 90, 120}));
    // Delays from the due times of the first arrivals: 50, 30, 10, 15, 10.
    EXPECT_EQ(BestFixedDelayMs(packets, 0), 50);
}

// A stray follows on neither from the line before nor to the line after; a
// stream that starts again, or a copy, is none.
TEST(JitterTraceTest, TellsAStrayFromAStreamThatStartsAgain)
{
    std::vector<TracePacket> packets;
    std::string error;
    ASSERT_TRUE(ParseJitterTrace("0 40\n"
                                 "0 41 seq=1000 ts=240000\n"   // stray
                                 "60 70 seq=1 ts=240\n"
                                 "60 71 seq=1 ts=240\n"        // a copy
                                 "60 72\n"
                                 "120 130 seq=500 ts=9000\n"   // starts again
                                 "120 131\n"
                                 "180 190 seq=7\n",            // last: never judged
                                 "t.txt", packets, error))
        << error;
    EXPECT_EQ(StrayPackets(packets), (std::vector<bool>{false, true, false, false, false, false, false, false}));
}

std::vector<TracePacket> Committed(const std::string& name)
{
    std::vector<TracePacket> packets;
    std::string error;
    EXPECT_TRUE(LoadJitterTrace(std::string(JITTER_TRACE_DIR) + name + ".txt", packets, error)) << error;
    return packets;
}

// Where the sequence numbers do not follow on: "<index>: <from> to <to>".
std::vector<std::string> SequenceJumps(const std::vector<TracePacket>& packets)
{
    std::vector<std::string> jumps;
    for (size_t i = 1; i < packets.size(); ++i) {
        if (packets[i].sequence != static_cast<uint16_t>(packets[i - 1].sequence + 1))
            jumps.push_back(std::to_string(i) + ": " + std::to_string(packets[i - 1].sequence) + " to " +
                            std::to_string(packets[i].sequence));
    }
    return jumps;
}

// The committed traces of streams other than the steady flow of pairs hold
// the case they are named for.
TEST(JitterTraceTest, CommittedTracesOfOtherStreamsHoldTheirCase)
{
    // Talk turns: a marker exactly where the sender starts again after a
    // pause, its timestamp the sender's time; the numbers run on.
    const std::vector<TracePacket> turns = Committed("talk-turns");
    ASSERT_FALSE(turns.empty());
    int markers = 0;
    for (size_t i = 0; i < turns.size(); ++i) {
        const bool afterPause = i == 0 || turns[i].sendMs - turns[i - 1].sendMs > 600;
        EXPECT_EQ(turns[i].marker, afterPause) << "talk-turns packet " << i;
        if (afterPause) {
            EXPECT_EQ(turns[i].timestamp, static_cast<uint32_t>(turns[i].sendMs * 8)) << "talk-turns packet " << i;
        }
        markers += turns[i].marker ? 1 : 0;
    }
    EXPECT_EQ(markers, 24);
    EXPECT_TRUE(SequenceJumps(turns).empty());

    // A sender that starts again from 0, marked, after a second of nothing.
    const std::vector<TracePacket> restart = Committed("restart");
    ASSERT_EQ(SequenceJumps(restart), (std::vector<std::string>{"1000: 999 to 0"}));
    EXPECT_TRUE(restart[1000].marker);
    EXPECT_EQ(restart[1000].timestamp, 0u);
    EXPECT_EQ(restart[1000].sendMs - restart[999].sendMs, 1060);

    // One packet 1000 ahead, and the stream going on after it.
    EXPECT_EQ(SequenceJumps(Committed("stray")), (std::vector<std::string>{"668: 667 to 1668", "669: 1668 to 668"}));

    // Frames of 20 and 30 ms in turn, each sent as its audio starts.
    const std::vector<TracePacket> frames = Committed("frames-20-30");
    ASSERT_EQ(frames.size(), 2400u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].frameMs, i % 2 ? 30 : 20) << "frames-20-30 packet " << i;
        EXPECT_EQ(frames[i].timestamp, static_cast<uint32_t>(frames[i].sendMs * 8)) << "frames-20-30 packet " << i;
    }

    // A new source that starts again from 0 with no pause: the pair after
    // the last of the first source is sent 60 ms later.
    const std::vector<TracePacket> noPause = Committed("restart-no-pause");
    ASSERT_EQ(SequenceJumps(noPause), (std::vector<std::string>{"1000: 999 to 0"}));
    EXPECT_TRUE(noPause[1000].marker);
    EXPECT_EQ(noPause[1000].timestamp, 0u);
    EXPECT_NE(noPause[1000].ssrc, noPause[999].ssrc);
    EXPECT_EQ(noPause[1000].sendMs - noPause[999].sendMs, 60);

    // Every packet marked.
    const std::vector<TracePacket> marked = Committed("every-packet-marked");
    EXPECT_EQ(std::count_if(marked.begin(), marked.end(), [](const TracePacket& p) { return p.marker; }), 2000);

    // Ten packets sent from 14 s delivered again together at 20 s; every
    // tenth packet delivered twice.
    const struct {
        const char* name;
        size_t copies;
    } copied[] = {{"old-packets-again", 10}, {"duplicates", 200}};
    for (const auto& c : copied) {
        const std::vector<TracePacket> packets = Committed(c.name);
        ASSERT_EQ(packets.size(), 2000 + c.copies) << c.name;
        const std::vector<size_t> sent = SentPacketOf(packets);
        size_t copies = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            if (sent[i] == i)
                continue;
            copies++;
            EXPECT_EQ(sent[i], i - 1) << c.name << " packet " << i;
            if (c.copies == 10) {
                EXPECT_EQ(packets[i].arrivalMs, 20000) << c.name << " packet " << i;
                EXPECT_GE(packets[i].sendMs, 14000) << c.name << " packet " << i;
                EXPECT_LE(packets[i].sendMs, 14300) << c.name << " packet " << i;
            }
        }
        EXPECT_EQ(copies, c.copies) << c.name;
    }

    // An 8 s backlog: what is sent in the 8 s from the pair at 10.02 s
    // arrives at once, at the hold's end plus the 40 ms base delay.
    const std::vector<TracePacket> backlog = Committed("backlog-8s");
    size_t held = 0;
    for (size_t i = 0; i < backlog.size(); ++i) {
        const bool inHold = backlog[i].sendMs >= 10020 && backlog[i].sendMs < 18020;
        EXPECT_EQ(backlog[i].arrivalMs == 18060, inHold) << "backlog-8s packet " << i;
        held += inHold ? 1 : 0;
    }
    EXPECT_EQ(held, 268u);

    // Outages: several bursts, none held for more than 3 s.
    for (const char* name : {"outages-5s-250ms", "outages-8s-400ms", "outages-15s-800ms"}) {
        const std::vector<TracePacket> packets = Committed(name);
        int outages = 0, longestMs = 0;
        for (size_t i = 0; i < packets.size(); ++i) {
            const int heldMs = packets[i].arrivalMs - packets[i].sendMs - 60;
            longestMs = std::max(longestMs, heldMs);
            outages += heldMs > 100 && (i == 0 || packets[i - 1].arrivalMs - packets[i - 1].sendMs - 60 <= 100);
        }
        EXPECT_GE(outages, 5) << name;
        EXPECT_LE(longestMs, 3000) << name;
    }
}

}  // namespace
