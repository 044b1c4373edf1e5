// The hybrid controller's initialisation, start, VoIP join and leave, and
// its settings and options, against a scripted session.
#include "BoundedThread.h"
#include "HostWindowThread.h"
#include "HybridSessionHarness.h"
#include "JoinPausedForTeardown.h"
#include "QuandleTestHooks.h"
#include "TraceCapture.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Long enough for any step of a callback or a teardown under Wine; a wait
// that runs out means a hang.
constexpr DWORD kHangMs = 5000;

// The host sink's calls as RecordingHybridSink records them, from any
// thread, with the host's reaction to the first call that reads as
// reactTo.
class ReactingHybridSink : public IMmHybridClientSink
{
public:
    // Compared with the whole recorded line, such as "notify 31016 4". Left empty it matches
    // nothing, since the recorded lines all start with a word. It is read without the lock, so set
    // it and react before the sink is handed to the controller.
    std::string reactTo;
    std::function<void()> react;

    void OnNotify(uint32_t id, uint32_t value) override { Record(Line("notify", {id, value})); }
    void OnRosterNotify(uint32_t nodeId, uint32_t id) override { Record(Line("roster", {nodeId, id})); }
    void OnMuteNotify(uint32_t nodeId, uint32_t id) override { Record(Line("mute", {nodeId, id})); }
    void OnSessionSelect(const void*) override { Record("select"); }
    void OnTalking(uint32_t nodeId) override { Record(Line("talking", {nodeId})); }
    // Returns a copy taken under the lock, so a test can compare it while another thread still
    // records.
    Lines Calls() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }

private:
    // The line is stored first and the lock given up before react runs. The reaction may tear the
    // controller down, which calls this sink again, or may read Calls(). With the lock still held,
    // either would block on a mutex that is not recursive.
    void Record(const std::string& line)
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_calls.push_back(line);
        }
        // The exchange lets one call through. A teardown started by react repeats lines the leave
        // already sent, for instance "notify 31016 4", and without the flag that repeat would
        // start a second teardown inside the first.
        if (line == reactTo && !m_reacted.exchange(true))
            react();
    }

    mutable std::mutex m_lock;
    Lines m_calls;
    std::atomic<bool> m_reacted{false};
};

// The hybrid whose leave lets a teardown begin on the host's thread at the
// leave's second step to the controller lock (before the audio controller's
// leave steps when they had a gate of their own), and goes on once the
// teardown has begun.
class LeaveOvertakenByTeardown : public HybridSessionCtrl
{
public:
    using HybridSessionCtrl::HybridSessionCtrl;

    // Zero until the test stores its own thread id, just before the leave. Lock entries made while
    // the controller is set up and joined are therefore not counted, as no thread has the id 0.
    std::atomic<DWORD> leaveThread{0};
    // Null until the leave's second lock entry, so the test also reads it to learn whether a
    // teardown began at all. The thread runs inside this object, which must outlive it.
    std::unique_ptr<BoundedThread> teardown;

    // Counts the entry before asking for the lock. A thread that then has to wait is already
    // counted, and that is what the wait in BeginTeardownElsewhere() relies on.
    void EnterControllerLock() const override
    {
        const DWORD self = GetCurrentThreadId();
        // Entries are counted for two threads, the teardown's and the leave's; others go straight
        // to the lock.
        if (self == m_teardownThread)
            ++m_teardownEntries;
        // The thread test comes first, so another thread's entry does not raise the count.
        // Comparing with exactly 2 starts one teardown: the leave's third and later entries pass
        // by. The cast is needed because the overridden method is const while starting a teardown
        // changes the object.
        if (self == leaveThread && ++m_leaveEntries == 2)
            const_cast<LeaveOvertakenByTeardown*>(this)->BeginTeardownElsewhere();
        HybridSessionCtrl::EnterControllerLock();
    }

private:
    // Once the teardown's thread came to the lock twice it has begun and
    // looks for callbacks under way.
    void BeginTeardownElsewhere()
    {
        // The thread stores its id before it calls UnInitialize(), so that the teardown's very
        // first lock entry is counted. Stored any later, the count could stop short of 2 and the
        // leave would wait out its limit.
        teardown = std::make_unique<BoundedThread>([this] {
            m_teardownThread = GetCurrentThreadId();
            UnInitialize(0);
        });
        // The unsigned difference stays right when the tick count wraps: started at 0xFFFFFFF0 and
        // read at 0x10, it gives 0x20, which is 32 ms.
        const DWORD started = GetTickCount();
        // The leave's thread waits here before it asks for the lock for the second time. The limit
        // lets the leave go on after kHangMs if the teardown does not get that far, so the test
        // ends with a failed check instead of hanging here.
        while (m_teardownEntries < 2 && GetTickCount() - started < kHangMs)
            Sleep(1);
    }

    // Mutable because the const EnterControllerLock() raises them, and atomic because the leave's
    // thread reads the teardown's count while the teardown's thread raises it.
    mutable std::atomic<int> m_leaveEntries{0};
    mutable std::atomic<int> m_teardownEntries{0};
    std::atomic<DWORD> m_teardownThread{0};
};

