// Audio controllers meeting through the session library's in-process hub:
// Ann (presenter, node 41), Bob (node 42) and Cy (node 43) join and Ann takes
// the floor, then each row of the table does something, and every client
// must end in the state the row gives: the roster it sees and the channel it
// is a member of.
#include "ControllerSessionHarness.h"
#include "DrumvelSession.h"
#include "DrumvelTestHooks.h"
#include "SessionTestSink.h"

#include <cstdio>
#include <functional>
#include <set>

namespace {

class MeetingCtrl : public CMMAudioClientCtrl
{
public:
    using CMMAudioClientCtrl::CMMAudioClientCtrl;
    using CMMAudioClientCtrl::m_Channels;
    using CMMAudioClientCtrl::m_dwSessionID;
    using CMMAudioClientCtrl::m_dwUserID;
    using CMMAudioClientCtrl::m_pSessionClientCtrl;
    using CMMAudioClientCtrl::m_QDSStatus;
    using CMMAudioClientCtrl::m_UserInfoList;
    using CMMAudioClientCtrl::MuteSelf;
    // Devices stay usable: the meeting needs no sound card.
    void AudioDeviceInfo() override {}
};

class Client
{
public:
    Client(const wchar_t* name, uint32_t node, bool presenter) : m_name(name), m_node(node), m_presenter(presenter) {}

    void Start()
    {
        static const uint8_t ticket[] = {'T'};
        MmSessionUserInfo user = {m_name, m_node, 0, m_presenter ? 1u : 0u, nullptr, nullptr};
        ASSERT_EQ(0, ctrl->MMInitAudio(nullptr, notify.Handle(), ticket, sizeof ticket, &user, 0, nullptr, 0, 5, 6,
                                       kConfId));
        ASSERT_EQ(0, ctrl->MMStartAudio(L"127.0.0.1", 9, kDrumvelDefaultHubPort, 0));
    }

    // The roster as this client sees it, by user id: node ids, "p" for the
    // presenter mark, "s" for a speaker, "m" muted by self, "h" muted by the host.
    std::string Roster() const
    {
        std::string view;
        const CUserInfoList& roster = ctrl->m_UserInfoList;
        for (PUserInfo u = roster.First(); u; u = roster.Next(u->dwUserID)) {
            view += view.empty() ? "" : " ";
            view += std::to_string(u->dwNodeID) + (u->byPresenterMark == PRESENTER_MARK_PRESENTER ? "p" : "") +
                    (u->bSpeaker ? "s" : "") + (u->byMuteState == MUTE_STATE_BY_SELF ? "m" : "") +
                    (u->byMuteState == MUTE_STATE_BY_HOST ? "h" : "");
        }
        return view;
    }

    // The floor notifications posted to this client since the last Forget.
    const Posted& FloorNotes()
    {
        static const std::set<WPARAM> kFloorIds = {
            MM_NOTIFY_MIC_MUTED_BY_HOST, MM_NOTIFY_MIC_UNMUTED,  MM_NOTIFY_SPEAKER_REMOVED,   MM_NOTIFY_USER_GONE,
            MM_NOTIFY_MIC_MUTED_BY_SELF, MM_NOTIFY_SPEAKER_ADDED, MM_NOTIFY_OWN_SPEAKER,       MM_NOTIFY_MUTE_BUTTON,
            MM_NOTIFY_SPEAKER_MODE,      MM_NOTIFY_RECORDING_STATE, MM_NOTIFY_RECORDING_INFO};
        for (const auto& posted : notify.Take())
            if (kFloorIds.count(posted.first))
                m_notes.push_back(posted);
        return m_notes;
    }
    // The host sink's speaker and mute calls.
    Lines FloorCalls() const
    {
        Lines calls;
        for (const std::string& call : host.calls)
            if (call.rfind("speaker ", 0) == 0 || call.rfind("mute ", 0) == 0)
                calls.push_back(call);
        return calls;
    }
    void Forget()
    {
        FloorNotes();
        m_notes.clear();
        host.calls.clear();
    }
    std::string Sending() const { return ctrl->IsSending() ? "sends" : "quiet"; }
    int32_t Limit() const
    {
        int32_t limit = -1;
        ctrl->MMGetOption(AUDIO_OPTION_DUPLEX_MODE, &limit);
        return limit;
    }

