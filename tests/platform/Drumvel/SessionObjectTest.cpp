// Session objects in meetings: through the in-process hub, joins, roster and
// channels as every member sees them, commands to all, data to the channel,
// role changes, leaves, vanished members, reconnects, breakout sessions, and
// the test hooks that later controller tests lean on (the telephony
// service's script among them); through DrumvelHub.exe, links that break and
// a hub that goes. Every sink call must come on the
// thread that made the session object.
#include "CallPduBytes.h"
#include "DrumvelSession.h"
#include "DrumvelTestHooks.h"
#include "HubProcess.h"
#include "MmAudioPdu.h"
#include "MmSID.h"
#include "SessionTestSink.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// The expected call log lines spell this number out as 44, so they change with it.
constexpr uint32_t kSite = 44;
// The key that Join passes by default. A test that wants a refusal joins with a different one.
constexpr uint32_t kMeetingKey = 0x5EC2E7;
const uint8_t kTicket[] = {0x10, 0x20, 0x30, 0x40};
// Longer than the session object's wait before a reconnect attempt.
constexpr DWORD kLongerThanAReconnectDelay = 3 * kDrumvelReconnectDelayMs;

// One participant: its sink, its session object and the ids from its latest successful join. Both
// ids stay 0 until WaitForJoin sees such an answer, and they are not cleared by a leave or a later
// failed join.
struct Member {
    std::string name;
    RecordingSessionSink sink;
    IMmClientSession* session = nullptr;
    uint32_t sessionId = 0;
    uint32_t userId = 0;
};

// Two lower-case hex digits per byte without separators, so {0x03, 0x80} becomes "0380". Tests
// compare this text rather than the vectors, which makes a mismatch readable in the failure
// message.
std::string Bytes(const std::vector<uint8_t>& bytes)
{
    std::string text;
    char digits[4];
    for (uint8_t b : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", b);
        text += digits;
    }
    return text;
}

// Members of meetings made by one test; by itself, the session objects dial
// the loopback hub at the port of the join.
class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_entries = DrumvelEntries::Find();
        ASSERT_NE(nullptr, m_entries.create);
        ASSERT_NE(nullptr, m_entries.destroy);
        // Each test meets in a conference of its own in the process's hub.
        static uint32_t conference = 9000;
        // The counter is static and so outlives the fixture object, which gtest makes anew for
        // each test: the first test in a process gets 9001, the next 9002.
        m_conf = ++conference;
    }

    void TearDown() override
    {
        // The objects go first, while the mode and port they were made under still hold. The
        // script and the variables belong to the whole process and would otherwise leak into the
        // next test. A member that a test has already destroyed has a null session and is passed
        // over.
        for (auto& member : m_members)
            Destroy(*member);
        DrumvelTest_ScriptCallService(nullptr);
        SetEnvironmentVariableW(kDrumvelModeVariable, nullptr);
        SetEnvironmentVariableW(kDrumvelHubPortVariable, nullptr);
    }

    // Creates the session object but does not join. A test can still replace sink.userData before
    // Join, because the sink is asked for it during the join. The returned reference stays good
    // when more members are made.
    Member& Make(const std::string& name, uint32_t nodeId)
    {
        m_members.push_back(std::make_unique<Member>());
        Member& member = *m_members.back();
        member.name = name;
        member.sink.userData = JoinUserData(name, nodeId);
        EXPECT_EQ(0, m_entries.create(kMmSessionVersion, &member.sink, &member.session));
        return member;
    }

    // DV_OK here says that the request was taken. The outcome arrives later as a JOIN event at the
    // sink, which WaitForJoin waits for.
    void Join(Member& member, uint32_t meetingKey = kMeetingKey)
    {
        EXPECT_EQ(DV_OK, member.session->JoinSession("10.1.1.1", 443, 0, kTicket, sizeof kTicket, nullptr, 0,
                                                     nullptr, 0, meetingKey, kSite, m_conf));
    }

    // The member after its join has been answered; its ids when it succeeded.
    Member& Joined(const std::string& name, uint32_t nodeId)
    {
        Member& member = Make(name, nodeId);
        Join(member);
        WaitForJoin(member);
        return member;
    }

    // The answers parameter counts the JOIN events recorded at the sink so far, failed ones
    // included. After a refused first join, a test passes 2 and the ids come from joins[1]. A
    // failed answer leaves the member's ids as they were.
    void WaitForJoin(Member& member, size_t answers = 1)
    {
        EXPECT_TRUE(PumpUntil([&] { return member.sink.Count(SinkEvent::JOIN) >= answers; }));
        auto joins = member.sink.Of(SinkEvent::JOIN);
        if (joins.size() >= answers && joins[answers - 1].result == 0) {
            member.sessionId = joins[answers - 1].sessionId;
            member.userId = joins[answers - 1].userId;
        }
    }

    // A successful destroy sets the pointer to null, which the last check relies on and which
    // makes a second call for the same member harmless.
    void Destroy(Member& member)
    {
        if (member.session) {
            EXPECT_EQ(0, m_entries.destroy(kMmSessionVersion, &member.session));
        }
        EXPECT_EQ(nullptr, member.session);
    }

    // Lets every posted event reach its sink.
    void Settle() { PumpFor(100); }

    // The bytes of a speaker command with one record that adds the given user as a speaker. The
    // buffer is sized by the PDU's own length, and the test compares what arrives with these same
    // bytes.
    std::vector<uint8_t> SpeakerPdu(uint32_t userId)
    {
        MmSpeakerRecord record;
        record.dwUserId = userId;
        record.byFlags = MM_SPEAKER_ADD;
        CMmPduAudioSpeaker pdu(1, &record, MmTailWord());
        std::vector<uint8_t> bytes(pdu.GetLength());
        pdu.GetPDUData()->Read(bytes.data(), pdu.GetLength(), false);
        return bytes;
    }

    DrumvelEntries m_entries;
    uint32_t m_conf = 0;
    // Held by pointer because create is given the address of a member's sink and tests keep
    // references to members: growth of the vector must move neither.
    std::vector<std::unique_ptr<Member>> m_members;
};

// Runs the tests against the hub inside the test process, where the test hooks can script the
// telephony service.
class InProcessSessionTest : public SessionTest
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp, so the mode is in place before the entries are looked up and
        // the first object is made. The base TearDown removes it.
        SetEnvironmentVariableW(kDrumvelModeVariable, L"inproc");
        SessionTest::SetUp();
    }
};

// Through DrumvelHub.exe, whose port the environment names over the join's.
class LoopbackSessionTest : public SessionTest
{
protected:
    void SetUp() override
    {
        // The hub picks its own port, so it must be up before the variable can name it. If it does
        // not come up, the ASSERT leaves SetUp and gtest skips the test body; TearDown still runs,
        // over an empty member list.
        uint16_t port = m_hub.Start();
        ASSERT_NE(0, port) << m_hub.Log();
        SetEnvironmentVariableW(kDrumvelHubPortVariable, std::to_wstring(port).c_str());
        SessionTest::SetUp();
    }

