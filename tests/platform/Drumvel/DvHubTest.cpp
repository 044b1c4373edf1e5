// The hub's meeting logic on its own, fed frames as connections would send
// them: what it reads from join user data, what it refuses, and how it splits
// a large roster. (Meetings as members see them: InProcessSessionTest.)
#include "DvHub.h"
#include "MmSID.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using dv::Bytes;

class RecordingOutput : public dv::IDvHubOutput
{
public:
    void Send(uint32_t connection, const Bytes& frame) override { frames[connection].push_back(frame); }

    // The messages of one type sent to a connection, decoded.
    template <class Msg>
    std::vector<Msg> Sent(uint32_t connection)
    {
        std::vector<Msg> found;
        for (const Bytes& frame : frames[connection]) {
            if (frame[3] != Msg::kType)
                continue;
            Msg msg;
            EXPECT_TRUE(dv::Decode(frame.data() + dv::kFrameHeaderSize,
                                   static_cast<uint32_t>(frame.size() - dv::kFrameHeaderSize), &msg));
            found.push_back(msg);
        }
        return found;
    }

    std::map<uint32_t, std::vector<Bytes>> frames;
};

Bytes Text(uint8_t type, const std::string& name, std::initializer_list<uint8_t> tail)
{
    // The join user data is written as a body: the type byte, the name as a
    // text, then the rest.
    dv::CDvWriter writer(0);
    writer.U8(type).Text(name);
    for (uint8_t b : tail)
        writer.U8(b);
    Bytes frame = writer.Finish();
    return Bytes(frame.begin() + dv::kFrameHeaderSize, frame.end());
}

class DvHubTest : public ::testing::Test
{
protected:
    void Feed(uint32_t connection, const Bytes& frame)
    {
        EXPECT_TRUE(m_hub.OnBytes(connection, frame.data(), frame.size()));
    }

    void Join(uint32_t connection, const Bytes& userData, uint32_t conf = 77)
    {
        dv::JoinMsg join;
        join.confId = conf;
        join.siteId = 5;
        join.userData = userData;
        Feed(connection, dv::Encode(join));
    }

    dv::JoinResultMsg JoinResult(uint32_t connection)
    {
        auto results = m_out.Sent<dv::JoinResultMsg>(connection);
        EXPECT_EQ(1u, results.size());
        return results.empty() ? dv::JoinResultMsg() : results[0];
    }

    RecordingOutput m_out;
    dv::CDvHub m_hub{m_out};
};

TEST_F(DvHubTest, NameAndNodeComeFromTheHeadOfTheJoinUserData)
{
    struct Case {
        const char* what;
        Bytes userData;
        std::string name;
        uint32_t node;  // 0: one of the hub's own node ids
        bool traced;
    };
    const Case cases[] = {
        {"registration (250)", Text(250, "Ann", {0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0}), "Ann", 7, false},
        {"user info (249)", Text(249, "Bob", {0, 0, 1, 2, 0, 0}), "Bob", 0x102, false},
        {"breakout user info (248)", Text(248, "Cid", {0, 0, 0, 9}), "Cid", 9, false},
        {"249 without a user record", {249}, "", 0, true},
        {"no user data", {}, "", 0, true},
        {"another type", Text(7, "Eve", {0, 0, 0, 9}), "", 0, true},
        {"name longer than the data", Text(250, "Dan", {}), "", 0, true},
        {"node id 0", Text(250, "Fay", {0, 0, 0, 0}), "Fay", 0, false},
    };
    uint32_t connection = 0;
    for (const Case& c : cases) {
        TraceCapture trace;
        Join(++connection, c.userData);
        auto roster = m_out.Sent<dv::RosterMsg>(connection);
        ASSERT_FALSE(roster.empty()) << c.what;
        const dv::RosterEntry& self = roster[0].entries.back();
        EXPECT_EQ(JoinResult(connection).userId, self.userId) << c.what;
        EXPECT_EQ(c.name, self.name) << c.what;
        if (c.node)
            EXPECT_EQ(c.node, self.nodeId) << c.what;
        else
            EXPECT_EQ(CMmSID::SID_TYPE_NODE, CMmSID(self.nodeId).GetType()) << c.what;
        EXPECT_EQ(self.nodeId, self.ticketUserId) << c.what;
        EXPECT_EQ(5u, self.ticketSiteId) << c.what;
        EXPECT_EQ(c.traced, trace.Contains("has no name and node id")) << c.what;
    }
}