    // The channel this client's session object is a member of, from its
    // calls: "listener", "speaker", "none" or the ids of several.
    std::string Channel() const
    {
        IMmClientSession* session = ctrl->m_pSessionClientCtrl;
        if (!session)
            return "none";
        std::set<uint32_t> joined = JoinedChannels(session);
        if (joined.empty())
            return "none";
        if (joined.size() == 1 && *joined.begin() == ctrl->m_Channels.SpeakerID())
            return "speaker";
        if (joined.size() == 1 && *joined.begin() == ctrl->m_Channels.ListenerID())
            return "listener";
        std::string ids;
        for (uint32_t id : joined)
            ids += std::to_string(id) + " ";
        return ids;
    }

    // The host passes the microphone to the node.
    void PassTo(uint32_t node)
    {
        ASSERT_EQ(0, ctrl->PassMicrophone(&node, 1, 0));
    }

    // The recording states the host was told, oldest first (31018's lParam).
    std::vector<LPARAM> RecordingStates()
    {
        std::vector<LPARAM> states;
        for (const auto& note : FloorNotes())
            if (note.first == MM_NOTIFY_RECORDING_STATE)
                states.push_back(note.second);
        return states;
    }

    uint32_t UserId() const { return ctrl->m_dwUserID; }
    IMmClientSession* Session() const { return ctrl->m_pSessionClientCtrl; }

    NotificationWindow notify;
    RecordingHostSink host;
    std::unique_ptr<MeetingCtrl> ctrl = std::make_unique<MeetingCtrl>(&host);

private:
    Posted m_notes;
    const wchar_t* m_name;
    uint32_t m_node;
    bool m_presenter;
};

using Meeting = std::vector<std::unique_ptr<Client>>;

struct MeetingScenario {
    const char* what;
    std::function<void(Meeting&)> action;
    // For Ann, Bob, Cy and any client the action added.
    std::vector<std::string> rosters;
    std::vector<std::string> channels;
};

void PrintTo(const MeetingScenario& row, std::ostream* os)
{
    *os << row.what;
}

bool Speaking(const Client& client)
{
    return client.Channel() == "speaker";
}

const MeetingScenario kMeetings[] = {
    {"everyone joined", [](Meeting&) {},
     {"41ps 42 43", "41ps 42 43", "41ps 42 43"}, {"speaker", "listener", "listener"}},

    {"Bob leaves", [](Meeting& m) { m[1]->ctrl->Destroy(0); },
     {"41ps 43", "", "41ps 43"}, {"speaker", "none", "listener"}},

    // The hub tells the rejoined client who speaks as it joins again.
    {"Bob's link drops and he comes back", [](Meeting& m) { DrumvelTest_DropConnection(m[1]->Session(), 0); },
     {"41ps 43 42", "41ps 43 42", "41ps 43 42"}, {"speaker", "listener", "listener"}},

    {"Ann passes the microphone to Bob", [](Meeting& m) { m[0]->PassTo(42); },
     {"41ps 42s 43", "41ps 42s 43", "41ps 42s 43"}, {"speaker", "speaker", "listener"}},

    {"Bob leaves while speaking",
     [](Meeting& m) {
         m[0]->PassTo(42);
         PumpUntil([&] { return Speaking(*m[1]); });
         m[1]->ctrl->Destroy(0);
     },
     {"41ps 43", "", "41ps 43"}, {"speaker", "none", "listener"}},

    {"Bob's node comes back on a second connection while he speaks",
     [](Meeting& m) {
         m[0]->PassTo(42);
         PumpUntil([&] { return Speaking(*m[1]); });
         m.push_back(std::make_unique<Client>(L"Bob", 42, false));
         m.back()->Start();
     },
     {"41ps 42 43 42s", "41ps 42 43", "41ps 42 43 42s", "41ps 43 42s"},
     {"speaker", "listener", "listener", "speaker"}},
};

class MeetingFixture : public RegistryFixture
{
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        SetEnvironmentVariableW(kDrumvelModeVariable, L"inproc");
        CAudioGIPSChannel::DeleteInstance();
        CAudioGIPSChannel::SetEngineFactory(&kFakeFactory);
        meeting.push_back(std::make_unique<Client>(L"Ann", 41, true));
        meeting.push_back(std::make_unique<Client>(L"Bob", 42, false));
        meeting.push_back(std::make_unique<Client>(L"Cy", 43, false));
        // One by one, so that the hub gives user ids in this order; the
        // presenter takes the floor as she joins.
        for (auto& client : meeting) {
            client->Start();
            ASSERT_TRUE(PumpUntil([&] { return client->Channel() == (client == meeting[0] ? "speaker" : "listener"); }));
        }
        // Her grab tells the others who speaks.
        ASSERT_EQ(0, meeting[0]->ctrl->MMGrabMicrophone(0, 0));
        ASSERT_TRUE(PumpUntil([&] { return Rosters() == std::vector<std::string>(3, "41ps 42 43"); }));
    }
    void TearDown() override
    {
        for (auto& client : meeting)
            client->ctrl->Destroy(0);
        PumpFor(50);
        meeting.clear();
        CAudioGIPSChannel::DeleteInstance();
        CAudioGIPSChannel::SetEngineFactory(nullptr);
        SetEnvironmentVariableW(kDrumvelModeVariable, nullptr);
        RegistryFixture::TearDown();
    }

