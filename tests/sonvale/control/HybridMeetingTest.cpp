// A meeting that mixes telephone call-in with VoIP, through the session
// library's in-process hub playing the telephony service: Ann (presenter,
// node 41) and Bob (node 42) on audio controllers, Hal (node 44) on the
// hybrid controller. Hal places the call; each row scripts the service's
// answers and the state every client must end in.
#include "ControllerSessionHarness.h"
#include "DrumvelSession.h"
#include "DrumvelTestHooks.h"
#include "MMHybridClientCtrl.h"
#include "SessionTestSink.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace {

constexpr uint32_t kHalNode = 44;

// The using declarations inherit the constructors and open the session pointer and the roster to
// the tests, which compare each client's own view of the meeting.
class AudioMeetingCtrl : public CMMAudioClientCtrl
{
public:
    using CMMAudioClientCtrl::CMMAudioClientCtrl;
    using CMMAudioClientCtrl::m_pSessionClientCtrl;
    using CMMAudioClientCtrl::m_UserInfoList;
    // Overridden as empty, so the base class's handling does not run in these tests.
    void AudioDeviceInfo() override {}
};

// The opened members belong to the audio controller, which the hybrid controller derives from. Its
// speaker flag and channel table are therefore the ones the hybrid uses as well.
class HybridMeetingCtrl : public CMMHybridClientCtrl
{
public:
    using CMMHybridClientCtrl::CMMHybridClientCtrl;
    using CMMAudioClientCtrl::m_bSpeaker;
    using CMMAudioClientCtrl::m_Channels;
    using CMMAudioClientCtrl::m_pSessionClientCtrl;
    void AudioDeviceInfo() override {}
};

// Keeps notify, roster and mute calls in one list, so their order across the three kinds can be
// checked. Session selection and talking are dropped, which keeps exact list comparisons
// independent of them.
class RecordingHybridHost : public IMmHybridClientSink
{
public:
    Lines calls;
    void OnNotify(uint32_t id, uint32_t value) override { calls.push_back(Line("notify", {id, value})); }
    void OnRosterNotify(uint32_t node, uint32_t id) override { calls.push_back(Line("roster", {node, id})); }
    void OnMuteNotify(uint32_t node, uint32_t id) override { calls.push_back(Line("mute", {node, id})); }
    void OnSessionSelect(const void*) override {}
    void OnTalking(uint32_t) override {}
};

// The node ids in an audio client's roster, in user-id order.
std::string Nodes(const CUserInfoList& roster)
{
    std::string nodes;
    // Next continues from a user id, so a node with two users would be listed twice. That makes
    // the string "41 42 44" a check for duplicates as well as for missing clients.
    for (PUserInfo u = roster.First(); u; u = roster.Next(u->dwUserID))
        nodes += (nodes.empty() ? "" : " ") + std::to_string(u->dwNodeID);
    return nodes;
}

// "speaker", "listener" or "none": the channel the session log says the
// client is a member of.
std::string ChannelOf(IMmClientSession* session, const CSessionChannelTable& channels)
{
    if (!session)
        return "none";
    std::set<uint32_t> joined = JoinedChannels(session);
    // Being in two channels at once is told apart as "several", so a client halfway through a
    // switch does not yet pass for a speaker.
    if (joined.size() != 1)
        return joined.empty() ? "none" : "several";
    if (*joined.begin() == channels.SpeakerID())
        return "speaker";
    return *joined.begin() == channels.ListenerID() ? "listener" : "other";
}

