// The hybrid controller's telephony call: the request (PDU 174), the
// reaction to the service's answer (PDU 253) and the session given up after
// a failed call.
#include "HybridSessionHarness.h"
#include "RtpPacketBytes.h"
#include "TraceCapture.h"

#include <functional>

namespace {

class HybridCallTest : public HybridSessionTest
{
protected:
    ScriptedSession& Session() { return ctrl->session; }
    // "user node" of each roster record.
    Lines Roster() const
    {
        Lines users;
        for (PUserInfo info = ctrl->m_UserInfoList.First(); info; info = ctrl->m_UserInfoList.Next(info->dwUserID))
            users.push_back(Line("user", {info->dwUserID, info->dwNodeID}));
        return users;
    }
};

TEST_F(HybridCallTest, CallRequestCarriesTheHostParametersWithCallModelZero)
{
    Joined(1);
    const MmHostMediaSessionInfo call = {4, 9, 1, L"srv\u00e9", L"c-12"};
    EXPECT_EQ(0, ctrl->MMCallMediaServer(&call));
    ASSERT_EQ(1u, Session().sent.size());
    const SentCommand& sent = Session().sent[0];
    EXPECT_EQ(kSessionId, sent.sessionId);
    std::unique_ptr<CMmPdu> pdu(MmDecodeCommand(static_cast<uint32_t>(sent.bytes.size()), sent.bytes.data()));
    auto* request = dynamic_cast<CMmPduTavrinCall*>(pdu.get());
    ASSERT_NE(nullptr, request);
    const MmMediaSessionInfo* media = request->m_pMediaSessionInfo;
    ASSERT_NE(nullptr, media);
    EXPECT_EQ(4u, media->dwVersion);
    EXPECT_EQ(9u, media->dwHybridEnabled) << "the host's value, not the beep word";
    EXPECT_EQ(0u, media->dwCallModel);
    EXPECT_EQ("srv\xc3\xa9", media->strAppSrvAddr);
    EXPECT_EQ("c-12", media->dwTavrinConfId);
    EXPECT_EQ("", media->strThirdText);
}

TEST_F(HybridCallTest, CallRequestBeforeTheJoinSendsNothing)
{
    Init();
    ASSERT_EQ(0, Start());
    const MmHostMediaSessionInfo call = {4, 9, 0, L"srv", L"c-12"};
    EXPECT_EQ(0, ctrl->MMCallMediaServer(&call));
    ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    EXPECT_EQ(0, ctrl->MMCallMediaServer(nullptr));
    EXPECT_TRUE(Session().sent.empty());
    EXPECT_TRUE(notify.Take().empty());
}

// The reaction to the answer, by the state it finds and what it carries. An
// accepted call makes the own user a speaker in the meeting (31008); a
// repeated one finds him speaking already.
TEST_F(HybridCallTest, CallResultTable)
{
    struct Row {
        const char* what;
        bool inMeeting;  // a first answer was accepted before
        uint32_t callModel;
        uint32_t result;
        int recordModel;  // -1: no media-session record
        const char* text;
        Posted posted;
        Lines sink;
        int state;
        int lastError;
        int callInId;
        bool sessionLeft;
    } rows[] = {
        {"first accepted", false, 0, 0, 0, "1234",
         {{31016, 0}, {31005, kOwnNode}, {31001, kOwnNode}, {31008, kOwnNode}},
         {"notify 31016 0", "roster 41 31005", "mute 41 31001"}, HYBRID_CALL_JOINED, 0, 1234, false},
        {"accepted, empty text", false, 0, 0, 0, "", {{31016, 0}, {31005, kOwnNode}, {31001, kOwnNode}, {31008, kOwnNode}},
         {"notify 31016 0", "roster 41 31005", "mute 41 31001"}, HYBRID_CALL_JOINED, 0, 0, false},
        {"accepted, call model 1", false, 1, 0, 1, " -42x",
         {{31016, 0}, {31005, kOwnNode}, {31001, kOwnNode}, {31008, kOwnNode}},
         {"notify 31016 0", "roster 41 31005", "mute 41 31001"}, HYBRID_CALL_JOINED, 0, -42, false},
        {"accepted, number past 32 bits", false, 0, 0, 0, "99999999999999999999",
         {{31016, 0}, {31005, kOwnNode}, {31001, kOwnNode}, {31008, kOwnNode}},
         {"notify 31016 0", "roster 41 31005", "mute 41 31001"}, HYBRID_CALL_JOINED, 0, 2147483647, false},
        {"repeated accepted", true, 0, 0, 0, "77", {{31017, 0}, {31005, kOwnNode}, {31001, kOwnNode}},
         {"notify 31017 0", "roster 41 31005", "mute 41 31001"}, HYBRID_CALL_JOINED, 0, 77, false},
        {"other call model", false, 1, 0, 0, "5", {}, {}, HYBRID_CALL_VOIP_JOINED, 0, 0, false},
        {"no record", false, 0, 0, -1, "", {}, {}, HYBRID_CALL_VOIP_JOINED, 0, 0, false},
        {"refused in state 1", false, 0, 5, 0, "", {{31016, 1}}, {"notify 31016 3"}, HYBRID_CALL_FAILED, 5, 0, true},
        {"refused in state 3", true, 0, 5, 0, "", {{31004, kOwnNode}, {31017, 1}},
         {"roster 41 31004", "notify 31017 3"}, HYBRID_CALL_FAILED, 5, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        if (row.inMeeting)
            InMeeting();
        else
            Joined(row.callModel);
        MmMediaSessionInfo media;
        media.dwCallModel = static_cast<uint32_t>(row.recordModel);
        media.strThirdText = row.text;
        ctrl->Command(CallResultCommand(row.result, row.recordModel < 0 ? nullptr : &media));
        EXPECT_EQ(row.posted, notify.Take());
        EXPECT_EQ(row.sink, host.calls);
        EXPECT_EQ(row.state, ctrl->CallState());
        EXPECT_EQ(row.lastError, ctrl->MMGetLastError());
        EXPECT_EQ(row.callInId, ctrl->MMGetCallInUserID());
        bool left = std::find(Session().calls.begin(), Session().calls.end(),
                              "LeaveSession " + std::to_string(kSessionId) + " 0") != Session().calls.end();
        EXPECT_EQ(row.sessionLeft, left);
        EXPECT_EQ(row.sessionLeft, !ctrl->HasSession());
    }
}

TEST_F(HybridCallTest, AcceptedCallMakesTheOwnUserASpeakerAndStartsTheProber)
{
    Joined();
    TraceCapture trace;
    ctrl->Command(CallResultCommand(0, 0, "12"));
    EXPECT_EQ(1, ctrl->m_bSpeaker);
    PUserInfo own = ctrl->m_UserInfoList.Find(kOwnUser);
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(1u, own->bSpeaker);
    EXPECT_TRUE(trace.Contains(" prober start SUCCEED."));
    // A second answer restarts the prober after stopping it.
    trace.Clear();
    ctrl->Command(CallResultCommand(0, 0, "12"));
    std::vector<std::string> lines = trace.Matching("prober st");
    ASSERT_EQ(2u, lines.size()) << ::testing::PrintToString(lines);
    EXPECT_NE(std::string::npos, lines[0].find("prober stop SUCCEED."));
    EXPECT_NE(std::string::npos, lines[1].find("prober start SUCCEED."));
}

TEST_F(HybridCallTest, CallInUserIdIsAnsweredOnlyInTheMeeting)
{
    Joined();
    ctrl->Command(CallResultCommand(0, 1, "55"));
    EXPECT_EQ(0, ctrl->MMGetCallInUserID()) << "a result for another call model is not the own call";
    ctrl->Command(CallResultCommand(0, 0, "55"));
    EXPECT_EQ(55, ctrl->MMGetCallInUserID());
    ctrl->OnLeaveSession(0, 0, 0);
    EXPECT_EQ(0, ctrl->MMGetCallInUserID());
}

TEST_F(HybridCallTest, RosterNotificationsWaitForTheAcceptedCall)
{
    Joined();
    ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob")});
    EXPECT_TRUE(notify.Take().empty()) << "before the call is answered the host hears nothing";
    ctrl->Command(CallResultCommand(0, 0, "1"));
    notify.Take();
    ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(43, 303, "Cy")});
    Posted posted = notify.Take();
    EXPECT_NE(posted.end(), std::find(posted.begin(), posted.end(), std::make_pair(WPARAM(MM_NOTIFY_USER_PRESENT), LPARAM(43))));
}

