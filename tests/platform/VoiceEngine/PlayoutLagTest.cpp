// A listener's playout lag when a speaker's packets come in a burst: a late
// joiner handed the talk so far at once, or a stream that stalled and then
// caught up. Packets come as the meeting's clients send them (two 30 ms
// packets every 60 ms, here mu-law, silent but for one loud marker) on the
// manual clock; the lag is the time from the marker's arrival to the first
// block in which it is heard.
#include "GipsVoiceEngine.h"
#include "VoiceEngineTestHooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kBlock = 80;
constexpr int kTickMs = 10;
constexpr int kPacketBytes = 240;   // 30 ms of mu-law
constexpr int kTicksPerPair = 6;
constexpr uint8_t kSilentCode = 0xFF, kLoudCode = 0x80;

std::vector<uint8_t> PcmuPacket(uint16_t sequence, uint8_t code)
{
    const uint32_t timestamp = sequence * kPacketBytes;
    std::vector<uint8_t> packet = {0x80, 0, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
                                   static_cast<uint8_t>(timestamp >> 24), static_cast<uint8_t>(timestamp >> 16),
                                   static_cast<uint8_t>(timestamp >> 8), static_cast<uint8_t>(timestamp),
                                   0, 0, 0x12, 0x34};
    packet.insert(packet.end(), kPacketBytes, code);
    return packet;
}

struct Row {
    const char* name;
    // The packets sent from holdFrom until holdUntil (ticks) arrive together
    // at holdUntil.
    int holdFrom, holdUntil;
};

// The sender's pair leaving at each kTicksPerPair ticks from tick 0; the
// first pair sent 1 s after the backlog can have played down carries the
// marker: played at most 1.5 times as fast, and less so as it shrinks, a
// backlog takes up to three times its length to play down, so the marker
// leaves 1 s plus three times the hold after the hold ends. The marker's lag
// in ms, or -1 when it was never heard.
int MarkerLagMs(const Row& row)
{
    GIPSVoiceEngine* engine = GetNewVoiceEngineLib();
    if (!engine)
        return -1;
    VETest_SetManualClock(engine, 1);
    engine->GIPSVE_Init(0, 0, 0, 0, 0, 1);
    int channel = engine->GIPSVE_CreateChannel();
    engine->GIPSVE_StartPlayout(channel);
    const int backlog = row.holdUntil - row.holdFrom;
    const int markerSent =
        (row.holdUntil + 3 * backlog + 1000 / kTickMs + kTicksPerPair - 1) / kTicksPerPair * kTicksPerPair;
    int markerArrived = -1, lag = -1;
    uint16_t sequence = 0;
    int nextPairSent = 0;
    for (int tick = 0; tick < markerSent + 200 && lag < 0; tick++) {
        const bool held = tick >= row.holdFrom && tick < row.holdUntil;
        while (!held && nextPairSent <= tick) {
            for (int i = 0; i < 2; i++) {
                uint8_t code = nextPairSent == markerSent && i == 0 ? kLoudCode : kSilentCode;
                std::vector<uint8_t> packet = PcmuPacket(sequence++, code);
                engine->GIPSVE_ReceivedRTPPacket(channel, packet.data(), static_cast<int>(packet.size()));
            }
            if (nextPairSent == markerSent)
                markerArrived = tick;
            nextPairSent += kTicksPerPair;
        }
        short block[kBlock] = {};
        VETest_Playout(engine, block, kBlock);
        for (short sample : block)
            if (markerArrived >= 0 && std::abs(sample) > 10000)
                lag = (tick - markerArrived) * kTickMs;
    }
    DeleteVoiceEngineLib(engine);
    return lag;
}

// However the talk reached the listener, a second after its backlog can have
// played down faster it plays as late as a stream that came steadily from
// the start: within one pair.
TEST(PlayoutLagTest, ABurstOfPacketsPlaysDownToTheNormalLag)
{
    const Row steady = {"steady from the start", 0, 0};
    const Row rows[] = {
        {"joins 240 ms into a talk: 8 packets at once", 0, 24},
        {"joins 720 ms into a talk: 24 packets at once", 0, 72},
        {"joins 1.8 s into a talk: 60 packets at once", 0, 180},
        {"a 300 ms stall in mid-talk, then its packets at once", 100, 130},
        {"a 700 ms stall in mid-talk, then its packets at once", 100, 170},
    };
    const int normal = MarkerLagMs(steady);
    ASSERT_GE(normal, 0) << steady.name;
    EXPECT_LE(normal, 60) << steady.name;
    for (const Row& row : rows) {
        int lag = MarkerLagMs(row);
        EXPECT_GE(lag, 0) << row.name << ": the marker was never heard";
        EXPECT_LE(lag, normal + kTicksPerPair * kTickMs) << row.name << " (steady: " << normal << " ms)";
    }
}

} // namespace