    // Destroyed with the fixture, after TearDown has run, so the session objects are gone before
    // the hub is ended, unless a test kills it earlier.
    HubProcess m_hub;
};

TEST_F(InProcessSessionTest, EntryPointsRefuseWhatTheyCannotServe)
{
    RecordingSessionSink sink;
    // Neither null nor a real object, so the null seen after the failed create must have been
    // written by create itself.
    IMmClientSession* session = reinterpret_cast<IMmClientSession*>(0x1234);
    EXPECT_EQ(DV_ERROR_VERSION, m_entries.create(7, &sink, &session));
    EXPECT_EQ(nullptr, session);
    EXPECT_EQ(DV_ERROR_ARGUMENT, m_entries.create(kMmSessionVersion, nullptr, &session));
    EXPECT_EQ(DV_ERROR_ARGUMENT, m_entries.create(kMmSessionVersion, &sink, nullptr));

    ASSERT_EQ(DV_OK, m_entries.create(kMmSessionVersion, &sink, &session));
    // Keeps the address for the checks after the destroy, which nulls the variable it is given.
    IMmClientSession* made = session;
    EXPECT_EQ(DV_ERROR_VERSION, m_entries.destroy(9, &session));
    EXPECT_EQ(made, session);
    EXPECT_EQ(DV_OK, m_entries.destroy(kMmSessionVersion, &session));
    EXPECT_EQ(nullptr, session);
    // The old address is put back to ask for a second destroy. It must be answered with an
    // argument error instead of freeing the object again, and the test hook must refuse the same
    // address.
    session = made;
    EXPECT_EQ(DV_ERROR_ARGUMENT, m_entries.destroy(kMmSessionVersion, &session)) << "freed twice";
    EXPECT_EQ(DV_ERROR_ARGUMENT, DrumvelTest_ClearCallLog(made));
}

TEST_F(InProcessSessionTest, JoinersSeeEachOtherAndTheSessionsTwoChannels)
{
    // The order of the joins decides the counts below: Ann gets one roster event for her own join
    // and one for Bob's, while Bob gets a single event with both rows.
    Member& ann = Joined("Ann", 101);
    Member& bob = Joined("Bob", 102);
    Settle();

    ASSERT_EQ(0, ann.sink.Of(SinkEvent::JOIN)[0].result);
    EXPECT_EQ(CMmSID::SID_TYPE_SESSION, CMmSID(ann.sessionId).GetType());
    EXPECT_EQ(CMmSID::SID_TYPE_USER, CMmSID(ann.userId).GetType());
    EXPECT_EQ(ann.sessionId, bob.sessionId);
    EXPECT_NE(ann.userId, bob.userId);
    EXPECT_EQ(1u, ann.sink.Count(SinkEvent::USER_DATA)) << "the join user data is asked of the sink";

    // The joiner learns everybody, itself included, in join order; the
    // others learn the joiner.
    auto bobRoster = bob.sink.Of(SinkEvent::ROSTER);
    ASSERT_EQ(1u, bobRoster.size());
    ASSERT_EQ(2u, bobRoster[0].roster.size());
    EXPECT_EQ("Ann", bobRoster[0].roster[0].name);
    EXPECT_EQ(101u, bobRoster[0].roster[0].nodeId);
    EXPECT_EQ(ann.userId, bobRoster[0].roster[0].userId);
    EXPECT_EQ(kSite, bobRoster[0].roster[0].ticketSiteId);
    EXPECT_EQ("Bob", bobRoster[0].roster[1].name);
    auto annRoster = ann.sink.Of(SinkEvent::ROSTER);
    ASSERT_EQ(2u, annRoster.size());
    // For a ROSTER event the result field carries the action. The tests here see 1 when a user
    // comes, 2 when one goes and 3 when one changes.
    EXPECT_EQ(1, annRoster[1].result);
    ASSERT_EQ(1u, annRoster[1].roster.size());
    EXPECT_EQ(bob.userId, annRoster[1].roster[0].userId);
    EXPECT_EQ(102u, annRoster[1].roster[0].nodeId);
    EXPECT_EQ(0u, annRoster[1].roster[0].role);

    for (Member* member : {&ann, &bob}) {
        auto channels = member->sink.Of(SinkEvent::CHANNEL);
        ASSERT_EQ(1u, channels.size());
        EXPECT_EQ(1, channels[0].result);
        ASSERT_EQ(2u, channels[0].channels.size());
        EXPECT_EQ("AUDIO_SPEAKER", channels[0].channels[0].description);
        EXPECT_EQ("AUDIO_LISTENER", channels[0].channels[1].description);
        for (const ChannelRow& c : channels[0].channels) {
            EXPECT_EQ(ann.sessionId, c.sessionId);
            EXPECT_EQ(CMmSID::SID_TYPE_CHANNEL, CMmSID(c.channelId).GetType());
        }
        // The join result comes before the roster and the channels.
        EXPECT_EQ(SinkEvent::JOIN, member->sink.events[1].kind);
        for (const SinkEvent& e : member->sink.events)
            EXPECT_EQ(GetCurrentThreadId(), e.thread) << Describe(e);
    }
}

TEST_F(InProcessSessionTest, JoinUserDataWithoutANodeGetsOneOfTheHubs)
{
    Member& ann = Make("", 0);
    ann.sink.userData = {249};  // the hybrid's user-info PDU without a user record
    Join(ann);
    WaitForJoin(ann);
    Settle();
    auto roster = ann.sink.Roster();
    ASSERT_EQ(1u, roster.size());
    EXPECT_EQ("", roster[0].name);
    // A node id given by a client, such as 101 elsewhere, is passed on as it is. Here none was
    // given, and the type held in the id shows that the hub made one up.
    EXPECT_EQ(CMmSID::SID_TYPE_NODE, CMmSID(roster[0].nodeId).GetType());
}

