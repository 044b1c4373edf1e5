// The speaker table: channel ids handed to new speakers, the entries kept per
// user and node, mute flags and the roster's node-id list.
#include "SpeakerInfoManager.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class SpeakerTableTest : public ::testing::Test
{
protected:
    // The channel the table gives a user who becomes a speaker; the result
    // must be 1.
    uint8_t NewSpeakerChannel(uint32_t userID)
    {
        // Preset to 99, so a call that reports success without writing a channel shows up where a
        // low id is expected.
        uint8_t channel = 99;
        EXPECT_EQ(1, m_table.GetValidChannelID(userID, 1, &channel)) << "user " << userID;
        return channel;
    }

    void ExpectEntry(unsigned index, uint32_t nodeID, uint32_t userID, uint8_t channel, uint32_t inUse,
                     uint32_t muted)
    {
        const SpeakerInfo& entry = m_table.Entry(index);
        EXPECT_EQ(nodeID, entry.nodeID) << "entry " << index;
        EXPECT_EQ(userID, entry.userID) << "entry " << index;
        EXPECT_EQ(channel, entry.channel) << "entry " << index;
        EXPECT_EQ(inUse, entry.inUse) << "entry " << index;
        EXPECT_EQ(muted, entry.muted) << "entry " << index;
    }

    CSpeakerInfoManager m_table;
    TraceCapture m_trace;
};

// Users 5, 6 and 7 sit on nodes 9, 10 and 11 with channels 0, 1 and 2. Remove and ClearChannelID
// take the node id, not the user id: removing node 10 opens the gap at 1, and clearing node 9 then
// opens the lower one at 0.
TEST_F(SpeakerTableTest, NewSpeakerGetsTheLowestChannelNoUserHolds)
{
    EXPECT_EQ(0, NewSpeakerChannel(5));
    EXPECT_TRUE(m_trace.Contains("generate a channelID for current user, userID: 5,channelID:0"));
    m_table.Add(5, 9, 0, 1);
    EXPECT_EQ(1, NewSpeakerChannel(6));
    m_table.Add(6, 10, 1, 1);
    m_table.Add(7, 11, 2, 1);

    m_table.Remove(10);
    EXPECT_EQ(1, NewSpeakerChannel(8)) << "a removed speaker's id is free again";
    m_table.ClearChannelID(9);
    EXPECT_EQ(0, NewSpeakerChannel(8)) << "an entry without a channel holds no id";
    m_table.ClearAllChannelIDs();
    EXPECT_EQ(0, NewSpeakerChannel(12));
    m_table.Add(12, 14, 0, 1);
    // Channel 0 is held by user 12 at this point, so user 13 gets it only if Reset drops the
    // entry.
    m_table.Reset();
    EXPECT_EQ(0, NewSpeakerChannel(13));
}

// User 5 asks for the floor while an entry of its own still holds channel 0. That entry is freed
// before the search, so the user gets 0 back rather than 2, the next id after those held. The call
// makes no new entry; that is left to Add.
TEST_F(SpeakerTableTest, BecomingASpeakerAgainFreesTheLeftOverEntry)
{
    m_table.Add(4, 8, 1, 1);
    m_table.Add(5, 9, 0, 1);
    m_table.SetMuteFlag(9, 1, 0);
    EXPECT_EQ(0, NewSpeakerChannel(5));
    EXPECT_TRUE(m_trace.Contains("current is a failover user, userID: 5,channelID:0"));
    // Node, user, channel and use are cleared, but the mute flag set above stays on the freed
    // entry.
    ExpectEntry(1, 0, 0, SPEAKER_CHANNEL_NONE, 0, 1);
    EXPECT_EQ(nullptr, m_table.Find(9));
    ExpectEntry(0, 8, 4, 1, 1, 0);
}