// Tests replace ctrl freely, often once per table row. ctrl->session is a member of the
// controller, so a reference from Session() must not be kept across such a replacement.
class HybridControllerTest : public HybridSessionTest
{
protected:
    // The reset follows the base set-up, so that the instance counts the tests check start from
    // zero with the fixture in place.
    void SetUp() override
    {
        HybridSessionTest::SetUp();
        QuandleTest_Reset();
    }
    ScriptedSession& Session() { return ctrl->session; }
};

TEST_F(HybridControllerTest, JoinUserDataCarriesTheCallParametersAndTheBeepWord)
{
    Init(VOIP_SESSION_TYPE_HYBRID, 1, true);
    // Given after the initialisation and before the start, because the join's user data is built
    // from it. Type 2 with flag 0 gives the word 2 << 24, or 0x02000000, which is looked for in
    // dwHybridEnabled below.
    ctrl->MMSetBeepType(2, 0);
    ASSERT_EQ(0, Start());
    // The order counts here: the option has to reach the session before the join does.
    EXPECT_EQ((Lines{"SetOption 14 1", "JoinSession"}), Session().calls);
    const ScriptedSession::JoinRequest& join = Session().joins.at(0);
    EXPECT_EQ("10.1.2.3", join.address);
    EXPECT_EQ(1270, join.port);
    EXPECT_EQ((std::vector<uint8_t>{'T', 'K', 'T'}), join.ticket);
    EXPECT_EQ(kConfId, join.confId);
    std::unique_ptr<CMmPdu> pdu = JoinPdu();
    // The cast gives null for a PDU of any other class, so the check after it also proves the kind
    // of PDU.
    auto* info = dynamic_cast<CMmPduUserInfo*>(pdu.get());
    ASSERT_NE(nullptr, info) << "the join user data is PDU 249";
    EXPECT_EQ("Ann", info->m_UserInfo.strUserName);
    EXPECT_EQ(kOwnNode, info->m_UserInfo.dwNodeId);
    EXPECT_EQ(0x0102, info->m_UserInfo.wUserWord);
    EXPECT_EQ(1u, info->m_UserInfo.dwPresenter);
    const MmMediaSessionInfo* media = info->m_UserInfo.pMediaSessionInfo;
    ASSERT_NE(nullptr, media);
    EXPECT_EQ(0x02000000u, media->dwHybridEnabled) << "the beep word replaces the host's value";
    EXPECT_EQ(1u, media->dwCallModel);
    EXPECT_EQ(3u, media->dwVersion);
    EXPECT_EQ("app.example", media->strAppSrvAddr);
    EXPECT_EQ("conf-77", media->dwTavrinConfId);
    EXPECT_EQ(1, QuandleTest_InstancesCreated());
    EXPECT_EQ(AUDIO_CODEC_ILBC, ctrl->CodecMode());
}

TEST_F(HybridControllerTest, BeepWordHoldsTheTypeWithTheFlagInBit30)
{
    // The type goes into the top byte, but bit 30 belongs to the flag. 0x7F << 24 is 0x7F000000
    // and loses bit 30, leaving 0x3F000000, and 0x40 is that bit alone, so nothing is left. 0x80
    // keeps bit 31, and flag 7 adds just bit 30, which makes 0xC0000000.
    struct Row {
        uint8_t type;
        uint32_t flag;
        uint32_t word;
    } rows[] = {{1, 0, 0x01000000}, {1, 1, 0x41000000}, {0x7F, 0, 0x3F000000}, {0x40, 0, 0}, {0x80, 7, 0xC0000000}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::to_string(row.type) + "/" + std::to_string(row.flag));
        ctrl->MMSetBeepType(row.type, row.flag);
        EXPECT_EQ(row.word, ctrl->BeepWord());
    }
}

TEST_F(HybridControllerTest, CallModelOutsideZeroAndOneBecomesZero)
{
    // Capturing has to begin before Init(), because the bad call model is traced there and not at
    // the start.
    TraceCapture trace;
    Init(VOIP_SESSION_TYPE_HYBRID, 2);
    EXPECT_TRUE(trace.Contains("m_hybridCallModel 2 , setting error value "));
    EXPECT_EQ(0u, ctrl->CallModel());
    ASSERT_EQ(0, Start());
    std::unique_ptr<CMmPdu> pdu = JoinPdu();
    auto* info = dynamic_cast<CMmPduUserInfo*>(pdu.get());
    ASSERT_NE(nullptr, info);
    ASSERT_NE(nullptr, info->m_UserInfo.pMediaSessionInfo);
    // The corrected value, not the host's 2, has to be what goes out to the other side in the
    // join.
    EXPECT_EQ(0u, info->m_UserInfo.pMediaSessionInfo->dwCallModel);
}