TEST_F(InProcessSessionTest, CommandsReachEveryMemberOfTheSessionTheSenderIncluded)
{
    Member& ann = Joined("Ann", 101);
    Member& bob = Joined("Bob", 102);
    // Puts Eve into another conference. The step of 1000 stays clear of the numbers that SetUp
    // hands out one at a time.
    m_conf += 1000;
    Member& elsewhere = Joined("Eve", 103);
    Settle();

    std::vector<uint8_t> pdu = SpeakerPdu(bob.userId);
    EXPECT_EQ(DV_OK, ann.session->SendCommand(ann.sessionId, 1, static_cast<uint32_t>(pdu.size()), pdu.data(), 0));
    ASSERT_TRUE(PumpUntil([&] { return ann.sink.Commands().size() && bob.sink.Commands().size(); }));
    // Both already have the command; the extra time lets a duplicate or a stray copy for Eve
    // arrive before the exact counts are checked.
    Settle();
    for (Member* member : {&ann, &bob}) {
        auto commands = member->sink.Commands();
        ASSERT_EQ(1u, commands.size());
        EXPECT_EQ(ann.userId, commands[0].userId);
        EXPECT_EQ(Bytes(pdu), Bytes(commands[0].bytes));
    }
    EXPECT_EQ(0u, elsewhere.sink.Commands().size());

    // A command for another session is not relayed.
    TraceCapture trace;
    // The call still returns DV_OK, since the session object sends the command on and the hub is
    // what drops it. The drop shows in the trace and in the missing echo: Ann's count stays at 1.
    EXPECT_EQ(DV_OK, ann.session->SendCommand(elsewhere.sessionId, 1, static_cast<uint32_t>(pdu.size()), pdu.data(), 0));
    Settle();
    EXPECT_EQ(0u, elsewhere.sink.Commands().size());
    EXPECT_EQ(1u, ann.sink.Commands().size());
    EXPECT_TRUE(trace.Contains("not its own; dropped"));
}

// A client takes the speaker state as unknown until its first speaker PDU
// and applies a record only for a user in its roster: the meeting server
// tells a joiner who speaks after its join result, roster and channels, and
// tells nobody else.
TEST_F(InProcessSessionTest, AJoinerIsToldWhoSpeaksAfterItsRosterAndChannels)
{
    Member& ann = Joined("Ann", 101);
    Settle();
    std::vector<uint8_t> pdu = SpeakerPdu(ann.userId);
    EXPECT_EQ(DV_OK, ann.session->SendCommand(ann.sessionId, 1, static_cast<uint32_t>(pdu.size()), pdu.data(), 0));
    // Ann's own copy coming back proves that the hub has handled the command. If Bob joined
    // earlier, he could be told the older state in which nobody spoke.
    ASSERT_TRUE(PumpUntil([&] { return ann.sink.Commands().size() == 1; }));
    Member& bob = Joined("Bob", 102);
    ASSERT_TRUE(PumpUntil([&] { return bob.sink.ServerCommands().size() == 1; }));
    Settle();

    std::vector<SinkEvent::Kind> kinds;
    for (const SinkEvent& e : bob.sink.events)
        kinds.push_back(e.kind);
    // The whole sequence is compared, so an extra event fails the test as well as a wrong order.
    EXPECT_EQ((std::vector<SinkEvent::Kind>{SinkEvent::USER_DATA, SinkEvent::JOIN, SinkEvent::ROSTER,
                                            SinkEvent::CHANNEL, SinkEvent::COMMAND}),
              kinds);
    // One record: Ann made a speaker, channel byte 0, no grab; tail 0.
    EXPECT_EQ(Bytes(pdu), Bytes(bob.sink.ServerCommands()[0].bytes));
    // The sink keeps the meeting server's commands apart from those of members. Ann's command went
    // out before Bob joined and is not replayed to him.
    EXPECT_TRUE(bob.sink.Commands().empty());
    // Ann was told at her own join that nobody spoke, and nothing since.
    auto told = ann.sink.ServerCommands();
    ASSERT_EQ(1u, told.size());
    EXPECT_EQ("a00000000000", Bytes(told[0].bytes));
}

TEST_F(InProcessSessionTest, DataReachesTheOtherMembersOfTheChannelAndListenersHearSpeakers)
{
    Member& ann = Joined("Ann", 101);
    Member& bob = Joined("Bob", 102);
    Member& cid = Joined("Cid", 103);
    Member& dan = Joined("Dan", 104);
    Settle();
    // The ids are read before the loop below empties the sinks' event lists. Both channels belong
    // to the session, so Ann's ids serve for the other members too.
    uint32_t speaker = ann.sink.Channel("AUDIO_SPEAKER")->channelId;
    uint32_t listener = ann.sink.Channel("AUDIO_LISTENER")->channelId;
    EXPECT_EQ(DV_OK, ann.session->JoinChannel(ann.userId, speaker, 1));
    EXPECT_EQ(DV_OK, bob.session->JoinChannel(bob.userId, speaker, 1));
    EXPECT_EQ(DV_OK, cid.session->JoinChannel(cid.userId, listener, 0));
    // Dan is in no channel.
    const uint8_t voice[] = {0x03, 0x80, 0x04, 0x00, 0x07};

    struct Case {
        const char* what;
        Member* sender;
        uint32_t channel;
        std::vector<Member*> reached;
    };
    // Ann's data reaches Bob on the same channel and Cid through the listener channel, but not
    // Ann. Cid is alone in the listener channel, so his data reaches nobody; the speakers do not
    // hear it. Dan sends to a channel he has not joined, and nothing is relayed.
    const Case cases[] = {
        {"speaker to the speaker channel", &ann, speaker, {&bob, &cid}},
        {"listener to the listener channel", &cid, listener, {}},
        {"outsider to the speaker channel", &dan, speaker, {}},
    };
    for (const Case& c : cases) {
        // Emptied for everyone, so the DATA counts belong to this case alone.
        for (auto& member : m_members)
            member->sink.events.clear();
        EXPECT_EQ(DV_OK, c.sender->session->SendData(c.channel, 4, 1, 1, 0, sizeof voice, voice, 68, 55)) << c.what;
        // A fixed wait, because for the members who must get nothing there is no event to wait
        // for.
        Settle();
        for (auto& member : m_members) {
            auto data = member->sink.Of(SinkEvent::DATA);
            bool reached = std::find(c.reached.begin(), c.reached.end(), member.get()) != c.reached.end();
            ASSERT_EQ(reached ? 1u : 0u, data.size()) << c.what << ": " << member->name;
            if (!reached)
                continue;
            EXPECT_EQ(c.channel, data[0].channelId) << c.what;
            EXPECT_EQ(c.sender->userId, data[0].userId) << c.what;
            EXPECT_EQ(4u, data[0].dataType) << c.what;
            EXPECT_EQ(68u, data[0].flags) << c.what;
            EXPECT_EQ("0380040007", Bytes(data[0].bytes)) << c.what;
        }
    }

    // After leaving the speaker channel, Bob hears nothing more.
    EXPECT_EQ(DV_OK, bob.session->LeaveChannel(bob.userId, speaker, 0));
    bob.sink.events.clear();
    ann.session->SendData(speaker, 4, 1, 1, 0, sizeof voice, voice, 0, 0);
    Settle();
    EXPECT_EQ(0u, bob.sink.Count(SinkEvent::DATA));
    // Cid's copy proves that the data was relayed, so Bob's zero comes from his leaving the
    // channel. Cid's list was last emptied for Dan's case, which brought him nothing, hence
    // exactly 1.
    EXPECT_EQ(1u, cid.sink.Count(SinkEvent::DATA));
}