    std::vector<std::string> Rosters() const
    {
        std::vector<std::string> views;
        for (const auto& client : meeting)
            views.push_back(client->Roster());
        return views;
    }
    std::vector<std::string> Channels() const
    {
        std::vector<std::string> channels;
        for (const auto& client : meeting)
            channels.push_back(client->Channel());
        return channels;
    }

    static const GIPSEngineFactory kFakeFactory;
    Meeting meeting;
};

const GIPSEngineFactory MeetingFixture::kFakeFactory = {&FakeVoiceEngine::Create, &FakeVoiceEngine::Release};

class ControllerMeetingTest : public MeetingFixture, public ::testing::WithParamInterface<MeetingScenario>
{
};

TEST_P(ControllerMeetingTest, EndsInTheRowsState)
{
    const MeetingScenario& row = GetParam();
    row.action(meeting);
    PumpUntil([&] { return Rosters() == row.rosters && Channels() == row.channels; });
    EXPECT_EQ(row.rosters, Rosters());
    EXPECT_EQ(row.channels, Channels());
}

INSTANTIATE_TEST_SUITE_P(Meeting, ControllerMeetingTest, ::testing::ValuesIn(kMeetings),
                         [](const ::testing::TestParamInfo<MeetingScenario>& info) { return RowName(info.param.what); });

// What Bob's host hears of a dropped link and the rejoin.
TEST_F(MeetingFixture, ReconnectIsToldAsALaterJoin)
{
    Client& bob = *meeting[1];
    bob.notify.Take();
    bob.host.calls.clear();
    uint32_t oldUser = bob.UserId();
    DrumvelTest_DropConnection(bob.Session(), 0);
    ASSERT_TRUE(PumpUntil([&] { return bob.UserId() != oldUser && bob.Channel() == "listener"; }));
    Posted joins;
    for (const auto& posted : bob.notify.Take())
        if (posted.first == MM_NOTIFY_FIRST_JOIN || posted.first == MM_NOTIFY_REJOIN)
            joins.push_back(posted);
    EXPECT_EQ((Posted{{MM_NOTIFY_REJOIN, MM_JOIN_RETRYING}, {MM_NOTIFY_REJOIN, MM_JOIN_OK}}), joins);
    ASSERT_LE(2u, bob.host.calls.size());
    EXPECT_EQ("leave 22", bob.host.calls[0]);
    EXPECT_EQ(0u, bob.host.calls[1].rfind("join 17 1 8 ", 0)) << bob.host.calls[1];
}

