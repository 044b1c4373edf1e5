// The VoIP packages (legacy and versioned) and the keep-alive message by
// their bytes: what the writers make of engine packets, what the readers
// rebuild, and the lengths just past what either accepts. Also built
// natively under the sanitizers.
#include "RtpPacketBytes.h"
#include "VoipPackage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Builds RTP packets, packs them in pairs with the CVoipPackage writers and compares the package
// byte by byte, then reads packages back into a VoipPacketPair. The legacy form finds the split
// from its flag bits or from equal halves, while the versioned form carries explicit lengths. Both
// send one RTP header for two packets, so the reader derives the second packet's sequence number
// and timestamp. Refusal shows as length 0 from a writer and false from a reader, with both packet
// lengths set to 0.
Bytes Write(const Bytes& first, const Bytes& second, size_t outSize = kVoipSendBufferBytes,
            VoipPackageHeader* header = nullptr)
{
    // The writer is told the buffer's size and returns the bytes used. A refusal returns 0, so the
    // callers see it as an empty vector.
    Bytes out(outSize);
    size_t length = CVoipPackage::WriteLegacy(first.data(), first.size(), second.data(), second.size(), 301,
                                              out.data(), out.size(), header);
    out.resize(length);
    return out;
}

Bytes Packet(const VoipPacket& packet)
{
    // Copies only the length the reader reported, so a packet of length 0 compares equal to an
    // empty vector.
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
    // Bit 1 stands for a 36-byte first packet and bit 0 for a 36-byte second one, so 36 then 16
    // gives 2. Pairs of equal length other than 36 carry 0.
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
    // The packets differ in seed, so swapped or repeated payloads would not pass.
    Bytes first = RtpPacket(row.first, 14, 48000, 0x01020304, 0x10);
    Bytes second = RtpPacket(row.second, 15, 48240, 0x01020304, 0x70);
    VoipPackageHeader header = {};
    Bytes package = Write(first, second, kVoipSendBufferBytes, &header);

    Bytes rewritten = {0x80, 4, 0, 7, 0, 0, 0xBC, 0x70, 0, 0, 1, 45};  // seq 7, ts 48240, ssrc 301
    Bytes expected = Concat({{row.flags}, rewritten, Bytes(first.begin() + 12, first.end()),
                             Bytes(second.begin() + 12, second.end())});
    // One flag byte, one 12-byte header and two payloads make first + second - 11 bytes, 61 for
    // two packets of 36. The header carries sequence 14 halved to 7 and the second packet's
    // timestamp, 48240, not the first's.
    ASSERT_EQ(expected, package);
    EXPECT_EQ(row.first + row.second - 11, package.size());
    EXPECT_EQ(7, header.sequence);
    EXPECT_EQ(48240u, header.timestamp);

    VoipPacketPair pair;
    ASSERT_TRUE(CVoipPackage::ReadLegacy(package.data(), package.size(), &pair));
    // The reader puts the sender's id into both headers, so the expected packets get it at offset
    // 8, where RTP keeps the SSRC.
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
    // Sequence 14 travels as 7 and comes back as 14 and 15. The timestamp sent is 1240, and the
    // first packet's 1000 is that less 240.
    Bytes package = Write(RtpPacket(36, 14, 1000), RtpPacket(36, 15, 1240));
    VoipPacketPair pair;
    ASSERT_TRUE(CVoipPackage::ReadLegacy(package.data(), package.size(), &pair));
    EXPECT_EQ(14, CVoipPackage::Get16(pair.first.bytes + 2));
    EXPECT_EQ(15, CVoipPackage::Get16(pair.second.bytes + 2));
    EXPECT_EQ(1000u, CVoipPackage::Get32(pair.first.bytes + 4));
    EXPECT_EQ(1240u, CVoipPackage::Get32(pair.second.bytes + 4));

    // 0xFFFF is halved to 0x7FFF and returns as 0xFFFE, followed by 0xFFFF. The timestamp 0x40
    // less 240 wraps below zero to 0xFFFFFF50, so the subtraction must stay in 32 unsigned bits.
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
    // Lengths 36 and 62 are neither equal nor a flagged pair, so the split could not be found
    // again. Packets of 121 exceed the 120 a receive buffer holds, and two bare headers leave no
    // payload.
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
    // The same pair was refused above with 60 bytes, so the limit is exactly the package's length.
    EXPECT_EQ(61u, Write(RtpPacket(36, 2, 0), RtpPacket(36, 3, 0), 61).size()) << "an exact fit is written";
    Bytes out(64);
    // With 11 bytes, subtracting the 12 header bytes from an unsigned length would wrap, so the
    // length has to be checked first.
    uint8_t header[11] = {};  // shorter than an RTP header
    EXPECT_EQ(0u, CVoipPackage::WriteLegacy(header, sizeof header, header, sizeof header, 1, out.data(), out.size(),
                                            nullptr));
}