TEST_F(InProcessSessionTest, MembersActOnlyForThemselves)
{
    Member& ann = Joined("Ann", 101);
    Member& bob = Joined("Bob", 102);
    Settle();
    uint32_t speaker = ann.sink.Channel("AUDIO_SPEAKER")->channelId;

    // Ann's own role change reaches everybody as a roster modify.
    EXPECT_EQ(DV_OK, ann.session->ModifyUserRole(ann.userId, 0xC0000000));
    // Row 0 is Ann, because the roster is in join order.
    ASSERT_TRUE(PumpUntil([&] { return bob.sink.Roster().size() == 2 && bob.sink.Roster()[0].role == 0xC0000000; }));
    Settle();
    for (Member* member : {&ann, &bob}) {
        auto modify = member->sink.Of(SinkEvent::ROSTER).back();
        EXPECT_EQ(3, modify.result);
        ASSERT_EQ(1u, modify.roster.size());
        EXPECT_EQ(ann.userId, modify.roster[0].userId);
        EXPECT_EQ("Ann", modify.roster[0].name);
    }

    // Ann cannot change Bob's role nor put Bob into a channel.
    TraceCapture trace;
    // Counted before the forbidden requests: any event they cause at Bob's sink, of whatever kind,
    // makes the later comparison fail.
    size_t bobEvents = bob.sink.events.size();
    EXPECT_EQ(DV_OK, ann.session->ModifyUserRole(bob.userId, 0x80000000));
    EXPECT_EQ(DV_OK, ann.session->JoinChannel(bob.userId, speaker, 1));
    const uint8_t voice[] = {1, 2, 3};
    // Ann joins the channel herself and speaks into it. Had her request put Bob there, her data
    // would reach him and raise his event count.
    ann.session->JoinChannel(ann.userId, speaker, 1);
    ann.session->SendData(speaker, 4, 1, 1, 0, sizeof voice, voice, 0, 0);
    Settle();
    EXPECT_EQ(bobEvents, bob.sink.events.size()) << Describe(bob.sink.events.back());
    // One refusal for the role and one for the channel. Ann's requests for herself add none. As
    // with the dropped command, the calls returned DV_OK and the hub did the refusing.
    EXPECT_EQ(2u, trace.Matching("; refused").size());
}

TEST_F(InProcessSessionTest, ALeaveIsAnsweredAndAnnouncedAndEndsTheSessionObjectsRequests)
{
    Member& ann = Joined("Ann", 101);
    Member& bob = Joined("Bob", 102);
    Settle();

    // A session id that is not the object's own is rejected at once and does not start a leave, so
    // the proper call on the next line is still accepted.
    EXPECT_EQ(DV_ERROR_ARGUMENT, bob.session->LeaveSession(bob.sessionId + 1, 7));
    EXPECT_EQ(DV_OK, bob.session->LeaveSession(bob.sessionId, 7));
    EXPECT_EQ(DV_ERROR_STATE, bob.session->LeaveSession(bob.sessionId, 7)) << "already leaving";
    ASSERT_TRUE(PumpUntil([&] { return bob.sink.Count(SinkEvent::LEAVE) == 1; }));
    Settle();
    auto leave = bob.sink.Of(SinkEvent::LEAVE)[0];
    EXPECT_EQ(0, leave.result);
    EXPECT_EQ(0u, leave.error);
    // The reason given to LeaveSession comes back unchanged in the answer.
    EXPECT_EQ(7u, leave.reason);
    auto removed = ann.sink.Of(SinkEvent::ROSTER).back();
    EXPECT_EQ(2, removed.result);
    ASSERT_EQ(1u, removed.roster.size());
    EXPECT_EQ(bob.userId, removed.roster[0].userId);

    const uint8_t pdu[] = {0xA0};
    // Outside a session the object itself turns requests down with a state error, unlike the
    // requests inside a session that the hub refuses later.
    EXPECT_EQ(DV_ERROR_STATE, bob.session->SendCommand(bob.sessionId, 1, 1, pdu, 0));
    EXPECT_EQ(DV_ERROR_STATE, bob.session->SendData(1, 4, 1, 1, 0, 1, pdu, 0, 0));

    // The object can join again, as a new user of the same session.
    Join(bob);
    // The answer to Bob's first join is still in his sink, so the second one is waited for.
    WaitForJoin(bob, 2);
    EXPECT_EQ(ann.sessionId, bob.sessionId);
    EXPECT_TRUE(PumpUntil([&] { return ann.sink.Roster().size() == 2; }));
}

TEST_F(InProcessSessionTest, AVanishedMemberIsAnnouncedAsRemovedAndTheMeetingGoesOn)
{
    Member& ann = Joined("Ann", 101);
    Member& bob = Joined("Bob", 102);
    Settle();
    uint32_t bobUser = bob.userId;
    Destroy(bob);  // no leave
    ASSERT_TRUE(PumpUntil([&] { return ann.sink.Roster().size() == 1; }));
    auto removed = ann.sink.Of(SinkEvent::ROSTER).back();
    EXPECT_EQ(2, removed.result);
    EXPECT_EQ(bobUser, removed.roster[0].userId);

    const uint8_t pdu[] = {0xA0, 0x01};
    // Ann's own copy of the command shows that the hub still relays for the members who remain.
    EXPECT_EQ(DV_OK, ann.session->SendCommand(ann.sessionId, 1, sizeof pdu, pdu, 0));
    EXPECT_TRUE(PumpUntil([&] { return ann.sink.Commands().size() == 1; }));
}

TEST_F(InProcessSessionTest, ADroppedLinkIsToldAsALeaveThenRejoinedUnderANewUserId)
{
    Member& ann = Joined("Ann", 101);
    Member& bob = Joined("Bob", 102);
    Settle();
    uint32_t oldUser = ann.userId;
    // Forgets the first join, so the sequence collected below starts with the broken link.
    ann.sink.events.clear();

    // The second argument is the number of attempts that fail before one succeeds. With 1, the
    // sink sees one failed join and then a good one; with 0, as in the loopback test, the first
    // attempt already succeeds.
    ASSERT_EQ(DV_OK, DrumvelTest_DropConnection(ann.session, 1));
    ASSERT_TRUE(PumpUntil([&] {
        auto joins = ann.sink.Of(SinkEvent::JOIN);
        return !joins.empty() && joins.back().result == 0;
    }));
    Settle();
    std::vector<std::string> seen;
    for (const SinkEvent& e : ann.sink.events) {
        // Roster and channel events are left out. The text is cut to 30 characters, which keeps
        // the kind, the result and the error and leaves out the ids, which differ from run to run.
        if (e.kind == SinkEvent::LEAVE || e.kind == SinkEvent::JOIN || e.kind == SinkEvent::USER_DATA)
            seen.push_back(Describe(e).substr(0, 30));
    }
    auto joins = ann.sink.Of(SinkEvent::JOIN);
    // The failed attempt comes before the request for user data: the sink is asked again only for
    // the attempt that gets through. The last entry is built from the event itself, so for that
    // one the comparison checks the position; its success was established by the wait above.
    const std::vector<std::string> expected = {
        "leave result=-1 error=0xFDEA r", "join result=-1 error=0xFDEA se", "user-data",
        Describe(joins.back()).substr(0, 30)};
    EXPECT_EQ(expected, seen);
    EXPECT_EQ(ann.sessionId, joins.back().sessionId);
    EXPECT_NE(oldUser, joins.back().userId);

    // Bob sees Ann's old user id go and the new one come, on the same node.
    uint32_t newUser = joins.back().userId;
    // True only when the user is in Bob's roster and sits on node 101, so a new id on a different
    // node does not satisfy the wait.
    auto hasUser = [&](uint32_t user) {
        for (const RosterRow& row : bob.sink.Roster()) {
            if (row.userId == user)
                return row.nodeId == 101;
        }
        return false;
    };
    EXPECT_TRUE(PumpUntil([&] { return hasUser(newUser) && !hasUser(oldUser); }));
    // Bob and the new Ann: the old id has been replaced, not added to.
    EXPECT_EQ(2u, bob.sink.Roster().size());
}