// Everyone in a hybrid meeting speaks: on a modem link the send rate is set
// again for the other speakers after each roster add or remove, not modify.
TEST_F(HybridCallTest, ModemSendRateFollowsRosterAddsAndRemoves)
{
    for (int modem : {0, 1}) {
        SCOPED_TRACE(modem ? "modem" : "no modem");
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        Joined();
        ctrl->m_bModem = modem;
        TraceCapture trace;
        // Everyone who joins speaks; the hybrid counts the telephone side as
        // one more speaker.
        ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob"), RosterEntry(43, 303, "Cy")});
        EXPECT_EQ(modem ? 3 : 0, ctrl->m_nModemSpeakerCount);
        ctrl->m_nModemSpeakerCount = 0;
        ctrl->Roster(MM_SESSION_CHANGE_MODIFY, {RosterEntry(43, 303, "Cy")});
        EXPECT_EQ(0, ctrl->m_nModemSpeakerCount);
        ctrl->Roster(MM_SESSION_CHANGE_REMOVE, {RosterEntry(42, 302, "Bob")});
        EXPECT_EQ(modem ? 2 : 0, ctrl->m_nModemSpeakerCount);
        EXPECT_EQ(modem != 0, trace.Contains("begin to adjust data bandwidth for modem connect"));
    }
}

