// The jitter buffer as scenarios: packets arriving in some order, playout
// ticks passing, and the sequence numbers playout takes out. Packets are
// 30 ms apart in their timestamps unless a step says otherwise.
#include "JitterBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using voe::CJitterBuffer;
using voe::RtpHeader;

constexpr uint32_t kSsrc = 0x1234;
constexpr int kFrameTicks = 240;

struct Step {
    enum { Arrive, Play, Conceal, Wait, Stop } what;
    int sequence;   // Arrive: the packet's; Play: expected out, -1 for none;
                    // Conceal: the sequence expected concealed; Wait: ms
    bool accepted;  // Arrive only
    uint32_t ssrc = kSsrc;
    int64_t timestamp = -1;   // -1: the sequence's
    bool marker = false;
    bool waiting = false;   // Conceal: a wait's tick, not a missing packet's place
    int times = 1;          // Play and Conceal: in as many ticks
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

Step In(int sequence, bool accepted = true) { return {Step::Arrive, sequence, accepted}; }
Step Out(int sequence) { return {Step::Play, sequence, true}; }
Step Hide(int sequence) { return {Step::Conceal, sequence, true}; }
Step HideWait(int sequence, int ticks = 1)
{
    Step step{Step::Conceal, sequence, true};
    step.waiting = true;
    step.times = ticks;
    return step;
}
Step Wait(int ms) { return {Step::Wait, ms, true}; }
Step Stop() { return {Step::Stop, 0, true}; }
Step InFrom(uint32_t ssrc, int sequence, bool accepted = true) { return {Step::Arrive, sequence, accepted, ssrc}; }
Step InAt(int sequence, int64_t timestamp, bool marker, bool accepted = true)
{
    return {Step::Arrive, sequence, accepted, kSsrc, timestamp, marker};
}

// A timestamp that wraps past 2^32 between packets 2 and 3.
int64_t AcrossWrap(int sequence)
{
    return (int64_t(1) << 32) + (sequence - 3) * kFrameTicks;
}

TEST(JitterBufferTest, Scenarios)
{
    const Scenario scenarios[] = {
        {"prefetches two packets first", {In(10), Out(-1), In(11), Out(10), Out(11), HideWait(12)}},
        {"reordered arrivals play in order", {In(5), In(7), In(6), Out(5), Out(6), Out(7)}},
        {"before the first playout, an overtaken packet plays first", {In(11), In(10), Out(10), Out(11)}},
        {"duplicate refused", {In(5), In(5, false), In(6), Out(5), Out(6), HideWait(7)}},
        {"late packet refused", {In(5), In(6), Out(5), Out(6), In(4, false), In(5, false), In(7), In(8), Out(7)}},
        {"a lost packet's place is concealed, and the packet, should it come, is late",
         {In(1), In(3), Out(1), Hide(2), In(2, false), Out(3)}},
        {"so is each place of a run of losses, until the run lasts kMostConcealedMs",
         {In(1), In(2), Out(1), Out(2), In(9), Hide(3), Hide(4), Hide(5), Out(9)}},
        {"running dry, the flow conceals the packet it waits for, which plays when it comes",
         {In(1), In(2), Out(1), Out(2), HideWait(3), In(3), Out(3)}},
        {"a wait is concealed for no longer than kMostConcealedMs, then silent",
         {In(1), In(2), Out(1), Out(2), HideWait(3, 9), Out(-1), Out(-1), In(3), Out(3)}},
        {"a place the wait's concealment covered that turns out lost is passed",
         {In(1), In(2), Out(1), Out(2), HideWait(3, 3), In(4), Out(4), In(3, false)}},
        // With the target at 60 ms (see below), a talk spurt's first packet
        // is not due when it comes.
        {"a wait stops concealing once the packet shows a pause the sender meant",
         {In(1), In(2), Wait(90), In(3), In(4), In(5), Out(1), Out(2), Out(3), Out(4), Out(5), HideWait(6),
          InAt(6, 60000, true), Out(-1), Wait(70), Out(6)}},
        {"and a lost packet before such a pause is concealed, the pause not",
         {In(1), In(2), Wait(90), In(3), In(4), In(5), Out(1), Out(2), Out(3), Out(4), Out(5), InAt(7, 60000, true),
          Hide(6), Out(-1), Wait(70), Out(7)}},
        {"nor after a silence: the flow waits for the packet after the missing one",
         {In(1), In(2), Wait(90), In(3), In(4), In(5), Out(1), Out(2), Out(3), Out(4), Out(5), HideWait(6, 9),
          Out(-1), In(10), Out(-1), Wait(100), Out(10)}},
        // Packet 3 came 60 ms slower than 1 and 2, and 4 and 5 with it: the
        // target is 60 ms. Playout (a pop a tick) runs ahead of the frames:
        // when 6's turn comes, neither its place nor 7 is due.
        {"a missing packet is waited for (its wait concealed) while neither its place nor the one after it is due",
         {In(1), In(2), Wait(90), In(3), In(4), In(5), Out(1), Out(2), Out(3), Out(4), Out(5), In(7), HideWait(6), In(6),
          Wait(20), Out(6), Out(7)}},
        {"and skipped once the one after it is due",
         {In(1), In(2), Wait(90), In(3), In(4), In(5), Out(1), Out(2), Out(3), Out(4), Out(5), In(7), HideWait(6), Wait(50),
          Hide(6), Out(7), In(6, false)}},
        {"sequence wraps", {InAt(65535, 9000, false), InAt(0, 9000 + kFrameTicks, false), Out(65535), Out(0)}},
        {"the timestamp wraps: a missing packet is still waited for while the one after it is early",
         {InAt(1, AcrossWrap(1), false), InAt(2, AcrossWrap(2), false), Wait(50), InAt(3, AcrossWrap(3), false),
          Out(1), Out(2), Out(3), InAt(5, AcrossWrap(5), false), HideWait(4), InAt(4, AcrossWrap(4), false), Out(4),
          Out(5)}},
        {"a channel stopped forgets what it held: the same packets again play anew",
         {In(1), In(2), In(3), Out(1), Stop(), In(2), In(3), Out(2), Out(3), HideWait(4)}},
        {"a far jump starts over once the next packet follows it, after what the stream before held",
         {In(1), In(2), Out(1), In(500, false), In(501), Out(2), Out(500), Out(501)}},
        {"a lone stray far ahead is dropped",
         {In(1), In(2), Out(1), Out(2), In(1002, false), In(3), In(4), Out(3), Out(4)}},
        {"a packet half the sequence space away is a stray, before playout too",
         {In(10), In(32778, false), In(11), Out(10), Out(11)}},
        {"and so is one half the space from the next to play, when that is not the newest",
         {In(0), In(4), In(32770, false), In(1), Out(0), Out(1)}},
        {"a lone stray far behind is dropped", {In(300), In(301), Out(300), In(5, false), In(302), Out(301), Out(302)}},
        {"a stray not followed on is dropped, and the one after it too",
         {In(1), In(2), Out(1), In(1002, false), In(1004, false), In(3), In(1006, false), In(4), Out(2), Out(3),
          Out(4)}},
        // Numbers and timestamps from 0 again are where the old ones put
        // them: the marker a sender sets on its first packet tells them apart.
        {"a sender starting again from 0 is believed on its second packet",
         {In(5000), In(5001), Out(5000), Out(5001), InAt(0, 0, true, false), In(1), Out(0), Out(1)}},
        {"which may arrive before its first",
         {In(5000), In(5001), Out(5000), In(1, false), InAt(0, 0, true), Out(5001), Out(0), Out(1)}},
        {"unmarked, with timestamps of its own",
         {In(5000), In(5001), Out(5000), Out(5001), InAt(0, 2000000000, false, false),
          InAt(1, 2000000000 + kFrameTicks, false), Out(0), Out(1)}},
        {"old packets delivered again are late, not a restart",
         {In(300), In(301), Out(300), In(5, false), In(6, false), In(7, false), In(302), Out(301), Out(302)}},
        {"a restart plays what the stream before held first",
         {In(1), In(2), In(3), Out(1), InFrom(9, 1, false), InFrom(9, 2), Out(2), Out(3), Out(1), Out(2)}},
        {"and the packets of the stream before still on the way",
         {In(1), In(2), In(3), Out(1), InFrom(9, 1, false), InFrom(9, 2), In(4), In(5), Out(2), Out(3), Out(4),
          Out(5), Out(1), Out(2)}},
        {"a jump is confirmed across packets of the stream before",
         {In(1), In(2), In(3), Out(1), InFrom(9, 100, false), In(4), InFrom(9, 101), Out(2), Out(3), Out(4),
          Out(100), Out(101)}},
        // 40, a talk spurt's first packet, came first; 10, whose timestamp
        // puts it 5 s before, came when the timing 40 set was forgotten:
        // 40 is not due for 5 s after 10 plays.
        {"a restart is not held back by a packet of the stream before that is due only later",
         {InAt(40, 10 * kFrameTicks + 40000, true), Wait(2500), In(10), Out(10), InFrom(9, 1, false), InFrom(9, 2),
          Out(1), Out(2)}},
        {"a new SSRC is a new stream", {In(1), In(2), Out(1), Out(2), InFrom(9, 1, false), InFrom(9, 2), Out(1), Out(2)}},
        {"a lone packet of another SSRC changes nothing",
         {In(1), In(2), Out(1), InFrom(9, 500, false), In(3), Out(2), Out(3)}},
        {"a timestamp its sequence number cannot account for is a stray",
         {In(1), In(2), Out(1), InAt(3, 1000000, false, false), In(4), Out(2), Hide(3), Out(4)}},
        {"a talk spurt's timestamp may leap ahead",
         {In(1), In(2), Out(1), Out(2), InAt(3, 1000000, true), InAt(4, 1000000 + kFrameTicks, false), Out(3),
          Out(4)}},
        // 4 leaps further ahead than two packets can span and is held as a
        // jump; 6, two packets further, is in time, and 4 then fits.
        {"a talk spurt's packet that overtook its marked first one is kept",
         {In(1), In(2), Out(1), Out(2), Wait(600), InAt(4, 6000 + kFrameTicks, false, false),
          InAt(6, 6000 + 3 * kFrameTicks, false), InAt(3, 6000, true), InAt(5, 6000 + 2 * kFrameTicks, false),
          Out(3), Out(4), Out(5), Out(6)}},
    };
    uint8_t payload[50] = {};
    for (const Scenario& scenario : scenarios) {
        CJitterBuffer buffer;
        int index = 0;
        for (const Step& step : scenario.steps) {
            std::string where = std::string(scenario.name) + ", step " + std::to_string(index++);
            if (step.what == Step::Stop) {
                buffer.Clear();
                continue;
            }
            if (step.what == Step::Wait) {
                for (int ms = 0; ms < step.sequence; ms += CJitterBuffer::kTickMs)
                    buffer.Tick();
                continue;
            }
            if (step.what == Step::Arrive) {
                RtpHeader header;
                header.sequence = static_cast<uint16_t>(step.sequence);
                header.timestamp = static_cast<uint32_t>(step.timestamp < 0 ? step.sequence * kFrameTicks : step.timestamp);
                header.ssrc = step.ssrc;
                header.marker = step.marker;
                header.payloadType = 102;
                EXPECT_EQ(step.accepted, buffer.Insert(header, payload, sizeof payload)) << where;
                continue;
            }
            for (int n = 0; n < step.times; n++) {
                buffer.Tick();   // every playout takes a tick, as in the channel
                const CJitterBuffer::NextFrame next = buffer.PopNext();
                const bool conceals = step.what == Step::Conceal;
                EXPECT_EQ(conceals ? step.sequence : -1, next.concealed) << where << ", tick " << n;
                EXPECT_EQ(step.waiting, next.waiting) << where << ", tick " << n;
                EXPECT_EQ(conceals ? -1 : step.sequence, next.packet ? next.packet->sequence : -1) << where;
            }
        }
    }
}

// Frames are discarded only while the packets held span so many
// slots that the next ones would push out packets not yet played.
TEST(JitterBufferTest, AFrameIsDiscardedOnlyWhenTheBufferWouldOverflow)
{
    struct Row {
        int held;       // packets handed over at once
        int discards;   // frames discarded before the first plays
    } rows[] = {
        {2, 0},
        {100, 0},
        // Once the first is taken, the rest leave just enough slots free.
        {CJitterBuffer::kSlots - CJitterBuffer::kOverflowRoomSlots + 1, 0},
        {CJitterBuffer::kSlots - CJitterBuffer::kOverflowRoomSlots + 2, 1},
        {CJitterBuffer::kSlots, CJitterBuffer::kOverflowRoomSlots - 1},
    };
    uint8_t payload[50] = {};
    for (const Row& row : rows) {
        CJitterBuffer buffer;
        RtpHeader header;
        header.payloadType = 102;
        for (int i = 0; i < row.held; i++) {
            header.sequence = static_cast<uint16_t>(i);
            ASSERT_TRUE(buffer.Insert(header, payload, sizeof payload)) << row.held << " held, packet " << i;
        }
        buffer.Tick();
        int discards = 0;
        for (;;) {
            ASSERT_NE(nullptr, buffer.PopNext().packet) << row.held << " held";
            const CJitterBuffer::FramePlan plan = buffer.Decoded(240, 0);
            if (plan.action == CJitterBuffer::FrameAction::Play)
                break;
            discards++;
        }
        EXPECT_EQ(row.discards, discards) << row.held << " held";
    }
}

// A backlog deeper than any reordering (a late joiner's, a stall's): a
// packet missing from it that comes late is still taken, not held as a
// jump that its successor, already there, could never confirm.
TEST(JitterBufferTest, APacketMissingFromADeepBacklogIsTaken)
{
    CJitterBuffer buffer;
    uint8_t payload[50] = {};
    auto insert = [&](int sequence) {
        RtpHeader header;
        header.sequence = static_cast<uint16_t>(sequence);
        header.timestamp = static_cast<uint32_t>(sequence * kFrameTicks);
        header.ssrc = kSsrc;
        return buffer.Insert(header, payload, sizeof payload);
    };
    ASSERT_TRUE(insert(1));
    ASSERT_TRUE(insert(2));
    buffer.Tick();
    ASSERT_NE(nullptr, buffer.PopNext().packet);
    for (int sequence = 4; sequence <= 120; sequence++)
        ASSERT_TRUE(insert(sequence));
    EXPECT_TRUE(insert(3));
    EXPECT_EQ(119, buffer.Count());
}

// A sender starting again behind a buffer too full to hold both streams:
// the old packets give way, and only the new ones are held and played.
TEST(JitterBufferTest, ARestartBehindAFullBufferDropsTheOldPackets)
{
    CJitterBuffer buffer;
    uint8_t payload[50] = {};
    auto insert = [&](uint32_t ssrc, int sequence) {
        RtpHeader header;
        header.sequence = static_cast<uint16_t>(sequence);
        header.timestamp = static_cast<uint32_t>(sequence * kFrameTicks);
        header.ssrc = ssrc;
        return buffer.Insert(header, payload, sizeof payload);
    };
    const int old = CJitterBuffer::kSlots - CJitterBuffer::kOverflowRoomSlots;
    for (int sequence = 0; sequence < old; sequence++)
        ASSERT_TRUE(insert(kSsrc, sequence));
    EXPECT_FALSE(insert(9, 7000));
    EXPECT_TRUE(insert(9, 7001));
    EXPECT_EQ(2, buffer.Count());
    for (int expected : {7000, 7001}) {
        buffer.Tick();
        const voe::JitterPacket* packet = buffer.PopNext().packet;
        ASSERT_NE(nullptr, packet);
        EXPECT_EQ(expected, packet->sequence);
    }
}

TEST(JitterBufferTest, RefusesEmptyAndOversizedPayloads)
{
    CJitterBuffer buffer;
    RtpHeader header;
    uint8_t big[voe::kMaxPayloadBytes + 1] = {};
    EXPECT_FALSE(buffer.Insert(header, big, 0));
    EXPECT_FALSE(buffer.Insert(header, big, sizeof big));
    EXPECT_TRUE(buffer.Insert(header, big, voe::kMaxPayloadBytes));
    EXPECT_EQ(1, buffer.Count());
}

} // namespace
