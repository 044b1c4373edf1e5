// The legacy VoIP package and the keep-alive message by their bytes: what the
// writer makes of engine packets, what the reader rebuilds, and the lengths
// just past what either accepts. Also built natively under the sanitizers.
#include "RtpPacketBytes.h"
#include "VoipPackage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Write(const Bytes& first, const Bytes& second, size_t outSize = kVoipSendBufferBytes,
            VoipPackageHeader* header = nullptr)
{
    Bytes out(outSize);
    size_t length = CVoipPackage::WriteLegacy(first.data(), first.size(), second.data(), second.size(), 301,
                                              out.data(), out.size(), header);
    out.resize(length);
    return out;
}

Bytes Packet(const VoipPacket& packet)
{
    return Bytes(packet.bytes, packet.bytes + packet.length);
}

Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

struct PairCase {
    const char* what;
    size_t first, second;
    uint8_t flags;
};

class LegacyPairTest : public ::testing::TestWithParam<PairCase>
{
};

// The writer's bytes, and the reader giving back the engine's packets (the
// first packet's SSRC now the sender's user id).
TEST_P(LegacyPairTest, WritesAndReadsBack)
{
    const PairCase& row = GetParam();
    Bytes first = RtpPacket(row.first, 14, 48000, 0x01020304, 0x10);
    Bytes second = RtpPacket(row.second, 15, 48240, 0x01020304, 0x70);
    VoipPackageHeader header = {};
    Bytes package = Write(first, second, kVoipSendBufferBytes, &header);

    Bytes rewritten = {0x80, 4, 0, 7, 0, 0, 0xBC, 0x70, 0, 0, 1, 45};  // seq 7, ts 48240, ssrc 301
    Bytes expected = Concat({{row.flags}, rewritten, Bytes(first.begin() + 12, first.end()),
                             Bytes(second.begin() + 12, second.end())});
    ASSERT_EQ(expected, package);
    EXPECT_EQ(row.first + row.second - 11, package.size());
    EXPECT_EQ(7, header.sequence);
    EXPECT_EQ(48240u, header.timestamp);

    VoipPacketPair pair;
    ASSERT_TRUE(CVoipPackage::ReadLegacy(package.data(), package.size(), &pair));
    CVoipPackage::Put32(&first[8], 301);
    CVoipPackage::Put32(&second[8], 301);
    EXPECT_EQ(first, Packet(pair.first));
    // The second header is the first one's as sent: its payload type and
    // marker too, which match in every pair the engine makes.
    EXPECT_EQ(second, Packet(pair.second));
    EXPECT_EQ(301u, pair.senderId);
}

INSTANTIATE_TEST_SUITE_P(Pairs, LegacyPairTest,
                         ::testing::Values(PairCase{"two_G723_voice_frames", 36, 36, 3},
                                           PairCase{"voice_then_silence_description", 36, 16, 2},
                                           PairCase{"silence_description_then_voice", 16, 36, 1},
                                           PairCase{"two_silence_descriptions", 16, 16, 0},
                                           PairCase{"two_iLBC_frames", 62, 62, 0},
                                           PairCase{"longest_packets", 120, 120, 0}),
                         [](const ::testing::TestParamInfo<PairCase>& info) { return std::string(info.param.what); });

// The sequence number is halved on the way out and doubled on the way in;
// an odd first number comes back even, as in every legacy peer.
TEST(LegacyPackageTest, RebuildsSequenceAndTimestampOfBothPackets)
{
    Bytes package = Write(RtpPacket(36, 14, 1000), RtpPacket(36, 15, 1240));
    VoipPacketPair pair;
    ASSERT_TRUE(CVoipPackage::ReadLegacy(package.data(), package.size(), &pair));
    EXPECT_EQ(14, CVoipPackage::Get16(pair.first.bytes + 2));
    EXPECT_EQ(15, CVoipPackage::Get16(pair.second.bytes + 2));
    EXPECT_EQ(1000u, CVoipPackage::Get32(pair.first.bytes + 4));
    EXPECT_EQ(1240u, CVoipPackage::Get32(pair.second.bytes + 4));

    Bytes wrapped = Write(RtpPacket(36, 0xFFFF, 0xFFFFFF50), RtpPacket(36, 0, 0x40));
    ASSERT_TRUE(CVoipPackage::ReadLegacy(wrapped.data(), wrapped.size(), &pair));
    EXPECT_EQ(0xFFFE, CVoipPackage::Get16(pair.first.bytes + 2));
    EXPECT_EQ(0xFFFF, CVoipPackage::Get16(pair.second.bytes + 2));
    EXPECT_EQ(0xFFFFFF50u, CVoipPackage::Get32(pair.first.bytes + 4));
    EXPECT_EQ(0x40u, CVoipPackage::Get32(pair.second.bytes + 4));
}

