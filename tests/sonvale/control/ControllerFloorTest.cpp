// The audio controller's floor, options and recording service over the
// scripted session: the commands it sends, what it posts, and the roster
// and engine state it ends in. Scenarios of several clients run through the
// in-process hub in ControllerMeetingTest; the cases here need a session
// that refuses, a roster no hub makes, or a recording service.
#include "AudioUIPanel.h"
#include "ControllerSessionHarness.h"
#include "MMHybridClientCtrl.h"
#include "RtpPacketBytes.h"

#include <cstring>
#include <functional>

namespace {

using Action = std::function<void(SessionCtrl&)>;

void Add(SessionCtrl& c, std::vector<CMmRosterInfo> items)
{
    c.Roster(MM_SESSION_CHANGE_ADD, std::move(items));
}

void StartRecording(SessionCtrl& c)
{
    c.MMStartQDS(7, L"10.0.0.1", 3, L"D:/rec", 1);
}

BOOL CALLBACK FindMicrophoneMuteBox(HWND child, LPARAM found)
{
    if (GetDlgCtrlID(child) != PANEL_MICROPHONE_MUTE)
        return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
}

// ---- Recording service ----

struct QdsScenario {
    const char* what;
    bool presenter;
    Action action;
    Lines sent;
    Posted posted;
    uint32_t status;  // m_QDSStatus at the end
};

void PrintTo(const QdsScenario& row, std::ostream* os)
{
    *os << row.what;
}

const QdsScenario kQdsScenarios[] = {
    {"the presenter starts the recording", true, StartRecording,
     {"qds-start 301 7 10.0.0.1 D:/rec 3"}, {}, QDS_IDLE},

    {"a start without a location sends nothing", true,
     [](SessionCtrl& c) { c.MMStartQDS(7, L"10.0.0.1", 3, L"D:/rec", 0); }, {}, {}, QDS_IDLE},

    {"stop and pause as presenter", true,
     [](SessionCtrl& c) {
         c.MMStopQDS(9);
         EXPECT_EQ(0, c.MMPauseQDS(2)) << "a pause while idle with no earlier request goes out";
         EXPECT_EQ(0, c.MMPauseQDS(0));
     },
     {"qds-stop 301 9", "qds-pause 301 2", "qds-pause 301 6"}, {}, QDS_IDLE},

    {"a listener's requests wait until he becomes presenter", false,
     [](SessionCtrl& c) {
         StartRecording(c);
         c.MMPauseQDS(2);
         EXPECT_TRUE(c.session.sent.empty());
         c.m_bPresenter = 1;
         c.Command(OwnPresenterCommand());
     },
     {"qds-start 301 7 10.0.0.1 D:/rec 3", "qds-pause 301 2"}, {}, QDS_IDLE},

    {"a start success while a pause was asked for sends the pause again", true,
     [](SessionCtrl& c) {
         StartRecording(c);
         c.MMPauseQDS(2);
         c.session.sent.clear();
         c.Command(QdsInfo(1));
     },
     {"qds-pause 301 2"}, {{MM_NOTIFY_RECORDING_STATE, MM_RECORDING_ON}}, QDS_RECORDING},

    {"the service's reports move the state", false,
     [](SessionCtrl& c) {
         c.Command(QdsInfo(1));
         c.Command(QdsPauseReport(MM_QDS_PAUSE));
         c.Command(QdsPauseReport(MM_QDS_RESUME));
         c.Command(QdsReport(3));
     },
     {},
     {{MM_NOTIFY_RECORDING_STATE, MM_RECORDING_ON},
      {MM_NOTIFY_RECORDING_STATE, MM_RECORDING_PAUSED},
      {MM_NOTIFY_RECORDING_STATE, MM_RECORDING_ON},
      {MM_NOTIFY_RECORDING_INFO, 3},
      {MM_NOTIFY_RECORDING_STATE, MM_RECORDING_STOPPED}},
     QDS_IDLE},

    {"a pause report while idle changes nothing", false,
     [](SessionCtrl& c) { c.Command(QdsPauseReport(MM_QDS_PAUSE)); }, {}, {}, QDS_IDLE},

    {"the service asks for the state again", true,
     [](SessionCtrl& c) {
         c.MMStopQDS(4);
         c.session.sent.clear();
         c.Command(QdsReport(2));
     },
     {"qds-stop 301 4"}, {}, QDS_IDLE},

    // The service learns who speaks while it records.
    {"while recording, every speaker PDU sends the speaker list", true,
     [](SessionCtrl& c) {
         c.Command(QdsInfo(1));
         Add(c, {RosterEntry(42, 302, "Bob")});
         c.Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}}));
         c.Command(MuteCommand({{302, 1, 1}}));
     },
     {"speakers 302/42/0", "speakers 302/42/1"}, {{MM_NOTIFY_RECORDING_STATE, MM_RECORDING_ON}}, QDS_RECORDING},
};

class QdsScenarioTest : public ControllerSessionTest, public ::testing::WithParamInterface<QdsScenario>
{
};

TEST_P(QdsScenarioTest, Runs)
{
    const QdsScenario& row = GetParam();
    Joined(row.presenter);
    ClearReports();
    row.action(*ctrl);
    EXPECT_EQ(row.sent, ctrl->session.Commands());
    Posted recording;
    for (const auto& posted : notify.Take())
        if (posted.first == MM_NOTIFY_RECORDING_STATE || posted.first == MM_NOTIFY_RECORDING_INFO)
            recording.push_back(posted);
    EXPECT_EQ(row.posted, recording);
    EXPECT_EQ(row.status, ctrl->m_QDSStatus);
}

INSTANTIATE_TEST_SUITE_P(Recording, QdsScenarioTest, ::testing::ValuesIn(kQdsScenarios),
                         [](const ::testing::TestParamInfo<QdsScenario>& info) { return RowName(info.param.what); });

// ---- Floor and options ----

struct FloorScenario {
    const char* what;
    bool presenter;
    int32_t limit;
    Action setup;   // not recorded
    Action action;
    Lines sent;
    Lines roster;  // user/node/granted/speaker/mute/channel/mark
};

void PrintTo(const FloorScenario& row, std::ostream* os)
{
    *os << row.what;
}

const CMmRosterInfo kBob = RosterEntry(42, 302, "Bob");
const CMmRosterInfo kCy = RosterEntry(43, 303, "Cy");
const CMmRosterInfo kDee = RosterEntry(44, 304, "Dee");