// A text that does not fit the record's 512 UTF-8 bytes is left empty, and
// the trace shows what the host gave.
TEST_F(HybridControllerTest, OverlongConferenceIdIsLeftEmptyAndTraced)
{
    // Six hundred ASCII digits take 600 UTF-8 bytes, over the limit of 512. The records below hold
    // bare pointers into this string and to each other, so all of them must live until the
    // initialisation has returned.
    const std::wstring confId(600, L'7');
    const MmHostMediaSessionInfo media = {3, 1, 0, L"app.example", confId.c_str()};
    MmSessionUserInfo user = {L"Ann", kOwnNode, 0x0102, 0, &media, nullptr};
    TraceCapture trace;
    ASSERT_EQ(0, ctrl->MMInitAudioTypeEx(nullptr, notify.Handle(), nullptr, 0, &user, 0, nullptr, 0, 55, 66, kConfId,
                                         VOIP_SESSION_TYPE_HYBRID));
    EXPECT_TRUE(trace.Contains("ERROR, W2A tavrinConfID 7777777777"));
    ASSERT_EQ(0, Start());
    std::unique_ptr<CMmPdu> pdu = JoinPdu();
    auto* info = dynamic_cast<CMmPduUserInfo*>(pdu.get());
    ASSERT_NE(nullptr, info);
    ASSERT_NE(nullptr, info->m_UserInfo.pMediaSessionInfo);
    // Going through c_str() compares the text up to its terminator, whatever length the field
    // itself holds.
    EXPECT_EQ("", std::string(info->m_UserInfo.pMediaSessionInfo->dwTavrinConfId.c_str()));
    // The neighbouring field shows that one overlong text does not spoil the rest of the record.
    EXPECT_EQ("app.example", std::string(info->m_UserInfo.pMediaSessionInfo->strAppSrvAddr.c_str()));
}

TEST_F(HybridControllerTest, OnlyTheHybridSessionTypeJoins)
{
    // A result of 0 from the start does not mean that a join went out: each row returns 0, yet
    // only the hybrid type records one. The type 7 row shows that an unknown type still creates a
    // rate manager and ends up with another codec.
    struct Row {
        const char* what;
        bool init;
        uint32_t type;
        int result;
        int joins, rateManagers;
        uint8_t codec;
    } rows[] = {
        {"no initialisation (normal type)", false, 0, 0, 0, 0, AUDIO_CODEC_ILBC},
        {"normal type", true, VOIP_SESSION_TYPE_NORMAL, 0, 0, 0, AUDIO_CODEC_ILBC},
        {"another type", true, 7, 0, 0, 1, AUDIO_CODEC_G723},
        {"hybrid type", true, VOIP_SESSION_TYPE_HYBRID, 0, 1, 1, AUDIO_CODEC_ILBC},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The assignment destroys the old controller after the new one is built. Resetting the
        // counters after it, and before the initialisation, makes the expected instance counts
        // hold for this row alone.
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        QuandleTest_Reset();
        if (row.init)
            Init(row.type);
        else
            ctrl->CreateSessionInstance();
        EXPECT_EQ(row.result, Start());
        EXPECT_EQ(static_cast<size_t>(row.joins), Session().joins.size());
        EXPECT_EQ(row.rateManagers, QuandleTest_InstancesCreated());
        EXPECT_EQ(row.codec, ctrl->CodecMode());
        EXPECT_TRUE(notify.Take().empty());
    }
}

