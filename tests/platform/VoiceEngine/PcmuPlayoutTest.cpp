// G.711 mu-law packets (payload type 0), as the beep player sends them, are
// decoded and played by a channel.
#include "GipsVoiceEngine.h"
#include "VoiceEngineTestHooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Samples per playout call: 10 ms at G.711's 8 kHz, so a packet fills two blocks.
constexpr int kBlock = 80;
constexpr int kPacketBytes = 160;

std::vector<uint8_t> PcmuPacket(uint16_t sequence, const std::vector<uint8_t>& codes)
{
    // 0x80 is RTP version 2 with no padding, extension or CSRC list. The timestamp's low half
    // repeats the sequence number, so it steps by 1 per packet, not by 160.
    std::vector<uint8_t> packet = {0x80, 0, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
                                   0, 0, static_cast<uint8_t>(sequence >> 8), static_cast<uint8_t>(sequence),
                                   0, 0, 0x12, 0x34};
    packet.insert(packet.end(), codes.begin(), codes.end());
    return packet;
}

TEST(PcmuPlayoutTest, MuLawCodesPlayAsTheirLinearValues)
{
    // Code -> sample, from the G.711 mu-law table.
    struct Row {
        // Codes travel inverted, top bit set for positive: 0xDF inverts to 0x20, segment 2 and
        // step 0, giving (132 << 2) - 132 = 396.
        uint8_t code;
        short sample;
    } rows[] = {{0xFF, 0},      {0x7F, 0},     {0x80, 32124}, {0x00, -32124}, {0xF0, 120},
                {0x70, -120},   {0xDF, 396},   {0xB7, 3004},  {0x37, -3004},  {0x8F, 16764}};
    std::vector<uint8_t> codes(2 * kPacketBytes);
    for (size_t i = 0; i < codes.size(); i++)
        codes[i] = rows[i % (sizeof rows / sizeof rows[0])].code;

    GIPSVoiceEngine* engine = GetNewVoiceEngineLib();
    ASSERT_NE(nullptr, engine);
    ASSERT_EQ(0, VETest_SetManualClock(engine, 1));
    ASSERT_EQ(0, engine->GIPSVE_Init(0, 0, 0, 0, 0, 1));
    int channel = engine->GIPSVE_CreateChannel();
    ASSERT_EQ(0, engine->GIPSVE_StartPlayout(channel));
    for (uint16_t p = 0; p < 2; p++) {
        std::vector<uint8_t> packet =
            PcmuPacket(p, std::vector<uint8_t>(codes.begin() + p * kPacketBytes, codes.begin() + (p + 1) * kPacketBytes));
        EXPECT_EQ(0, engine->GIPSVE_ReceivedRTPPacket(channel, packet.data(), static_cast<int>(packet.size())));
    }
    // Mu-law holds one sample per byte, so the 320 codes fill exactly four blocks.
    std::vector<short> played(codes.size());
    for (size_t at = 0; at < played.size(); at += kBlock)
        VETest_Playout(engine, played.data() + at, kBlock);
    // Deleted before the comparison because a failing ASSERT_EQ returns at once and would leak the
    // engine.
    DeleteVoiceEngineLib(engine);

    // Comparing index for index also rules out leading silence, gaps and any change of gain.
    for (size_t i = 0; i < played.size(); i++)
        ASSERT_EQ(rows[i % (sizeof rows / sizeof rows[0])].sample, played[i]) << "sample " << i;
}

} // namespace