// Applies what the controller sent, as the session would hand it back.
void Echo(SessionCtrl& c)
{
    c.EchoSent();
}

std::vector<uint8_t> OptionCommand(uint16_t limit, uint16_t codec)
{
    MmOptionRecord records[2] = {{MM_OPTION_SPEAKER_NUM_MODE, limit}, {MM_OPTION_AUDIO_CODEC_MODE, codec}};
    return Encoded(CMmPduAudioOptionV2(2, records, MmTailWord()));
}

const FloorScenario kFloorScenarios[] = {
    {"a pass to the node that holds the floor is refused", true, 2000,
     [](SessionCtrl& c) { Add(c, {kBob}); c.Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}})); },
     [](SessionCtrl& c) { uint32_t bob = 42; EXPECT_EQ(0, c.PassMicrophone(&bob, 1, 0)); },
     {}, {"301/41/0/0/1/255/0", "302/42/1/1/1/0/3"}},

    {"one speaker at a time: the holder passes back with its channel in the same PDU", true, 1,
     [](SessionCtrl& c) { Add(c, {kBob, kCy}); c.Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}})); },
     [](SessionCtrl& c) { uint32_t cy = 43; c.PassMicrophone(&cy, 1, 2); },
     {"mute 303/1/0", "speaker 302/0/0/0 303/0/17/0"},
     {"301/41/0/0/1/255/0", "302/42/0/1/1/0/3", "303/43/1/0/1/255/3"}},

    {"a pass back of ten nodes sends nothing", true, 2000,
     [](SessionCtrl& c) { Add(c, {kBob}); c.Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}})); },
     [](SessionCtrl& c) {
         uint32_t nodes[10] = {42, 42, 42, 42, 42, 42, 42, 42, 42, 42};
         EXPECT_EQ(0, c.PassBackMicrophone(nodes, 10));
     },
     {}, {"301/41/0/0/1/255/0", "302/42/1/1/1/0/3"}},

    {"a pass back that could not be sent keeps the holder", true, 2000,
     [](SessionCtrl& c) {
         Add(c, {kBob});
         c.Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}}));
         c.OnLeaveSession(1, 5, 0);  // the session is lost, the roster stays
     },
     [](SessionCtrl& c) { uint32_t bob = 42; EXPECT_EQ(-1, c.PassBackMicrophone(&bob, 1)); },
     {}, {"301/41/0/0/1/255/0", "302/42/1/1/1/0/3"}},

    {"pass back and grab", true, 2000,
     [](SessionCtrl& c) { Add(c, {kBob}); c.Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}})); },
     [](SessionCtrl& c) {
         EXPECT_EQ(-1, c.PassBackAndGrabMicrophone(kOwnNode, 0));
         EXPECT_EQ(0, c.PassBackAndGrabMicrophone(42, 1));
     },
     {"speaker 302/0/0/0 301/0/17/1"}, {"301/41/1/0/1/255/0", "302/42/0/1/1/0/3"}},

    // Six user ids of one node: a mute carries them all.
    {"a mute reaches every user id of a node", true, 2000,
     [](SessionCtrl& c) {
         for (uint32_t user = 310; user < 316; ++user)
             Add(c, {RosterEntry(45, user, "Eve")});
     },
     [](SessionCtrl& c) { uint32_t eve = 45; c.DisableMicrophone(&eve, 1, 1); },
     {"mute 310/1/0 311/1/0 312/1/0 313/1/0 314/1/0 315/1/0"},
     {"301/41/1/0/1/255/0", "310/45/0/0/1/255/3", "311/45/0/0/1/255/3", "312/45/0/0/1/255/3",
      "313/45/0/0/1/255/3", "314/45/0/0/1/255/3", "315/45/0/0/1/255/3"}},

    {"disable all mutes every holder, ten nodes per command", false, 2000,
     [](SessionCtrl& c) {
         for (uint32_t i = 0; i < 12; ++i)
             Add(c, {RosterEntry(50 + i, 400 + i)});
         for (uint32_t i = 0; i < 12; ++i)
             c.m_UserInfoList.Find(400 + i)->bMicGranted = 1;
     },
     [](SessionCtrl& c) {
         EXPECT_EQ(0, c.MMDisableAllMicrophone(1));
         ASSERT_EQ(2u, c.session.sent.size());
         c.session.sent.erase(c.session.sent.begin());
     },
     {"mute 410/1/0 411/1/0"}, {}},

    {"the speaker table keeps the own channel when a repeated record is refused", false, 2000,
     [](SessionCtrl& c) { Add(c, {kBob}); c.Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_ADD, 0}})); },
     [](SessionCtrl& c) {
         c.Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_ADD, 0}, {302, 0, MM_SPEAKER_ADD, 0}}));
     },
     {}, {"301/41/1/1/1/0/3", "302/42/1/1/1/1/3"}},

    {"a received limit of 1 passes back each other holder in its own PDU", true, 2000,
     [](SessionCtrl& c) {
         Add(c, {kBob, kCy});
         c.Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_ADD, 1}, {302, 0, MM_SPEAKER_ADD, 0},
                                   {303, 0, MM_SPEAKER_ADD, 0}}));
     },
     [](SessionCtrl& c) { c.Command(OptionCommand(1, 1)); },
     {"speaker 302/1/0/0", "speaker 303/2/0/0"},
     {"301/41/1/1/1/0/0", "302/42/0/1/1/1/3", "303/43/0/1/1/2/3"}},

    // Holders Bob, Cy (muted), Dee and Eve, limit lowered to 2: the silent
    // presenter grabs muted, then the rule picks the muted Cy first.
    {"a received limit of 2 takes the floor from the holders the rule picks", true, 4,
     [](SessionCtrl& c) {
         Add(c, {kBob, kCy, kDee, RosterEntry(45, 305, "Eve")});
         c.Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}, {303, 0, MM_SPEAKER_ADD, 0},
                                   {304, 0, MM_SPEAKER_ADD, 0}, {305, 0, MM_SPEAKER_ADD, 0}}));
         c.Command(MuteCommand({{303, 1, 1}}));
     },
     [](SessionCtrl& c) { c.Command(OptionCommand(2, 1)); },
     {"speaker 301/0/17/1", "speaker 303/0/0/0", "speaker 302/0/0/0", "speaker 304/0/0/0"},
     {"301/41/1/0/1/255/0", "302/42/0/1/1/0/3", "303/43/0/1/2/1/3", "304/44/0/1/1/2/3", "305/45/1/1/1/3/3"}},

    {"a joined presenter's limit goes out and changes when it comes back", true, 2000, [](SessionCtrl&) {},
     [](SessionCtrl& c) {
         int32_t limit = 3;
         c.MMSetOption(AUDIO_OPTION_DUPLEX_MODE, &limit);
         c.MMGetOption(AUDIO_OPTION_DUPLEX_MODE, &limit);
         EXPECT_EQ(2000, limit);
         Echo(c);
         c.MMGetOption(AUDIO_OPTION_DUPLEX_MODE, &limit);
         EXPECT_EQ(3, limit);
         c.session.sent.clear();
         c.MMSetOption(AUDIO_OPTION_DUPLEX_MODE, &limit);  // the same again: nothing
     },
     {}, {"301/41/1/0/1/255/0"}},
};

