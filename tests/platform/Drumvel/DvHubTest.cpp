// The hub's meeting logic on its own, fed frames as connections would send
// them: what it reads from join user data, what it refuses, how it splits
// a large roster, and how its telephony service answers call requests as
// scripted. (Meetings as members see them: InProcessSessionTest.)
#include "CallPduBytes.h"
#include "HubFixture.h"
#include "MmSID.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using dv::Bytes;
using hubtest::DvHubTest;
using hubtest::Text;

// Every case joins on a connection of its own, and a joiner finds itself as the last entry of the
// first roster it gets, after any members who were there before it.
TEST_F(DvHubTest, NameAndNodeComeFromTheHeadOfTheJoinUserData)
{
    struct Case {
        const char* what;
        Bytes userData;
        std::string name;
        uint32_t node;  // 0: one of the hub's own node ids
        bool traced;
    };
    // The four bytes after the name are the node id, high byte first: {0, 0, 1, 2} is 0x102. A
    // node id of 0 counts as none given, so the hub picks one, but the name is kept and nothing is
    // traced. The traced rows lose both name and node id, and still join.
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
        // The hub's own id is not a fixed number, so the test asks only that it has the SID type
        // of a node.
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
    // The joins have sent frames of their own. With these cleared, whatever m_out holds at the end
    // was caused by the bad requests.
    m_out.frames.clear();
    struct Case {
        const char* what;
        uint8_t type;
        Bytes body;
        const char* trace;
    };
    // The traces name the type in decimal: 0x83 is 131 and 0x42 is 66. A role change is two ids of
    // 4 bytes, so 9 bytes are one too many. The roster body is well formed, with an action and a
    // count of 0; it is refused for its type, as rosters go from the hub to members.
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
        // The writer puts a correct header and length before the bad body. The framing therefore
        // passes, and it is the hub's reading of the message that is tested; a framing error would
        // end the connection instead.
        dv::CDvWriter writer(c.type);
        for (uint8_t b : c.body)
            writer.U8(b);
        Feed(1, writer.Finish());
        EXPECT_TRUE(trace.Contains(c.trace)) << c.what;
    }
    // Neither member was told anything and both are still in the meeting, so a bad request costs
    // its sender no more than the request.
    EXPECT_TRUE(m_out.frames.empty());
    EXPECT_EQ(2u, m_hub.MemberCount());
}

TEST_F(DvHubTest, NothingButAJoinIsTakenFromAConnectionThatHasNotJoined)
{
    // One capture spans the whole test, so both traces are looked for in the same one.
    TraceCapture trace;
    dv::SendCommandMsg command;
    command.data = {0xA0};
    Feed(3, dv::Encode(command));
    EXPECT_TRUE(trace.Contains("has not joined; dropped"));
    EXPECT_TRUE(m_out.frames.empty());

    // The dropped command did not spoil the connection, which can still join. The second join is
    // then dropped without a result, and the first membership stands.
    Join(3, Text(250, "Ann", {0, 0, 0, 1}));
    Join(3, Text(250, "Ann", {0, 0, 0, 1}));
    EXPECT_TRUE(trace.Contains("second join on connection 3 dropped"));
    EXPECT_EQ(1u, m_out.Sent<dv::JoinResultMsg>(3).size());
    EXPECT_EQ(1u, m_hub.MemberCount());
}

TEST_F(DvHubTest, ABrokenHeaderEndsTheConnectionsFraming)
{
    Join(1, Text(250, "Ann", {0, 0, 0, 1}));
    // Eight bytes are a full header's length, enough for the magic to be judged, and 'G', 'E' is
    // not 4456.
    const uint8_t junk[] = {'G', 'E', 'T', ' ', '/', ' ', 'H', 'T'};
    TraceCapture trace;
    EXPECT_FALSE(m_hub.OnBytes(1, junk, sizeof junk));
    EXPECT_TRUE(trace.Contains("broken frame header"));
    // A false from OnBytes tells the owner of the connection to give it up. The test plays that
    // owner and reports the close, after which the member and its session must be gone.
    m_hub.OnClosed(1);
    EXPECT_EQ(0u, m_hub.MemberCount());
    EXPECT_EQ(0u, m_hub.SessionCount()) << "the session ended with its last member";
}