// A refused call arrives inside the session's own callback: the session is
// left and out of reach at once, and destroyed only on the host's thread.
TEST_F(HybridCallTest, SessionGivenUpByARefusedCallIsDestroyedAtUnInitialize)
{
    InMeeting();
    // An unmuted speaker whose voice is being sent.
    ASSERT_EQ(1, ctrl->m_bSpeaker);
    ctrl->EngineWrapper()->StartRecord();
    ctrl->Command(CallResultCommand(5, 0, ""));
    EXPECT_EQ(1, Engine()->Count("StopSend " + std::to_string(ctrl->EngineWrapper()->SendChannelId())))
        << "sending stops whatever the floor says";
    EXPECT_EQ("LeaveSession " + std::to_string(kSessionId) + " 0", Session().calls.back());
    EXPECT_FALSE(ctrl->HasSession());
    const MmHostMediaSessionInfo call = {4, 9, 0, L"srv", L"c"};
    EXPECT_EQ(0, ctrl->MMCallMediaServer(&call));
    EXPECT_TRUE(Session().sent.empty()) << "nothing goes to a session given up";
    notify.Take();
    host.calls.clear();
    ctrl->OnLeaveSession(0, 0, 0);
    EXPECT_EQ(HYBRID_CALL_FAILED, ctrl->CallState()) << "the given-up session's leave answer changes nothing";
    EXPECT_TRUE(notify.Take().empty());
    EXPECT_TRUE(host.calls.empty());
    ctrl->UnInitialize(0);
    // The object goes back to the library that made it (HybridTeardownTest
    // sees that over a library of its own); the controller no longer uses it.
    Lines before = Session().calls;
    ctrl->SetSessionConnectOption(1);
    EXPECT_EQ(before, Session().calls);
    // The host heard of the failure already: no second "left" for a session
    // it never had.
    EXPECT_EQ((Lines{"roster 41 31004"}), host.calls);
}