class FloorScenarioTest : public ControllerSessionTest, public ::testing::WithParamInterface<FloorScenario>
{
};

TEST_P(FloorScenarioTest, Runs)
{
    const FloorScenario& row = GetParam();
    int32_t limit = row.limit;
    ctrl->MMSetOption(AUDIO_OPTION_DUPLEX_MODE, &limit);
    Joined(row.presenter);
    row.setup(*ctrl);
    ClearReports();
    row.action(*ctrl);
    EXPECT_EQ(row.sent, ctrl->session.Commands());
    if (!row.roster.empty()) {
        EXPECT_EQ(row.roster, ctrl->RosterState());
    }
}

INSTANTIATE_TEST_SUITE_P(Floor, FloorScenarioTest, ::testing::ValuesIn(kFloorScenarios),
                         [](const ::testing::TestParamInfo<FloorScenario>& info) { return RowName(info.param.what); });

// ---- The roster's floor indexes ----

// Speakers and granted holders as the controller finds them (its indexes,
// the current-speaker and speaker-number queries) against a walk over the
// whole roster, after roster and floor changes where the two could part.
struct FloorIndexScenario {
    const char* what;
    bool presenter;
    Action action;
    std::vector<uint32_t> speakers;  // user ids
    std::vector<uint32_t> granted;   // user ids
    Lines sink;                      // what the host was told
};

void PrintTo(const FloorIndexScenario& row, std::ostream* os)
{
    *os << row.what;
}

void Speaker(SessionCtrl& c, uint32_t user, uint8_t flags)
{
    c.Command(SpeakerCommand({{user, 0, flags, 0}}));
}

const CMmRosterInfo kBobAgain = RosterEntry(42, 305, "Bob");  // the same node under a second user id

const FloorIndexScenario kFloorIndexScenarios[] = {
    {"a speaker taken off the floor while muted leaves both indexes", false,
     [](SessionCtrl& c) {
         Add(c, {kBob});
         Speaker(c, 302, MM_SPEAKER_ADD);
         c.Command(MuteCommand({{302, 1, 0}}));
         Speaker(c, 302, MM_SPEAKER_REMOVE);
     },
     {}, {},
     {"users 49 42", "speaker 42 51", "mute 42 1 0", "speaker 42 52"}},

    {"a speaker who leaves the roster comes back as a listener, then speaks", false,
     [](SessionCtrl& c) {
         Add(c, {kBob, kCy});
         Speaker(c, 302, MM_SPEAKER_ADD);
         c.Roster(MM_SESSION_CHANGE_REMOVE, {kBob});
         Add(c, {kBob});
         EXPECT_EQ(0u, c.m_UserInfoList.SpeakerCount());
         Speaker(c, 302, MM_SPEAKER_ADD);
     },
     {302}, {302},
     {"users 49 42", "users 49 43", "speaker 42 51", "users 50 42", "speaker 42 52", "restored 42 0", "users 49 42",
      "speaker 42 51"}},

    {"failover: the presenter hands the old user id's floor to the new one", true,
     [](SessionCtrl& c) {
         Add(c, {kBob});
         Speaker(c, 302, MM_SPEAKER_ADD);
         Add(c, {kBobAgain});
         c.EchoSent();
     },
     {305}, {305},
     {"users 49 42", "speaker 42 51", "speaker 42 52", "restored 42 0", "users 49 42", "speaker 42 52",
      "speaker 42 51"}},

    {"two user ids of a node speak; the node speaks on when one stops", false,
     [](SessionCtrl& c) {
         Add(c, {kBob, kBobAgain});
         c.Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}, {305, 0, MM_SPEAKER_ADD, 0}}));
         Speaker(c, 302, MM_SPEAKER_REMOVE);
     },
     {305}, {305},
     {"users 49 42", "users 49 42", "speaker 42 51", "speaker 42 51"}},

    {"a speaker PDU takes back a pass the session never answered", true,
     [](SessionCtrl& c) {
         Add(c, {kBob, kCy});
         Speaker(c, 302, MM_SPEAKER_ADD);  // the floor is known from here: passes go out at once
         uint32_t cy = 43;
         c.PassMicrophone(&cy, 1, 0);
         EXPECT_EQ(1u, c.m_UserInfoList.Find(303)->bMicGranted);
         Speaker(c, 302, MM_SPEAKER_REMOVE);
     },
     {}, {},
     {"users 49 42", "users 49 43", "speaker 42 51", "speaker 42 52"}},

    {"a left session empties both indexes", false,
     [](SessionCtrl& c) {
         Add(c, {kBob});
         Speaker(c, 302, MM_SPEAKER_ADD);
         c.OnLeaveSession(0, 0, 0);
     },
     {}, {},
     {"users 49 42", "speaker 42 51", "leave 21"}},
};

class FloorIndexScenarioTest : public ControllerSessionTest, public ::testing::WithParamInterface<FloorIndexScenario>
{
};

