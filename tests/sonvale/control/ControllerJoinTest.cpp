// The audio controller's start, join and leave against a scripted session.
#include "BoundedThread.h"
#include "ControllerSessionHarness.h"
#include "HostWindowThread.h"
#include "JoinPausedForTeardown.h"
#include "QuandleTestHooks.h"
#include "RtpPacketBytes.h"
#include "TraceCapture.h"

#include <atomic>
#include <functional>
#include <thread>

namespace {

// The session goes on retrying by itself after this code, so a failed join is posted as
// MM_JOIN_RETRYING, where a code such as 5 gives MM_JOIN_GIVEN_UP.
constexpr uint32_t kReconnecting = MM_ERROR_SESSION_RECONNECTING;
// A join that fails with this code is kept as the last error, but neither the notify window nor
// the sink hears of it.
constexpr uint32_t kPending = MM_ERROR_SESSION_USER_JOIN_PENDING;
// Long enough for any step of a callback or a teardown under Wine; a wait
// that runs out means a hang.
constexpr DWORD kHangMs = 5000;

// A host sink whose host reacts when it is told of a leave.
class HostReactingToTheLeave : public RecordingHostSink
{
public:
    // Runs on whichever thread delivers the leave, while the controller is still inside its
    // callback. It is empty until a test sets it, and calling an empty std::function would throw,
    // hence the check in OnSessionLeave.
    std::function<void()> react;
    // Records the leave before reacting, so a count taken inside the reaction already includes the
    // leave itself.
    void OnSessionLeave(uint32_t event) override
    {
        RecordingHostSink::OnSessionLeave(event);
        if (react)
            react();
    }
};

// The tests play both sides of the controller: the host through Init and Start, and the session
// library by calling OnJoinSession, OnLeaveSession and the other callbacks directly. Results are
// read from four places: the posts in notify, the sink's calls, the scripted session's calls and
// the controller's own roster and flags. Table tests build a new controller for each row, so no
// joined state, mute or roster passes from one row to the next.
class ControllerJoinTest : public ControllerSessionTest
{
protected:
    // The rate-manager counters are reached through free functions and belong to no controller, so
    // they are cleared here for each test. Otherwise an earlier start would show up in the
    // instance counts below.
    void SetUp() override
    {
        ControllerSessionTest::SetUp();
        QuandleTest_Reset();
    }
    // Looks the session up through ctrl on each call, so after a test replaces the controller it
    // gives the new one's session. A reference kept across such a replacement would dangle.
    ScriptedSession& Session() { return ctrl->session; }
};

// The expected command is built from the device ids the controller reports, so the test holds
// whichever devices were chosen. The count of one also rules out a second selection during
// initialisation.
TEST_F(ControllerJoinTest, InitialisationOpensTheEngineOnTheChosenDevices)
{
    Init();
    EXPECT_EQ(1, Wrapper()->IsOpened());
    std::string devices = "SetSoundDevices " + std::to_string(ctrl->GetWaveInDeviceID()) + " " +
                          std::to_string(ctrl->GetWaveOutDeviceID());
    EXPECT_EQ(1, Engine()->Count(devices));
}

TEST_F(ControllerJoinTest, StartJoinsWithWhatTheHostGave)
{
    Init();
    ASSERT_EQ(0, Start());
    // Asserted rather than expected, because the next line indexes the first join.
    ASSERT_EQ(1u, Session().joins.size());
    const ScriptedSession::JoinRequest& join = Session().joins[0];
    EXPECT_FALSE(join.breakout);
    EXPECT_EQ("10.1.2.3", join.address) << "the address is cut to the length the host gave";
    EXPECT_EQ(1270, join.port);
    EXPECT_EQ(1, join.encryption);
    // The ticket and the random bytes are compared as whole vectors, so a wrong length fails as
    // well as a wrong byte.
    EXPECT_EQ((std::vector<uint8_t>{'T', 'K', 'T'}), join.ticket);
    EXPECT_EQ((std::vector<uint8_t>{9, 8, 7, 6}), join.random);
    EXPECT_EQ(55u, join.meetingKey);
    EXPECT_EQ(66u, join.siteId);
    EXPECT_EQ(kConfId, join.confId);
    // The registration PDU: name, node, presenter word, the host's word, no records.
    const std::vector<uint8_t> registration = {0xFA, 0, 3, 'A', 'n', 'n', 0, 0, 0, kOwnNode, 0, 0, 0, 0, 1, 2,
                                               0, 0, 0, 0};
    EXPECT_EQ(registration, join.userData);
    EXPECT_EQ(1, QuandleTest_InstancesCreated());
    EXPECT_EQ(kConfId, QuandleTest_LastConferenceId());
}

TEST_F(ControllerJoinTest, ServerAddressIsKeptWithinItsLimits)
{
    const std::wstring longAddress(300, L'a');
    struct Row {
        const wchar_t* address;
        uint32_t length;
        int result;
        std::string joined;  // empty: no join
    } rows[] = {
        {L"10.1.2.3:99", 8, 0, "10.1.2.3"},
        {L"host", 100, 0, "host"},
        {longAddress.c_str(), 300, 0, std::string(255, 'a')},
        {L"", 0, -1, ""},
        {L"host", 0, -1, ""},
        {nullptr, 5, -1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.joined + " of length " + std::to_string(row.length));
        ctrl = std::make_unique<SessionCtrl>(&host);
        // Each row counts rate-manager instances from zero; without this the refused rows would
        // still see the instances of the accepted rows before them.
        QuandleTest_Reset();
        Init();
        EXPECT_EQ(row.result, ctrl->MMStartAudio(row.address, row.length, 1270, 0));
        if (row.joined.empty()) {
            EXPECT_TRUE(Session().joins.empty());
            EXPECT_EQ(0, QuandleTest_InstancesCreated()) << "a refused start makes no rate-manager instance";
            continue;
        }
        ASSERT_EQ(1u, Session().joins.size());
        EXPECT_EQ(row.joined, Session().joins[0].address);
    }
}

// The two devices are not treated alike: without playback the start is refused, while without a
// recorder it is traced and the join goes ahead, so the user can still listen.
TEST_F(ControllerJoinTest, StartRefusesWithoutSessionLibraryOrPlayback)
{
    struct Row {
        const char* what;
        bool library;
        int playback, record;
        int result;
        const char* trace;
    } rows[] = {
        {"no session library", false, 1, 1, -1, "session dll is error, can not start voip"},
        {"no playback device", true, 0, 1, -1, "some error for sound device, in: 1, out: 0"},
        {"no record device", true, 1, 0, 0, "start audio, but m_bRecordDeviceOK=: 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<SessionCtrl>(&host);
        // Set before Init, so that the initialisation already runs without the library.
        ctrl->sessionLibraryPresent = row.library;
        Init();
        // Set after Init, so that Start meets the row's values whatever devices the initialisation
        // found.
        ctrl->m_bPlaybackDeviceOK = row.playback;
        ctrl->m_bRecordDeviceOK = row.record;
        TraceCapture trace;
        EXPECT_EQ(row.result, Start());
        EXPECT_TRUE(trace.Contains(row.trace));
        EXPECT_EQ(row.result == 0 ? 1u : 0u, Session().joins.size());
    }
}

// Without the host's user record there is nobody to register: the start is
// refused and nothing joins under node id 0.
TEST_F(ControllerJoinTest, StartRefusesWithoutAUserRecord)
{
    // The initialisation itself accepts a null user and returns 0; the refusal comes at the start.
    EXPECT_EQ(0, ctrl->MMInitAudio(nullptr, notify.Handle(), nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, kConfId));
    TraceCapture trace;
    EXPECT_EQ(-1, Start());
    EXPECT_TRUE(trace.Contains("MMStartAudio(), no user record from the initialisation, can not join"));
    EXPECT_TRUE(Session().joins.empty());
    EXPECT_EQ(0, QuandleTest_InstancesCreated());
}

// The session object exists but reports that its creation failed. The controller must give it back
// with Destroy, return -1 from the initialisation and hold no pointer to it, so that the later
// start finds nothing to join.
TEST_F(ControllerJoinTest, SessionObjectOfAFailedCreationIsDroppedAndNeverJoined)
{
    ctrl->sessionReportsFailure = true;
    MmSessionUserInfo user = {L"Ann", kOwnNode, 0, 0, nullptr, nullptr};
    EXPECT_EQ(-1, ctrl->MMInitAudio(nullptr, notify.Handle(), nullptr, 0, &user, 0, nullptr, 0, 0, 0, kConfId));
    EXPECT_EQ((Lines{"Destroy"}), Session().calls) << "handed back to the library, not kept";
    EXPECT_EQ(-1, Start());
    EXPECT_TRUE(Session().joins.empty());
}

// The host's three words are w0 = 5, w1 = 3 and w2 = 77. The last becomes the breakout session id
// of the join request, and all three also go into the registration data, where w1 is replaced by
// 8.
TEST_F(ControllerJoinTest, BreakoutJoinCarriesTheBreakoutSessionId)
{
    const uint16_t words[3] = {5, 3, 77};
    Init(true, words);
    ASSERT_EQ(0, Start(1));
    ASSERT_EQ(1u, Session().joins.size());
    const ScriptedSession::JoinRequest& join = Session().joins[0];
    EXPECT_TRUE(join.breakout);
    EXPECT_EQ(77, join.boSessionId);
    EXPECT_EQ(1u, join.joinFlag) << "the presenter word";
    // The three words travel w2, w1 (always 8), w0 behind the flag 1.
    const std::vector<uint8_t> words_on_wire = {0, 1, 0, 77, 0, 8, 0, 5, 0, 0};
    // Compares only the last ten bytes, since the name and node before them are covered by the
    // plain join: flag 1, then 77, 8 and 5 as big-endian 16-bit words, then two zero bytes.
    EXPECT_TRUE(std::equal(words_on_wire.begin(), words_on_wire.end(), join.userData.end() - words_on_wire.size()));
}

// Init gives no session words here, so a breakout start has no session id to ask for. It is
// refused and does not fall back to joining the main session.
TEST_F(ControllerJoinTest, BreakoutWithoutSessionWordsJoinsNothing)
{
    Init();
    TraceCapture trace;
    EXPECT_EQ(-1, Start(1));
    EXPECT_TRUE(Session().joins.empty());
    EXPECT_TRUE(trace.Contains("join bo session error"));
}

// Comparing the whole call list checks the order as well: the location is an option of the
// session, and it has to be set by the time JoinSession runs.
TEST_F(ControllerJoinTest, LocationGoesToTheSessionBeforeTheJoin)
{
    Init();
    ctrl->MmHSetLocationID(L"Room 4");
    ASSERT_EQ(0, Start());
    EXPECT_EQ((Lines{"SetOption 16 Room 4", "JoinSession"}), Session().calls);
}

// Start only asks for the join; the joined state, the own roster record and the reports to the
// host come with the OnJoinSession callback. The callback also writes the codec names to the
// registry and sets echo cancellation, gain control and the codec on the send channel.
TEST_F(ControllerJoinTest, JoinBuildsTheOwnRecordAndTellsTheHost)
{
    Init();
    ASSERT_EQ(0, Start());
    // Drops the JoinSession call made by Start, so the later check that the session got no calls
    // speaks of the callback alone.
    ClearReports();
    ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    EXPECT_EQ(1, ctrl->IsJoined());
    EXPECT_EQ((Posted{{MM_NOTIFY_FIRST_JOIN, MM_JOIN_OK}, {MM_NOTIFY_USER_PRESENT, kOwnNode}}), notify.Take());
    EXPECT_EQ((Lines{"join 17 1 8 7", "users 49 41"}), host.calls);
    EXPECT_EQ((Lines{"301/41/0/0/1/255/3"}), ctrl->RosterState());
    EXPECT_EQ(L"Ann", ctrl->m_UserInfoList.Find(kOwnUser)->wstrName);
    EXPECT_TRUE(Session().calls.empty()) << "a listener without a mute has no role to set";
    EXPECT_EQ(L" G.723 (default)", GetString(L"Software\\Velmar\\RecorderPlayback", L"Recorder.CodecName"));
    EXPECT_EQ(L" G.723 (default)", GetString(L"Software\\Velmar\\RecorderPlayback", L"Recorder.CurrentCodecName"));
    EXPECT_EQ(L"   8 KHz (default)", GetString(L"Software\\Velmar\\RecorderPlayback", L"Recorder.SampleRate"));
    std::string send = std::to_string(Wrapper()->SendChannelId());
    EXPECT_EQ(1, Engine()->Count("SetECStatus 1"));
    EXPECT_EQ(1, Engine()->Count("SetAGCStatus 1"));
    EXPECT_EQ(1, Engine()->Count("SetSendCodec " + send + " G723")) << "the codec mode's codec";
    // Three 16-bit words, the same numbers that the sink got with its join event: 1, 8 and 7, the
    // last being the low half of the session id.
    const uint16_t* info = ctrl->GetSessionInfo();
    EXPECT_EQ((std::vector<uint16_t>{1, 8, 7}), std::vector<uint16_t>(info, info + 3));
}

// The window posts do not depend on the sink: a controller built with a null sink must skip the
// sink calls and still post the join and the user's presence.
TEST_F(ControllerJoinTest, JoinIsPostedAlsoWithoutAHostSink)
{
    ctrl = std::make_unique<SessionCtrl>(nullptr);
    Init();
    ASSERT_EQ(0, Start());
    ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    EXPECT_EQ((Posted{{MM_NOTIFY_FIRST_JOIN, MM_JOIN_OK}, {MM_NOTIFY_USER_PRESENT, kOwnNode}}), notify.Take());
}

// A presenter's join does more than a listener's: it sets the role, sends the session options and
// passes the microphone to its own node. The role value 3221225472 is 0xC0000000, the top two
// bits.
TEST_F(ControllerJoinTest, PresenterJoinSetsItsRoleAndPassesItsOwnMicrophone)
{
    Init(true);
    ASSERT_EQ(0, Start());
    ClearReports();
    ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    EXPECT_EQ((Lines{"ModifyUserRole 301 3221225472"}), Session().calls) << "presenter and host bits";
    EXPECT_EQ((Lines{"301/41/1/0/1/255/0"}), ctrl->RosterState()) << "granted once its pass went out";
    // The order matters here: the options go out ahead of the speaker command, which names the own
    // user 301.
    EXPECT_EQ((Lines{"option 2/2000 3/1", "speaker 301/0/1/1"}), Session().Commands()) << "the options, then its own grab";
    EXPECT_EQ(1, ctrl->m_bHost);
    EXPECT_EQ((Lines{"PassMicrophoneList 41 1 0 0", "MMPassMicrophone_1 41 0 0"}), ctrl->passes);
}

// A presenter who is not yet shown as speaker needs a limit of at least 2, and one who is already
// shown needs at least 1. So limit 1 refuses a new speaker but lets the shown one pass again, and
// limit 0 refuses even that one.
TEST_F(ControllerJoinTest, PresenterPassesItsMicrophoneOnlyWhenTheLimitLeavesRoom)
{
    struct Row {
        int32_t limit;
        int speakerShown;
        bool passes;
    } rows[] = {{2000, 0, true}, {2, 0, true}, {1, 0, false}, {1, 1, true}, {0, 1, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE("limit " + std::to_string(row.limit) + ", was speaker " + std::to_string(row.speakerShown));
        ctrl = std::make_unique<SessionCtrl>(&host);
        // MMSetOption takes a pointer to a writable value, so the constant row's limit is copied
        // first.
        int32_t limit = row.limit;
        ctrl->MMSetOption(AUDIO_OPTION_DUPLEX_MODE, &limit);
        ctrl->m_bSpeakerShown = row.speakerShown;
        Init(true);
        ASSERT_EQ(0, Start());
        ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
        // One pass leaves two entries, the PassMicrophoneList call and the MMPassMicrophone_1 call
        // it leads to, hence 2 or 0 and never 1.
        EXPECT_EQ(row.passes ? 2u : 0u, ctrl->passes.size());
    }
}

// A mute the user chose is put back after the join, while one the host imposed is dropped. In the
// role values the mute is 12582912, or 0x00C00000, and the presenter and host bits are 0xC0000000;
// both together make 3233808384, or 0xC0C00000.
TEST_F(ControllerJoinTest, OwnMuteSurvivesTheRejoinOnlyWhenTheUserChoseIt)
{
    struct Row {
        const char* what;
        bool presenter;
        int muted, bySelf;
        Lines calls;
        int stillMuted;
        uint8_t muteState;
    } rows[] = {
        {"muted by self", false, 1, 1, {"ModifyUserRole 301 12582912"}, 1, MUTE_STATE_BY_SELF},
        {"muted by the host", false, 1, 0, {}, 0, MUTE_STATE_UNMUTED},
        // Becoming presenter lifts the mute, then the kept self-mute puts it back.
        {"presenter muted by self", true, 1, 1,
         {"ModifyUserRole 301 3233808384", "ModifyUserRole 301 3221225472", "ModifyUserRole 301 3233808384"}, 1,
         MUTE_STATE_BY_SELF},
        {"presenter unmuted", true, 0, 0, {"ModifyUserRole 301 3221225472"}, 0, MUTE_STATE_UNMUTED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<SessionCtrl>(&host);
        Init(row.presenter);
        ASSERT_EQ(0, Start());
        ClearReports();
        // Stands for the flags an earlier join would have left behind. They are set just before
        // the callback, so that nothing in Init or Start can change them.
        ctrl->m_bMicMuted = row.muted;
        ctrl->m_bMutedBySelf = row.bySelf;
        ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
        EXPECT_EQ(row.calls, Session().calls);
        EXPECT_EQ(row.stillMuted, ctrl->m_bMicMuted);
        EXPECT_EQ(row.muteState, ctrl->m_UserInfoList.Find(kOwnUser)->byMuteState);
    }
}

// The session gives the user a new id on the reconnect, 302 in place of 301, while the node id
// stays 41. The roster must end with the one record under the new id, and the floor held under the
// old id must be given back before the new one takes it.
TEST_F(ControllerJoinTest, ReconnectIsToldAsALaterJoin)
{
    Joined(true);
    ctrl->m_bSpeaker = 1;  // the own user speaks when the network drops
    ctrl->OnLeaveSession(1, kReconnecting, 0);
    EXPECT_EQ((Lines{"leave 22"}), host.calls);
    EXPECT_EQ((Posted{{MM_NOTIFY_REJOIN, MM_JOIN_RETRYING}}), notify.Take());
    EXPECT_EQ((Lines{"301/41/1/0/1/255/0"}), ctrl->RosterState()) << "a failed leave keeps the roster";
    // Everything checked below then comes from the second join alone.
    ClearReports();

    ctrl->OnJoinSession(0, 0, kSessionId, 302);
    EXPECT_EQ((Posted{{MM_NOTIFY_REJOIN, MM_JOIN_OK},
                      {MM_NOTIFY_USER_PRESENT, kOwnNode},
                      {MM_NOTIFY_SPEAKER_LOST, kOwnNode}}),
              notify.Take());
    EXPECT_EQ((Lines{"join 17 1 8 7", "users 49 41", "speaker 41 52", "restored 41 0"}), host.calls);
    // The failed leave forgot that the options went out: they go again.
    EXPECT_EQ((Lines{"option 2/2000 3/1", "speaker 301/0/0/0", "speaker 302/0/1/1"}), Session().Commands())
        << "the old user id's floor is passed back and the new one grabs it";
    EXPECT_EQ((Lines{"302/41/1/0/1/255/0"}), ctrl->RosterState());
}

// Whether there was a join before must be judged by the whole session id. For 0x10010000 the
// 16-bit word kept for the host is 0, and testing that word would make the next failure look like
// a first join.
TEST_F(ControllerJoinTest, SessionIdEndingInZeroWordsStillCountsAsAJoin)
{
    Init();
    ASSERT_EQ(0, Start());
    ctrl->OnJoinSession(0, 0, 0x10010000, kOwnUser);
    EXPECT_EQ(0, ctrl->GetSessionInfo()[2]) << "the host's record carries the low 16 bits";
    // Discards the posts of the successful join, leaving only those of the failure that follows.
    notify.Take();
    ctrl->OnJoinSession(1, 5, 0, 0);
    EXPECT_EQ((Posted{{MM_NOTIFY_REJOIN, MM_JOIN_GIVEN_UP}}), notify.Take());
}

// Two things choose the post: an earlier successful join turns FIRST_JOIN into REJOIN, and the
// error code decides between retrying and given up. The sink gets the same event 18 in all four
// told cases. A failure also clears the joined state of a controller that had joined, and the
// error is kept even for the silent pending row.
TEST_F(ControllerJoinTest, JoinFailuresAreToldByWhetherTheSessionRetries)
{
    struct Row {
        const char* what;
        bool joinedBefore;
        uint32_t error;
        Posted posted;
        Lines sink;
    } rows[] = {
        {"first, retrying", false, kReconnecting, {{MM_NOTIFY_FIRST_JOIN, MM_JOIN_RETRYING}}, {"join 18"}},
        {"later, retrying", true, kReconnecting, {{MM_NOTIFY_REJOIN, MM_JOIN_RETRYING}}, {"join 18"}},
        {"first, given up", false, 5, {{MM_NOTIFY_FIRST_JOIN, MM_JOIN_GIVEN_UP}}, {"join 18"}},
        {"later, given up", true, 5, {{MM_NOTIFY_REJOIN, MM_JOIN_GIVEN_UP}}, {"join 18"}},
        {"pending", false, kPending, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<SessionCtrl>(&host);
        if (row.joinedBefore)
            Joined();
        else
            Init(), Start(), ClearReports();
        ctrl->OnJoinSession(1, row.error, 0, 0);
        EXPECT_EQ(0, ctrl->IsJoined());
        EXPECT_EQ(row.posted, notify.Take());
        EXPECT_EQ(row.sink, host.calls);
        EXPECT_EQ(static_cast<int>(row.error), ctrl->MMGetLastError());
    }
}

// A success result alone is not enough. With session id 0 the callback must stop before it adds
// the own record, sets the joined state or tells the host.
TEST_F(ControllerJoinTest, JoinWithoutSessionIdChangesNothing)
{
    Init();
    ASSERT_EQ(0, Start());
    ClearReports();
    TraceCapture trace;
    ctrl->OnJoinSession(0, 0, 0, kOwnUser);
    EXPECT_EQ(0, ctrl->IsJoined());
    EXPECT_TRUE(notify.Take().empty());
    EXPECT_TRUE(host.calls.empty());
    EXPECT_EQ(0u, ctrl->m_UserInfoList.Count());
    EXPECT_TRUE(trace.Contains("join session parameter error, SessionID==0"));
}

// A clean leave empties the roster and reports each removal by node id. The speaker, Bob on node
// 42, is first reported as no longer speaking and then as gone, and the own node comes last, after
// the other users.
TEST_F(ControllerJoinTest, LeaveTellsTheHostWhoIsGone)
{
    Joined();
    ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob"), RosterEntry(43, 303, "Cy")});
    ctrl->Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}}));
    ClearReports();
    ctrl->OnLeaveSession(0, 0, 0);
    EXPECT_EQ(0, ctrl->IsJoined());
    EXPECT_EQ((Posted{{MM_NOTIFY_SPEAKER_REMOVED, 42},
                      {MM_NOTIFY_USER_GONE, 42},
                      {MM_NOTIFY_USER_GONE, 43},
                      {MM_NOTIFY_USER_GONE, kOwnNode}}),
              notify.Take());
    EXPECT_EQ((Lines{"leave 21"}), host.calls);
    EXPECT_EQ(0u, ctrl->m_UserInfoList.Count());
    EXPECT_EQ(0, Wrapper()->StartPlayBack(1)) << "playout stopped";
}

// A host that hears of the leave on the session's thread and hands it to its
// window thread, which tears the controller down there: the leave, waiting
// for the window thread, ends, and so does the teardown.
TEST_F(ControllerJoinTest, HostThatTearsDownOnItsWindowThreadWhenToldOfTheLeave)
{
    // The sink is a local object while the controller belongs to the fixture and would outlive it,
    // which is why the test drops the controller by hand at its end.
    HostReactingToTheLeave sink;
    ctrl = std::make_unique<SessionCtrl>(&sink);
    Joined();
    HostWindowThread window([this] { ctrl->UnInitialize(0); });
    // Set after Joined, so the join runs as usual and the first leave is the one that starts the
    // teardown.
    sink.react = [&window] { window.Send(); };

    // The leave waits in the sink for the window thread, and the teardown there needs the
    // controller lock. Were the lock held across the sink call, each would wait for the other; the
    // time limit turns such a hang into a failure.
    ASSERT_TRUE(LeaveAndTeardownEnd(ctrl, window, kHangMs));
    EXPECT_EQ(1, std::count(sink.calls.begin(), sink.calls.end(), "leave 21"));
    EXPECT_EQ(1, std::count(Session().calls.begin(), Session().calls.end(), "Destroy"));
    EXPECT_EQ(0u, ctrl->m_UserInfoList.Count());
    ctrl.reset();  // before its sink goes
}

// A host that tears the controller down inside its sink, on the session's
// own thread, hears nothing more of the leave after its teardown.
TEST_F(ControllerJoinTest, HostThatTearsDownInsideItsSinkHearsNothingOfTheLeaveAfter)
{
    struct Row {
        const char* what;
        int32_t result;
        uint32_t error;
        const char* told;
    } rows[] = {
        {"leave", 0, 0, "leave 21"},
        {"network loss", 1, kReconnecting, "leave 22"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        HostReactingToTheLeave sink;
        ctrl = std::make_unique<SessionCtrl>(&sink);
        Joined();
        ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob")});
        size_t heardByTheTeardown = 0;
        // UnInitialize runs nested inside OnLeaveSession on the same thread. The count is taken
        // after it returns, so whatever the teardown itself reports is allowed, and the posts up
        // to then are drained; anything found later came from the rest of the leave.
        sink.react = [&] {
            ctrl->UnInitialize(0);
            heardByTheTeardown = sink.calls.size();
            notify.Take();
        };
        sink.calls.clear();
        ctrl->OnLeaveSession(row.result, row.error, 0);
        ASSERT_NE(0u, heardByTheTeardown) << "the host tore the controller down";
        // The leave must be the first thing the sink hears, so the teardown is known to have begun
        // from that report and not from another one.
        EXPECT_EQ(row.told, sink.calls.at(0));
        EXPECT_EQ(heardByTheTeardown, sink.calls.size()) << ::testing::PrintToString(sink.calls);
        EXPECT_EQ(Posted{}, notify.Take());
        EXPECT_EQ(0u, ctrl->m_UserInfoList.Count());
        ctrl.reset();
    }
}

// A failed leave never removes the user's own record, since the session may come back. The host is
// told only when the network was lost after a join; the other rows just keep the error for
// MMGetLastError.
TEST_F(ControllerJoinTest, FailedLeaveKeepsTheRoster)
{
    struct Row {
        const char* what;
        bool joined;
        uint32_t error;
        Lines sink;
        Posted posted;
    } rows[] = {
        {"network loss after a join", true, kReconnecting, {"leave 22"}, {{MM_NOTIFY_REJOIN, MM_JOIN_RETRYING}}},
        {"other error after a join", true, 9, {}, {}},
        {"network loss before any join", false, kReconnecting, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<SessionCtrl>(&host);
        if (row.joined)
            Joined();
        else
            Init(), Start(), ClearReports();
        ctrl->OnLeaveSession(1, row.error, 0);
        EXPECT_EQ(row.sink, host.calls);
        EXPECT_EQ(row.posted, notify.Take());
        // One record is the own user's; a controller that never joined has none to keep.
        EXPECT_EQ(row.joined ? 1u : 0u, ctrl->m_UserInfoList.Count());
        EXPECT_EQ(static_cast<int>(row.error), ctrl->MMGetLastError());
    }
}

// The session must be left from the inside out: first the channel, then the session, then the
// object is destroyed. The speaker flag picks the channel, 21 for a speaker and 22 for a listener,
// and the reason 9 given to Destroy travels with both leaves.
TEST_F(ControllerJoinTest, TeardownLeavesTheChannelThenTheSession)
{
    for (int speaker = 0; speaker <= 1; ++speaker) {
        SCOPED_TRACE(speaker ? "speaker" : "listener");
        ctrl = std::make_unique<SessionCtrl>(&host);
        Joined();
        ctrl->Channels(MM_SESSION_CHANGE_ADD, {ChannelEntry(21, "AUDIO_SPEAKER"), ChannelEntry(22, "AUDIO_LISTENER")});
        ctrl->m_bSpeaker = speaker;
        ClearReports();
        EXPECT_EQ(0, ctrl->Destroy(9));
        Lines expected = {speaker ? "LeaveChannel 301 21 9" : "LeaveChannel 301 22 9",
                          Line("LeaveSession", {kSessionId, 9}), "Destroy"};
        EXPECT_EQ(expected, Session().calls);
        EXPECT_EQ(0u, ctrl->m_UserInfoList.Count());
    }
}

// The callbacks name no session. Once the teardown has handed the session
// back, whatever still comes from it (from an object that a library without
// a destroy entry keeps alive, say) changes nothing and tells the host
// nothing: the roster emptied stays empty.
TEST_F(ControllerJoinTest, EveryCallbackOfASessionGivenUpAtTheTeardownIsIgnored)
{
    // The data row captures this package by reference, so it is declared ahead of the table and
    // lives as long as the rows do.
    const std::vector<uint8_t> voice = LegacyPackage(302, RtpPacket(36, 10, 1000), RtpPacket(36, 11, 1240));
    struct Row {
        const char* what;  // as the trace names it
        std::function<void(SessionCtrl&)> deliver;
    } rows[] = {
        {"join", [](SessionCtrl& c) { c.OnJoinSession(0, 0, kSessionId, kOwnUser); }},
        {"leave", [](SessionCtrl& c) { c.OnLeaveSession(0, 0, 0); }},
        {"roster change", [](SessionCtrl& c) { c.Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob")}); }},
        {"channel change",
         [](SessionCtrl& c) {
             c.Channels(MM_SESSION_CHANGE_ADD, {ChannelEntry(21, "AUDIO_SPEAKER"), ChannelEntry(22, "AUDIO_LISTENER")});
         }},
        {"channel subscription", [](SessionCtrl& c) { c.OnChannelSubscribe(21, 0); }},
        {"command", [](SessionCtrl& c) { c.Command(QdsReport(1)); }},
        {"data",
         [&voice](SessionCtrl& c) {
             c.OnReceiveData(0, 0, 4, 0, 0, 0, static_cast<int32_t>(voice.size()), voice.data());
         }},
        {"status", [](SessionCtrl& c) { c.OnSessionStatus(kSessionId, 3); }},
        {"send rate check", [](SessionCtrl& c) { c.OnSendRateCheck(10); }},
        {"user data request",
         [](SessionCtrl& c) {
             uint8_t* data = nullptr;
             // Starts at a value other than 0, so the check fails if the callback returns without
             // writing the length.
             uint32_t length = 99;
             c.OnGetUserData(&data, &length);
             EXPECT_EQ(0u, length) << "no user data for a session given up";
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<SessionCtrl>(&host);
        Joined();
        ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob")});
        // Gives the session back but leaves the controller object alive, which is what lets a late
        // callback still reach it.
        ctrl->UnInitialize(0);
        ClearReports();
        // Taken after the teardown, so the later comparison shows only what the ignored callback
        // did to the recording status.
        uint32_t recording = ctrl->m_QDSStatus;
        TraceCapture trace;
        row.deliver(*ctrl);
        EXPECT_EQ(0u, ctrl->m_UserInfoList.Count());
        EXPECT_EQ(Posted{}, notify.Take());
        EXPECT_EQ(Lines{}, host.calls);
        EXPECT_EQ(Lines{}, Session().calls);
        EXPECT_EQ(0, ctrl->IsJoined());
        EXPECT_FALSE(ctrl->m_Channels.SpeakerKnown() || ctrl->m_Channels.ListenerKnown());
        EXPECT_EQ(recording, ctrl->m_QDSStatus);
        // rfind with position 0 can match only at the start of the string, so it returns 0 just
        // for calls that begin with this name.
        for (const std::string& call : Engine()->calls)
            EXPECT_NE(0u, call.rfind("ReceivedRTPPacket ", 0)) << "nothing is played";
        // Exactly one trace line is expected: none would mean the gate was not reached, and more
        // would mean that one callback was turned away more than once.
        EXPECT_EQ(1u, trace.Matching("CMMAudioClientCtrl: " + std::string(row.what) + " of a session given up, ignored")
                          .size());
    }
}

// The session library calls back on a thread of its own while the teardown
// releases the session under the controller lock: the callback's gate reads
// the session object under that lock too, so a callback that comes during
// the release waits for it and is then ignored.
TEST_F(ControllerJoinTest, CallbackDuringTheSessionsReleaseWaitsForItAndIsIgnored)
{
    const std::vector<uint8_t> voice = LegacyPackage(302, RtpPacket(36, 10, 1000), RtpPacket(36, 11, 1240));
    struct Row {
        const char* what;  // as the trace names it
        std::function<void(SessionCtrl&)> deliver;
    } rows[] = {
        {"roster change", [](SessionCtrl& c) { c.Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(43, 303, "Cy")}); }},
        {"command", [](SessionCtrl& c) { c.Command(QdsReport(1)); }},
        {"data",
         [&voice](SessionCtrl& c) {
             c.OnReceiveData(0, 0, 4, 0, 0, 0, static_cast<int32_t>(voice.size()), voice.data());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<SessionCtrl>(&host);
        Joined();
        CRITICAL_SECTION& lock = ctrl->ControllerLock();
        TraceCapture trace;
        // Held by the test's thread before the callback thread starts, so the callback cannot get
        // through the lock ahead of the release.
        EnterCriticalSection(&lock);
        // Read before the thread exists, so its arrival at the lock cannot be missed.
        const int arrivals = ctrl->lockArrivals;
        std::atomic<bool> done{false};
        std::thread callback([&] {
            ctrl->WatchThisThread();
            row.deliver(*ctrl);
            done = true;
        });
        // Until the callback comes to the lock, or has gone past the gate without it.
        while (!done && ctrl->lockArrivals == arrivals)
            Sleep(1);
        // Sampled while the lock is still held. A callback that is already done by now cannot have
        // waited for the lock.
        const bool waited = !done;
        // A critical section can be entered again by the thread that owns it, so the release may
        // take the lock itself while this test holds it.
        ctrl->DestroySessionInstance(0);
        LeaveCriticalSection(&lock);
        // Joined only after the lock is left; in the other order the callback would wait for the
        // lock and this thread for the callback.
        callback.join();
        EXPECT_TRUE(waited) << "the gate read the session object while the teardown held the lock";
        // User 303 is the one the roster row tries to add, so finding it would mean that the
        // callback worked on after the release.
        EXPECT_EQ(nullptr, ctrl->m_UserInfoList.Find(303));
        EXPECT_EQ(1u, trace.Matching("CMMAudioClientCtrl: " + std::string(row.what) + " of a session given up, ignored")
                          .size());
    }
}

// The join runs on the session library's thread and a teardown comes on the
// host's while it is under way past its recorder steps: the teardown waits
// for the join before it does anything, so the roster it frees, the join's
// own record among it, is no longer in use.
TEST_F(ControllerJoinTest, TeardownWaitsForAJoinUnderWay)
{
    // The controller is owned by ctrl from the next line on; this pointer only gives access to the
    // members that the base type lacks, and is valid as long as ctrl holds the object.
    auto* join = new JoinPausedForTeardown<SessionCtrl>(&host);
    ctrl.reset(join);
    Init(true);
    ASSERT_EQ(0, Start());
    join->JoinAndTearDownDuringIt(kSessionId, kOwnUser);
    EXPECT_FALSE(join->workedWhilePaused) << "the teardown went on while the join was under way";
    // The join finished first and added the own record, so an empty roster shows that the teardown
    // ran after it and freed that record too.
    EXPECT_EQ(0u, ctrl->m_UserInfoList.Count());
    EXPECT_EQ(0, ctrl->IsJoined());
}

} // namespace