class HybridMeetingTest : public RegistryFixture
{
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        // Set before a controller starts, so that the sessions opened below use the in-process
        // hub.
        SetEnvironmentVariableW(kDrumvelModeVariable, L"inproc");
        // Any instance left from before goes first, so that the one used here is made with the
        // fake engine.
        CAudioGIPSChannel::DeleteInstance();
        CAudioGIPSChannel::SetEngineFactory(&kFakeFactory);
        ann = std::make_unique<AudioMeetingCtrl>(nullptr);
        bob = std::make_unique<AudioMeetingCtrl>(nullptr);
        hal = std::make_unique<HybridMeetingCtrl>(&halHost);
        StartAudio(*ann, L"Ann", 41, true);
        StartAudio(*bob, L"Bob", 42, false);
        const MmHostMediaSessionInfo media = {1, 1, 0, L"app", L"conf"};
        MmSessionUserInfo user = {L"Hal", kHalNode, 0, 0, &media, nullptr};
        ASSERT_EQ(0, hal->MMInitAudioTypeEx(nullptr, halNotify.Handle(), nullptr, 0, &user, 0, nullptr, 0, 5, 6,
                                            kConfId, VOIP_SESSION_TYPE_HYBRID));
        ASSERT_EQ(0, hal->MMStartAudio(L"127.0.0.1", 9, kDrumvelDefaultHubPort, 0));
        // Both conditions are needed: Hal's own state says nothing about the other rosters.
        // Without the second, a later wait for "41 42" could succeed before Hal had ever appeared
        // there.
        ASSERT_TRUE(PumpUntil([&] { return hal->CallState() == HYBRID_CALL_VOIP_JOINED && AudioRostersHaveHal(); }));
        // Drops what the join reported, so the tests see only what the call causes.
        halNotify.Take();
        halHost.calls.clear();
    }
    void TearDown() override
    {
        hal->Destroy(0);
        bob->Destroy(0);
        ann->Destroy(0);
        // Lets messages still queued after the Destroy calls be handled while the controllers
        // exist; they are freed only afterwards.
        PumpFor(50);
        hal.reset();
        bob.reset();
        ann.reset();
        DrumvelTest_ScriptCallService(nullptr);
        // The instance is deleted while the fake factory is still set, and the factory is
        // withdrawn after that.
        CAudioGIPSChannel::DeleteInstance();
        CAudioGIPSChannel::SetEngineFactory(nullptr);
        SetEnvironmentVariableW(kDrumvelModeVariable, nullptr);
        RegistryFixture::TearDown();
    }
    // Returns only once the client has joined, so the order of the calls is the order of joining.
    void StartAudio(AudioMeetingCtrl& ctrl, const wchar_t* name, uint32_t node, bool presenter)
    {
        static const uint8_t ticket[] = {'T'};
        MmSessionUserInfo user = {name, node, 0, presenter ? 1u : 0u, nullptr, nullptr};
        ASSERT_EQ(0, ctrl.MMInitAudio(nullptr, nullptr, ticket, sizeof ticket, &user, 0, nullptr, 0, 5, 6, kConfId));
        ASSERT_EQ(0, ctrl.MMStartAudio(L"127.0.0.1", 9, kDrumvelDefaultHubPort, 0));
        ASSERT_TRUE(PumpUntil([&] { return ctrl.IsJoined() == 1; }));
    }
    bool AudioRostersHaveHal() const
    {
        return Nodes(ann->m_UserInfoList) == "41 42 44" && Nodes(bob->m_UserInfoList) == "41 42 44";
    }
    // Only places the call. The scripted answer arrives while messages are pumped, so callers must
    // wait for the call state before they check anything.
    void Call()
    {
        const MmHostMediaSessionInfo call = {1, 1, 0, L"app", L"conf"};
        ASSERT_EQ(0, hal->MMCallMediaServer(&call));
    }

    // Static, because SetEngineFactory is given its address and the factory must outlive every
    // fixture object.
    static const GIPSEngineFactory kFakeFactory;
    std::unique_ptr<AudioMeetingCtrl> ann, bob;
    NotificationWindow halNotify;
    RecordingHybridHost halHost;
    // Declared after the window and the sink it is given, so that it is also destroyed before them
    // if TearDown did not release it.
    std::unique_ptr<HybridMeetingCtrl> hal;
};