// Bob's link drops while Ann records the meeting; whatever happens to the
// recording while he is away, what his host shows after his rejoin is what
// the hub tells him at the join: a recording that runs, or none.
TEST_F(MeetingFixture, RejoinShowsTheRecordingAsTheHubTellsIt)
{
    struct Row {
        const char* what;
        bool stopWhileAway;
        LPARAM shown;
        uint32_t state;
    } rows[] = {
        {"the recording stops while Bob is away", true, MM_RECORDING_STOPPED, QDS_IDLE},
        {"the recording goes on", false, MM_RECORDING_ON, QDS_RECORDING},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Client& ann = *meeting[0];
        Client& bob = *meeting[1];
        ASSERT_EQ(0, ann.ctrl->MMStartQDS(77, L"10.0.0.9", 0, L"D:/rec/7", 1));
        ASSERT_TRUE(PumpUntil([&] { return bob.ctrl->m_QDSStatus == QDS_RECORDING; }));
        ann.Forget();
        uint32_t oldUser = bob.UserId();
        // Two failed attempts keep him away for two reconnect delays.
        ASSERT_EQ(0, DrumvelTest_DropConnection(bob.Session(), 2));
        if (row.stopWhileAway) {
            ASSERT_EQ(0, ann.ctrl->MMStopQDS(0));
            ASSERT_TRUE(PumpUntil([&] { return ann.ctrl->m_QDSStatus == QDS_IDLE; }));
            ASSERT_EQ(oldUser, bob.UserId()) << "Bob came back before the recording stopped";
        }
        ASSERT_TRUE(PumpUntil([&] { return bob.UserId() != oldUser && bob.Channel() == "listener"; }));
        // What the hub tells a joiner comes right after its join.
        PumpUntil([&] { return bob.ctrl->m_QDSStatus == row.state; }, 1000);
        PumpFor(100);
        std::vector<LPARAM> shown = bob.RecordingStates();
        ASSERT_FALSE(shown.empty()) << "Bob's host was told of the recording before he went";
        EXPECT_EQ(row.shown, shown.back()) << "what Bob's host was told last";
        EXPECT_EQ(row.state, bob.ctrl->m_QDSStatus);
        // The next row starts from a recording that does not run.
        ann.ctrl->MMStopQDS(0);
        ASSERT_TRUE(PumpUntil([&] { return bob.ctrl->m_QDSStatus == QDS_IDLE; }));
    }
}

// ---- Floor control ----
//
// Each row starts from the meeting above (Ann presenter and speaker), sets
// the speaker limit through Ann's option when it gives one, runs its action
// through the floor operations alone, and every client must end in the
// row's state: the roster it sees, whether it sends its microphone, the
// floor notifications it got and the host sink's speaker and mute calls.

struct FloorScenario {
    const char* what;
    int32_t limit;  // 0: the limit stays as it is (2000)
    std::function<void(Meeting&)> action;
    std::vector<std::string> rosters;
    std::vector<std::string> sending;
    std::vector<Posted> notes;
    std::vector<Lines> sinkCalls;
};

void PrintTo(const FloorScenario& row, std::ostream* os)
{
    *os << row.what;
}

// Short names of the floor notifications for the rows; "Room" is 31004 with
// lParam 0: the presenter is told that the floor has room nobody took; with
// a node id, 31004 is "Gone": that user left.
constexpr WPARAM HostMuted = MM_NOTIFY_MIC_MUTED_BY_HOST, Unmuted = MM_NOTIFY_MIC_UNMUTED,
                 Lost = MM_NOTIFY_SPEAKER_REMOVED, Room = MM_NOTIFY_USER_GONE, Gone = MM_NOTIFY_USER_GONE,
                 SelfMuted = MM_NOTIFY_MIC_MUTED_BY_SELF, Added = MM_NOTIFY_SPEAKER_ADDED,
                 Button = MM_NOTIFY_MUTE_BUTTON;