// With 0 as second argument the call looks up the channel the user holds instead of choosing one.
// It succeeds with or without an entry, so the caller must preset the channel to tell the two
// apart.
TEST_F(SpeakerTableTest, LosingTheFloorReportsTheUsersChannel)
{
    uint8_t channel = 42;
    EXPECT_EQ(1, m_table.GetValidChannelID(7, 0, &channel));
    EXPECT_EQ(42, channel) << "a user without an entry leaves the channel as it was";
    EXPECT_TRUE(m_trace.Lines().empty());

    m_table.Add(7, 11, 3, 1);
    EXPECT_EQ(1, m_table.GetValidChannelID(7, 0, &channel));
    EXPECT_EQ(3, channel);
    EXPECT_TRUE(m_trace.Contains("generate a channelID for current user, userID: 7,channelID:3"));
    // Reporting the channel leaves the entry in use; giving it up takes a separate call.
    ExpectEntry(0, 11, 7, 3, 1, 0);
}

// The speaker PDU carries the id in one byte and 255 means none, so the ids
// run out after 255 speakers rather than wrap onto another speaker's id.
TEST_F(SpeakerTableTest, ChannelIdsEndWhereTheWireByteEnds)
{
    // Ids 0 to 254 go to users 1 to 255 on nodes 1000 to 1254. The id is compared on every turn,
    // so a gap or a repeat stops the test at once.
    for (uint32_t id = 0; id < SPEAKER_CHANNEL_NONE; ++id) {
        ASSERT_EQ(id, NewSpeakerChannel(id + 1));
        m_table.Add(id + 1, id + 1000, static_cast<uint8_t>(id), 1);
    }
    // A failed request overwrites the 42 with the none value, unlike a lost floor without an
    // entry, which leaves it alone.
    uint8_t channel = 42;
    EXPECT_EQ(0, m_table.GetValidChannelID(999, 1, &channel));
    EXPECT_EQ(SPEAKER_CHANNEL_NONE, channel);
    EXPECT_TRUE(m_trace.Contains("CSpeakerInfoManager::GetValidChannelID return False"));

    // Node 1017 was given channel 17, the only id free after this.
    m_table.Remove(1017);
    EXPECT_EQ(17, NewSpeakerChannel(999));
}

TEST_F(SpeakerTableTest, AddKeepsOneEntryPerUser)
{
    m_table.Add(5, 9, 0, 1);
    // The same user on a new node with a new channel overwrites entry 0; entry 1 must stay free.
    m_table.Add(5, 12, 4, 1);
    ExpectEntry(0, 12, 5, 4, 1, 0);
    ExpectEntry(1, 0, 0, SPEAKER_CHANNEL_NONE, 0, 0);

    m_table.Add(6, 10, 1, 1);
    m_table.SetMuteFlag(10, 1, 0);
    // Frees entry 0 ahead of user 6's own entry, so an Add that took the first free slot would
    // leave user 6 listed twice.
    m_table.Remove(12);
    m_table.Add(6, 10, 2, 1);
    SCOPED_TRACE("the user's own entry is taken, muted flag kept, although entry 0 is free");
    ExpectEntry(0, 0, 0, SPEAKER_CHANNEL_NONE, 0, 0);
    ExpectEntry(1, 10, 6, 2, 1, 1);
}

// Every entry is taken, and only entry 2 is out of use. User 90000 therefore gets entry 2. After
// that none is out of use, and user 90001 overwrites entry 0, whose speaker is lost from the
// table.
TEST_F(SpeakerTableTest, FullTableReusesAnEntryOutOfUseThenTheFirst)
{
    for (uint32_t i = 0; i < MAX_SPEAKER_INFO; ++i)
        m_table.Add(i + 1, i + 1, SPEAKER_CHANNEL_NONE, i == 2 ? 0 : 1);
    m_table.Add(90000, 77, 5, 1);
    ExpectEntry(2, 77, 90000, 5, 1, 0);
    m_table.Add(90001, 78, 6, 1);
    ExpectEntry(0, 78, 90001, 6, 1, 0);
}

// The flag expected after SetMuteFlag(node, bMute, bySelf). Only a mute by somebody else sets it;
// a mute by the user itself clears it, as does either kind of unmute.
struct MuteCase {
    int bMute;
    int bySelf;
    uint32_t muted;
};