TEST_P(FloorIndexScenarioTest, IndexesAgreeWithTheRoster)
{
    const FloorIndexScenario& row = GetParam();
    int32_t limit = 2000;
    ctrl->MMSetOption(AUDIO_OPTION_DUPLEX_MODE, &limit);
    Joined(row.presenter);
    row.action(*ctrl);
    const CUserInfoList& list = ctrl->m_UserInfoList;
    std::vector<uint32_t> walkedSpeakers, walkedGranted, speakerNodes, indexedSpeakers, indexedGranted;
    for (PUserInfo u = list.First(); u; u = list.Next(u->dwUserID)) {
        if (u->bSpeaker) {
            walkedSpeakers.push_back(u->dwUserID);
            speakerNodes.push_back(u->dwNodeID);
        }
        if (u->bMicGranted)
            walkedGranted.push_back(u->dwUserID);
    }
    for (PUserInfo u = list.FirstSpeaker(); u; u = list.NextSpeaker(u->dwUserID))
        indexedSpeakers.push_back(u->dwUserID);
    for (PUserInfo u = list.FirstGranted(); u; u = list.NextGranted(u->dwUserID))
        indexedGranted.push_back(u->dwUserID);
    EXPECT_EQ(row.speakers, walkedSpeakers);
    EXPECT_EQ(row.granted, walkedGranted);
    EXPECT_EQ(walkedSpeakers, indexedSpeakers);
    EXPECT_EQ(walkedGranted, indexedGranted);
    uint32_t rosters = 0, speakers = 0;
    ctrl->GetSpeakerNumber(&rosters, &speakers);
    EXPECT_EQ(list.Count(), rosters);
    EXPECT_EQ(walkedSpeakers.size(), speakers);
    std::vector<uint32_t> nodes(8, 0);
    int32_t count = static_cast<int32_t>(nodes.size());
    ctrl->GetCurrentSpeaker(nodes.data(), &count);
    nodes.resize(static_cast<size_t>(count));
    EXPECT_EQ(speakerNodes, nodes);
    EXPECT_EQ(row.sink, host.calls);
}

INSTANTIATE_TEST_SUITE_P(FloorIndex, FloorIndexScenarioTest, ::testing::ValuesIn(kFloorIndexScenarios),
                         [](const ::testing::TestParamInfo<FloorIndexScenario>& info) {
                             return RowName(info.param.what);
                         });

void AddChannels(SessionCtrl& c)
{
    c.Channels(MM_SESSION_CHANGE_ADD, {ChannelEntry(900, "AUDIO_SPEAKER"), ChannelEntry(901, "AUDIO_LISTENER")});
}

class ControllerFloorTest : public ControllerSessionTest
{
protected:
    // Joined with the channels, so that the own user can move between them.
    void JoinedWithChannels(bool presenter = false)
    {
        Joined(presenter);
        AddChannels(*ctrl);
        Add(*ctrl, {kBob});
        ClearReports();
    }
    // Engine packets as the wrapper hands them on; the data messages that
    // went out for them.
    size_t SendVoice()
    {
        ctrl->session.data.clear();
        for (int i = 0; i < 20; ++i, ++m_sequence) {
            std::vector<uint8_t> packet = RtpPacket(36, m_sequence, 240u * m_sequence);
            ctrl->SendVoIPData(packet.data(), static_cast<int>(packet.size()), AUDIO_CODEC_G723, 5);
        }
        return ctrl->session.data.size();
    }
    // The engine's send starts since the last ClearReports.
    int SendStarts()
    {
        int starts = 0;
        for (const std::string& call : Engine()->calls)
            starts += call.rfind("StartSend", 0) == 0 ? 1 : 0;
        return starts;
    }
    // What the own node was told, as notifications and host sink calls.
    Posted OwnNotes()
    {
        Posted own;
        for (const auto& posted : notify.Take())
            if (posted.second == static_cast<LPARAM>(kOwnNode) && posted.first != MM_NOTIFY_USER_PRESENT)
                own.push_back(posted);
        return own;
    }
    Lines OwnSinkCalls() const
    {
        Lines own;
        for (const std::string& call : host.calls)
            if (call.rfind("mute 41 ", 0) == 0 || call.rfind("speaker 41 ", 0) == 0)
                own.push_back(call);
        return own;
    }

private:
    uint16_t m_sequence = 100;
};

// An unmuted speaker who loses the floor closes his microphone too.
TEST_F(ControllerFloorTest, LosingTheFloorStopsSendingMutedOrNot)
{
    for (int muted : {0, 1}) {
        SCOPED_TRACE(muted ? "muted" : "unmuted");
        JoinedWithChannels();
        ctrl->Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_ADD, 0}}));
        ASSERT_EQ(1, ctrl->IsSending());
        if (muted)
            ctrl->Command(MuteCommand({{kOwnUser, 1, 1}}));
        ctrl->Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_REMOVE, 0}}));
        EXPECT_EQ(0, ctrl->IsSending());
        EXPECT_EQ(0, ctrl->m_bSpeaker);
    }
}

// A grab before the first speaker PDU waits; the PDU replays it only while
// the limit leaves room, and the replay is not kept again.
TEST_F(ControllerFloorTest, KeptPassIsReplayedOnceWhenTheLimitLeavesRoom)
{
    struct Row {
        int32_t limit;
        Lines replayed;
    } rows[] = {{2, {"mute 301/0/1", "speaker 301/0/1/0"}}, {1, {}}};
    for (const Row& row : rows) {
        SCOPED_TRACE("limit " + std::to_string(row.limit));
        int32_t limit = row.limit;
        ctrl = std::make_unique<SessionCtrl>(&host);
        ctrl->MMSetOption(AUDIO_OPTION_DUPLEX_MODE, &limit);
        Joined();
        Add(*ctrl, {kBob});
        EXPECT_EQ(0, ctrl->MMGrabMicrophone(0, 0));
        EXPECT_TRUE(ctrl->session.sent.empty()) << "kept";
        ctrl->Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}}));
        EXPECT_EQ(row.replayed, ctrl->session.Commands());
        ctrl->session.sent.clear();
        ctrl->Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}}));
        EXPECT_TRUE(ctrl->session.sent.empty()) << "replayed once";
    }
}

TEST_F(ControllerFloorTest, CurrentSpeakersFitTheRoomGiven)
{
    Joined();
    Add(*ctrl, {kBob, kCy, kDee});
    uint32_t nodes[3] = {7, 7, 7};
    int32_t count = 2;
    EXPECT_EQ(0, ctrl->GetCurrentSpeaker(nodes, &count));
    EXPECT_EQ(0, count);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 7}), std::vector<uint32_t>(nodes, nodes + 3)) << "only the room given";
    ctrl->Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}, {303, 0, MM_SPEAKER_ADD, 0}, {304, 0, MM_SPEAKER_ADD, 0}}));
    count = 1;
    EXPECT_EQ(0, ctrl->GetCurrentSpeaker(nodes, &count));
    EXPECT_EQ(1, count);
    EXPECT_EQ(42u, nodes[0]);
}