TEST_F(InProcessSessionTest, BreakoutSessionsAreSessionsOfTheirOwn)
{
    Member& ann = Joined("Ann", 101);
    Member& bob = Make("Bob", 102);
    Member& cid = Make("Cid", 103);
    // Same conference, key and site as Ann's join. Bob and Cid also pass the same pair 1, 2 and so
    // land in one session, apart from Ann's.
    for (Member* member : {&bob, &cid})
        EXPECT_EQ(DV_OK, member->session->JoinBoSession("10.1.1.1", 443, 0, kTicket, sizeof kTicket, nullptr, 0, 1, 2,
                                                         nullptr, 0, kMeetingKey, kSite, m_conf));
    EXPECT_EQ("JoinBoSession(10.1.1.1, 443, 0, [4: 10 20 30 40], [0:], 1, 2, [0:], " + std::to_string(kMeetingKey) +
                  ", 44, " + std::to_string(m_conf) + ")\n",
              CallLog(bob.session));
    WaitForJoin(bob);
    WaitForJoin(cid);
    Settle();
    EXPECT_NE(0u, bob.sessionId);
    EXPECT_NE(ann.sessionId, bob.sessionId);
    EXPECT_EQ(bob.sessionId, cid.sessionId);
    // Ann sees only herself, although all three are in the same conference.
    EXPECT_EQ(1u, ann.sink.Roster().size());
    EXPECT_EQ(2u, bob.sink.Roster().size());
    EXPECT_NE(ann.sink.Channel("AUDIO_SPEAKER")->channelId, bob.sink.Channel("AUDIO_SPEAKER")->channelId);
}

TEST_F(InProcessSessionTest, AJoinWithAnotherMeetingKeyIsRefused)
{
    // Ann's join comes first, so the meeting exists with kMeetingKey by the time Eve asks with a
    // key one higher.
    Joined("Ann", 101);
    Member& eve = Make("Eve", 666);
    Join(eve, kMeetingKey + 1);
    WaitForJoin(eve);
    auto join = eve.sink.Of(SinkEvent::JOIN)[0];
    EXPECT_EQ(-1, join.result);
    EXPECT_EQ(static_cast<uint32_t>(DV_SESSION_REFUSED), join.error);
    EXPECT_EQ(0u, join.sessionId);
    // A refused object is in no session, so the request fails at once with a state error.
    EXPECT_EQ(DV_ERROR_STATE, eve.session->ModifyUserRole(0, 0));
    // The refused object may try again.
    Join(eve);
    WaitForJoin(eve, 2);
    EXPECT_NE(0u, eve.sessionId);
}

TEST_F(InProcessSessionTest, OnlyOneJoinAtATime)
{
    Member& ann = Make("Ann", 101);
    Join(ann);
    // Ann's first join is not answered yet. The second is rejected by its return value and leaves
    // no trace at the sink, which the single JOIN event below confirms.
    EXPECT_EQ(DV_ERROR_STATE, ann.session->JoinSession("10.1.1.1", 443, 0, nullptr, 0, nullptr, 0, nullptr, 0,
                                                        kMeetingKey, kSite, m_conf));
    WaitForJoin(ann);
    Settle();
    EXPECT_EQ(1u, ann.sink.Count(SinkEvent::JOIN));
    EXPECT_EQ(1u, ann.sink.Roster().size());
}

TEST_F(InProcessSessionTest, SinkCallsComeOnTheThreadThatMadeTheObject)
{
    Member& ann = Joined("Ann", 101);
    Settle();
    // The sink lives on this thread's stack while the worker fills it. It is read here after
    // worker.join(), when the worker can no longer write to it.
    RecordingSessionSink sink;
    sink.userData = JoinUserData("Bob", 102);
    DWORD workerId = 0;
    bool done = false;
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        IMmClientSession* session = nullptr;
        // A failed ASSERT in the lambda leaves just the lambda, not the test. The done flag is
        // what tells the test that the worker got to its end.
        ASSERT_EQ(DV_OK, m_entries.create(kMmSessionVersion, &sink, &session));
        session->JoinSession("127.0.0.1", 1, 0, nullptr, 0, nullptr, 0, nullptr, 0, kMeetingKey, kSite, m_conf);
        // Events are delivered through the message queue of the thread that made the object, so
        // the worker has to pump for itself.
        PumpUntil([&] { return sink.Commands().size() == 1; });
        m_entries.destroy(kMmSessionVersion, &session);
        done = true;
    });
    // The command is sent from this thread; the worker's sink gets it on
    // the worker.
    ASSERT_TRUE(PumpUntil([&] { return ann.sink.Roster().size() == 2; }));
    const uint8_t pdu[] = {0xA0};
    ann.session->SendCommand(ann.sessionId, 1, 1, pdu, 0);
    worker.join();
    ASSERT_TRUE(done);
    ASSERT_EQ(1u, sink.Commands().size());
    for (const SinkEvent& e : sink.events)
        EXPECT_EQ(workerId, e.thread) << Describe(e);
}

// The message-only windows of the session library that belong to a thread.
int SinkWindowsOf(DWORD thread)
{
    int count = 0;
    HWND window = nullptr;
    // Each window found is handed back as the place to continue from, until none is left. The
    // class alone is not enough to count by: objects on other threads, such as Ann's, have windows
    // of the same class.
    while ((window = FindWindowExW(HWND_MESSAGE, window, L"DrumvelSessionSink", nullptr)) != nullptr) {
        if (GetWindowThreadProcessId(window, nullptr) == thread)
            ++count;
    }
    return count;
}

