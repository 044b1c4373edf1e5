// The session information types: id bits and order, record lengths, deep
// copies, and the session library's 4-byte id coders.
#include "MmChannelInfo.h"
#include "MmRosterInfo.h"
#include "PduBytes.h"

#include <gtest/gtest.h>

namespace {

// Checks the small value types that describe ids, users and channels, mostly through their
// getters. An id is one 32-bit word split into type, server and sequence, and the other types
// store such ids, count their encoded length and copy deeply. The copy tests change the original
// after copying, so shared storage would show.
struct SidCase {
    uint32_t word;
    int valid;
    unsigned long type, server, sequence;
};

TEST(MmSID, BitsOfTheWord)
{
    // The type is the top 4 bits, the server the next 8 and the sequence the low 20: 0x10200003
    // gives 1, 2 and 3. Types 0 and 8 are invalid here, 1 and 7 valid.
    const SidCase cases[] = {
        {0x00000000, 0, 0, 0, 0},          {0x80000000, 0, 8, 0, 0},
        {0x70000000, 1, 7, 0, 0},          {0x1FFFFFFF, 1, 1, 255, 0xFFFFF},
        {0x10200003, 1, 1, 2, 3},
    };
    for (const SidCase& c : cases) {
        CMmSID id(c.word);
        EXPECT_EQ(c.valid, id.IsValid()) << std::hex << c.word;
        EXPECT_EQ(c.type, static_cast<unsigned long>(id.GetType())) << std::hex << c.word;
        EXPECT_EQ(c.server, id.GetServerId()) << std::hex << c.word;
        EXPECT_EQ(c.sequence, id.GetSequence()) << std::hex << c.word;
    }
}

TEST(MmSID, BuiltFromItsPartsWithoutMasking)
{
    EXPECT_EQ(0x10200003u, CMmSID(CMmSID::SID_TYPE_SESSION, 2, 3).GetBuffer());
    // Sequence 0x100000 needs a 21st bit, which lands in the server field and turns 2 into 3.
    // Callers must keep the sequence within 20 bits.
    EXPECT_EQ(3u, CMmSID(CMmSID::SID_TYPE_SESSION, 2, 0x100000).GetServerId());
}

TEST(MmSID, OrderIsTheUnsignedWord)
{
    EXPECT_LT(CMmSID(CMmSID::SID_TYPE_SESSION, 255, 0xFFFFF), CMmSID(CMmSID::SID_TYPE_CHANNEL, 0, 0));
    // A signed comparison would put 0x80000000 first.
    EXPECT_GT(CMmSID(0x80000000), CMmSID(0x7FFFFFFF));
    CMmSID id(5);
    EXPECT_TRUE(id == 5);
    EXPECT_TRUE(id == 5ul);
    EXPECT_TRUE(id != 6u);
    id.Clear();
    EXPECT_EQ(0ul, static_cast<unsigned long>(id));
}

TEST(MmSID, CodersUseFourBytesMostSignificantFirst)
{
    CCmMessageBlock block(4);
    EXPECT_EQ(0, CMmSID(0x30200005).Encode(block));
    EXPECT_EQ(4u, block.GetTopLevelLength());
    uint8_t bytes[4];
    // The false leaves the read position alone, so that Decode below still finds the four bytes.
    block.Read(bytes, 4, false);
    EXPECT_EQ(Hex({0x30, 0x20, 0x00, 0x05}), Hex(Bytes(bytes, bytes + 4)));
    CMmSID back;
    EXPECT_EQ(0, back.Decode(block));
    EXPECT_EQ(0x30200005u, back.GetBuffer());
    // The block has now been both filled and read to its end, so both coders must report an error.
    EXPECT_NE(0, back.Decode(block)) << "nothing left";
    EXPECT_NE(0, CMmSID(1).Encode(block)) << "no room left";
}

TEST(MmRosterInfo, LengthAndDeepCopies)
{
    CMmRosterInfo empty;
    EXPECT_EQ(22u, empty.GetLength());
    CMmRosterInfo roster(1, 2, 3, "Ann", 0x40000000);
    roster.SetUserId(CMmSID(0x30000007));
    // 22 bytes without a name plus 3 for "Ann".
    EXPECT_EQ(25u, roster.GetLength());
    CMmRosterInfo copy(roster);
    roster.SetRole(0);
    EXPECT_EQ(0x40000000u, copy.GetRole());
    EXPECT_EQ("Ann", copy.GetUserNameW());
    EXPECT_EQ(0x30000007u, copy.GetUserId().GetBuffer());
    EXPECT_EQ(2u, copy.GetTicketUserId());
    EXPECT_EQ(3u, copy.GetTicketSiteId());
}

TEST(MmChannelInfo, LengthAndFields)
{
    CMmChannelInfo channel(CMmSID(1), CMmSID(2), CMmSID(3), "AUDIO_SPEAKER", 4);
    // 15 fixed bytes plus the 13 characters of the name.
    EXPECT_EQ(28u, channel.GetLength());
    EXPECT_EQ(2u, channel.GetChannalId().GetBuffer());
    channel.SetUserOwnerId(CMmSID(9));
    EXPECT_EQ(9u, channel.GetUserOwnerId().GetBuffer());
    EXPECT_EQ(4, channel.GetTrafficType());
}

TEST(MmVideoChannelInfo, UserListKeepsOrderAndRemovesEveryCopy)
{
    CMmVideoChannelInfo video(CMmSID(1), CMmSID(2), CMmSID(3), "v", 1);
    video.AddUser(CMmSID(7));
    video.AddUser(CMmSID(8));
    video.AddUser(CMmSID(7));
    CMmVideoChannelInfo copy(video);
    // 7 was added twice and both go, leaving only 8; the copy made before keeps three.
    video.RemoveUser(CMmSID(7));
    ASSERT_EQ(1u, video.GetUserList()->size());
    EXPECT_EQ(8u, video.GetUserList()->front().GetBuffer());
    ASSERT_EQ(3u, copy.GetUserList()->size());
    EXPECT_EQ(7u, copy.GetUserList()->back().GetBuffer());
    EXPECT_EQ(16u, copy.GetLength()) << "the users are not counted";

    // Assigning through a reference makes this a self-assignment. An operator that cleared its own
    // list before copying would lose the three users.
    CMmVideoChannelInfo& same = copy;
    copy = same;
    EXPECT_EQ(3u, copy.GetUserList()->size());
    copy = video;
    EXPECT_EQ(1u, copy.GetUserList()->size());
}

} // namespace