// Received bytes: anything the reader does not take is refused whole.
TEST(LegacyPackageTest, ReaderRefusesShortAndUnsplittablePackages)
{
    // Whole packages of 61, 113 and 229 bytes, which the rows below cut, lengthen or reflag.
    Bytes g723 = Write(RtpPacket(36, 2, 0), RtpPacket(36, 3, 0));
    Bytes ilbc = Write(RtpPacket(62, 2, 0), RtpPacket(62, 3, 0));
    Bytes longest = Write(RtpPacket(120, 2, 0), RtpPacket(120, 3, 0));
    Bytes first = RtpPacket(62, 2, 0), second = RtpPacket(62, 3, 0);
    Bytes hybrid(kVoipSendBufferBytes);
    // The package is written into the full-size buffer, which is then cut to the returned length.
    hybrid.resize(CVoipPackage::WriteVersionA(first.data(), first.size(), second.data(), second.size(), 301,
                                              hybrid.data(), hybrid.size()));
    // Without flags the payload bytes must halve evenly. The iLBC pair cut to 112 bytes leaves 99
    // after flag and header, which is odd. The longest pair with two more bytes leaves 218, or 109
    // each, and with the header that makes 121. Flag bits other than the low two are refused even
    // when the length would fit.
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
        {"bit 2 set on two G.723.1 frames", Concat({{0x07}, Bytes(g723.begin() + 1, g723.end())})},
        {"bit 7 set on two silence descriptions", Concat({{0x80}, Bytes(20, 0)})},
        {"a hybrid client's version-A package", hybrid},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        VoipPacketPair pair;
        // Nonzero lengths are planted so that a reader returning false without clearing them is
        // caught.
        pair.first.length = pair.second.length = 99;
        EXPECT_FALSE(CVoipPackage::ReadLegacy(row.bytes.data(), row.bytes.size(), &pair));
        EXPECT_EQ(0, pair.first.length);
        EXPECT_EQ(0, pair.second.length);
    }
    VoipPacketPair pair;
    // The size alone would suit two 36-byte packets, so the null pointer itself must be tested.
    EXPECT_FALSE(CVoipPackage::ReadLegacy(nullptr, 61, &pair));
    EXPECT_TRUE(CVoipPackage::ReadLegacy(longest.data(), longest.size(), &pair));
    EXPECT_EQ(120, pair.second.length);
}

// A flagged package longer than its packets reads its packets and ignores
// the rest, as legacy peers do.
TEST(LegacyPackageTest, FlaggedPackageKeepsItsPacketsAndIgnoresTrailingBytes)
{
    // Flags 2 fix the lengths at 36 and 16, so the package needs 41 bytes and the two after them
    // are left over. An unflagged package cannot do this, because its halves are computed from the
    // total.
    Bytes package = Concat({Write(RtpPacket(36, 2, 0), RtpPacket(16, 3, 0)), {0xEE, 0xEE}});
    VoipPacketPair pair;
    ASSERT_TRUE(CVoipPackage::ReadLegacy(package.data(), package.size(), &pair));
    EXPECT_EQ(36, pair.first.length);
    EXPECT_EQ(16, pair.second.length);
}