TEST_F(InProcessSessionTest, AnObjectMayBeDestroyedFromAnotherThreadThanItsOwn)
{
    Member& ann = Joined("Ann", 101);
    RecordingSessionSink sink;
    sink.userData = JoinUserData("Bob", 102);
    IMmClientSession* session = nullptr;
    DWORD workerId = 0;
    // The worker writes workerId and session before it sets made, so this thread may read both
    // once it has seen the flag.
    std::atomic<bool> made{false}, stop{false};
    std::thread worker([&] {
        workerId = GetCurrentThreadId();
        if (m_entries.create(kMmSessionVersion, &sink, &session) == DV_OK)
            session->JoinSession("127.0.0.1", 1, 0, nullptr, 0, nullptr, 0, nullptr, 0, kMeetingKey, kSite, m_conf);
        made = true;
        // The worker has to go on pumping: the destroy from the other thread is carried out in its
        // message loop.
        PumpUntil([&] { return stop.load(); }, 10000);
    });
    ASSERT_TRUE(PumpUntil([&] { return made && ann.sink.Roster().size() == 2; }));
    // One window per live session object. The check also shows that the count of 0 further down is
    // a change and not a search that finds nothing.
    EXPECT_EQ(1, SinkWindowsOf(workerId));

    EXPECT_EQ(DV_OK, m_entries.destroy(kMmSessionVersion, &session));
    EXPECT_EQ(nullptr, session);
    // The destroy waited for the worker, which freed the object and its
    // window at its next message; the hub sees the member go.
    EXPECT_EQ(0, SinkWindowsOf(workerId));
    EXPECT_TRUE(PumpUntil([&] { return ann.sink.Roster().size() == 1; }));
    stop = true;
    worker.join();
}

// As a library that ends its threads: a destroy from another thread returns
// only once the sink call under way on the object's thread has ended.
TEST_F(InProcessSessionTest, ADestroyFromAnotherThreadWaitsForTheSinkCallUnderWay)
{
    Member& ann = Joined("Ann", 101);
    Settle();
    RecordingSessionSink sink;
    sink.userData = JoinUserData("Bob", 102);
    // Two manual-reset events: inSink tells that the callback has been entered, release lets it go
    // on.
    HANDLE inSink = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    sink.onEvent = [&](const SinkEvent& e) {
        // Just the command blocks; the join, roster and channel events must pass, or Bob would not
        // get as far as receiving it.
        if (e.kind != SinkEvent::COMMAND)
            return;
        SetEvent(inSink);
        // The limit keeps the worker from hanging for good if the test fails before it sets the
        // event.
        WaitForSingleObject(release, 5000);
    };
    IMmClientSession* session = nullptr;
    std::atomic<bool> made{false}, stop{false};
    std::thread worker([&] {
        if (m_entries.create(kMmSessionVersion, &sink, &session) == DV_OK)
            session->JoinSession("127.0.0.1", 1, 0, nullptr, 0, nullptr, 0, nullptr, 0, kMeetingKey, kSite, m_conf);
        made = true;
        PumpUntil([&] { return stop.load(); }, 10000);
    });
    ASSERT_TRUE(PumpUntil([&] { return made && ann.sink.Roster().size() == 2; }));
    const uint8_t pdu[] = {0xA0};
    ann.session->SendCommand(ann.sessionId, 1, 1, pdu, 0);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(inSink, 5000)) << "the worker's sink has the command";

    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        m_entries.destroy(kMmSessionVersion, &session);
        destroyed = true;
    });
    // Gives a destroy that does not wait time to return and set the flag. The callback is still
    // held at this point, since release is set only after the check.
    Sleep(200);
    EXPECT_FALSE(destroyed) << "the destroy returned while the sink call was under way";
    SetEvent(release);
    destroyer.join();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(nullptr, session);
    stop = true;
    worker.join();
    CloseHandle(inSink);
    CloseHandle(release);
}

TEST_F(InProcessSessionTest, ASinkMayDestroyTheObjectFromItsCallback)
{
    Member& ann = Joined("Ann", 101);
    Member& bob = Make("Bob", 102);
    // The object is destroyed in the middle of its own call to the sink. The member's own pointer
    // is passed, so it becomes null and TearDown has nothing left to destroy.
    bob.sink.onEvent = [&](const SinkEvent& e) {
        if (e.kind == SinkEvent::JOIN) {
            EXPECT_EQ(DV_OK, m_entries.destroy(kMmSessionVersion, &bob.session));
        }
    };
    Join(bob);
    // Three roster events at Ann's sink: her own join, Bob's coming and Bob's going.
    ASSERT_TRUE(PumpUntil([&] { return ann.sink.Count(SinkEvent::ROSTER) == 3; }));
    Settle();
    EXPECT_EQ(nullptr, bob.session);
    EXPECT_EQ(1u, bob.sink.Count(SinkEvent::JOIN)) << "nothing after the object is gone";
    EXPECT_EQ(2, ann.sink.Of(SinkEvent::ROSTER).back().result);
}

TEST_F(InProcessSessionTest, TheCallLogHoldsEveryCallWithItsArguments)
{
    Member& ann = Make("Ann", 101);
    const uint8_t userData[] = {0xFA, 0x00};
    // The second byte block is user data passed with the call; the log shows it as its size and
    // its hex bytes, and an empty block as [0:].
    ann.session->JoinSession("10.1.1.1", 443, 1, kTicket, sizeof kTicket, userData, sizeof userData, nullptr, 0, 77,
                             kSite, m_conf);
    WaitForJoin(ann);
    // Channel 5 is not one the hub announced. The log records the call as it was made, whatever
    // the hub does with it.
    ann.session->JoinChannel(ann.userId, 5, 1);
    const uint32_t location = 0;
    ann.session->SetOption(MM_SESSION_OPTION_LOCATION, "Room 1");
    // The number is passed by address and logged as its value, 0, while the text option above is
    // logged as text.
    ann.session->SetOption(MM_SESSION_OPTION_DWORD, &location);
    ann.session->SubscribeChannel(5, 1);
    const std::string joinLine = "JoinSession(10.1.1.1, 443, 1, [4: 10 20 30 40], [2: fa 00], [0:], 77, 44, " +
                                 std::to_string(m_conf) + ")\n";
    EXPECT_EQ(joinLine + "JoinChannel(" + std::to_string(ann.userId) +
                  ", 5, 1)\nSetOption(16, Room 1)\nSetOption(15, 0)\nSubscribeChannel(5, 1)\n",
              CallLog(ann.session));
    EXPECT_EQ(DV_OK, DrumvelTest_ClearCallLog(ann.session));
    // Longer than the log writes out: the line gives the full size, 40, then the first bytes and
    // an ellipsis. The checks look at the start and the end of the line and leave open how many
    // bytes are shown.
    std::vector<uint8_t> big(40, 0xAB);
    ann.session->SendData(9, 4, 1, 1, 0, static_cast<uint32_t>(big.size()), big.data(), 68, 100);
    std::string line = CallLog(ann.session);
    EXPECT_EQ(0u, line.find("SendData(9, 4, 1, 1, 0, [40: ab ab")) << line;
    EXPECT_NE(std::string::npos, line.find(" ab ...], 68, 100)\n")) << line;
}