TEST_F(DvHubTest, MalformedRequestsAreDroppedWithATraceAndChangeNothing)
{
    Join(1, Text(250, "Ann", {0, 0, 0, 1}));
    Join(2, Text(250, "Bob", {0, 0, 0, 2}));
    m_out.frames.clear();
    struct Case {
        const char* what;
        uint8_t type;
        Bytes body;
        const char* trace;
    };
    const Case cases[] = {
        {"join cut short", dv::MSG_JOIN, {0, 0, 0, 77, 0}, "malformed message type 1"},
        {"leave one byte long", dv::MSG_LEAVE, {0}, "malformed message type 2"},
        {"role change with a byte over", dv::MSG_MODIFY_ROLE, Bytes(9, 0), "malformed message type 7"},
        {"command whose blob claims more", dv::MSG_SEND_COMMAND, Bytes(12, 0), "malformed message type 6"},
        {"data with no blob", dv::MSG_SEND_DATA, Bytes(13, 0), "malformed message type 5"},
        {"a hub message sent to the hub", dv::MSG_ROSTER, {1, 0, 0}, "unknown message type 131"},
        {"an unknown type", 0x42, {}, "unknown message type 66"},
    };
    for (const Case& c : cases) {
        TraceCapture trace;
        dv::CDvWriter writer(c.type);
        for (uint8_t b : c.body)
            writer.U8(b);
        Feed(1, writer.Finish());
        EXPECT_TRUE(trace.Contains(c.trace)) << c.what;
    }
    EXPECT_TRUE(m_out.frames.empty());
    EXPECT_EQ(2u, m_hub.MemberCount());
}

TEST_F(DvHubTest, NothingButAJoinIsTakenFromAConnectionThatHasNotJoined)
{
    TraceCapture trace;
    dv::SendCommandMsg command;
    command.data = {0xA0};
    Feed(3, dv::Encode(command));
    EXPECT_TRUE(trace.Contains("has not joined; dropped"));
    EXPECT_TRUE(m_out.frames.empty());

    Join(3, Text(250, "Ann", {0, 0, 0, 1}));
    Join(3, Text(250, "Ann", {0, 0, 0, 1}));
    EXPECT_TRUE(trace.Contains("second join on connection 3 dropped"));
    EXPECT_EQ(1u, m_out.Sent<dv::JoinResultMsg>(3).size());
    EXPECT_EQ(1u, m_hub.MemberCount());
}

TEST_F(DvHubTest, ABrokenHeaderEndsTheConnectionsFraming)
{
    Join(1, Text(250, "Ann", {0, 0, 0, 1}));
    const uint8_t junk[] = {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T'};
    TraceCapture trace;
    EXPECT_FALSE(m_hub.OnBytes(1, junk, sizeof junk));
    EXPECT_TRUE(trace.Contains("broken frame header"));
    m_hub.OnClosed(1);
    EXPECT_EQ(0u, m_hub.MemberCount());
    EXPECT_EQ(0u, m_hub.SessionCount()) << "the session ended with its last member";
}

TEST_F(DvHubTest, ALargeRosterGoesOutInSeveralFramesOfOneAction)
{
    const std::string longName(40000, 'n');
    for (uint32_t connection = 1; connection <= 3; ++connection)
        Join(connection, Text(250, longName, {0, 0, 0, static_cast<uint8_t>(connection)}));
    Join(4, Text(250, "Dan", {0, 0, 0, 4}));
    auto rosters = m_out.Sent<dv::RosterMsg>(4);
    ASSERT_LE(2u, rosters.size());
    size_t entries = 0;
    for (const dv::RosterMsg& roster : rosters) {
        EXPECT_EQ(dv::ACTION_ADD, roster.action);
        entries += roster.entries.size();
    }
    EXPECT_EQ(4u, entries);
    EXPECT_EQ("Dan", rosters.back().entries.back().name);
}

TEST_F(DvHubTest, ASessionEndsWithItsLastMemberAndIsMadeAnewLater)
{
    Join(1, Text(250, "Ann", {0, 0, 0, 1}));
    uint32_t first = JoinResult(1).sessionId;
    dv::LeaveMsg leave;
    leave.sessionId = first;
    Feed(1, dv::Encode(leave));
    EXPECT_EQ(0u, m_hub.SessionCount());
    EXPECT_EQ(1u, m_out.Sent<dv::LeaveResultMsg>(1).size());
    Join(2, Text(250, "Ann", {0, 0, 0, 1}));
    EXPECT_NE(first, JoinResult(2).sessionId);
}

} // namespace