TEST_F(DvHubTest, ALargeRosterGoesOutInSeveralFramesOfOneAction)
{
    // Each name fits a text's two byte length, but three entries of 22 + 40000 bytes come to
    // 120066, which the hub is to spread over frames. The test asks for at least two and not for
    // an exact number, so the hub may split where it likes.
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
    // The three long names and Dan himself: no entry may be lost or sent twice at the border
    // between frames.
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
    // The same user data joins again on a new connection. A different session id shows that the
    // ended session was not taken up again.
    Join(2, Text(250, "Ann", {0, 0, 0, 1}));
    EXPECT_NE(first, JoinResult(2).sessionId);
}

// ---- The telephony service ----

constexpr uint32_t kCallerNode = 513;
// The sender id of the service's own commands. It is how Results tells an answer from a relayed
// request, which carries the caller's user id.
const uint32_t kServiceUser = CMmSID(CMmSID::SID_TYPE_USER, 1, 0);

// A test sets the script, lets caller and other meet, sends calls and then reads the results. Meet
// has to come before Call, which needs the caller's session id.
class CallServiceTest : public DvHubTest
{
protected:
    // A hybrid caller with the call model, and an audio client in the same
    // session: connections base + 1 and base + 2, in a conference of their own.
    void Meet(uint32_t callModel, bool breakout = false, uint32_t base = 0)
    {
        // The base moves both the connections and the conference, so one test can hold several
        // meetings that do not see each other's commands. It must be new for each Meet in a test,
        // or JoinResultOf would give the kept result of the earlier meeting.
        m_caller = base + 1;
        m_other = base + 2;
        Join(m_caller, callpdu::HybridJoinUserData("Ann", kCallerNode, callModel, breakout), 77 + base);
        Join(m_other, Text(250, "Bob", {0, 0, 0, 2}), 77 + base);
        // Has to run before the frames are cleared: it copies the caller's join result into
        // m_joins, where Call finds it later.
        JoinResultOf(m_caller);
        m_out.frames.clear();
    }
    void Call(const Bytes& request = callpdu::CallRequest())
    {
        // The default request is a whole one; tests of damaged requests pass their own bytes. They
        // still travel in a well formed command frame, so it is the telephony service that meets
        // the damage.
        dv::SendCommandMsg command;
        command.sessionId = JoinResultOf(m_caller).sessionId;
        command.data = request;
        Feed(m_caller, dv::Encode(command));
    }
    dv::JoinResultMsg JoinResultOf(uint32_t connection)
    {
        if (!m_joins.count(connection))
            m_joins[connection] = JoinResult(connection);
        return m_joins[connection];
    }
    void Script(const std::string& text)
    {
        std::vector<dv::CallAnswer> script;
        // A failed ASSERT leaves only this function, not the test that called it, and the hub then
        // keeps the script it had.
        ASSERT_TRUE(dv::ParseCallScript(text, &script)) << text;
        m_hub.SetCallScript(script);
    }
    // The call results a connection got, in order.
    std::vector<callpdu::CallResult> Results(uint32_t connection)
    {
        std::vector<callpdu::CallResult> results;
        for (const dv::CommandMsg& command : m_out.Sent<dv::CommandMsg>(connection)) {
            // The relayed requests lie among the commands too, and are passed over by their
            // sender.
            if (command.senderId != kServiceUser)
                continue;
            results.push_back(callpdu::ReadCallResult(command.data));
            EXPECT_TRUE(results.back().ok);
        }
        return results;
    }

    uint32_t m_caller = 1, m_other = 2;
    std::map<uint32_t, dv::JoinResultMsg> m_joins;  // kept: the frames are cleared
};