TEST_F(InProcessSessionTest, InjectedRosterChangesReachOnlyTheirObject)
{
    Member& ann = Joined("Ann", 101);
    Member& bob = Joined("Bob", 102);
    Settle();
    size_t bobRosters = bob.sink.Count(SinkEvent::ROSTER);
    // The entry reaches the sink with node 777, ticket user 778, the user id, the name and the
    // role as given, although the hub has no such user.
    const DrumvelTestRosterEntry ghost[] = {{777, 778, 779, 0x3010ABCD, "Ghost", 0x00800000}};
    EXPECT_EQ(DV_OK, DrumvelTest_InjectRoster(ann.session, 1, ghost, 1));
    ASSERT_TRUE(PumpUntil([&] { return ann.sink.Roster().size() == 3; }));
    auto injected = ann.sink.Of(SinkEvent::ROSTER).back();
    EXPECT_EQ(1, injected.result);
    EXPECT_EQ("Ghost", injected.roster[0].name);
    EXPECT_EQ(0x3010ABCDu, injected.roster[0].userId);
    EXPECT_EQ(777u, injected.roster[0].nodeId);
    EXPECT_EQ(778u, injected.roster[0].ticketUserId);
    EXPECT_EQ(0x00800000u, injected.roster[0].role);
    EXPECT_EQ(bobRosters, bob.sink.Count(SinkEvent::ROSTER));

    Member& idle = Make("Idle", 103);
    // An object that has not joined has no roster to change, hence a state error. A null list with
    // a count of 1 is an argument error, even for a joined object.
    EXPECT_EQ(DV_ERROR_STATE, DrumvelTest_InjectRoster(idle.session, 1, ghost, 1));
    EXPECT_EQ(DV_ERROR_ARGUMENT, DrumvelTest_InjectRoster(ann.session, 1, nullptr, 1));
}

TEST_F(InProcessSessionTest, AnInjectedLeaveIsToldAsGivenAndTheHubSeesTheMemberGo)
{
    Member& ann = Joined("Ann", 101);
    Member& bob = Joined("Bob", 102);
    Settle();
    // Result 1, the error and reason 3 reach the sink exactly as passed. The error is the one that
    // a broken link brings, so the wait below can show that the error code alone does not start a
    // rejoin.
    EXPECT_EQ(DV_OK, DrumvelTest_InjectLeave(bob.session, 1, DV_SESSION_RECONNECTING, 3));
    ASSERT_TRUE(PumpUntil([&] { return bob.sink.Count(SinkEvent::LEAVE) == 1 && ann.sink.Roster().size() == 1; }));
    auto leave = bob.sink.Of(SinkEvent::LEAVE)[0];
    EXPECT_EQ(1, leave.result);
    EXPECT_EQ(static_cast<uint32_t>(DV_SESSION_RECONNECTING), leave.error);
    EXPECT_EQ(3u, leave.reason);
    PumpFor(kLongerThanAReconnectDelay);
    EXPECT_EQ(1u, bob.sink.Count(SinkEvent::JOIN)) << "an injected leave does not rejoin";
    // The injected leave has ended the session, so there is none left to leave.
    EXPECT_EQ(DV_ERROR_STATE, DrumvelTest_InjectLeave(bob.session, 0, 0, 0));
}

TEST_F(SessionTest, AJoinWithoutAHubIsGivenUp)
{
    // A port nobody listens on: bound for a moment, then let go.
    WSADATA wsa;
    ASSERT_EQ(0, WSAStartup(MAKEWORD(2, 2), &wsa));
    SOCKET probe = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is 0, so bind picks a free one and getsockname reads back which it
    // was.
    int length = sizeof address;
    ASSERT_EQ(0, bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address));
    ASSERT_EQ(0, getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length));
    closesocket(probe);
    WSACleanup();

    Member& ann = Make("Ann", 101);
    // The port was read back in network byte order, so it is turned round for JoinSession. No mode
    // variable is set in this fixture, so the object really dials that port.
    EXPECT_EQ(DV_OK, ann.session->JoinSession("10.1.1.1", ntohs(address.sin_port), 0, nullptr, 0, nullptr, 0,
                                              nullptr, 0, kMeetingKey, kSite, m_conf));
    WaitForJoin(ann);
    auto join = ann.sink.Of(SinkEvent::JOIN)[0];
    EXPECT_EQ(-1, join.result);
    EXPECT_EQ(static_cast<uint32_t>(DV_SESSION_HUB_UNREACHABLE), join.error);
}

TEST_F(LoopbackSessionTest, ALinkThatBreaksIsRejoinedAndAHubThatGoesIsToldAsReconnecting)
{
    Member& ann = Joined("Ann", 101);
    Member& bob = Joined("Bob", 102);
    ASSERT_TRUE(PumpUntil([&] { return ann.sink.Roster().size() == 2; }));
    uint32_t oldUser = ann.userId;

    // With 0 failed attempts the next JOIN event is already the successful one, which is why the
    // wait is for two answers in all.
    ASSERT_EQ(DV_OK, DrumvelTest_DropConnection(ann.session, 0));
    WaitForJoin(ann, 2);
    EXPECT_NE(oldUser, ann.userId);
    EXPECT_EQ(bob.sessionId, ann.sessionId);
    auto leaves = ann.sink.Of(SinkEvent::LEAVE);
    ASSERT_EQ(1u, leaves.size());
    EXPECT_EQ(static_cast<uint32_t>(DV_SESSION_RECONNECTING), leaves[0].error);
    EXPECT_TRUE(PumpUntil([&] {
        auto roster = bob.sink.Roster();
        // Ann's new row may stand in either place. The size of 2 also requires that her old id has
        // gone.
        return roster.size() == 2 && (roster[0].userId == ann.userId || roster[1].userId == ann.userId);
    }));

    // Without the hub both are told of a broken link, then of an attempt
    // that found no hub.
    m_hub.Kill();
    for (Member* member : {&ann, &bob}) {
        // Ann already has the leave from her dropped link, while Bob's link has held until now.
        size_t leavesBefore = member == &ann ? 1 : 0;
        EXPECT_TRUE(PumpUntil([&] { return member->sink.Count(SinkEvent::LEAVE) == leavesBefore + 1; }));
        EXPECT_EQ(static_cast<uint32_t>(DV_SESSION_RECONNECTING), member->sink.Of(SinkEvent::LEAVE).back().error);
        // Counted after the leave was seen, so the join waited for next is an attempt made without
        // a hub.
        size_t joinsBefore = member->sink.Count(SinkEvent::JOIN);
        EXPECT_TRUE(PumpUntil([&] { return member->sink.Count(SinkEvent::JOIN) > joinsBefore; }));
        auto join = member->sink.Of(SinkEvent::JOIN).back();
        EXPECT_EQ(-1, join.result);
        EXPECT_EQ(static_cast<uint32_t>(DV_SESSION_RECONNECTING), join.error);
        for (const SinkEvent& e : member->sink.events)
            EXPECT_EQ(GetCurrentThreadId(), e.thread) << Describe(e);
    }
}

