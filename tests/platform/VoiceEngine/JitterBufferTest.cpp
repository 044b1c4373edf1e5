// The jitter buffer as scenarios: packets arriving in some order, playout
// ticks passing, and the sequence numbers playout takes out.
#include "JitterBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using voe::CJitterBuffer;
using voe::RtpHeader;

struct Step {
    enum { Arrive, Play, Wait } what;
    int sequence;   // Arrive: the packet's; Play: expected out, -1 for none; Wait: ms
    bool accepted;  // Arrive only
};

struct Scenario {
    const char* name;
    std::vector<Step> steps;
};

Step In(int sequence, bool accepted = true) { return {Step::Arrive, sequence, accepted}; }
Step Out(int sequence) { return {Step::Play, sequence, true}; }
Step Wait(int ms) { return {Step::Wait, ms, true}; }

TEST(JitterBufferTest, Scenarios)
{
    const Scenario scenarios[] = {
        {"prefetches two packets first", {In(10), Out(-1), In(11), Out(10), Out(11), Out(-1)}},
        {"reordered arrivals play in order", {In(5), In(7), In(6), Out(5), Out(6), Out(7)}},
        {"before the first playout, an overtaken packet plays first", {In(11), In(10), Out(10), Out(11)}},
        {"duplicate refused", {In(5), In(5, false), In(6), Out(5), Out(6), Out(-1)}},
        {"late packet refused", {In(5), In(6), Out(5), Out(6), In(4, false), In(5, false), In(7), In(8), Out(7)}},
        {"a lost packet is skipped", {In(1), In(3), Out(1), Out(3)}},
        {"running dry, the next packet plays when it comes", {In(1), In(2), Out(1), Out(2), Out(-1), In(3), Out(3)}},
        // Packet 3 came 20 ms slower than 1 and 2 (a tick passes before each
// playout): packet 5, early, waits for 4.
        {"a missing packet is waited for while the one after it is early",
         {In(1), In(2), Wait(50), In(3), Out(1), Out(2), Out(3), In(5), Out(-1), In(4), Out(4), Out(5)}},
        {"and skipped once the one after it is due",
         {In(1), In(2), Wait(50), In(3), Out(1), Out(2), Out(3), In(5), Out(-1), Wait(20), Out(5), In(4, false)}},
        {"sequence wraps", {In(65535), In(0), Out(65535), Out(0)}},
        {"a far jump starts over", {In(1), In(2), Out(1), In(500), In(501), Out(500), Out(501)}},
    };
    uint8_t payload[50] = {};
    for (const Scenario& scenario : scenarios) {
        CJitterBuffer buffer;
        int index = 0;
        for (const Step& step : scenario.steps) {
            std::string where = std::string(scenario.name) + ", step " + std::to_string(index++);
            if (step.what == Step::Wait) {
                for (int ms = 0; ms < step.sequence; ms += CJitterBuffer::kTickMs)
                    buffer.Tick();
                continue;
            }
            if (step.what == Step::Arrive) {
                RtpHeader header;
                header.sequence = static_cast<uint16_t>(step.sequence);
                header.payloadType = 102;
                EXPECT_EQ(step.accepted, buffer.Insert(header, payload, sizeof payload)) << where;
                continue;
            }
            buffer.Tick();   // every playout takes a tick, as in the channel
            const voe::JitterPacket* packet = buffer.PopNext();
            EXPECT_EQ(step.sequence, packet ? packet->sequence : -1) << where;
        }
    }
}

// Frames of speech are discarded only while the packets held span so many
// slots that the next ones would push out packets not yet played.
TEST(JitterBufferTest, SpeechIsDiscardedOnlyWhenTheBufferWouldOverflow)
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
            const voe::JitterPacket* packet = buffer.PopNext();
            ASSERT_NE(nullptr, packet) << row.held << " held";
            const CJitterBuffer::FramePlan plan = buffer.Decoded(240, false, 0);
            if (plan.action == CJitterBuffer::FrameAction::Play)
                break;
            discards++;
        }
        EXPECT_EQ(row.discards, discards) << row.held << " held";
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