TEST_F(SpeakerTableTest, NodeOperationsReachEveryEntryOfTheNode)
{
    m_table.Add(5, 9, 0, 1);
    m_table.Add(6, 10, 1, 1);
    m_table.Add(7, 9, 2, 1);
    // The {1, 0, 1} rows in between raise the flag again, so each row that expects 0 has a set
    // flag to clear.
    const MuteCase cases[] = {{1, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 0, 0}, {1, 0, 1}, {0, 1, 0}};
    for (const MuteCase& c : cases) {
        SCOPED_TRACE("mute " + std::to_string(c.bMute) + " by self " + std::to_string(c.bySelf));
        EXPECT_EQ(1, m_table.SetMuteFlag(9, c.bMute, c.bySelf));
        EXPECT_EQ(c.muted, m_table.Entry(0).muted);
        EXPECT_EQ(c.muted, m_table.Entry(2).muted);
        EXPECT_EQ(0u, m_table.Entry(1).muted);
    }
    m_table.SetMuteFlag(9, 1, 0);
    EXPECT_EQ(&m_table.Entry(0), m_table.Find(9));

    // Clearing the channel ends the use but keeps node, user and mute flag, whereas Remove further
    // down wipes the mute flag too.
    m_table.ClearChannelID(9);
    ExpectEntry(0, 9, 5, SPEAKER_CHANNEL_NONE, 0, 1);
    ExpectEntry(2, 9, 7, SPEAKER_CHANNEL_NONE, 0, 1);
    ExpectEntry(1, 10, 6, 1, 1, 0);

    m_table.Remove(9);
    ExpectEntry(0, 0, 0, SPEAKER_CHANNEL_NONE, 0, 0);
    ExpectEntry(2, 0, 0, SPEAKER_CHANNEL_NONE, 0, 0);
    EXPECT_EQ(nullptr, m_table.Find(9));
    ExpectEntry(1, 10, 6, 1, 1, 0);
}

// 0 marks a free entry: asking for node or user 0 must not reach free entries.
TEST_F(SpeakerTableTest, IdZeroNamesNobody)
{
    EXPECT_EQ(nullptr, m_table.Find(0));
    m_table.SetMuteFlag(0, 1, 0);
    m_table.Add(5, 9, 0, 1);
    ExpectEntry(0, 9, 5, 0, 1, 0);
    uint8_t channel = 42;
    // User 0 must not match the free entries as a left-over of its own. It is treated as a new
    // user and gets 1, the lowest id beside user 5's 0.
    EXPECT_EQ(1, m_table.GetValidChannelID(0, 1, &channel));
    EXPECT_EQ(1, channel);
    EXPECT_TRUE(m_trace.Matching("failover").empty());
    EXPECT_EQ(0, m_table.ContainsID(0));
}

TEST_F(SpeakerTableTest, NodeIdListKeepsEveryAdd)
{
    m_table.AddID(7);
    m_table.AddID(7);
    m_table.AddID(8);
    EXPECT_EQ(1, m_table.ContainsID(7));
    m_table.RemoveID(7);
    EXPECT_EQ(0, m_table.ContainsID(7)) << "one remove clears both copies";
    EXPECT_EQ(1, m_table.ContainsID(8));

    // Node 8 is still listed, so MAX_SPEAKER_INFO - 1 further ids fill the list exactly and the
    // next AddID finds no room.
    for (uint32_t id = 1; id < MAX_SPEAKER_INFO; ++id)
        m_table.AddID(id + 100000);
    m_table.AddID(99);
    EXPECT_EQ(0, m_table.ContainsID(99)) << "the list is full";
    m_table.RemoveID(100005);
    m_table.AddID(99);
    EXPECT_EQ(1, m_table.ContainsID(99));
    // Reset empties the node-id list as well as the speaker entries.
    m_table.Reset();
    EXPECT_EQ(0, m_table.ContainsID(8));
    EXPECT_EQ(0, m_table.ContainsID(99));
}

} // namespace