TEST(VoipPackageTest, LevelByteAveragesTheTwoLevelsOnAPercentScale)
{
    // The mean is cut to a whole level before it is scaled by 100/9: 9 and 4 give 6 and then 66,
    // where scaling 6.5 would give 72. For the same reason 0 and 1 give 0.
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
    // A guard byte just past the message, checked at the end.
    message[kKeepAliveBytes] = 0x5A;
    CVoipPackage::WriteKeepAlive(message, 0x1234, 0xA1B2C3D4, 301);
    // Three zero bytes, the 16-bit value, the 32-bit value, the user id 301 as 0, 0, 1, 45, and a
    // closing zero, with the numbers most significant byte first.
    EXPECT_EQ((Bytes{0, 0, 0, 0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4, 0, 0, 1, 45, 0}),
              Bytes(message, message + kKeepAliveBytes));
    EXPECT_EQ(0x5A, message[kKeepAliveBytes]) << "nothing written past the 14 bytes";
}

// ---- Versioned forms ----

constexpr uint32_t kOwnUserId = 0x0102A0B0;
// Odd on purpose for these tests: halving drops its low bit, so 0x1235 is sent as 0x091A and
// returns as 0x1234.
constexpr uint16_t kSequence = 0x1235;
constexpr uint32_t kTimestamp = 0x00BC6140;
constexpr size_t kIlbcPacketBytes = 62;

// A packet shorter than a header is the start of one.
Bytes HybridPacket(size_t length, uint8_t type, uint8_t seed = 0x40)
{
    // Built with at least a whole header so that the type byte can be set, and cut to the wanted
    // length last.
    Bytes packet = RtpPacket(length < kRtpHeaderBytes ? kRtpHeaderBytes : length, kSequence, kTimestamp, 0x0A0B0C0D,
                             seed);
    packet[1] = type;
    packet.resize(length);
    return packet;
}

// An empty second packet is passed as null with length 0, which asks for the single-packet form. A
// refusal again gives an empty vector.
Bytes WriteA(const Bytes& first, const Bytes& second, size_t outSize = kVoipSendBufferBytes)
{
    Bytes out(outSize);
    size_t length = CVoipPackage::WriteVersionA(first.data(), first.size(), second.empty() ? nullptr : second.data(),
                                                second.size(), kOwnUserId, out.data(), out.size());
    out.resize(length);
    return out;
}