TEST_F(ControllerFloorTest, SpeakerFlagsTellMutedBeforeActive)
{
    EXPECT_EQ(0, MakeSpeakerPduFlags(0, 1));
    EXPECT_EQ(0x01, MakeSpeakerPduFlags(1, 0));
    EXPECT_EQ(0x11, MakeSpeakerPduFlags(1, 2));
}

// Outside a joined session nothing reaches the meeting, and each floor
// operation says so (-1). Only the own microphone's mute is done: the join
// tells the meeting of it.
TEST_F(ControllerFloorTest, FloorOperationsRefuseOutsideAJoinedSession)
{
    struct State {
        const char* what;
        std::function<void()> enter;
        int ownMute;  // the own node's mute
    } states[] = {
        {"no session library", [this] { ctrl->sessionLibraryPresent = false; Init(); }, -1},
        {"initialised, not joined", [this] { Init(); }, 0},
        // The roster stays, Bob holding the floor.
        {"the session was lost", [this] {
             JoinedWithChannels(true);
             ctrl->Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}}));
             ctrl->OnLeaveSession(1, MM_ERROR_SESSION_RECONNECTING, 0);
         }, 0},
    };
    for (const State& state : states) {
        SCOPED_TRACE(state.what);
        ctrl = std::make_unique<SessionCtrl>(&host);
        state.enter();
        ClearReports();
        uint32_t bob = 42, own = kOwnNode;
        EXPECT_EQ(-1, ctrl->MMGrabMicrophone(0, 0));
        EXPECT_EQ(-1, ctrl->MMGiveupMicrophone(0));
        EXPECT_EQ(-1, ctrl->RequestMicrophone(1));
        EXPECT_EQ(-1, ctrl->MMPassMicrophone_1(bob, 1, 0));
        EXPECT_EQ(-1, ctrl->PassMicrophone(&bob, 1, 0));
        EXPECT_EQ(-1, ctrl->PassBackMicrophone(&bob, 1));
        EXPECT_EQ(-1, ctrl->PassBackAndGrabMicrophone(bob, 0));
        EXPECT_EQ(-1, ctrl->MMDisableAllMicrophone(1));
        EXPECT_EQ(-1, ctrl->DisableMicrophone(&bob, 1, 1));
        EXPECT_EQ(state.ownMute, ctrl->DisableMicrophone(&own, 1, 1));
        EXPECT_EQ(state.ownMute == 0 ? 1 : 0, ctrl->m_bMicMuted);
        EXPECT_EQ(-1, ctrl->MMSetPresenter(1));
        EXPECT_TRUE(ctrl->session.sent.empty());
    }
}

// A list of passes says -1 only when none was possible; a pass kept until
// the speaker state is known, or refused quietly, is no failure.
TEST_F(ControllerFloorTest, PassListFailsOnlyWhenNoPassWasPossible)
{
    Joined();
    Add(*ctrl, {kBob, kCy});
    uint32_t nodes[2] = {42, 43};
    EXPECT_EQ(0, ctrl->PassMicrophone(nodes, 1, 0)) << "kept for the first speaker PDU";
    EXPECT_TRUE(ctrl->session.sent.empty());
    ctrl->Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}}));
    ClearReports();
    EXPECT_EQ(0, ctrl->PassMicrophone(nodes, 2, 0)) << "Bob's refused, Cy's made";
    EXPECT_EQ((Lines{"mute 303/0/1", "speaker 303/0/1/0"}), ctrl->session.Commands());
    EXPECT_EQ(0, ctrl->PassMicrophone(nodes, 0, 0));
    ctrl->OnLeaveSession(0, 0, 0);
    EXPECT_EQ(-1, ctrl->PassMicrophone(nodes, 2, 0));
}

TEST_F(ControllerFloorTest, PushToTalkSendsOnlyWhileHeldInHalfDuplex)
{
    JoinedWithChannels();
    int32_t half = 1;
    ctrl->MMSetOption(AUDIO_OPTION_SPEAKER_MODE, &half);
    ctrl->Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_ADD, 0}}));
    EXPECT_EQ(0, ctrl->IsSending()) << "a half-duplex speaker waits for the request";
    EXPECT_EQ(0, ctrl->RequestMicrophone(1));
    EXPECT_EQ(1, ctrl->IsSending());
    EXPECT_EQ(0, ctrl->RequestMicrophone(0));
    EXPECT_EQ(0, ctrl->IsSending());
}