// Pairs no reader could split, and packages that do not fit, are not written.
TEST(LegacyPackageTest, WriterRefusesWhatCannotBeReadBack)
{
    struct Row {
        const char* what;
        size_t first, second, outSize;
    } rows[] = {
        {"iLBC after G.723.1 (codec change)", 36, 62, kVoipSendBufferBytes},
        {"equal packets one byte longer than a receive buffer", 121, 121, kVoipSendBufferBytes},
        {"header only", 12, 12, kVoipSendBufferBytes},
        {"buffer one byte short", 36, 36, 60},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_TRUE(Write(RtpPacket(row.first, 2, 0), RtpPacket(row.second, 3, 0), row.outSize).empty());
    }
    EXPECT_EQ(61u, Write(RtpPacket(36, 2, 0), RtpPacket(36, 3, 0), 61).size()) << "an exact fit is written";
    Bytes out(64);
    uint8_t header[11] = {};  // shorter than an RTP header
    EXPECT_EQ(0u, CVoipPackage::WriteLegacy(header, sizeof header, header, sizeof header, 1, out.data(), out.size(),
                                            nullptr));
}

// Received bytes: anything the reader does not take is refused whole.
TEST(LegacyPackageTest, ReaderRefusesShortAndUnsplittablePackages)
{
    Bytes g723 = Write(RtpPacket(36, 2, 0), RtpPacket(36, 3, 0));
    Bytes ilbc = Write(RtpPacket(62, 2, 0), RtpPacket(62, 3, 0));
    Bytes longest = Write(RtpPacket(120, 2, 0), RtpPacket(120, 3, 0));
    struct Row {
        const char* what;
        Bytes bytes;
    } rows[] = {
        {"empty", {}},
        {"20 bytes", Bytes(20, 0)},
        {"two G.723.1 frames cut one byte short", Bytes(g723.begin(), g723.end() - 1)},
        {"45 bytes flagged as two long packets", Concat({{3}, Bytes(44, 0)})},
        {"iLBC pair cut one byte short (odd length)", Bytes(ilbc.begin(), ilbc.end() - 1)},
        {"equal halves one byte past a receive buffer", Concat({longest, Bytes(2, 0)})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        VoipPacketPair pair;
        pair.first.length = pair.second.length = 99;
        EXPECT_FALSE(CVoipPackage::ReadLegacy(row.bytes.data(), row.bytes.size(), &pair));
        EXPECT_EQ(0, pair.first.length);
        EXPECT_EQ(0, pair.second.length);
    }
    VoipPacketPair pair;
    EXPECT_FALSE(CVoipPackage::ReadLegacy(nullptr, 61, &pair));
    EXPECT_TRUE(CVoipPackage::ReadLegacy(longest.data(), longest.size(), &pair));
    EXPECT_EQ(120, pair.second.length);
}

// A flagged package longer than its packets reads its packets and ignores
// the rest, as legacy peers do.
TEST(LegacyPackageTest, FlaggedPackageKeepsItsPacketsAndIgnoresTrailingBytes)
{
    Bytes package = Concat({Write(RtpPacket(36, 2, 0), RtpPacket(16, 3, 0)), {0xEE, 0xEE}});
    VoipPacketPair pair;
    ASSERT_TRUE(CVoipPackage::ReadLegacy(package.data(), package.size(), &pair));
    EXPECT_EQ(36, pair.first.length);
    EXPECT_EQ(16, pair.second.length);
}

TEST(VoipPackageTest, LevelByteAveragesTheTwoLevelsOnAPercentScale)
{
    struct Row {
        int first, second;
        uint8_t byte;
    } rows[] = {{0, 0, 0}, {9, 9, 100}, {9, 4, 66}, {1, 2, 11}, {0, 1, 0}, {5, 5, 55}};
    for (const Row& row : rows)
        EXPECT_EQ(row.byte, CVoipPackage::LevelByte(row.first, row.second)) << row.first << " " << row.second;
}

TEST(VoipPackageTest, KeepAliveBytes)
{
    uint8_t message[kKeepAliveBytes + 1];
    message[kKeepAliveBytes] = 0x5A;
    CVoipPackage::WriteKeepAlive(message, 0x1234, 0xA1B2C3D4, 301);
    EXPECT_EQ((Bytes{0, 0, 0, 0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 1, 45, 0}),
              Bytes(message, message + kKeepAliveBytes));
    EXPECT_EQ(0x5A, message[kKeepAliveBytes]) << "nothing written past the 14 bytes";
}

} // namespace