// One row per script mode: what the caller's controller reads of the answer.
TEST_F(CallServiceTest, AnswersTheCallerAloneAsScripted)
{
    // Without a value, a refusal gives 5 and the call-in text is the caller's node id, 513. The
    // value of accept or wrong-model replaces that text and is kept as text, so 99999999999 passes
    // though it exceeds 32 bits. The value of refuse is the result, and -3 arrives as its unsigned
    // form. An empty script accepts, and wrong-model turns 0 into 1 and 1 into 0.
    struct Row {
        const char* script;
        uint32_t callModel;
        bool breakout;
        bool answered;
        uint32_t result, answeredModel;
        std::string callIn;
    } rows[] = {
        {"", 1, false, true, 0, 1, "513"},
        {"accept", 0, true, true, 0, 0, "513"},
        {"accept=1234", 1, true, true, 0, 1, "1234"},
        {"accept=", 0, false, true, 0, 0, ""},
        {"accept=99999999999", 0, false, true, 0, 0, "99999999999"},
        {"refuse", 0, false, true, 5, 0, "513"},
        {"refuse=-3", 1, false, true, static_cast<uint32_t>(-3), 1, "513"},
        {"wrong-model", 0, false, true, 0, 1, "513"},
        {"wrong-model=77", 1, true, true, 0, 0, "77"},
        {"none", 1, false, false, 0, 0, ""},
    };
    uint32_t base = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script);
        Script(row.script);
        // The first row uses connections 11 and 12 in conference 87, the next 21 and 22 in 97, and
        // so on. Results reads by connection, so the answers of earlier rows do not mix in.
        Meet(row.callModel, row.breakout, base += 10);
        Call();
        // The request itself is relayed like any command, to both.
        for (uint32_t connection : {m_caller, m_other}) {
            // The relay is sent before the answer, so the request is the first command on either
            // connection.
            auto commands = m_out.Sent<dv::CommandMsg>(connection);
            ASSERT_FALSE(commands.empty());
            EXPECT_EQ(callpdu::CallRequest(), commands[0].data);
            EXPECT_EQ(JoinResultOf(m_caller).userId, commands[0].senderId);
        }
        EXPECT_TRUE(Results(m_other).empty()) << "the answer is the caller's alone";
        auto results = Results(m_caller);
        ASSERT_EQ(row.answered ? 1u : 0u, results.size());
        if (!row.answered)
            continue;
        const callpdu::CallResult& answer = results[0];
        EXPECT_EQ(row.result, answer.result);
        ASSERT_TRUE(answer.hasRecord);
        EXPECT_FALSE(answer.hasExtended);
        EXPECT_EQ(row.answeredModel, answer.record.dwCallModel);
        EXPECT_EQ(row.callIn, answer.record.strThirdText);
        // These four fields come back just as the request had them; the service sets only the
        // model, the call-in text and the result.
        EXPECT_EQ(callpdu::kVersion, answer.record.dwVersion);
        EXPECT_EQ(callpdu::kHybridEnabled, answer.record.dwHybridEnabled);
        EXPECT_EQ(callpdu::kServerAddress, answer.record.strAppSrvAddr);
        EXPECT_EQ(callpdu::kConferenceText, answer.record.dwTavrinConfId);
    }
}

// The bytes on the wire, field by field.
TEST_F(CallServiceTest, CallResultGoldenBytes)
{
    Script("refuse=7");
    Meet(1);
    Call();
    auto commands = m_out.Sent<dv::CommandMsg>(1);
    // The relayed request is the first and the answer the second.
    ASSERT_EQ(2u, commands.size());
    // Numbers are big endian, so the enabled value 0x101 is 0, 0, 1, 1. Each text follows a two
    // byte length, as 0, 16 before the 16 letters of the server address.
    const Bytes expected = {253, 0, 1, 0, 0, 0, 3, 0, 0, 1, 1, 0, 0, 0, 1,                    // record, version, enabled, model
                            0, 16, 't', 'e', 'l', '.', 'e', 'x', 'a', 'm', 'p', 'l', 'e', ':', '4', '4', '3', '0',
                            0, 5, '8', '8', '1', '2', '3', 0, 3, '5', '1', '3',               // conference, call-in
                            0, 0, 0, 7, 0, 0};                                                 // result, no extended record
    EXPECT_EQ(expected, commands[1].data);
    EXPECT_EQ(kServiceUser, commands[1].senderId);
}

TEST_F(CallServiceTest, ScriptRunsInOrderAndItsLastAnswerRepeats)
{
    // Four calls give three results. The first is refused with 7, the second uses up "none" and
    // gets nothing, the third is accepted with 42, and the fourth finds the script at its end and
    // gets the same again.
    Script("refuse=7,none,accept=42");
    Meet(0);
    for (int i = 0; i < 4; ++i)
        Call();
    auto results = Results(1);
    ASSERT_EQ(3u, results.size());
    EXPECT_EQ(7u, results[0].result);
    EXPECT_EQ(0u, results[1].result);
    EXPECT_EQ("42", results[1].record.strThirdText);
    EXPECT_EQ(0u, results[2].result);
    EXPECT_EQ("42", results[2].record.strThirdText);
}