// A key held while the floor went away is forgotten with the floor: its
// release comes while the user is no speaker and changes nothing, or never
// comes, and the next floor waits for the next press.
TEST_F(ControllerFloorTest, PushToTalkRequestDoesNotOutliveTheFloor)
{
    const auto ownSpeaker = [](uint8_t flags) { return SpeakerCommand({{kOwnUser, 0, flags, 0}}); };
    int32_t half = 1;
    struct Row {
        const char* what;
        Action lose;
        bool released;  // the key comes up while he holds no floor
        Action regain;
    } rows[] = {
        {"the floor is taken", [&](SessionCtrl& c) { c.Command(ownSpeaker(MM_SPEAKER_REMOVE)); }, true,
         [&](SessionCtrl& c) { c.Command(ownSpeaker(MM_SPEAKER_ADD)); }},
        {"the session is lost and joined again",
         [](SessionCtrl& c) { c.OnLeaveSession(1, MM_ERROR_SESSION_RECONNECTING, 0); }, true,
         [&](SessionCtrl& c) {
             c.OnJoinSession(0, 0, kSessionId, kOwnUser);
             AddChannels(c);
             c.Command(ownSpeaker(MM_SPEAKER_ADD));
         }},
        // No leave callback: only the next join can forget the key.
        {"the client is torn down and starts again with the key held",
         [](SessionCtrl& c) { c.UnInitialize(0); }, false,
         [&](SessionCtrl& c) {
             Init();
             c.MMSetOption(AUDIO_OPTION_SPEAKER_MODE, &half);
             ASSERT_EQ(0, Start());
             c.OnJoinSession(0, 0, kSessionId, kOwnUser);
             AddChannels(c);
             c.Command(ownSpeaker(MM_SPEAKER_ADD));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<SessionCtrl>(&host);
        ctrl->MMSetOption(AUDIO_OPTION_SPEAKER_MODE, &half);
        JoinedWithChannels();
        ctrl->Command(ownSpeaker(MM_SPEAKER_ADD));
        ASSERT_EQ(0, ctrl->RequestMicrophone(1));
        ASSERT_LT(0u, SendVoice());
        row.lose(*ctrl);
        ASSERT_EQ(0u, SendVoice());
        if (row.released)
            ctrl->RequestMicrophone(0);
        ClearReports();
        row.regain(*ctrl);
        ASSERT_EQ(1, ctrl->m_bSpeaker);
        EXPECT_EQ(0, SendStarts()) << "a speaker again, but no key is held";
        EXPECT_EQ(0u, SendVoice());
        EXPECT_EQ(0, ctrl->RequestMicrophone(1));
        EXPECT_EQ(1, ctrl->IsSending());
        EXPECT_LT(0u, SendVoice());
    }
}

// A session gone for good closes the microphone at the engine, as a
// successful leave does; while the session library reconnects it stays as
// it is for the rejoin. Teardown closes it too, and the controller says so.
// An outside recorder that records keeps none of it open: its feed ends
// with the session (the mixed playout's tap too), and the block stays for
// the next join.
TEST_F(ControllerFloorTest, MicrophoneClosesWhenTheSessionIsGoneForGood)
{
    const auto lostByNetwork = [](SessionCtrl& c) { c.OnLeaveSession(1, MM_ERROR_SESSION_RECONNECTING, 0); };
    struct Row {
        const char* what;
        Action end;
        bool open;
    } rows[] = {
        {"a successful leave", [](SessionCtrl& c) { c.OnLeaveSession(0, 0, 0); }, false},
        {"a failed leave", [](SessionCtrl& c) { c.OnLeaveSession(1, 9, 0); }, false},
        {"a network loss the library reconnects", lostByNetwork, true},
        {"a network loss whose reconnect fails and is tried again",
         [&](SessionCtrl& c) {
             lostByNetwork(c);
             c.OnJoinSession(1, MM_ERROR_SESSION_RECONNECTING, 0, 0);
         },
         true},
        {"a network loss whose reconnect is given up",
         [&](SessionCtrl& c) {
             lostByNetwork(c);
             c.OnJoinSession(1, 9, 0, 0);
         },
         false},
        {"teardown", [](SessionCtrl& c) { c.Destroy(0); }, false},
    };
    for (const Row& row : rows) {
        for (bool recording : {false, true}) {
            SCOPED_TRACE(WithRecorder(row.what, recording));
            ctrl.reset();
            const auto recorder = RecorderIf(recording);
            ASSERT_TRUE(!recording || recorder->Records());
            ctrl = std::make_unique<SessionCtrl>(&host);
            JoinedWithChannels();
            ctrl->Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_ADD, 0}}));
            const int sendChannel = Wrapper()->SendChannelId();
            ASSERT_EQ(1u, Engine()->sending.count(sendChannel));
            ASSERT_EQ(recording ? 1 : 0, ctrl->m_bRecorderFeed);
            row.end(*ctrl);
            // A switch the detect tick asked the panel for before the end comes after it.
            if (recording)
                ctrl->SetRecorderActive(1);
            EXPECT_EQ(row.open ? 1u : 0u, Engine()->sending.count(sendChannel)) << "the engine captures";
            EXPECT_EQ(row.open ? 1 : 0, Wrapper()->IsSending());
            EXPECT_EQ(row.open ? 1 : 0, ctrl->IsSending()) << "the controller's sending state";
            EXPECT_EQ(row.open && recording ? 1 : 0, ctrl->m_bRecorderFeed) << "the recorder feed";
            if (!row.open) {
                EXPECT_EQ(0, ctrl->IsDetectTimerRunning()) << "the recorder's detect tick";
                EXPECT_EQ(0, ctrl->IsRecorderTimerRunning()) << "the feed's marker timer";
            }
            EXPECT_EQ(row.open && recording ? 1 : 0, Wrapper()->IsMediaTapOn()) << "the mixed playout's tap";
            EXPECT_NE(nullptr, ctrl->GetMapFile()) << "the block stays for the next join";
            ctrl.reset();
        }
    }
}

// ---- Muted before active ----

// Every path on which the presenter makes himself a speaker whose
// microphone is to start muted (flags 0x11). When the record comes back he
// mutes himself as from the panel's box, before his microphone can open:
// the meeting gets his mute PDU, the host the self-mute, and no voice leaves
// until he unmutes.
struct MutedBeforeActiveRow {
    const char* what;
    int32_t limit;
    Action setup;   // not recorded
    Action action;  // sends the speaker PDU that the session hands back
};

void PrintTo(const MutedBeforeActiveRow& row, std::ostream* os)
{
    *os << row.what;
}

void BobSpeaks(SessionCtrl& c)
{
    c.Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD, 0}}));
}

const MutedBeforeActiveRow kMutedBeforeActive[] = {
    {"the presenter grabs", 2000, [](SessionCtrl&) {}, [](SessionCtrl& c) { ASSERT_EQ(0, c.MMGrabMicrophone(0, 1)); }},
    {"the presenter passes back and grabs", 2000, BobSpeaks,
     [](SessionCtrl& c) { ASSERT_EQ(0, c.PassBackAndGrabMicrophone(42, 1)); }},
    {"the single speaker leaves", 1, BobSpeaks, [](SessionCtrl& c) { c.Roster(MM_SESSION_CHANGE_REMOVE, {kBob}); }},
    {"the meeting's limit changes", 2000, [](SessionCtrl&) {},
     [](SessionCtrl& c) { c.Command(OptionCommand(3, AUDIO_CODEC_G723)); }},
    {"the presenter rejoins with the pass-mute flag", 2000,
     [](SessionCtrl& c) {
         c.SetPassMuteFlag(1);
         c.OnLeaveSession(1, MM_ERROR_SESSION_RECONNECTING, 0);
     },
     [](SessionCtrl& c) {
         c.OnJoinSession(0, 0, kSessionId, kOwnUser);
         AddChannels(c);
     }},
};

class MutedBeforeActiveTest : public ControllerFloorTest, public ::testing::WithParamInterface<MutedBeforeActiveRow>
{
};