const GIPSEngineFactory HybridMeetingTest::kFakeFactory = {&FakeVoiceEngine::Create, &FakeVoiceEngine::Release};

TEST_F(HybridMeetingTest, AcceptedCallMakesHalASpeakerThatEveryoneSees)
{
    ASSERT_EQ(0, DrumvelTest_ScriptCallService("accept=5150"));
    Call();
    ASSERT_TRUE(PumpUntil([&] { return hal->CallState() == HYBRID_CALL_JOINED; }));
    // A separate wait, as the call state can change before the channel membership shows in the
    // session log.
    ASSERT_TRUE(PumpUntil([&] { return ChannelOf(hal->m_pSessionClientCtrl, hal->m_Channels) == "speaker"; }));
    EXPECT_EQ(1, hal->m_bSpeaker);
    // The number the script puts after "accept=" comes back as the call-in user id.
    EXPECT_EQ(5150, hal->MMGetCallInUserID());
    EXPECT_EQ((Lines{"notify 31016 0", "roster 44 31005", "mute 44 31001"}), halHost.calls);
    // Hal was in these rosters through VoIP before the call. The unchanged string shows that the
    // call neither removed him nor added a second entry for node 44.
    EXPECT_TRUE(AudioRostersHaveHal());
    // Hal speaks by its own roster rule; the audio clients learn speakers
    // only from speaker PDUs, which a hybrid client does not send.
    for (AudioMeetingCtrl* audio : {ann.get(), bob.get()}) {
        PUserInfo halSeen = audio->m_UserInfoList.FirstOfNode(44);
        ASSERT_NE(nullptr, halSeen);
        EXPECT_EQ(0, halSeen->bSpeaker);
    }
}

TEST_F(HybridMeetingTest, CallsThatFailLeaveEveryClientConsistent)
{
    struct Row {
        const char* what;
        const char* script;
        int calls;
        Lines host;  // Hal's host sink after the last answer
    } rows[] = {
        {"refused call", "refuse=7", 1, {"notify 31016 3"}},
        {"session fails after a good call", "accept,refuse", 2,
         {"notify 31016 0", "roster 44 31005", "mute 44 31001", "roster 44 31004", "notify 31017 3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Only the second row makes two calls. The first row ended with Hal's session given up, so
        // the whole meeting is built again; halHost is a fixture member and keeps its lines unless
        // cleared.
        if (row.calls == 2) {
            TearDown();
            halHost.calls.clear();
            SetUp();
        }
        // The script's answers are used in turn, one for each call: "accept,refuse" lets the first
        // succeed and the second fail.
        ASSERT_EQ(0, DrumvelTest_ScriptCallService(row.script));
        for (int i = 0; i < row.calls; ++i) {
            // Only the last call fails. With two calls, i = 0 gives 1 < 2 and expects joined, i =
            // 1 gives 2 < 2 and expects failed; with one call, i = 0 already expects failed.
            int expected = i + 1 < row.calls ? HYBRID_CALL_JOINED : HYBRID_CALL_FAILED;
            Call();
            ASSERT_TRUE(PumpUntil([&] { return hal->CallState() == expected; }))
                << hal->CallState() << " " << ::testing::PrintToString(halHost.calls);
        }
        // The list spans all calls of the row. A refused first call is told as 31016, a failure
        // after a good call as 31017, and the host gets 3 even where the script refuses with 7.
        EXPECT_EQ(row.host, halHost.calls);
        EXPECT_EQ(nullptr, hal->m_pSessionClientCtrl) << "the session is given up";
        // The audio clients see Hal gone and keep each other.
        EXPECT_TRUE(PumpUntil([&] {
            return Nodes(ann->m_UserInfoList) == "41 42" && Nodes(bob->m_UserInfoList) == "41 42";
        }));
        EXPECT_EQ(1, ann->IsJoined());
        EXPECT_EQ(1, bob->IsJoined());
    }
}

} // namespace