TEST_F(InProcessSessionTest, ReconnectingIsGivenUpAfterItsLastAttempt)
{
    Member& ann = Joined("Ann", 101);
    // More failures than the object makes attempts, so none gets through.
    ASSERT_EQ(DV_OK, DrumvelTest_DropConnection(ann.session, 1000));
    ASSERT_TRUE(PumpUntil(
        [&] { return ann.sink.Of(SinkEvent::JOIN).back().error == static_cast<uint32_t>(DV_SESSION_GAVE_UP); },
        10000));
    auto joins = ann.sink.Of(SinkEvent::JOIN);
    // The first join, the failed attempts but the last, the last.
    ASSERT_EQ(1u + kDrumvelReconnectAttempts, joins.size());
    for (size_t i = 1; i + 1 < joins.size(); ++i)
        EXPECT_EQ(static_cast<uint32_t>(DV_SESSION_RECONNECTING), joins[i].error) << i;
    EXPECT_EQ(-1, joins.back().result);
    // Given up, the object may be asked to join again.
    Join(ann);
    // Waits for one answer beyond those already counted. The join is a fresh request, and the
    // failures asked for earlier no longer hold it back.
    WaitForJoin(ann, joins.size() + 1);
    EXPECT_EQ(0, ann.sink.Of(SinkEvent::JOIN).back().result);
}

// The telephony service through the test hook, one row per mode: what the
// caller's sink got, how late, and that the other member got the request
// alone.
TEST_F(InProcessSessionTest, TheCallServiceAnswersTheCallerAsTheTestScriptsIt)
{
    using Clock = std::chrono::steady_clock;
    // Without a script the service accepts at once, with the caller's call model 1 and its number
    // 601 as the call-in. The row accept=4321@300 replaces the number and answers after 300 ms;
    // none leaves the request unanswered.
    struct Row {
        const char* script;
        bool answered;
        uint32_t result, callModel;
        std::string callIn;
        int lateMs;
    } rows[] = {
        {nullptr, true, 0, 1, "601", 0},
        {"refuse=9", true, 9, 1, "601", 0},
        {"wrong-model", true, 0, 0, "601", 0},
        {"accept=4321@300", true, 0, 1, "4321", 300},
        {"none", false, 0, 0, "", 0},
    };
    std::vector<uint8_t> request = callpdu::CallRequest();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.script ? row.script : "no script");
        // Members of earlier rows stay joined until TearDown, so each row needs a meeting of its
        // own, or their copies and counts would mix.
        ++m_conf;
        ASSERT_EQ(DV_OK, DrumvelTest_ScriptCallService(row.script));
        Member& ann = Make("Ann", 601);
        // Replaces the user data from Make before the join: the service answers according to the
        // call model, 1, and the number carried here.
        ann.sink.userData = callpdu::HybridJoinUserData("Ann", 601, 1);
        Join(ann);
        WaitForJoin(ann);
        Member& bob = Joined("Bob", 602);
        Settle();

        Clock::time_point start = Clock::now();
        EXPECT_EQ(DV_OK, ann.session->SendCommand(ann.sessionId, 1, static_cast<uint32_t>(request.size()),
                                                  request.data(), 0));
        // The caller gets its own request back like any member, and then the answer. Without an
        // answer the echo is all there is.
        size_t expected = row.answered ? 2 : 1;
        EXPECT_TRUE(PumpUntil([&] { return ann.sink.Commands().size() >= expected; }));
        Clock::time_point answered = Clock::now();
        // Time for an answer that should not come, in the row without one, or for a copy that
        // strays to Bob.
        Settle();
        EXPECT_EQ(1u, bob.sink.Commands().size()) << "the request alone";
        auto commands = ann.sink.Commands();
        ASSERT_EQ(expected, commands.size());
        EXPECT_EQ(Bytes(request), Bytes(commands[0].bytes));
        if (!row.answered)
            continue;
        // Checks the lower bound alone: a slow machine may answer later, but an answer before the
        // scripted delay is wrong.
        EXPECT_LE(std::chrono::milliseconds(row.lateMs), answered - start);
        // The answer comes from a sender of its own, neither the caller nor the other member.
        EXPECT_NE(ann.userId, commands[1].userId);
        EXPECT_NE(bob.userId, commands[1].userId);
        callpdu::CallResult result = callpdu::ReadCallResult(commands[1].bytes);
        ASSERT_TRUE(result.ok);
        EXPECT_EQ(row.result, result.result);
        EXPECT_EQ(row.callModel, result.record.dwCallModel);
        EXPECT_EQ(row.callIn, result.record.strThirdText);
    }
    // A script that cannot be read is refused with an argument error.
    EXPECT_EQ(DV_ERROR_ARGUMENT, DrumvelTest_ScriptCallService("later"));
}

// A late answer whose caller has gone reaches nobody, and the script goes on
// with the next caller.
TEST_F(InProcessSessionTest, ALateAnswerForAGoneCallerReachesNobody)
{
    // The first request is to be refused with 4 after 200 ms, the next accepted at once. The
    // different results tell which step answered.
    ASSERT_EQ(DV_OK, DrumvelTest_ScriptCallService("refuse=4@200,accept"));
    Member& ann = Make("Ann", 601);
    ann.sink.userData = callpdu::HybridJoinUserData("Ann", 601, 0);
    Join(ann);
    WaitForJoin(ann);
    Member& bob = Make("Bob", 602);
    bob.sink.userData = callpdu::HybridJoinUserData("Bob", 602, 0);
    Join(bob);
    WaitForJoin(bob);
    std::vector<uint8_t> request = callpdu::CallRequest();
    EXPECT_EQ(DV_OK, ann.session->SendCommand(ann.sessionId, 1, static_cast<uint32_t>(request.size()),
                                              request.data(), 0));
    // Pumps for 100 ms: long enough for the hub to take Ann's request, and short of the 200 ms
    // after which its answer is due.
    Settle();
    Destroy(ann);
    EXPECT_EQ(DV_OK, bob.session->SendCommand(bob.sessionId, 1, static_cast<uint32_t>(request.size()),
                                              request.data(), 0));
    // Runs well past the 200 ms, so an answer to Ann that went astray would be in Bob's sink by
    // now.
    PumpFor(500);
    auto commands = bob.sink.Commands();
    ASSERT_EQ(3u, commands.size()) << "Ann's request, its own, and its answer";
    callpdu::CallResult result = callpdu::ReadCallResult(commands[2].bytes);
    ASSERT_TRUE(result.ok);
    // Result 0 and Bob's own number 602: his request used the second step of the script, although
    // the first step's answer had nobody to go to.
    EXPECT_EQ(0u, result.result);
    EXPECT_EQ("602", result.record.strThirdText);
}

} // namespace