TEST_P(MutedBeforeActiveTest, OwnUserStartsMutedBySelfAndSendsNothingUntilUnmuted)
{
    const MutedBeforeActiveRow& row = GetParam();
    int32_t limit = row.limit;
    ctrl->MMSetOption(AUDIO_OPTION_DUPLEX_MODE, &limit);
    JoinedWithChannels(true);
    row.setup(*ctrl);
    ClearReports();
    row.action(*ctrl);
    ASSERT_EQ(0, ctrl->m_bSpeaker) << "not before the session hands the record back";
    ctrl->EchoSent();

    EXPECT_EQ((Lines{"mute 301/1/1"}), ctrl->session.Commands());
    EXPECT_EQ(1, ctrl->m_bSpeaker);
    EXPECT_EQ(1, ctrl->m_bMicMuted);
    EXPECT_EQ(1, ctrl->m_bMutedBySelf);
    EXPECT_EQ(0, ctrl->IsSending());
    EXPECT_EQ(0, SendStarts()) << "the microphone never opened";
    EXPECT_EQ((Posted{{MM_NOTIFY_MIC_MUTED_BY_SELF, kOwnNode}, {MM_NOTIFY_SPEAKER_ADDED, kOwnNode}}), OwnNotes());
    EXPECT_EQ((Lines{"mute 41 1 1", "speaker 41 51"}), OwnSinkCalls());
    EXPECT_EQ(0u, SendVoice());

    // The meeting applies his mute; he stays muted by himself.
    ctrl->EchoSent();
    EXPECT_EQ(MUTE_STATE_BY_SELF, ctrl->m_UserInfoList.Find(kOwnUser)->byMuteState);
    EXPECT_EQ(0, ctrl->IsSending());
    EXPECT_EQ(0u, SendVoice());

    ClearReports();
    EXPECT_EQ(0, ctrl->MuteSelf(0));
    EXPECT_EQ((Lines{"mute 301/0/1"}), ctrl->session.Commands());
    EXPECT_EQ(1, ctrl->IsSending());
    EXPECT_EQ(1, SendStarts());
    EXPECT_LT(0u, SendVoice());
}

INSTANTIATE_TEST_SUITE_P(Paths, MutedBeforeActiveTest, ::testing::ValuesIn(kMutedBeforeActive),
                         [](const ::testing::TestParamInfo<MutedBeforeActiveRow>& info) {
                             return RowName(info.param.what);
                         });

// The panel's microphone box shows the mute, as if the user had pressed it.
TEST_F(ControllerFloorTest, MutedBeforeActiveChecksThePanelsMicrophoneBox)
{
    HWND hostWnd = CreateWindowExW(0, L"STATIC", L"host", WS_OVERLAPPEDWINDOW, 40, 30, 300, 240, nullptr, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(nullptr, hostWnd);
    MmSessionUserInfo user = {L"Ann", kOwnNode, 0, 1, nullptr, nullptr};
    ASSERT_EQ(0, ctrl->MMInitAudio(hostWnd, notify.Handle(), nullptr, 0, &user, 0, nullptr, 0, 0, 0, kConfId));
    ASSERT_EQ(0, Start());
    ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    HWND box = nullptr;
    EnumChildWindows(hostWnd, FindMicrophoneMuteBox, reinterpret_cast<LPARAM>(&box));
    ASSERT_NE(nullptr, box);
    EXPECT_EQ(BST_UNCHECKED, SendMessageW(box, BM_GETCHECK, 0, 0));
    ctrl->Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_ADD | MM_SPEAKER_MUTE_BEFORE_ACTIVE, 1}}));
    EXPECT_EQ(BST_CHECKED, SendMessageW(box, BM_GETCHECK, 0, 0));
    ctrl.reset();
    DestroyWindow(hostWnd);
}

// Only the user named mutes himself on the indication, and a microphone the
// host muted is not turned into a self-mute the user could lift.
TEST_F(ControllerFloorTest, IndicationLeavesOtherUsersAndAnExistingMuteAlone)
{
    JoinedWithChannels(true);
    ctrl->Command(SpeakerCommand({{302, 0, MM_SPEAKER_ADD | MM_SPEAKER_MUTE_BEFORE_ACTIVE, 0}}));
    EXPECT_TRUE(ctrl->session.sent.empty()) << "Bob's own client mutes him";
    EXPECT_EQ(MUTE_STATE_UNMUTED, ctrl->m_UserInfoList.Find(302)->byMuteState);

    ctrl->Command(MuteCommand({{kOwnUser, 1, 0}}));
    ClearReports();
    ctrl->Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_ADD | MM_SPEAKER_MUTE_BEFORE_ACTIVE, 1}}));
    EXPECT_TRUE(ctrl->session.sent.empty());
    EXPECT_EQ(1, ctrl->m_bSpeaker);
    EXPECT_EQ(1, ctrl->m_bMicMuted);
    EXPECT_EQ(0, ctrl->m_bMutedBySelf) << "still the host's mute";
    EXPECT_EQ(0, ctrl->IsSending());
}

// Becoming presenter lifts a mute by the host, tells the meeting, and takes
// a microphone while several may speak.
TEST_F(ControllerFloorTest, BecomingPresenterUnmutesAndGrabs)
{
    Joined();
    ctrl->Command(MuteCommand({{kOwnUser, 1, 0}}));
    ClearReports();
    EXPECT_EQ(0, ctrl->MMSetPresenter(1));
    EXPECT_EQ(0, ctrl->m_bMicMuted);
    EXPECT_EQ((Lines{"presenter 301 1", "speaker 301/0/1/1"}), ctrl->session.Commands());
    EXPECT_EQ((Posted{{MM_NOTIFY_MIC_UNMUTED, kOwnNode}}), notify.Take());
    EXPECT_EQ((Lines{"mute 41 0 0"}), host.calls);
    EXPECT_EQ((Lines{"301/41/1/0/1/255/0"}), ctrl->RosterState());
}

TEST_F(ControllerFloorTest, ReceivedOptionsSetTheLimitTheRegistryAndTheCodec)
{
    Joined();
    ctrl->Command(OptionCommand(3, AUDIO_CODEC_ILBC));
    int32_t limit = 0;
    ctrl->MMGetOption(AUDIO_OPTION_DUPLEX_MODE, &limit);
    EXPECT_EQ(3, limit);
    EXPECT_EQ(L"3", GetString(kDorvaneKey, L"Audio_Option_Mic_Number"));
    EXPECT_EQ(AUDIO_CODEC_ILBC, ctrl->CodecMode());
    // The outside recorder decodes G.723 only.
    ctrl->m_bRecorderFeed = 1;
    ctrl->Command(OptionCommand(3, AUDIO_CODEC_ILBC));
    EXPECT_EQ(AUDIO_CODEC_G723, ctrl->CodecMode());
    ctrl->m_bRecorderFeed = 0;
}