TEST_F(HybridControllerTest, StartRefusesWhatItCannotJoin)
{
    const MmBoSessionInfo bo = {L"sub-9", 9};
    const MmBoSessionInfo noSubConf = {L"", 9};
    // viaBo, not breakout, picks the start call: the row "breakout without its record" passes null
    // to MMStartAudioBo() on purpose. Rows differ from a valid start in one respect each, so that
    // a refusal can be put down to that one.
    struct Row {
        const char* what;
        bool library, userRecord;
        int playback;
        const wchar_t* address;
        uint32_t length;
        const MmBoSessionInfo* breakout;  // null: a normal start
        bool viaBo;
        const char* trace;  // "" when the refusal is not traced
    } rows[] = {
        {"no address", true, true, 1, nullptr, 8, nullptr, false, ""},
        {"empty address", true, true, 1, L"10.1.2.3", 0, nullptr, false, ""},
        {"breakout without its record", true, true, 1, L"10.1.2.3", 8, nullptr, true, ""},
        {"breakout with an empty sub-conference id", true, true, 1, L"10.1.2.3", 8, &noSubConf, true,
         ""},
        {"no session library", false, true, 1, L"10.1.2.3", 8, nullptr, false, "session dll is error, can not start voip"},
        {"no playback", true, true, 0, L"10.1.2.3", 8, nullptr, false, "some error for sound device, in: 1, out: 0"},
        {"breakout without a user record", true, false, 1, L"10.1.2.3", 8, &bo, true,
         "join bo session error, need to provide m_pSessionUserInfo"},
        {"no user record", true, false, 1, L"10.1.2.3", 8, nullptr, false,
         "MMStartAudioEx(), no user record from the initialisation, can not join"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        // Set ahead of the initialisation, so that the whole row runs with or without the library.
        ctrl->sessionLibraryPresent = row.library;
        if (row.userRecord) {
            Init();
        } else {
            // The same session type and conference id as a normal initialisation, but with a null
            // user record. It has to succeed: the missing record is refused at the start.
            ASSERT_EQ(0, ctrl->MMInitAudioTypeEx(nullptr, notify.Handle(), nullptr, 0, nullptr, 0, nullptr, 0, 0, 0,
                                                 kConfId, VOIP_SESSION_TYPE_HYBRID));
        }
        // Written after the initialisation, so that the row's value is the one the start looks at.
        // The trace then reports it as "out: 0".
        ctrl->m_bPlaybackDeviceOK = row.playback;
        TraceCapture trace;
        int result = row.viaBo ? ctrl->MMStartAudioBo(row.address, row.length, 1270, row.breakout)
                               : ctrl->MMStartAudio(row.address, row.length, 1270, 0);
        EXPECT_EQ(-1, result);
        // The return value alone would not show a join that was sent before the refusal.
        EXPECT_TRUE(Session().joins.empty());
        // An empty text means the row makes no claim about the trace; the string is tested by its
        // first character.
        if (*row.trace) {
            EXPECT_TRUE(trace.Contains(row.trace));
        }
    }
}

TEST_F(HybridControllerTest, BreakoutJoinCarriesTheSubConference)
{
    Init();
    // An id wider than 16 bits. Option 15 carries it whole, as 65545, while the join request keeps
    // the low half: 0x10009 becomes 0x0009, which is 9.
    const MmBoSessionInfo bo = {L"sub-9", 0x10009};
    ASSERT_EQ(0, ctrl->MMStartAudioBo(L"10.1.2.3", 8, 1270, &bo));
    EXPECT_EQ((Lines{"SetOption 14 1", "SetOption 15 65545", "JoinBoSession"}), Session().calls);
    const ScriptedSession::JoinRequest& join = Session().joins.at(0);
    EXPECT_EQ(9, join.boSessionId) << "the sub-conference id as 16 bits";
    ASSERT_FALSE(join.userData.empty());
    // The first byte of the encoded user data is the PDU type, here the extended user info that
    // has room for the sub-conference.
    EXPECT_EQ(MMMSG_TYPE_USER_INFO_EX, join.userData[0]);
    const std::string data(join.userData.begin(), join.userData.end());
    EXPECT_NE(std::string::npos, data.find("sub-9"));
    // The session asks for the same bytes again.
    uint8_t* asked = nullptr;
    uint32_t length = 0;
    // The answer comes back as a pointer and a length. The bytes are copied into a vector for the
    // comparison and not freed here.
    ctrl->OnGetUserData(&asked, &length);
    EXPECT_EQ(join.userData, std::vector<uint8_t>(asked, asked + length));
}

TEST_F(HybridControllerTest, VoipJoinTellsTheHostNothing)
{
    Init();
    ASSERT_EQ(0, Start());
    // Drops what the start recorded, so that the lists checked below hold the join's own calls and
    // nothing else.
    ClearReports();
    TraceCapture trace;
    ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    EXPECT_EQ(HYBRID_CALL_VOIP_JOINED, ctrl->CallState());
    EXPECT_EQ(1, ctrl->IsJoined());
    EXPECT_TRUE(notify.Take().empty());
    EXPECT_TRUE(host.calls.empty());
    // 1048576 is 0x100000, bit 20 on its own. Without the presenter flag no further bits are set.
    EXPECT_EQ((Lines{"ModifyUserRole 301 1048576"}), Session().calls) << "the data-channel bit";
    EXPECT_TRUE(trace.Contains("CAudioGIPSChannel::SetAudioCodec(11) ")) << "the send codec is iLBC";
    // Three 16-bit values are read through the returned pointer, which is null until a start has
    // been made.
    const uint16_t* info = ctrl->GetSessionInfo();
    EXPECT_EQ((std::vector<uint16_t>{1, 8, 7}), std::vector<uint16_t>(info, info + 3));
}

TEST_F(HybridControllerTest, PresenterJoinSetsPresenterHostAndDataChannelBits)
{
    Init(VOIP_SESSION_TYPE_HYBRID, 0, true);
    ASSERT_EQ(0, Start());
    ClearReports();
    ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    // 3222274048 is 0xC0100000: bits 31 and 30 for presenter and host, and bit 20 for the data
    // channel as in a plain join.
    EXPECT_EQ((Lines{"ModifyUserRole 301 3222274048"}), Session().calls);
    EXPECT_TRUE(notify.Take().empty());
}

// As the audio controller's: a teardown on the host's thread waits for the
// join under way on the session library's before it does anything.
TEST_F(HybridControllerTest, TeardownWaitsForAJoinUnderWay)
{
    // The raw pointer keeps the derived type within reach for the pausing calls; ctrl owns the
    // object from the next line on. Initialisation and start come after the swap, because the
    // fixture's first controller goes with it.
    auto* join = new JoinPausedForTeardown<HybridSessionCtrl>(&host);
    ctrl.reset(join);
    Init(VOIP_SESSION_TYPE_HYBRID, 0, true);
    ASSERT_EQ(0, Start());
    join->JoinAndTearDownDuringIt(kSessionId, kOwnUser);
    EXPECT_FALSE(join->workedWhilePaused) << "the teardown went on while the join was under way";
    EXPECT_EQ(0u, ctrl->m_UserInfoList.Count());
    EXPECT_EQ(0, ctrl->IsJoined());
}

// A host that hears of the leave on the session's thread and hands it to its
// window thread, which tears the controller down there: the leave, waiting
// for the window thread, ends, and so does the teardown.
TEST_F(HybridControllerTest, HostThatTearsDownOnItsWindowThreadWhenToldOfTheLeave)
{
    Joined();
    ReactingHybridSink sink;
    // Declared after the sink, so it is destroyed before it. The lambda reads ctrl when it runs,
    // and so tears down the controller that is current then.
    HostWindowThread window([this] { ctrl->UnInitialize(0); });
    // This is the second of the leave's two calls to the sink, so both are on record before the
    // teardown adds its own pair.
    sink.reactTo = "notify 31016 4";
    sink.react = [&window] { window.Send(); };
    ctrl->SetHybridEventSink(&sink);

    ASSERT_TRUE(LeaveAndTeardownEnd(ctrl, window, kHangMs));
    // The leave's own, then the teardown's.
    EXPECT_EQ((Lines{"roster 41 31004", "notify 31016 4", "roster 41 31004", "notify 31016 4"}), sink.Calls());
    EXPECT_FALSE(ctrl->HasSession());
    EXPECT_EQ(0u, ctrl->m_UserInfoList.Count());
    ctrl.reset();  // before its sink goes
}

// A host that tears the controller down inside its sink, on the session's
// own thread, hears nothing more of the callback after its teardown.
TEST_F(HybridControllerTest, HostThatTearsDownInsideItsSinkHearsNothingOfTheLeaveAfter)
{
    Joined();
    ReactingHybridSink sink;
    // Stays 0 if the reaction does not run, which the assertion further down tells apart from a
    // teardown that was heard.
    size_t heardByTheTeardown = 0;
    // The first of the leave's two calls. The leave still has its "notify 31016 4" to give when
    // the controller is torn down, so a callback that carried on would show up as an extra line.
    sink.reactTo = "roster 41 31004";
    sink.react = [&] {
        ctrl->UnInitialize(0);
        // Counted once UnInitialize() has returned, so the teardown's own calls are included. What
        // comes later can only be from the interrupted leave.
        heardByTheTeardown = sink.Calls().size();
        // Empties the window posts as well, so that the check after the leave sees just those made
        // after the teardown.
        notify.Take();
    };
    ctrl->SetHybridEventSink(&sink);
    ctrl->OnLeaveSession(0, 0, 0);
    ASSERT_NE(0u, heardByTheTeardown) << "the host tore the controller down";
    EXPECT_EQ(heardByTheTeardown, sink.Calls().size()) << ::testing::PrintToString(sink.Calls());
    EXPECT_EQ(Posted{}, notify.Take());
    EXPECT_FALSE(ctrl->HasSession());
    ctrl.reset();  // before its sink goes
}

// A teardown that begins on the host's thread while the leave is under way
// waits for the whole leave, the audio controller's steps in it, and the
// host hears nothing of that leave: only the teardown's own news.
TEST_F(HybridControllerTest, LeaveOvertakenByATeardownIsDoneWholeAndToldNothing)
{
    auto* overtaken = new LeaveOvertakenByTeardown(&host);
    ctrl.reset(overtaken);
    Joined();
    // A second user besides the own node 41. The news expected below names node 41 alone, so the
    // other user's going is not announced.
    ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob")});
    ClearReports();
    TraceCapture trace;
    // Set as the last step before the leave, since joining and the roster use the same thread and
    // their lock entries must not count.
    overtaken->leaveThread = GetCurrentThreadId();
    ctrl->OnLeaveSession(0, 0, 0);
    ASSERT_TRUE(overtaken->teardown) << "no teardown began during the leave";
    if (!overtaken->teardown->Ended(kHangMs)) {
        // A teardown that has not ended may still be running inside the controller. Giving up
        // ownership leaks the object on purpose, for destroying it would pull it from under that
        // thread.
        ctrl.release();
        FAIL() << "the teardown did not end";
    }
    EXPECT_TRUE(trace.Contains("leave audio session successfully")) << "the audio controller's leave steps ran";
    // The leave had begun before the teardown, so it must not take the path meant for one that
    // arrives during it.
    EXPECT_FALSE(trace.Contains("leave during teardown, ignored"));
    EXPECT_EQ((Lines{"roster 41 31004", "notify 31016 4"}), host.calls) << "the teardown's news only";
    EXPECT_EQ((Posted{{MM_NOTIFY_USER_GONE, kOwnNode}}), notify.Take()) << "the teardown's post only";
}

TEST_F(HybridControllerTest, FailedJoinTellsTheHostByTheJoinTable)
{
    // The id depends on the past: 31016 before the first successful join, 31017 after one. The
    // value depends on the error: 2 while the library retries, 1 when it has given up. So error 5
    // after an earlier join gives 31017 with 1. A pending join is reported to neither the window
    // nor the sink.
    struct Row {
        const char* what;
        bool joinedBefore;
        uint32_t error;
        Posted posted;
        Lines sink;
    } rows[] = {
        {"first join, retrying", false, MM_ERROR_SESSION_RECONNECTING, {{31016, 2}}, {"notify 31016 2"}},
        {"first join, given up", false, 5, {{31016, 1}}, {"notify 31016 1"}},
        {"reconnect, retrying", true, MM_ERROR_SESSION_RECONNECTING, {{31017, 2}}, {"notify 31017 2"}},
        {"reconnect, given up", true, 5, {{31017, 1}}, {"notify 31017 1"}},
        {"join pending", false, MM_ERROR_SESSION_USER_JOIN_PENDING, {}, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        Init();
        ASSERT_EQ(0, Start());
        // One successful join is enough to turn the next failure into a failed reconnect.
        if (row.joinedBefore)
            ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
        ClearReports();
        ctrl->OnJoinSession(1, row.error, 0, 0);
        EXPECT_EQ(row.posted, notify.Take());
        EXPECT_EQ(row.sink, host.calls);
        // Holds for the pending row too: the state and the last error are updated even when the
        // host is told nothing.
        EXPECT_EQ(HYBRID_CALL_LEFT, ctrl->CallState());
        EXPECT_EQ(0, ctrl->IsJoined());
        EXPECT_EQ(static_cast<int>(row.error), ctrl->MMGetLastError());
    }
}

TEST_F(HybridControllerTest, LeaveTellsTheHostTheOwnUserIsGone)
{
    InMeeting();
    ctrl->OnLeaveSession(0, 0, 0);
    EXPECT_EQ(HYBRID_CALL_LEFT, ctrl->CallState());
    // The window gets one post while the sink gets two calls, a roster change for node 41 and then
    // the notice.
    EXPECT_EQ((Posted{{MM_NOTIFY_USER_GONE, kOwnNode}}), notify.Take());
    EXPECT_EQ((Lines{"roster 41 31004", "notify 31016 4"}), host.calls);
}

TEST_F(HybridControllerTest, LeaveByNetworkErrorAnnouncesTheRetry)
{
    InMeeting();
    ctrl->OnLeaveSession(1, MM_ERROR_SESSION_RECONNECTING, 0);
    // Unlike a successful leave, this sends no roster line and no "user gone" post, since the user
    // is expected back.
    EXPECT_EQ((Posted{{MM_NOTIFY_REJOIN, MM_JOIN_RETRYING}}), notify.Take());
    EXPECT_EQ((Lines{"notify 31017 2"}), host.calls);
}

// The hybrid's leave is the audio controller's: a session gone for good
// closes the microphone at the engine; while the library reconnects it stays
// as it is for the rejoin. A refused call and teardown end the session too.
// An outside recorder that records keeps none of it open: its feed ends with
// the session, and the block stays for the next join.
TEST_F(HybridControllerTest, MicrophoneClosesWhenTheSessionIsGoneForGood)
{
    using End = std::function<void(HybridSessionCtrl&)>;
    // Named because two rows need it: one checks the state right after the loss, the other goes on
    // to a reconnect that fails.
    const End lostByNetwork = [](HybridSessionCtrl& c) { c.OnLeaveSession(1, MM_ERROR_SESSION_RECONNECTING, 0); };
    struct Row {
        const char* what;
        End end;
        bool open;
    } rows[] = {
        {"a successful leave", [](HybridSessionCtrl& c) { c.OnLeaveSession(0, 0, 0); }, false},
        {"a failed leave", [](HybridSessionCtrl& c) { c.OnLeaveSession(1, 5, 0); }, false},
        {"a network loss the library reconnects", lostByNetwork, true},
        {"a network loss whose reconnect is given up",
         [&](HybridSessionCtrl& c) {
             // The loss alone leaves the microphone open, as the row above shows. It is the failed
             // join with error 5 that has to close it.
             lostByNetwork(c);
             c.OnJoinSession(1, 5, 0, 0);
         },
         false},
        {"a refused call", [](HybridSessionCtrl& c) { c.Command(CallResultCommand(5, 0, "1234")); }, false},
        {"teardown", [](HybridSessionCtrl& c) { c.UnInitialize(0); }, false},
    };
    for (const Row& row : rows) {
        // Each ending runs with and without an outside recorder, to show that a recorder changes
        // nothing about when the microphone closes.
        for (bool recording : {false, true}) {
            SCOPED_TRACE(WithRecorder(row.what, recording));
            // The previous controller has to go before a recorder is set up for the next one, and
            // the recorder must exist before the new controller is built. The reset at the end of
            // the loop keeps the same order, letting the controller go before its recorder.
            ctrl.reset();
            const auto recorder = RecorderIf(recording);
            ASSERT_TRUE(!recording || recorder->Records());
            ctrl = std::make_unique<HybridSessionCtrl>(&host);
            InMeeting();
            // Kept so that the engine is asked about the same channel before and after the ending.
            const int sendChannel = ctrl->EngineWrapper()->SendChannelId();
            ASSERT_EQ(1u, Engine()->sending.count(sendChannel)) << "everyone in the call speaks";
            ASSERT_EQ(recording ? 1 : 0, ctrl->m_bRecorderFeed);
            row.end(*ctrl);
            // A switch the detect tick asked the panel for before the end comes after it.
            if (recording)
                ctrl->SetRecorderActive(1);
            EXPECT_EQ(row.open ? 1u : 0u, Engine()->sending.count(sendChannel)) << "the engine captures";
            EXPECT_EQ(row.open ? 1 : 0, ctrl->IsSending());
            // The feed needs both an open session and a recorder, so it outlives just the network
            // loss with recording on. The late SetRecorderActive(1) above must not bring it back
            // in the other rows.
            EXPECT_EQ(row.open && recording ? 1 : 0, ctrl->m_bRecorderFeed) << "the recorder feed";
            if (!row.open) {
                EXPECT_EQ(0, ctrl->IsDetectTimerRunning()) << "the recorder's detect tick";
                EXPECT_EQ(0, ctrl->IsRecorderTimerRunning()) << "the feed's marker timer";
            }
            EXPECT_EQ(row.open && recording ? 1 : 0, ctrl->EngineWrapper()->IsMediaTapOn())
                << "the mixed playout's tap";
            EXPECT_NE(nullptr, ctrl->GetMapFile()) << "the block stays for the next join";
            ctrl.reset();
        }
    }
}

TEST_F(HybridControllerTest, UnInitializeLeavesThenTellsTheHost)
{
    InMeeting();
    ctrl->UnInitialize(1);
    // The session has to be left before it is destroyed, and the host's reason 1 goes out as
    // 65016.
    EXPECT_EQ((Lines{"LeaveSession " + std::to_string(kSessionId) + " 65016", "Destroy"}), Session().calls)
        << "the host's reason 1 ends the meeting";
    EXPECT_EQ((Posted{{MM_NOTIFY_USER_GONE, kOwnNode}}), notify.Take());
    EXPECT_EQ((Lines{"roster 41 31004", "notify 31016 4"}), host.calls);
    EXPECT_EQ(nullptr, ctrl->m_UserInfoList.First());
}

TEST_F(HybridControllerTest, SettingsAreAlwaysFullDuplexAndILBC)
{
    // The stored settings ask for another listen mode and codec. They are written before the
    // controller is built, because it would read them in its constructor; the fixture's own
    // controller is too old to show their effect.
    SetString(kDorvaneKey, L"Audio_Wizard_LISTEN_MODE", L"1");
    SetString(kDorvaneKey, L"Audio_Wizard_CODEC_MODE", L"1");
    ctrl = std::make_unique<HybridSessionCtrl>(&host);
    EXPECT_EQ(0, ctrl->IsHalfDuplex());
    EXPECT_EQ(AUDIO_CODEC_ILBC, ctrl->CodecMode());
}

TEST_F(HybridControllerTest, ConstructionTracesTheHybridsReleaseAndOptions)
{
    SetString(kDorvaneKey, L"Audio_VAD_LEVEL", L"3");
    // The old controller goes before capturing starts, so that its destruction cannot add lines to
    // the trace that the checks below forbid.
    ctrl.reset();
    TraceCapture trace;
    ctrl = std::make_unique<HybridSessionCtrl>(&host);
    EXPECT_TRUE(trace.Contains("CMMHybridClientCtrl::CMMHybridClientCtrl() hybrid release Q31M, last update 2009-03-04"));
    EXPECT_TRUE(trace.Contains("meeting initial option: m_bVADLevel 3, m_bNRLevel 2"));
    EXPECT_FALSE(trace.Contains("CMMAudioClientCtrl::")) << "no audio controller banner";
    EXPECT_FALSE(trace.Contains("m_VADLevel")) << "no audio controller levels line";
}

TEST_F(HybridControllerTest, OptionsAnswerFullDuplexAndILBC)
{
    struct Row {
        uint32_t code;
        int32_t expected;
    } rows[] = {{AUDIO_OPTION_SPEAKER_MODE, 0}, {AUDIO_OPTION_AUDIO_CODEC, 11}, {AUDIO_OPTION_DUPLEX_MODE, 2000},
                {AUDIO_OPTION_BUFFER_MODE, 5}};
    // Setting the mode returns 0, as if it had been taken, yet changes nothing. A caller has to
    // read the option back to learn the real mode.
    int32_t halfDuplex = 1;
    EXPECT_EQ(0, ctrl->MMSetOption(AUDIO_OPTION_SPEAKER_MODE, &halfDuplex));
    EXPECT_EQ(0, ctrl->IsHalfDuplex()) << "the speaker mode cannot be changed";
    for (const Row& row : rows) {
        // No row expects -7, so a call that returns 0 without writing an answer is caught.
        int32_t value = -7;
        EXPECT_EQ(0, ctrl->MMGetOption(row.code, &value));
        EXPECT_EQ(row.expected, value) << std::hex << row.code;
    }
    EXPECT_TRUE(notify.Take().empty()) << "no speaker-mode notification";
}

TEST_F(HybridControllerTest, SmallHostOperationsAnswerTheirValues)
{
    // The answer is 1 here although the argument is 0, while the calls after it return 0.
    EXPECT_EQ(1, ctrl->MMEnableASN(0));
    EXPECT_EQ(0, ctrl->MMEnableUnmute(0));
    EXPECT_EQ(0, ctrl->MMSetBeepType(3, 1));
    TraceCapture trace;
    EXPECT_EQ(0, ctrl->MMSetCanUnMuteSelfAnyTime(1));
    EXPECT_TRUE(trace.Contains("CMMHybridClientCtrl::MMSetCanUnMuteSelfAnyTime 1"));
    EXPECT_EQ(nullptr, ctrl->GetSessionInfo()) << "no session information before the first start";
}

// Operations the hybrid shares with the audio controller trace under the
// hybrid's own name, so that a support log tells the two apart.
TEST_F(HybridControllerTest, SharedOperationsTraceUnderTheHybridName)
{
    struct Row {
        const char* text;
        std::function<void(HybridSessionCtrl&)> call;
    };
    // The rows share one controller in one meeting, so their order matters. Destroy() and the
    // WM_DESTROY message end things and stay last; a new row that needs a live session belongs
    // above them.
    const Row rows[] = {
        {"CMMHybridClientCtrl::MMIsAudioEquipmentNormal() ", [](HybridSessionCtrl& c) { c.MMIsAudioEquipmentNormal(); }},
        {"CMMHybridClientCtrl::MMShowVolumePanel 0", [](HybridSessionCtrl& c) { c.MMShowVolumePanel(0); }},
        {"CMMHybridClientCtrl::MMGetLastError() :", [](HybridSessionCtrl& c) { c.MMGetLastError(); }},
        {"CMMHybridClientCtrl::SetRecord() 0 ", [](HybridSessionCtrl& c) { c.SetRecord(0); }},
        {"CMMHybridClientCtrl::OnSessionStatus sessionID:7, sessionStatus:2",
         [](HybridSessionCtrl& c) { c.OnSessionStatus(7, 2); }},
        {"CMMHybridClientCtrl::OnRosterChanged 0 sessionID",
         [](HybridSessionCtrl& c) { c.OnRosterChanged(MM_SESSION_CHANGE_ADD, nullptr, 0); }},
        {"CMMHybridClientCtrl::Report error,pReportPdu=0", [](HybridSessionCtrl& c) { c.Report(nullptr); }},
        {"CMMHybridClientCtrl::RequestMicrophone() bStart 1", [](HybridSessionCtrl& c) { c.RequestMicrophone(1); }},
        {"CMMHybridClientCtrl::MMDestroyPanelWhenEndConf() ", [](HybridSessionCtrl& c) { c.MMDestroyPanelWhenEndConf(); }},
        {"CMMHybridClientCtrl::MMSetOption() option_type 131073 , value :2000",
         [](HybridSessionCtrl& c) {
             int32_t fullDuplex = 2000;
             c.MMSetOption(AUDIO_OPTION_DUPLEX_MODE, &fullDuplex);
         }},
        {"CMMHybridClientCtrl::MMSetOption() option_type 131074 , value :1",
         [](HybridSessionCtrl& c) {
             int32_t halfDuplex = 1;
             c.MMSetOption(AUDIO_OPTION_SPEAKER_MODE, &halfDuplex);
         }},
        // A command comes from the session: before the teardown gives it up.
        {"Receive Command: MMMSG_TYPE_AUDIO_SPEAKER 2 ",
         [](HybridSessionCtrl& c) { c.Command(SpeakerCommand({{302, 0, 0x11, 0}, {303, 0, 0x11, 0}})); }},
        {"CMMHybridClientCtrl::MMDestroyPanelWhenEndConf() ", [](HybridSessionCtrl& c) { c.Destroy(0); }},
        {"CMMHybridClientCtrl::OnDestroy()",
         [](HybridSessionCtrl& c) {
             LRESULT result = 0;
             c.ProcessWindowMessage(nullptr, WM_DESTROY, 0, 0, result, 0);
         }},
    };
    InMeeting();
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        // A new capture per row, as two rows look for the same MMDestroyPanelWhenEndConf() text
        // and the earlier one must not satisfy the later.
        TraceCapture trace;
        row.call(*ctrl);
        EXPECT_TRUE(trace.Contains(row.text));
        // Checked for each row, so an operation that traces under both names fails as well.
        EXPECT_FALSE(trace.Contains("CMMAudioClientCtrl::"));
    }
}

TEST_F(HybridControllerTest, MuteSelfPostsNoMuteButtonNotification)
{
    InMeeting();
    ctrl->MuteSelf(1);
    // Other posts are allowed, and so is none; what must not appear is the mute button's.
    for (const auto& posted : notify.Take())
        EXPECT_NE(static_cast<WPARAM>(MM_NOTIFY_MUTE_BUTTON), posted.first);
}

} // namespace