// The same notifications or calls for every client.
template <class T>
std::vector<T> Everyone(const T& value, size_t clients = 3)
{
    return std::vector<T>(clients, value);
}

void PassAndWait(Meeting& m, size_t from, uint32_t node)
{
    m[from]->PassTo(node);
    Client& to = *m[node - 41];
    ASSERT_TRUE(PumpUntil([&] { return Speaking(to); }));
}


const FloorScenario kFloorScenarios[] = {
    {"limit 1: Ann passes to Bob, then to Cy", 1,
     [](Meeting& m) {
         PassAndWait(m, 0, 42);
         PassAndWait(m, 0, 43);
     },
     {"41p 42 43s", "41p 42 43s", "41p 42 43s"}, {"quiet", "quiet", "sends"},
     Everyone(Posted{{Unmuted, 42}, {Lost, 41}, {Added, 42}, {Unmuted, 43}, {Lost, 42}, {Added, 43}}),
     Everyone(Lines{"mute 42 0 1", "speaker 41 52", "speaker 42 51", "mute 43 0 1", "speaker 42 52", "speaker 43 51"})},

    {"Bob gives the microphone up", 0,
     [](Meeting& m) {
         PassAndWait(m, 0, 42);
         ASSERT_EQ(0, m[1]->ctrl->MMGiveupMicrophone(0));
     },
     {"41ps 42 43", "41ps 42 43", "41ps 42 43"}, {"sends", "quiet", "quiet"},
     {{{Unmuted, 42}, {Added, 42}, {Room, 0}, {Lost, 42}, {Room, 0}}, {{Unmuted, 42}, {Added, 42}, {Lost, 42}},
      {{Unmuted, 42}, {Added, 42}, {Lost, 42}}},
     Everyone(Lines{"mute 42 0 1", "speaker 42 51", "speaker 42 52"})},

    {"Ann passes Bob's microphone back", 0,
     [](Meeting& m) {
         PassAndWait(m, 0, 42);
         uint32_t bob = 42;
         ASSERT_EQ(0, m[0]->ctrl->PassBackMicrophone(&bob, 1));
     },
     {"41ps 42 43", "41ps 42 43", "41ps 42 43"}, {"sends", "quiet", "quiet"},
     {{{Unmuted, 42}, {Added, 42}, {Room, 0}, {Lost, 42}, {Room, 0}}, {{Unmuted, 42}, {Added, 42}, {Lost, 42}},
      {{Unmuted, 42}, {Added, 42}, {Lost, 42}}},
     Everyone(Lines{"mute 42 0 1", "speaker 42 51", "speaker 42 52"})},

    {"Ann mutes Bob and his own unmute is refused", 0,
     [](Meeting& m) {
         PassAndWait(m, 0, 42);
         uint32_t bob = 42;
         ASSERT_EQ(0, m[0]->ctrl->DisableMicrophone(&bob, 1, 1));
         ASSERT_TRUE(PumpUntil([&] { return m[1]->Roster() == "41ps 42sh 43"; }));
         m[1]->ctrl->MuteSelf(0);
     },
     {"41ps 42sh 43", "41ps 42sh 43", "41ps 42sh 43"}, {"sends", "quiet", "quiet"},
     {{{Unmuted, 42}, {Added, 42}, {Room, 0}, {HostMuted, 42}, {HostMuted, 42}},
      {{Unmuted, 42}, {Added, 42}, {HostMuted, 42}, {Button, 0}},
      {{Unmuted, 42}, {Added, 42}, {HostMuted, 42}, {HostMuted, 42}}},
     {{"mute 42 0 1", "speaker 42 51", "mute 42 1 0", "mute 42 1 0"}, {"mute 42 0 1", "speaker 42 51", "mute 42 1 0"},
      {"mute 42 0 1", "speaker 42 51", "mute 42 1 0", "mute 42 1 0"}}},

    {"Ann mutes Bob, who may unmute himself any time", 0,
     [](Meeting& m) {
         m[1]->ctrl->MMSetCanUnMuteSelfAnyTime(1);
         PassAndWait(m, 0, 42);
         uint32_t bob = 42;
         ASSERT_EQ(0, m[0]->ctrl->DisableMicrophone(&bob, 1, 1));
         ASSERT_TRUE(PumpUntil([&] { return m[1]->Roster() == "41ps 42sh 43"; }));
         m[1]->ctrl->MuteSelf(0);
     },
     {"41ps 42s 43", "41ps 42s 43", "41ps 42s 43"}, {"sends", "sends", "quiet"},
     {{{Unmuted, 42}, {Added, 42}, {Room, 0}, {HostMuted, 42}, {HostMuted, 42}, {Unmuted, 42}, {Unmuted, 42}},
      {{Unmuted, 42}, {Added, 42}, {HostMuted, 42}, {Button, 0}, {Unmuted, 42}, {Unmuted, 42}},
      {{Unmuted, 42}, {Added, 42}, {HostMuted, 42}, {HostMuted, 42}, {Unmuted, 42}, {Unmuted, 42}}},
     {{"mute 42 0 1", "speaker 42 51", "mute 42 1 0", "mute 42 1 0", "mute 42 0 1", "mute 42 0 0"},
      {"mute 42 0 1", "speaker 42 51", "mute 42 1 0", "mute 42 0 1", "mute 42 0 1"},
      {"mute 42 0 1", "speaker 42 51", "mute 42 1 0", "mute 42 1 0", "mute 42 0 1", "mute 42 0 0"}}},

    {"Bob mutes himself from the panel", 0,
     [](Meeting& m) {
         PassAndWait(m, 0, 42);
         m[1]->Forget();
         m[1]->ctrl->MuteSelf(1);
     },
     {"41ps 42sm 43", "41ps 42sm 43", "41ps 42sm 43"}, {"sends", "quiet", "quiet"},
     {{{Unmuted, 42}, {Added, 42}, {Room, 0}, {SelfMuted, 42}, {SelfMuted, 42}},
      {{Button, 1}, {SelfMuted, 42}, {SelfMuted, 42}},
      {{Unmuted, 42}, {Added, 42}, {SelfMuted, 42}, {SelfMuted, 42}}},
     {{"mute 42 0 1", "speaker 42 51", "mute 42 1 1", "mute 42 1 1"}, {"mute 42 1 1", "mute 42 1 1"},
      {"mute 42 0 1", "speaker 42 51", "mute 42 1 1", "mute 42 1 1"}}},

    // Bob and Cy hold the floor and Cy is muted: Ann's own pass takes it
    // from Cy, the first holder that a rule picks, not from Bob.
    {"limit 2: the pass takes the floor from the muted holder", 2,
     [](Meeting& m) {
         ASSERT_EQ(0, m[0]->ctrl->MMGiveupMicrophone(0));
         ASSERT_TRUE(PumpUntil([&] { return !Speaking(*m[0]); }));
         PassAndWait(m, 0, 42);
         PassAndWait(m, 0, 43);
         m[2]->ctrl->MuteSelf(1);
         ASSERT_TRUE(PumpUntil([&] { return m[0]->Roster() == "41p 42s 43sm"; }));
         uint32_t ann = 41;
         ASSERT_EQ(0, m[0]->ctrl->PassMicrophone(&ann, 1, 0));
     },
     {"41ps 42s 43m", "41ps 42s 43m", "41ps 42s 43m"}, {"sends", "sends", "quiet"},
     {{{Lost, 41}, {Unmuted, 42}, {Added, 42}, {Unmuted, 43}, {Added, 43}, {SelfMuted, 43}, {SelfMuted, 43},
       {Unmuted, 41}, {Unmuted, 41}, {Lost, 43}, {Added, 41}},
      {{Lost, 41}, {Unmuted, 42}, {Added, 42}, {Unmuted, 43}, {Added, 43}, {SelfMuted, 43}, {SelfMuted, 43},
       {Unmuted, 41}, {Lost, 43}, {Added, 41}},
      {{Lost, 41}, {Unmuted, 42}, {Added, 42}, {Unmuted, 43}, {Added, 43}, {Button, 1}, {SelfMuted, 43},
       {SelfMuted, 43}, {Unmuted, 41}, {Lost, 43}, {Added, 41}}},
     {{"speaker 41 52", "mute 42 0 1", "speaker 42 51", "mute 43 0 1", "speaker 43 51", "mute 43 1 1", "mute 43 1 1",
       "mute 41 0 1", "mute 41 0 1", "speaker 43 52", "speaker 41 51"},
      {"speaker 41 52", "mute 42 0 1", "speaker 42 51", "mute 43 0 1", "speaker 43 51", "mute 43 1 1", "mute 43 1 1",
       "mute 41 0 1", "speaker 43 52", "speaker 41 51"},
      {"speaker 41 52", "mute 42 0 1", "speaker 42 51", "mute 43 0 1", "speaker 43 51", "mute 43 1 1", "mute 43 1 1",
       "mute 41 0 1", "speaker 43 52", "speaker 41 51"}}},

    {"lowering the limit to 1 takes the floor back from the other holders", 0,
     [](Meeting& m) {
         PassAndWait(m, 0, 42);
         PassAndWait(m, 0, 43);
         int32_t one = 1;
         m[0]->ctrl->MMSetOption(AUDIO_OPTION_DUPLEX_MODE, &one);
     },
     {"41ps 42 43", "41ps 42 43", "41ps 42 43"}, {"sends", "quiet", "quiet"},
     {{{Unmuted, 42}, {Added, 42}, {Room, 0}, {Unmuted, 43}, {Added, 43}, {Lost, 42}, {Lost, 43}},
      {{Unmuted, 42}, {Added, 42}, {Unmuted, 43}, {Added, 43}, {Lost, 42}, {Lost, 43}},
      {{Unmuted, 42}, {Added, 42}, {Unmuted, 43}, {Added, 43}, {Lost, 42}, {Lost, 43}}},
     Everyone(Lines{"mute 42 0 1", "speaker 42 51", "mute 43 0 1", "speaker 43 51", "speaker 42 52", "speaker 43 52"})},

    // Ann takes the floor back muted before active: she mutes herself, her
    // microphone stays closed, and only her unmute opens it.
    {"limit 1: the single speaker leaves, Ann takes the floor back muted", 1,
     [](Meeting& m) {
         PassAndWait(m, 0, 42);
         m[1]->Session()->LeaveSession(m[1]->ctrl->m_dwSessionID, 0);
         ASSERT_TRUE(PumpUntil([&] { return m[0]->Roster() == "41psm 43" && m[2]->Roster() == "41psm 43"; }));
         EXPECT_EQ("quiet", m[0]->Sending()) << "a speaker, muted";
         m[0]->ctrl->MuteSelf(0);
     },
     {"41ps 43", "", "41ps 43"}, {"sends", "quiet", "quiet"},
     {{{Unmuted, 42}, {Lost, 41}, {Added, 42}, {Lost, 42}, {Gone, 42}, {SelfMuted, 41}, {Added, 41}, {SelfMuted, 41},
       {Button, 0}, {Unmuted, 41}, {Unmuted, 41}},
      {{Unmuted, 42}, {Lost, 41}, {Added, 42}, {Gone, 41}, {Gone, 43}, {Gone, 42}},
      {{Unmuted, 42}, {Lost, 41}, {Added, 42}, {Lost, 42}, {Gone, 42}, {Added, 41}, {SelfMuted, 41}, {SelfMuted, 41},
       {Unmuted, 41}, {Unmuted, 41}}},
     {{"mute 42 0 1", "speaker 41 52", "speaker 42 51", "mute 41 1 1", "speaker 41 51", "mute 41 1 1", "mute 41 0 1",
       "mute 41 0 1"},
      {"mute 42 0 1", "speaker 41 52", "speaker 42 51"},
      {"mute 42 0 1", "speaker 41 52", "speaker 42 51", "speaker 41 51", "mute 41 1 1", "mute 41 1 1", "mute 41 0 1",
       "mute 41 0 0"}}},

    // The hub tells Dee who speaks as she joins: her grab is not kept for a
    // later speaker PDU but goes out at once.
    {"a latecomer's grab goes out at once", 0,
     [](Meeting& m) {
         m.push_back(std::make_unique<Client>(L"Dee", 44, false));
         m.back()->Start();
         ASSERT_TRUE(PumpUntil([&] { return m.back()->Roster() == "41ps 42 43 44"; }));
         ASSERT_EQ(0, m.back()->ctrl->MMGrabMicrophone(0, 0));
         ASSERT_TRUE(PumpUntil([&] { return Speaking(*m.back()); }));
         PassAndWait(m, 0, 42);
     },
     {"41ps 42s 43 44s", "41ps 42s 43 44s", "41ps 42s 43 44s", "41ps 42s 43 44s"},
     {"sends", "sends", "quiet", "sends"},
     {{{Unmuted, 44}, {Added, 44}, {Room, 0}, {Unmuted, 42}, {Added, 42}, {Room, 0}},
      {{Unmuted, 44}, {Added, 44}, {Unmuted, 42}, {Added, 42}},
      {{Unmuted, 44}, {Added, 44}, {Unmuted, 42}, {Added, 42}},
      {{Added, 41}, {Unmuted, 44}, {Unmuted, 44}, {Added, 44}, {Unmuted, 42}, {Added, 42}}},
     {Lines{"mute 44 0 1", "speaker 44 51", "mute 42 0 1", "speaker 42 51"},
      Lines{"mute 44 0 1", "speaker 44 51", "mute 42 0 1", "speaker 42 51"},
      Lines{"mute 44 0 1", "speaker 44 51", "mute 42 0 1", "speaker 42 51"},
      Lines{"speaker 41 51", "mute 44 0 1", "mute 44 0 1", "speaker 44 51", "mute 42 0 1", "speaker 42 51"}}},
};