// The slot of a virtual operation in the table of the class the member
// pointer names: a pointer to a virtual member holds the slot's byte offset
// plus one (the odd value marks it virtual); -1 for a member that is not virtual.
template <class F>
long Slot(F operation)
{
    uintptr_t raw = 0;
    std::memcpy(&raw, &operation, sizeof raw);
    if ((raw & 1) == 0)
        return -1;
    return static_cast<long>((raw - 1) / sizeof(void*));
}

struct SlotRow {
    const char* table;
    const char* operation;
    long slot;    // as the table gives it
    long actual;
};

#define SLOT_ROW(table, slot, member) {table, #member, slot, Slot(&member)}

// The slots the session library, the host and the rate manager call: the
// primary table (the session sink's 18 operations, then the controller's
// own 18 to 84), the host's face, the prober's sink, the controller base, the
// mixed-playout sink and the rate manager's callback. The two entries this
// compiler gives a virtual destructor come after the numbered operations.
// The hybrid builds on the audio controller's primary table.
TEST_F(ControllerFloorTest, OwnOperationsSitInTheirSlotsInOrder)
{
    const SlotRow rows[] = {
        SLOT_ROW("primary", 0, CMMAudioClientCtrl::OnGetUserData),
        SLOT_ROW("primary", 1, CMMAudioClientCtrl::OnJoinSession),
        SLOT_ROW("primary", 3, CMMAudioClientCtrl::OnRosterChanged),
        SLOT_ROW("primary", 8, CMMAudioClientCtrl::OnReceiveCommand),
        SLOT_ROW("primary", 9, CMMAudioClientCtrl::OnReceiveData),
        SLOT_ROW("primary", 12, CMMAudioClientCtrl::OnSendRateCheck),
        SLOT_ROW("primary", 18, CMMAudioClientCtrl::MMInitAudioEx),
        SLOT_ROW("primary", 19, CMMAudioClientCtrl::PassMicrophoneList),
        SLOT_ROW("primary", 23, CMMAudioClientCtrl::MMSetHost),
        SLOT_ROW("primary", 33, CMMAudioClientCtrl::MMStartQDS),
        SLOT_ROW("primary", 37, CMMAudioClientCtrl::SetEventSink),
        SLOT_ROW("primary", 40, CMMAudioClientCtrl::GetMapFile),
        SLOT_ROW("primary", 42, CMMAudioClientCtrl::UnInitialize),
        SLOT_ROW("primary", 45, CMMAudioClientCtrl::LoadSettingInfo),
        SLOT_ROW("primary", 48, CMMAudioClientCtrl::CheckRecorderRunning),
        SLOT_ROW("primary", 51, CMMAudioClientCtrl::GetMapFileEntry),
        SLOT_ROW("primary", 52, CMMAudioClientCtrl::IndicateStatus),
        SLOT_ROW("primary", 55, CMMAudioClientCtrl::StartDetectTimer),
        SLOT_ROW("primary", 61, CMMAudioClientCtrl::DetectRecorderStatus),
        SLOT_ROW("primary", 63, CMMAudioClientCtrl::SendBufferedFrame),
        SLOT_ROW("primary", 66, CMMAudioClientCtrl::Onchanged_Speaker),
        SLOT_ROW("primary", 69, CMMAudioClientCtrl::OnUserStateChanged),
        SLOT_ROW("primary", 72, CMMAudioClientCtrl::ChangeChannel),
        SLOT_ROW("primary", 74, CMMAudioClientCtrl::DoPassbackMicrophone),
        SLOT_ROW("primary", 77, CMMAudioClientCtrl::UnusedOperation),
        SLOT_ROW("primary", 78, CMMAudioClientCtrl::SendOptionPDU),
        SLOT_ROW("primary", 84, CMMAudioClientCtrl::ResendQDSState),

        SLOT_ROW("host's face", 0, IAudioClient::Destroy),
        SLOT_ROW("host's face", 2, IAudioClient::MMInitAudio),
        SLOT_ROW("host's face", 3, IAudioClient::MMStartAudio),
        SLOT_ROW("host's face", 9, IAudioClient::MMRaiseHander),
        SLOT_ROW("host's face", 13, IAudioClient::MMSetPresenter),
        SLOT_ROW("host's face", 17, IAudioClient::MMGetOption),

        SLOT_ROW("prober sink", 0, IAudioJitterProberSink::Ping),
        SLOT_ROW("prober sink", 2, IAudioJitterProberSink::IndicateStatus),

        SLOT_ROW("base", 4, CMMClientCtrlImpl::GetWaveInDeviceID),
        SLOT_ROW("base", 6, CMMClientCtrlImpl::GetRecordVolumeSetting),
        SLOT_ROW("base", 8, CMMClientCtrlImpl::ActiveDeviceDetect_I),
        SLOT_ROW("base", 10, CMMClientCtrlImpl::SetRecorderActive),
        SLOT_ROW("base", 13, CMMClientCtrlImpl::MuteSelf),
        SLOT_ROW("base", 17, CMMClientCtrlImpl::GetMicVolume),
        SLOT_ROW("base", 21, CMMClientCtrlImpl::SendVoIPData),
        SLOT_ROW("base", 22, CMMClientCtrlImpl::CreateArmInstance),
        SLOT_ROW("base", 26, CMMClientCtrlImpl::AdjustModemBandwidth),
        SLOT_ROW("base", 29, CMMClientCtrlImpl::DestroyE2ECrypt),

        SLOT_ROW("mixed-playout sink", 0, IRecordDataSink::OnMixedPlayout),
        SLOT_ROW("rate callback", 0, ICtrlCallbackSink::OnReleased),
        SLOT_ROW("rate callback", 19, ICtrlCallbackSink::OnNotify19),

        SLOT_ROW("hybrid primary", 1, CMMHybridClientCtrl::OnJoinSession),
        SLOT_ROW("hybrid primary", 42, CMMHybridClientCtrl::UnInitialize),
        SLOT_ROW("hybrid primary", 62, CMMHybridClientCtrl::WriteRecorderMarker),
        SLOT_ROW("hybrid primary", 66, CMMHybridClientCtrl::Onchanged_Speaker),
        SLOT_ROW("hybrid primary", 84, CMMHybridClientCtrl::ResendQDSState),
    };
    for (const SlotRow& row : rows)
        EXPECT_EQ(row.slot, row.actual) << row.table << " table: " << row.operation;
}

#undef SLOT_ROW

} // namespace