// What a session given up after a refused call still delivers (a second
// answer on its way, say) tells the host nothing: it heard of the failure,
// and is not told "reconnected" after it. So also once the teardown has
// handed the session back, for a library that lets it live on.
TEST_F(HybridCallTest, CommandsOfAGivenUpSessionAreIgnored)
{
    InMeeting();
    ctrl->Command(CallResultCommand(5, 0, ""));
    ASSERT_EQ(HYBRID_CALL_FAILED, ctrl->CallState());
    for (bool uninitialised : {false, true}) {
        SCOPED_TRACE(uninitialised ? "after UnInitialize" : "before UnInitialize");
        if (uninitialised)
            ctrl->UnInitialize(0);
        notify.Take();
        host.calls.clear();
        TraceCapture trace;
        ctrl->Command(CallResultCommand(0, 0, "77"));
        ctrl->Command(QdsInfo(0));
        EXPECT_TRUE(notify.Take().empty());
        EXPECT_TRUE(host.calls.empty());
        // The call state goes with the session it belonged to.
        EXPECT_EQ(uninitialised ? HYBRID_CALL_STARTED : HYBRID_CALL_FAILED, ctrl->CallState());
        EXPECT_EQ(0, ctrl->MMGetCallInUserID());
        EXPECT_FALSE(trace.Contains("prober start"));
        EXPECT_EQ(2u, trace.Matching("CMMHybridClientCtrl: command of a session given up, ignored").size());
    }
}

// The call state is the session's: the teardown ends it, whether the call
// was answered or refused.
TEST_F(HybridCallTest, TeardownEndsTheCallState)
{
    for (uint32_t result : {0u, 5u}) {
        SCOPED_TRACE(result ? "call refused" : "in the meeting");
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        Joined();
        ctrl->Command(CallResultCommand(result, 0, "1234"));
        ctrl->UnInitialize(0);
        EXPECT_EQ(HYBRID_CALL_STARTED, ctrl->CallState());
        EXPECT_EQ(0, ctrl->MMGetCallInUserID());
    }
}

// The session library may answer a join before the join call returns. The
// answer is the session's just started, whatever became of the one before:
// the host hears of the join once the call is answered.
TEST_F(HybridCallTest, JoinAnsweredInsideTheJoinCallJoinsTheNewSession)
{
    const MmBoSessionInfo bo = {L"sub-9", 9};
    struct Row {
        const char* what;
        bool afterRefusedCall;  // a call refused and the teardown before this initialisation
        const MmBoSessionInfo* breakout;
    } rows[] = {
        {"first session", false, nullptr},
        {"after a refused call and the teardown", true, nullptr},
        {"breakout after a refused call and the teardown", true, &bo},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        if (row.afterRefusedCall) {
            Joined();
            ctrl->Command(CallResultCommand(5, 0, ""));
            ASSERT_EQ(HYBRID_CALL_FAILED, ctrl->CallState());
            ctrl->UnInitialize(0);
        }
        Init();
        ClearReports();
        Session().atJoin = [this] { ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser); };
        TraceCapture trace;
        ASSERT_EQ(0, row.breakout ? ctrl->MMStartAudioBo(L"10.1.2.3", 8, 1270, row.breakout) : Start());
        EXPECT_EQ(HYBRID_CALL_VOIP_JOINED, ctrl->CallState());
        EXPECT_EQ(1, ctrl->IsJoined());
        ctrl->Command(CallResultCommand(0, 0, "12"));
        EXPECT_EQ(HYBRID_CALL_JOINED, ctrl->CallState());
        EXPECT_EQ((Lines{"notify 31016 0", "roster 41 31005", "mute 41 31001"}), host.calls);
        EXPECT_FALSE(trace.Contains("of a session given up, ignored"));
    }
}

