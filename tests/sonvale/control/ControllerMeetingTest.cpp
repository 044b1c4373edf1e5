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
#include <sstream>

namespace {

class MeetingCtrl : public CMMAudioClientCtrl
{
public:
    using CMMAudioClientCtrl::CMMAudioClientCtrl;
    using CMMAudioClientCtrl::m_Channels;
    using CMMAudioClientCtrl::m_dwSessionID;
    using CMMAudioClientCtrl::m_dwUserID;
    using CMMAudioClientCtrl::m_pSessionClientCtrl;
    using CMMAudioClientCtrl::m_UserInfoList;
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
    // presenter mark, "s" for a speaker.
    std::string Roster() const
    {
        std::string view;
        const CUserInfoList& roster = ctrl->m_UserInfoList;
        for (PUserInfo u = roster.First(); u; u = roster.Next(u->dwUserID)) {
            view += view.empty() ? "" : " ";
            view += std::to_string(u->dwNodeID) + (u->byPresenterMark == PRESENTER_MARK_PRESENTER ? "p" : "") +
                    (u->bSpeaker ? "s" : "");
        }
        return view;
    }

    // The channel this client's session object is a member of, from its
    // calls: "listener", "speaker", "none" or the ids of several.
    std::string Channel() const
    {
        IMmClientSession* session = ctrl->m_pSessionClientCtrl;
        if (!session)
            return "none";
        std::string log(DrumvelTest_GetCallLog(session, nullptr, 0) + 1, '\0');
        DrumvelTest_GetCallLog(session, &log[0], static_cast<int>(log.size()));
        std::set<uint32_t> joined;
        std::istringstream lines(log);
        for (std::string line; std::getline(lines, line);) {
            unsigned user = 0, channel = 0, flag = 0;
            if (std::sscanf(line.c_str(), "JoinChannel(%u, %u, %u)", &user, &channel, &flag) == 3)
                joined.insert(channel);
            else if (std::sscanf(line.c_str(), "LeaveChannel(%u, %u, %u)", &user, &channel, &flag) == 3)
                joined.erase(channel);
        }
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

    uint32_t UserId() const { return ctrl->m_dwUserID; }
    IMmClientSession* Session() const { return ctrl->m_pSessionClientCtrl; }

    NotificationWindow notify;
    RecordingHostSink host;
    std::unique_ptr<MeetingCtrl> ctrl = std::make_unique<MeetingCtrl>(&host);

private:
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

    // The rejoined client learns the speakers only from the next speaker PDU.
    {"Bob's link drops and he comes back", [](Meeting& m) { DrumvelTest_DropConnection(m[1]->Session(), 0); },
     {"41ps 43 42", "41p 43 42", "41ps 43 42"}, {"speaker", "listener", "listener"}},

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
     {"41ps 42 43 42s", "41ps 42 43", "41ps 42 43 42s", "41p 43 42s"},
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

} // namespace