TEST_F(CallServiceTest, LateAnswerWaitsUntilItIsDueAndDiesWithItsCaller)
{
    Script("accept@60000");
    Meet(0);
    // The clock is read before and after the call, which brackets the moment the hub read it: the
    // due time must lie 60 seconds after some point between the two.
    dv::CDvHub::Clock::time_point before = dv::CDvHub::Clock::now();
    Call();
    dv::CDvHub::Clock::time_point due;
    ASSERT_TRUE(m_hub.NextDue(&due));
    EXPECT_LE(before + std::chrono::seconds(60), due);
    EXPECT_GE(dv::CDvHub::Clock::now() + std::chrono::seconds(60), due);
    // RunDue is told what time it is, so the minute passes without a wait. One millisecond early
    // sends nothing, and the due time itself counts as due.
    m_hub.RunDue(due - std::chrono::milliseconds(1));
    EXPECT_TRUE(Results(1).empty());
    m_hub.RunDue(due);
    EXPECT_EQ(1u, Results(1).size());
    EXPECT_FALSE(m_hub.NextDue(&due));

    Call();
    EXPECT_EQ(1u, m_hub.WaitingAnswers());
    m_hub.OnClosed(1);
    EXPECT_EQ(0u, m_hub.WaitingAnswers()) << "the caller went first";
    // Clears what the close itself may have sent to the other member, so that just a late answer
    // could show up below. An hour on, any answer still kept would be due.
    m_out.frames.clear();
    m_hub.RunDue(dv::CDvHub::Clock::now() + std::chrono::hours(1));
    EXPECT_TRUE(m_out.frames.empty());
}

// A request is outside input: one that is not whole is relayed as any
// command, traced, and takes no answer of the script.
TEST_F(CallServiceTest, RequestThatIsNotWholeIsNotAnswered)
{
    // The refusal with 9 comes first so that it can serve as a marker: if a cut request had used
    // up an answer, the whole request at the end would be accepted instead.
    Script("refuse=9,accept");
    Meet(0);
    Bytes request = callpdu::CallRequest();
    for (size_t cut : {size_t(2), size_t(10), request.size() - 1}) {
        SCOPED_TRACE(cut);
        TraceCapture trace;
        Call(Bytes(request.begin(), request.begin() + cut));
        EXPECT_TRUE(trace.Contains("is not whole; not answered"));
    }
    EXPECT_TRUE(Results(1).empty());
    // Counted at the other member, who gets the relays and no answers.
    EXPECT_EQ(3u, m_out.Sent<dv::CommandMsg>(2).size()) << "each was relayed";
    // Type 174 with a record flag of 0 is whole though it has no record. The answer then has no
    // address to give back, hence the empty text below.
    Call({174, 0, 0});
    auto results = Results(1);
    ASSERT_EQ(1u, results.size()) << "a request without a record is answered";
    EXPECT_EQ(9u, results[0].result);
    EXPECT_EQ("", results[0].record.strAppSrvAddr);
}

TEST(CallScriptTest, ParsesEveryModeAndRefusesAnythingElse)
{
    struct Row {
        const char* text;
        bool valid;
        size_t answers;
        dv::CallAnswer::Kind firstKind;
        int32_t firstResult;
        uint32_t firstDelay;
    } rows[] = {
        {"", true, 0, dv::CallAnswer::ACCEPT, 0, 0},
        {"accept", true, 1, dv::CallAnswer::ACCEPT, 0, 0},
        {"refuse", true, 1, dv::CallAnswer::REFUSE, 5, 0},
        {"refuse=-12@300", true, 1, dv::CallAnswer::REFUSE, -12, 300},
        {"wrong-model=1@0,none", true, 2, dv::CallAnswer::WRONG_MODEL, 0, 0},
        {"none@5", true, 1, dv::CallAnswer::NO_ANSWER, 0, 5},
        {"accept@600000", true, 1, dv::CallAnswer::ACCEPT, 0, 600000},
        {"accept@600001", false},
        {"refuse=0", false},
        {"refuse=abc", false},
        {"refuse=1234567890", false},
        {"none=1", false},
        {"accept,", false},
        {",accept", false},
        {"accept,,none", false},
        {"late", false},
        {"accept@", false},
        {"accept@-1", false},
        {"Accept", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // Seven entries are more than any row yields, so the size tells a script that was replaced
        // from one left as it was. The empty text is valid and must bring it down to 0.
        std::vector<dv::CallAnswer> script(7);
        ASSERT_EQ(row.valid, dv::ParseCallScript(row.text, &script));
        if (!row.valid) {
            EXPECT_EQ(7u, script.size()) << "a refused script changes nothing";
            continue;
        }
        ASSERT_EQ(row.answers, script.size());
        if (script.empty())
            continue;
        EXPECT_EQ(row.firstKind, script[0].kind);
        EXPECT_EQ(row.firstResult, script[0].result);
        EXPECT_EQ(row.firstDelay, script[0].delayMs);
    }
}

} // namespace