class ControllerFloorTest : public MeetingFixture, public ::testing::WithParamInterface<FloorScenario>
{
protected:
    template <class T, class F>
    std::vector<T> Each(F view)
    {
        std::vector<T> views;
        for (auto& client : meeting)
            views.push_back(view(*client));
        return views;
    }
    std::vector<std::string> Sending()
    {
        return Each<std::string>([](Client& c) { return c.Sending(); });
    }
    std::vector<Posted> Notes()
    {
        return Each<Posted>([](Client& c) { return c.FloorNotes(); });
    }
    std::vector<Lines> SinkCalls()
    {
        return Each<Lines>([](Client& c) { return c.FloorCalls(); });
    }
};

TEST_P(ControllerFloorTest, EndsInTheRowsState)
{
    const FloorScenario& row = GetParam();
    if (row.limit) {
        int32_t limit = row.limit;
        ASSERT_EQ(0, meeting[0]->ctrl->MMSetOption(AUDIO_OPTION_DUPLEX_MODE, &limit));
        ASSERT_TRUE(PumpUntil([&] { return Each<int32_t>([](Client& c) { return c.Limit(); }) ==
                                           std::vector<int32_t>(3, row.limit); }));
    }
    for (auto& client : meeting)
        client->Forget();
    row.action(meeting);
    PumpUntil([&] {
        return Rosters() == row.rosters && Sending() == row.sending && Notes() == row.notes &&
               SinkCalls() == row.sinkCalls;
    });
    EXPECT_EQ(row.rosters, Rosters());
    EXPECT_EQ(row.sending, Sending());
    EXPECT_EQ(row.notes, Notes());
    EXPECT_EQ(row.sinkCalls, SinkCalls());
}

INSTANTIATE_TEST_SUITE_P(Floor, ControllerFloorTest, ::testing::ValuesIn(kFloorScenarios),
                         [](const ::testing::TestParamInfo<FloorScenario>& info) { return RowName(info.param.what); });

} // namespace