// The package's own length fields are little-endian, unlike the numbers inside the RTP header.
// Values above 0xFFFF would lose their upper bits.
Bytes Le16(size_t value)
{
    return {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

// The type byte is stored as given, so a marker in its top bit goes along with it.
Bytes Header(uint8_t type, uint16_t sequence, uint32_t timestamp, uint32_t ssrc)
{
    Bytes header(kRtpHeaderBytes);
    header[0] = 0x80;
    header[1] = type;
    CVoipPackage::Put16(&header[2], sequence);
    CVoipPackage::Put32(&header[4], timestamp);
    CVoipPackage::Put32(&header[8], ssrc);
    return header;
}

// Needs a packet of at least 12 bytes; a shorter one would put the start past the end.
Bytes Payload(const Bytes& packet)
{
    return Bytes(packet.begin() + kRtpHeaderBytes, packet.end());
}

// Two iLBC packets become the 117-byte package the hybrid sends: lengths
// little-endian, the first header with the sender's id and the sequence
// number halved, the timestamp as the engine wrote it.
TEST(VersionedPackageTest, WriterGoldenBytes)
{
    struct Row {
        const char* what;
        uint8_t type, writtenType;
    } rows[] = {
        {"hybrid voice", kHybridVoiceType, kHybridVoiceType},
        {"hybrid voice with the marker bit", kHybridVoiceMarkedType, kHybridVoiceMarkedType},
        {"another payload type becomes hybrid voice", kLegacyPayloadType, kHybridVoiceType},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes first = HybridPacket(kIlbcPacketBytes, row.type, 0x10);
        Bytes second = HybridPacket(kIlbcPacketBytes, row.type, 0x70);
        // 1 byte for version and count, two 2-byte lengths, 12 of header and twice 50 of payload
        // make 117. The lengths are those of the packets with their headers, although the second
        // header is not sent.
        Bytes expected = Concat({{static_cast<uint8_t>(kVersionA | 2)}, Le16(kIlbcPacketBytes), Le16(kIlbcPacketBytes),
                                 Header(row.writtenType, kSequence >> 1, kTimestamp, kOwnUserId), Payload(first),
                                 Payload(second)});
        Bytes package = WriteA(first, second);
        EXPECT_EQ(117u, package.size());
        EXPECT_EQ(expected, package);
    }
}

// One packet alone: n = 1 and only the sender's id rewritten.
TEST(VersionedPackageTest, WriterSinglePacketKeepsItsHeader)
{
    Bytes packet = HybridPacket(kIlbcPacketBytes, kLegacyPayloadType);
    // The sequence number is not halved here and the payload type is not replaced, unlike in a
    // pair.
    Bytes expected = Concat({{static_cast<uint8_t>(kVersionA | 1)}, Le16(kIlbcPacketBytes),
                             Header(kLegacyPayloadType, kSequence, kTimestamp, kOwnUserId), Payload(packet)});
    EXPECT_EQ(expected, WriteA(packet, {}));
}

TEST(VersionedPackageTest, WriterRefusesWhatNoReaderTakes)
{
    // Both lengths are checked for themselves against 12 and 120, so a valid packet beside a bad
    // one does not help. The last row offers 116 bytes for a package of 117.
    struct Row {
        const char* what;
        size_t first, second, outSize;
    } rows[] = {
        {"first packet without a whole header", 11, 62, kVoipSendBufferBytes},
        {"second packet without a whole header", 62, 11, kVoipSendBufferBytes},
        {"first packet longer than a receive buffer", 121, 62, kVoipSendBufferBytes},
        {"second packet longer than a receive buffer", 62, 121, kVoipSendBufferBytes},
        {"single packet longer than a receive buffer", 121, 0, kVoipSendBufferBytes},
        {"buffer one byte short", 62, 62, 116},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A second length of 0 selects the single-packet form, so that row tests its limit as
        // well.
        Bytes second = row.second ? HybridPacket(row.second, kHybridVoiceType) : Bytes();
        EXPECT_TRUE(WriteA(HybridPacket(row.first, kHybridVoiceType), second, row.outSize).empty());
    }
    EXPECT_EQ(117u, WriteA(HybridPacket(62, kHybridVoiceType), HybridPacket(62, kHybridVoiceType), 117).size())
        << "an exact fit is written";
    // The longest pair the writer takes: 5 + 12 + 108 + 108 bytes.
    EXPECT_EQ(233u, WriteA(HybridPacket(120, kHybridVoiceType), HybridPacket(120, kHybridVoiceType)).size());
}

// The reader on a package of the golden form: both packets rebuilt under
// the first header, the second's payload type, timestamp and sequence
// number worked out from the first's.
struct RebuildCase {
    const char* what;
    uint8_t version, type;
    size_t first, second;
    uint8_t firstType, secondType;
    // What the reader adds to the received timestamp for the second packet.
    uint32_t timestampStep;
};

class VersionedRebuildTest : public ::testing::TestWithParam<RebuildCase>
{
};

TEST_P(VersionedRebuildTest, RebuildsBothPackets)
{
    const RebuildCase& row = GetParam();
    Bytes first = HybridPacket(row.first, row.type, 0x10);
    Bytes second = HybridPacket(row.second, row.type, 0x70);
    // The package is assembled by hand, not by the writer, so types and versions the writer does
    // not produce can be read too. The sequence goes in as it is and the reader doubles it: 0x1235
    // gives 0x246A and 0x246B.
    Bytes package = Concat({{static_cast<uint8_t>(row.version | 2)}, Le16(row.first), Le16(row.second),
                            Header(row.type, kSequence, kTimestamp, kOwnUserId), Payload(first), Payload(second)});

    VoipPacketPair pair;
    ASSERT_TRUE(CVoipPackage::ReadVersioned(package.data(), package.size(), &pair));
    EXPECT_EQ(kOwnUserId, pair.senderId);
    // Kept as received even where the rebuilt first header shows 13 instead.
    EXPECT_EQ(row.type, pair.payloadType) << "the payload type as received";
    EXPECT_EQ(Concat({Header(row.firstType, kSequence * 2, kTimestamp, kOwnUserId), Payload(first)}),
              Packet(pair.first));
    EXPECT_EQ(Concat({Header(row.secondType, kSequence * 2 + 1, kTimestamp + row.timestampStep, kOwnUserId),
                      Payload(second)}),
              Packet(pair.second));
}

// In version A a hybrid voice packet of 30 bytes or fewer is rebuilt as type 13, one of 62 or more
// as 0x66. The timestamp step is 800 when the second packet is such a short one and 240 otherwise.
// The wide type keeps 0x67 even at 30 bytes and steps by 480. Version B does neither: its type
// stays and its step is 240. The marker bit survives only on a first voice packet.
INSTANTIATE_TEST_SUITE_P(
    Forms, VersionedRebuildTest,
    ::testing::Values(
        RebuildCase{"A_two_iLBC_frames", kVersionA, kHybridVoiceType, 62, 62, 0x66, 0x66, 240},
        RebuildCase{"A_voice_then_comfort_noise", kVersionA, kHybridVoiceType, 62, 30, 0x66, 13, 800},
        RebuildCase{"A_comfort_noise_then_voice", kVersionA, kHybridVoiceMarkedType, 30, 62, 13, 0x66, 240},
        RebuildCase{"A_marked_voice_clears_the_second_marker", kVersionA, kHybridVoiceMarkedType, 62, 62, 0xE6, 0x66,
                    240},
        RebuildCase{"A_60ms_frames", kVersionA, kHybridWideVoiceType, 62, 30, 0x67, 0x67, 480},
        RebuildCase{"A_other_payload_type", kVersionA, kLegacyPayloadType, 36, 16, 4, 4, 240},
        RebuildCase{"B_never_marks_comfort_noise", kVersionB, kHybridVoiceType, 62, 30, 0x66, 0x66, 240},
        RebuildCase{"B_60ms_frames", kVersionB, kHybridWideVoiceType, 62, 62, 0x67, 0x67, 240},
        RebuildCase{"A_shortest_packets", kVersionA, kHybridVoiceType, 12, 12, 13, 13, 800},
        RebuildCase{"A_longest_packets", kVersionA, kHybridVoiceType, 120, 120, 0x66, 0x66, 240}),
    [](const ::testing::TestParamInfo<RebuildCase>& info) { return std::string(info.param.what); });

TEST(VersionedPackageTest, ReadsWhatTheWriterWrote)
{
    Bytes first = HybridPacket(kIlbcPacketBytes, kHybridVoiceType, 0x10);
    // 30 bytes, so the reader turns it into comfort noise with the step of 800, though the writer
    // stored no type for it.
    Bytes second = HybridPacket(30, kHybridVoiceType, 0x70);
    Bytes package = WriteA(first, second);
    VoipPacketPair pair;
    ASSERT_TRUE(CVoipPackage::ReadVersioned(package.data(), package.size(), &pair));
    // The sequence number comes back even, as from every hybrid peer.
    EXPECT_EQ(Concat({Header(kHybridVoiceType, kSequence & ~1, kTimestamp, kOwnUserId), Payload(first)}),
              Packet(pair.first));
    EXPECT_EQ(Concat({Header(kComfortNoiseType, kSequence | 1, kTimestamp + 800, kOwnUserId), Payload(second)}),
              Packet(pair.second));

    // A single packet is neither halved by the writer nor doubled by the reader, so the odd
    // sequence number survives.
    Bytes single = WriteA(first, {});
    ASSERT_TRUE(CVoipPackage::ReadVersioned(single.data(), single.size(), &pair));
    EXPECT_EQ(Concat({Header(kHybridVoiceType, kSequence, kTimestamp, kOwnUserId), Payload(first)}),
              Packet(pair.first));
    // The pair still held the 30-byte second packet of the previous read, so the reader has to
    // clear this length itself.
    EXPECT_EQ(0, pair.second.length);
}

// Lengths come off the wire: every package below is refused whole, with no
// copy of a negative or oversized length and no read past its end (the
// native build runs this under AddressSanitizer on exactly sized copies).
TEST(VersionedPackageTest, ReaderRefusesHostileLengths)
{
    // present counts the bytes after the length fields, the header included. Two packets of 62 are
    // complete with 62 + 50 = 112, as the second one comes without its header.
    auto two = [](size_t l1, size_t l2, size_t present) {
        return Concat({{static_cast<uint8_t>(kVersionA | 2)}, Le16(l1), Le16(l2), Bytes(present, 0x66)});
    };
    auto one = [](size_t l1, size_t present) {
        return Concat({{static_cast<uint8_t>(kVersionA | 1)}, Le16(l1), Bytes(present, 0x66)});
    };
    // Rows that test a limit carry enough bytes, so only the limit can refuse them: 121 and 62
    // come with 121 + 50. The cut rows do the reverse, with valid lengths and one byte too few. A
    // second length of 0 would leave -12 payload bytes.
    struct Row {
        const char* what;
        Bytes bytes;
    } rows[] = {
        {"empty", {}},
        {"a version-A package of 14 bytes", one(11, 11)},
        {"unknown version 0xC", Concat({{0xC2}, Le16(62), Le16(62), Bytes(112, 0)})},
        {"legacy flags", Concat({{0x02}, Le16(62), Le16(62), Bytes(112, 0)})},
        {"no packets (n = 0)", Concat({{kVersionA}, Le16(62), Le16(62), Bytes(112, 0)})},
        {"three packets", Concat({{static_cast<uint8_t>(kVersionA | 3)}, Le16(62), Le16(62), Bytes(112, 0)})},
        {"first packet shorter than a header", two(11, 62, 11 + 50)},
        {"second packet shorter than a header", two(62, 11, 62)},
        {"second length 0 (a negative copy)", two(62, 0, 62)},
        {"first length past a receive buffer", two(121, 62, 121 + 50)},
        {"second length past a receive buffer", two(62, 121, 62 + 109)},
        {"first length 0xFFFF", two(0xFFFF, 62, 200)},
        {"single packet past a receive buffer", one(121, 121)},
        {"single packet one byte short", one(62, 61)},
        {"second packet one byte short", two(62, 62, 62 + 49)},
        {"first packet longer than the package", two(100, 12, 40)},
        {"version B one byte short", Concat({{static_cast<uint8_t>(kVersionB | 2)}, Le16(62), Le16(62),
                                             Bytes(111, 0)})},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        VoipPacketPair pair;
        pair.first.length = pair.second.length = 99;
        Bytes exact(row.bytes);  // no spare capacity to read into
        exact.shrink_to_fit();
        // An empty package is passed as null with size 0, so the size must be checked before the
        // first byte is read.
        EXPECT_FALSE(CVoipPackage::ReadVersioned(exact.empty() ? nullptr : exact.data(), exact.size(), &pair));
        EXPECT_EQ(0, pair.first.length);
        EXPECT_EQ(0, pair.second.length);
    }
    VoipPacketPair pair;
    // The smallest package accepted: count byte, length field and a bare header. The 14-byte row
    // above lies one below it.
    Bytes shortest = one(12, 12);
    EXPECT_TRUE(CVoipPackage::ReadVersioned(shortest.data(), shortest.size(), &pair)) << "15 bytes, L1 12";
    // The explicit lengths tell where the second packet ends, so the 118th byte is not counted
    // into it.
    Bytes trailing = Concat({two(62, 62, 112), {0xEE}});
    ASSERT_TRUE(CVoipPackage::ReadVersioned(trailing.data(), trailing.size(), &pair)) << "a trailing byte is ignored";
    EXPECT_EQ(62, pair.second.length);
}

TEST(VersionedPackageTest, PlainRtpPacketIsTakenWholeUpTo120Bytes)
{
    // 0x80 is RTP version 2 with no other bits set. In 0x90 the extension bit is set too, and such
    // a packet is refused although its length is fine.
    struct Row {
        size_t length;
        uint8_t firstByte;
        bool taken;
    } rows[] = {{12, 0x80, true}, {120, 0x80, true}, {121, 0x80, false}, {11, 0x80, false}, {62, 0x90, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.length);
        Bytes packet = HybridPacket(row.length, 0xE6);
        packet[0] = row.firstByte;
        VoipPacketPair pair;
        ASSERT_EQ(row.taken, CVoipPackage::ReadPlainRtp(packet.data(), packet.size(), &pair));
        // A refused packet must leave length 0, since the packet is then expected to be empty.
        EXPECT_EQ(row.taken ? packet : Bytes(), Packet(pair.first));
        EXPECT_EQ(0, pair.second.length);
        if (row.taken) {
            // Nothing is rewritten in this form: the sender is the packet's own SSRC, and the type
            // keeps its marker bit.
            EXPECT_EQ(0x0A0B0C0Du, pair.senderId);
            EXPECT_EQ(0xE6, pair.payloadType);
        }
    }
}

TEST(VersionedPackageTest, FormComesFromTheHighNibble)
{
    // 0xA7 still counts as version A although no reader takes seven packets. The form only selects
    // the reader; checking the count is left to that reader.
    struct Row {
        uint8_t firstByte;
        VoipPackageForm form;
    } rows[] = {{0x00, VOIP_FORM_LEGACY},    {0x03, VOIP_FORM_LEGACY},    {0xA2, VOIP_FORM_VERSION_A},
                {0xA7, VOIP_FORM_VERSION_A}, {0xB1, VOIP_FORM_VERSION_B}, {0x80, VOIP_FORM_PLAIN_RTP},
                {0xC2, VOIP_FORM_UNKNOWN},   {0x90, VOIP_FORM_UNKNOWN},   {0x12, VOIP_FORM_UNKNOWN}};
    for (const Row& row : rows)
        EXPECT_EQ(row.form, CVoipPackage::FormOf(row.firstByte)) << std::hex << int(row.firstByte);
}

// The silence marker is read only from a packet long enough to hold it.
TEST(VersionedPackageTest, SilenceMarkerNeedsAWholePayloadWord)
{
    // A 12-byte header and four payload bytes, 16 in total, so one byte less no longer covers the
    // word.
    Bytes marked = Concat({Header(kHybridVoiceType, 1, 2, 3), {0x77, 0x27, 0x89, 0xCF}});
    EXPECT_TRUE(CVoipPackage::CarriesSilenceMarker(marked.data(), marked.size()));
    EXPECT_FALSE(CVoipPackage::CarriesSilenceMarker(marked.data(), marked.size() - 1))
        << "the buffer holds the word, the packet does not";
    // Changes only the last of the four bytes, so a check of the first three would not be enough.
    marked[15] = 0xCE;
    EXPECT_FALSE(CVoipPackage::CarriesSilenceMarker(marked.data(), marked.size()));
}

} // namespace