// The callbacks name no session. Once the hybrid has given its session up
// (a refused call, the teardown), whatever still comes from it, from an
// object that a library without a destroy entry keeps alive, say, changes
// nothing and tells the host nothing.
TEST_F(HybridCallTest, EveryCallbackOfAGivenUpSessionIsIgnored)
{
    const std::vector<uint8_t> voice = RtpPacket(62, 1, 2, 77);
    const auto refuseCall = [this] {
        Joined();
        ctrl->Command(CallResultCommand(5, 0, ""));
    };
    struct Phase {
        const char* what;
        std::function<void()> giveUp;
    } phases[] = {
        {"in the meeting, then the teardown",
         [this] {
             InMeeting();
             ctrl->UnInitialize(0);
         }},
        {"call refused", refuseCall},
        {"call refused, then the teardown",
         [this, refuseCall] {
             refuseCall();
             ctrl->UnInitialize(0);
         }},
    };
    struct Row {
        const char* what;  // as the trace names it
        std::function<void(HybridSessionCtrl&)> deliver;
    } rows[] = {
        {"join", [](HybridSessionCtrl& c) { c.OnJoinSession(0, 0, kSessionId + 1, kOwnUser + 1); }},
        {"leave", [](HybridSessionCtrl& c) { c.OnLeaveSession(0, 0, 0); }},
        {"roster change", [](HybridSessionCtrl& c) { c.Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob")}); }},
        {"channel change",
         [](HybridSessionCtrl& c) {
             c.Channels(MM_SESSION_CHANGE_ADD,
                        {ChannelEntry(21, "AUDIO_SPEAKER"), ChannelEntry(22, "AUDIO_LISTENER"),
                         CMmChannelInfo(CMmSID(kSessionId), CMmSID(23u), CMmSID(kOwnUser), CCmString("AUDIO_MEDIA"), 0)});
         }},
        {"channel subscription", [](HybridSessionCtrl& c) { c.OnChannelSubscribe(21, 0); }},
        {"command", [](HybridSessionCtrl& c) { c.Command(CallResultCommand(0, 0, "77")); }},
        {"data",
         [&voice](HybridSessionCtrl& c) {
             c.OnReceiveData(0, 0, 4, 0, 0, 0, static_cast<int32_t>(voice.size()), voice.data());
         }},
        {"status", [](HybridSessionCtrl& c) { c.OnSessionStatus(kSessionId, 3); }},
        {"send rate check", [](HybridSessionCtrl& c) { c.OnSendRateCheck(10); }},
        {"user data request",
         [](HybridSessionCtrl& c) {
             uint8_t* data = nullptr;
             uint32_t length = 99;
             c.OnGetUserData(&data, &length);
             EXPECT_EQ(0u, length) << "no user data for a session given up";
         }},
    };
    for (const Phase& phase : phases) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(phase.what) + ": " + row.what);
            ctrl = std::make_unique<HybridSessionCtrl>(&host);
            phase.giveUp();
            ASSERT_FALSE(ctrl->HasSession());
            ClearReports();
            Lines roster = Roster();
            int state = ctrl->CallState();
            int joined = ctrl->IsJoined();
            TraceCapture trace;
            row.deliver(*ctrl);
            EXPECT_EQ(roster, Roster());
            EXPECT_EQ(Posted{}, notify.Take());
            EXPECT_EQ(Lines{}, host.calls);
            EXPECT_EQ(Lines{}, Session().calls);
            EXPECT_TRUE(Session().sent.empty());
            for (const std::string& call : Engine()->calls)
                EXPECT_NE(0u, call.rfind("ReceivedRTPPacket ", 0)) << "nothing is played";
            EXPECT_EQ(state, ctrl->CallState());
            EXPECT_EQ(joined, ctrl->IsJoined());
            EXPECT_EQ(0, ctrl->MediaChannelCreated());
            EXPECT_EQ(1u, trace.Matching("CMMHybridClientCtrl: " + std::string(row.what) +
                                         " of a session given up, ignored")
                              .size());
        }
    }
}

TEST_F(HybridCallTest, MuteStatusFollowsTheNodesRosterRecord)
{
    Joined();
    ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob"), RosterEntry(43, 303, "Cy")});
    ctrl->m_UserInfoList.Find(302)->byMuteState = MUTE_STATE_BY_HOST;
    ctrl->m_UserInfoList.Find(303)->byMuteState = MUTE_STATE_BY_SELF;
    struct Row {
        uint32_t node;
        int status;
    } rows[] = {{kOwnNode, 31001}, {42, 31000}, {43, 31007}, {99, 31001}};
    for (const Row& row : rows)
        EXPECT_EQ(row.status, ctrl->MMGetMuteStatus(row.node)) << row.node;
}

} // namespace
