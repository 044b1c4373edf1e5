// The C API as the host sees it, with the library linked in: results without
// a client, the once-only guards, the registry mirror of the options, and the
// forwarding family's floor functions reaching a live client.
#include "ControllerSessionHarness.h"
#include "MMAudioClientCtrl.h"
#include "MmApiGlobals.h"
#include "MmAudioApi.h"
#include "RegistryFixture.h"
#include "TraceCapture.h"
#include "AudioTrace.h"

#include <functional>
#include <gtest/gtest.h>

namespace {

// The client and the guards of the C API are globals that outlive a test. Each test has to start
// without a client, so the clean-up here deletes whatever client the test made.
class CApiTest : public RegistryFixture
{
protected:
    void TearDown() override
    {
        // Also clears the start and init guards, and may be called when no client exists, as in
        // the tests that make none. It runs before the base class ends its registry set-up.
        MMDeleteAudioInstance(0);
        RegistryFixture::TearDown();
    }
};

// The result is widened to intptr_t so that functions returning a pointer and those returning an
// int fit into one table.
struct NoInstanceCase {
    const char* name;
    std::function<intptr_t()> call;
    intptr_t expected;
};

// Arguments for the table below, at namespace scope because its lambdas capture nothing. The rows
// share them, so no expected result may depend on their values.
uint32_t g_nodes[2] = {5, 6};
int32_t g_count = 2;
int32_t g_value = 3;
uint32_t g_result = 9;

// There is no single failure value, so each row states its own. Most functions answer -1; those
// returning a pointer, the option calls, the wizard calls and the modal dialog calls answer 0; the
// QDS calls and MmRequestUserInfo answer 1. A host may depend on these values, so change a row
// only together with the function's contract.
const NoInstanceCase kNoInstance[] = {
    {"MmGetMapHandle", [] { return reinterpret_cast<intptr_t>(MmGetMapHandle()); }, 0},
    {"MmInitAudio", [] { return intptr_t(MmInitAudio(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0)); }, -1},
    {"MmInitAudioEx", [] { return intptr_t(MmInitAudioEx(nullptr, nullptr, nullptr, 0, nullptr, 0, 0, 0, 0, 0, nullptr, 0)); }, -1},
    {"MmSetLocationID", [] { return intptr_t(MmSetLocationID(L"here")); }, -1},
    {"MmStartAudio", [] { return intptr_t(MmStartAudio(L"10.0.0.1", 8, 80, 0)); }, -1},
    {"MmGiveupMicrophone", [] { return intptr_t(MmGiveupMicrophone(0)); }, -1},
    {"MmGrabMicrophone", [] { return intptr_t(MmGrabMicrophone(0, 0)); }, -1},
    {"MmRequestMicrophone", [] { return intptr_t(MmRequestMicrophone(1)); }, -1},
    {"MmPassMicrophone", [] { return intptr_t(MmPassMicrophone(g_nodes, 2, 0)); }, -1},
    {"MmPassBackMicrophone", [] { return intptr_t(MmPassBackMicrophone(g_nodes, 2)); }, -1},
    {"MmPassBackAndGrabMicrophone", [] { return intptr_t(MmPassBackAndGrabMicrophone(5, 0)); }, -1},
    {"MmDisableAllMicrophone", [] { return intptr_t(MmDisableAllMicrophone(1)); }, -1},
    {"MmDisableMicrophone", [] { return intptr_t(MmDisableMicrophone(g_nodes, 2, 1)); }, -1},
    {"MmDisableMicrophoneEx", [] { return intptr_t(MmDisableMicrophoneEx(g_nodes, 2, 1, 1)); }, -1},
    {"MmGetCurrentSpeaker", [] { return intptr_t(MmGetCurrentSpeaker(g_nodes, &g_count)); }, -1},
    {"MmSetPresenter", [] { return intptr_t(MmSetPresenter(1)); }, -1},
    {"MmSetHost", [] { return intptr_t(MmSetHost(1)); }, -1},
    {"MmShowVolumePanel", [] { return intptr_t(MmShowVolumePanel(1)); }, -1},
    {"MmDestroyPanelWhenEndConf", [] { return intptr_t(MmDestroyPanelWhenEndConf()); }, -1},
    {"MmSetOption", [] { return intptr_t(MmSetOption(AUDIO_OPTION_ATTENDEE_IDLE, &g_value)); }, 0},
    {"MmGetOption", [] { return intptr_t(MmGetOption(AUDIO_OPTION_ATTENDEE_IDLE, &g_value)); }, 0},
    {"MmGetSessionInfo", [] { return reinterpret_cast<intptr_t>(MmGetSessionInfo()); }, 0},
    {"MmSetCanUnMuteSelfAnyTime", [] { return intptr_t(MmSetCanUnMuteSelfAnyTime(1)); }, -1},
    {"MmGetLastError", [] { return intptr_t(MmGetLastError()); }, -1},
    {"MmStartQDS", [] { return intptr_t(MmStartQDS(0, 1, L"qds", 3, L"loc", 1)); }, 1},
    {"MmStopQDS", [] { return intptr_t(MmStopQDS(0)); }, 1},
    {"MmPauseQDS", [] { return intptr_t(MmPauseQDS(1)); }, 1},
    {"MmSetSpeakerActive", [] { return intptr_t(MmSetSpeakerActive(0, 1)); }, 0},
    {"MmRequestUserInfo", [] { return intptr_t(MmRequestUserInfo(5)); }, 1},
    {"MmCheckWizardStatus", [] { return intptr_t(MmCheckWizardStatus(&g_result)); }, 0},
    {"MmShowWizard", [] { return intptr_t(MmShowWizard()); }, 0},
    {"MmDestroyModalDialog", [] { return intptr_t(MmDestroyModalDialog()); }, 0},
    {"MmQDSStatus", [] { return intptr_t(MmQDSStatus(0)); }, 1},
    {"MmRaiseHander", [] { return intptr_t(MmRaiseHander(1)); }, -1},
    {"MmHInitAudioTypeEx", [] { return intptr_t(MmHInitAudioTypeEx(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0, 1002)); }, -1},
    {"MmHSetLocationID", [] { return intptr_t(MmHSetLocationID(L"here")); }, -1},
    {"MmHStartAudio", [] { return intptr_t(MmHStartAudio(L"a", 1, 80, 0)); }, -1},
    {"MmHStartAudioBo", [] { return intptr_t(MmHStartAudioBo(L"a", 1, 80, nullptr)); }, -1},
    {"MmHRequestMicrophone", [] { return intptr_t(MmHRequestMicrophone(1)); }, -1},
    {"MmHCallMediaServer", [] { return intptr_t(MmHCallMediaServer(nullptr)); }, -1},
    {"MmHDisableMicrophoneEx", [] { return intptr_t(MmHDisableMicrophoneEx(g_nodes, 1, 1, 0)); }, -1},
    {"MmHGetMuteStatus", [] { return intptr_t(MmHGetMuteStatus(5)); }, -1},
    {"MmHSetPresenter", [] { return intptr_t(MmHSetPresenter(1)); }, -1},
    {"MmHShowVolumePanel", [] { return intptr_t(MmHShowVolumePanel(1)); }, -1},
    {"MmHShowWizard", [] { return intptr_t(MmHShowWizard()); }, 0},
    {"MmHDestroyPanelWhenEndConf", [] { return intptr_t(MmHDestroyPanelWhenEndConf()); }, -1},
    {"MmHCheckWizardStatus", [] { return intptr_t(MmHCheckWizardStatus(&g_result)); }, 0},
    {"MmHSetOption", [] { return intptr_t(MmHSetOption(AUDIO_OPTION_ATTENDEE_IDLE, &g_value)); }, 0},
    {"MmHGetOption", [] { return intptr_t(MmHGetOption(AUDIO_OPTION_ATTENDEE_IDLE, &g_value)); }, 0},
    {"MmHSetBeepType", [] { return intptr_t(MmHSetBeepType(1, 0)); }, 0},
    {"MmHGetSessionInfo", [] { return reinterpret_cast<intptr_t>(MmHGetSessionInfo()); }, 0},
    {"MmHSetCanUnMuteSelfAnyTime", [] { return intptr_t(MmHSetCanUnMuteSelfAnyTime(1)); }, -1},
    {"MmHEnableUnmute", [] { return intptr_t(MmHEnableUnmute(1)); }, -1},
    {"MmHEnableASN", [] { return intptr_t(MmHEnableASN(1)); }, -1},
    {"MmHGetLastError", [] { return intptr_t(MmHGetLastError()); }, -1},
    {"MmHGetCallInUserID", [] { return intptr_t(MmHGetCallInUserID()); }, -1},
    {"AuInitAudioModule", [] { return intptr_t(AuInitAudioModule(nullptr, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0)); }, -1},
    {"AuStartAudio", [] { return intptr_t(AuStartAudio(nullptr, L"a", 1, 80, 0)); }, -1},
    {"AuGiveupMicrophone", [] { return intptr_t(AuGiveupMicrophone(nullptr, 0)); }, -1},
    {"AuGrabMicrophone", [] { return intptr_t(AuGrabMicrophone(nullptr, 0, 0)); }, -1},
    {"AuRequestMicrophone", [] { return intptr_t(AuRequestMicrophone(nullptr, 1)); }, -1},
    {"AuPassMicrophone", [] { return intptr_t(AuPassMicrophone(nullptr, g_nodes, 2, 0)); }, -1},
    {"AuPassBackMicrophone", [] { return intptr_t(AuPassBackMicrophone(nullptr, g_nodes, 2)); }, -1},
    {"AuPassBackAndGrabMicrophone", [] { return intptr_t(AuPassBackAndGrabMicrophone(5, 0)); }, -1},
    {"AuRaiseHander", [] { return intptr_t(AuRaiseHander(nullptr, 1)); }, -1},
    {"AuDisableAllMicrophone", [] { return intptr_t(AuDisableAllMicrophone(nullptr, 1)); }, -1},
    {"AuDisableMicrophone", [] { return intptr_t(AuDisableMicrophone(nullptr, g_nodes, 2, 1)); }, -1},
    {"AuGetCurrentSpeaker", [] { return intptr_t(AuGetCurrentSpeaker(nullptr, g_nodes, &g_count)); }, -1},
    {"AuSetPresenter", [] { return intptr_t(AuSetPresenter(nullptr, 1)); }, -1},
    {"AuSetHost", [] { return intptr_t(AuSetHost(nullptr, 1)); }, -1},
    {"AuShowVolumePanel", [] { return intptr_t(AuShowVolumePanel(nullptr, 1)); }, -1},
    {"AuDestroyModalDialog", [] { return intptr_t(AuDestroyModalDialog()); }, 0},
    {"AuDestroyPanelWhenEndConf", [] { return intptr_t(AuDestroyPanelWhenEndConf(nullptr)); }, -1},
    {"AuCheckWizardStatus", [] { return intptr_t(AuCheckWizardStatus(&g_result)); }, 0},
    {"AuSetOption", [] { return intptr_t(AuSetOption(nullptr, AUDIO_OPTION_ATTENDEE_IDLE, &g_value)); }, 0},
    {"AuGetOption", [] { return intptr_t(AuGetOption(nullptr, AUDIO_OPTION_ATTENDEE_IDLE, &g_value)); }, 0},
    {"AuGetSessionInfo", [] { return reinterpret_cast<intptr_t>(AuGetSessionInfo()); }, 0},
    {"AuSetCanUnMuteSelfAnyTime", [] { return intptr_t(AuSetCanUnMuteSelfAnyTime(1)); }, -1},
    {"AuGetLastError", [] { return intptr_t(AuGetLastError(nullptr)); }, -1},
};

TEST_F(CApiTest, EveryFunctionWithoutAClientReturnsItsFixedResult)
{
    for (const NoInstanceCase& c : kNoInstance)
        EXPECT_EQ(c.expected, c.call()) << c.name;
    // None of the calls may create a client or set a guard on the way. A refused init or start
    // that did set its guard would block the real one once a client exists.
    EXPECT_EQ(nullptr, m_pAudioClientCtrl);
    EXPECT_EQ(0, m_bSessionInit);
    EXPECT_EQ(0, m_bSessionStart);
}

TEST_F(CApiTest, StartIsForwardedOnceUntilTheClientIsDeleted)
{
    // Refused for want of a client, so the guard stays at 0 and the start after MMNewAudioInstance
    // still gets through.
    EXPECT_EQ(-1, MmStartAudio(L"10.1.1.1", 8, 80, 0));
    EXPECT_EQ(0, m_bSessionStart);
    ASSERT_NE(nullptr, MMNewAudioInstance(nullptr));
    TraceCapture trace;
    // Forwarded: the controller itself refuses without a session library.
    EXPECT_EQ(-1, MmStartAudio(L"10.1.1.1", 8, 80, 0));
    // Both a forwarded and a refused start return -1, so the controller's trace line is what tells
    // them apart.
    EXPECT_EQ(1u, trace.Matching("session dll is error").size());
    // The guard is set although the controller itself failed. A failed start is therefore not
    // repeated until the client is deleted.
    EXPECT_EQ(1, m_bSessionStart);
    EXPECT_EQ(-1, MmStartAudio(L"10.1.1.1", 8, 80, 0));
    EXPECT_EQ(1u, trace.Matching("session dll is error").size()) << "the second start must not reach the controller";
    MMDeleteAudioInstance(0);
    EXPECT_EQ(0, m_bSessionStart);
    ASSERT_NE(nullptr, MMNewAudioInstance(nullptr));
    EXPECT_EQ(-1, MmStartAudio(L"10.1.1.1", 8, 80, 0));
    // The trace covers the whole test: one line from the first client and one from the second,
    // whose start got through because the deletion had cleared the guard.
    EXPECT_EQ(2u, trace.Matching("session dll is error").size());
}

TEST_F(CApiTest, InitAndInitExShareOneGuard)
{
    ASSERT_NE(nullptr, MMNewAudioInstance(nullptr));
    MmSessionUserInfo user = {L"Ann", 7, 0, 0, nullptr, nullptr};
    // The first init succeeds and sets the guard, after which both forms are refused with -1,
    // whichever of them came first.
    EXPECT_EQ(0, MmInitAudio(nullptr, nullptr, nullptr, 0, &user, 0, nullptr, 0, 1, 2, 3));
    EXPECT_EQ(-1, MmInitAudioEx(nullptr, nullptr, nullptr, 0, &user, 0, 1, 2, 3, 0, nullptr, 0));
    EXPECT_EQ(-1, MmInitAudio(nullptr, nullptr, nullptr, 0, &user, 0, nullptr, 0, 1, 2, 3));
    MMDeleteAudioInstance(0);
    ASSERT_NE(nullptr, MMNewAudioInstance(nullptr));
    // The same from the other side: on a fresh client the Ex form may be the first one.
    EXPECT_EQ(0, MmInitAudioEx(nullptr, nullptr, nullptr, 0, &user, 0, 1, 2, 3, 0, nullptr, 0));
}

// Records nothing, since the tests need only its address to tell one sink from another. The
// unnamed namespace keeps it apart from classes of the same name in other test files.
class RecordingSink : public IMmAudioClientSink
{
public:
    void OnSessionJoin(uint32_t, const uint16_t*) override {}
    void OnSessionLeave(uint32_t) override {}
    void OnUsersChanged(const uint32_t*, uint32_t, uint32_t) override {}
    void OnSpeakerChanged(uint32_t, uint32_t) override {}
    void OnMuteChanged(uint32_t, uint32_t, uint32_t) override {}
    void OnReserved() override {}
    void OnSessionStatus(uint32_t) override {}
    void OnNetworkQuality(double) override {}
    void OnSpeakerRestored(uint32_t, uint32_t) override {}
    void OnTalking(const uint32_t*, uint32_t) override {}
};

TEST_F(CApiTest, ASecondNewInstanceKeepsTheClientAndReplacesItsSink)
{
    RecordingSink first, second;
    IAudioClient* client = MMNewAudioInstance(&first);
    ASSERT_NE(nullptr, client);
    EXPECT_EQ(&first, m_pAudioClientCtrl->EventSink());
    // Sets the init guard, so that the check after the second instance call has something to lose.
    ASSERT_EQ(0, MmInitAudio(nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, 0));
    // The two instance functions share one client: the second call hands back the existing one and
    // changes nothing but the sink.
    EXPECT_EQ(client, KzNewInstance(&second));
    EXPECT_EQ(&second, m_pAudioClientCtrl->EventSink());
    EXPECT_EQ(1, m_bSessionInit) << "a second instance call must not reset the guards";
    // The cast turns the controller pointer into the interface pointer the host was given, so that
    // like is compared with like.
    EXPECT_EQ(static_cast<IAudioClient*>(m_pAudioClientCtrl), client);
}

TEST_F(CApiTest, EquipmentCheckWithoutAClientUsesATemporaryOne)
{
    TraceCapture trace;
    // The answer depends on the machine's sound equipment, so it is not checked by itself, only
    // against the Au form below.
    int result = MmIsAudioEquipmentNormal();
    // The temporary client must not stay behind as the global one; the two trace lines show that
    // it was built and destroyed within the call.
    EXPECT_EQ(nullptr, m_pAudioClientCtrl);
    EXPECT_TRUE(trace.Contains("CMMAudioClientCtrl::CMMAudioClientCtrl()"));
    EXPECT_TRUE(trace.Contains("CMMAudioClientCtrl::~CMMAudioClientCtrl()"));
    // The Au form answers the other way round: 1 where the Mm form gave 0, and 0 for any other
    // result.
    EXPECT_EQ(result == 0 ? 1 : 0, AuIsAudioEquipmentNormal());
}

// An option code and the value the host passes, then the registry value it is mirrored to and the
// text expected there.
struct MirrorCase {
    uint32_t code;
    int32_t value;
    const wchar_t* name;
    const wchar_t* written;
};

// Takes the clean-up from CApiTest, so the client made in the second half of the test does not
// reach the next case.
class OptionMirrorTest : public CApiTest, public ::testing::WithParamInterface<MirrorCase>
{
};

TEST_P(OptionMirrorTest, WritesTheClampedValueWithOrWithoutAClient)
{
    const MirrorCase& c = GetParam();
    // A copy, because the API takes a pointer to a variable that is not const; it also lets the
    // end of the test see whether the call changed it.
    int32_t value = c.value;
    EXPECT_EQ(0, MmSetOption(c.code, &value));
    EXPECT_EQ(c.written, GetString(kDorvaneKey, c.name));

    // Without the wipe, the text left by the first call would satisfy the second check even if
    // AuSetOption wrote nothing.
    WipeKeys();
    ASSERT_NE(nullptr, MMNewAudioInstance(nullptr));
    EXPECT_EQ(0, AuSetOption(nullptr, c.code, &value));
    EXPECT_EQ(c.written, GetString(kDorvaneKey, c.name));
    // The clamping applies to the registry text alone: a host that passes 5000 still has 5000 in
    // its variable, while 2000 was written.
    EXPECT_EQ(c.value, value);
}

// A value out of range is replaced by a fixed default, not by the nearest limit: for the duplex
// mode both 0 and 5000 become 2000, for the buffer mode both -1 and 11 become 6, and a speaker
// mode of 7 becomes 0. The values at the edge, such as 0 and 10 for the buffer mode, are kept as
// they are.
INSTANTIATE_TEST_SUITE_P(
    Clamps, OptionMirrorTest,
    ::testing::Values(MirrorCase{AUDIO_OPTION_DUPLEX_MODE, 5000, L"Audio_Option_Mic_Number", L"2000"},
                      MirrorCase{AUDIO_OPTION_DUPLEX_MODE, 0, L"Audio_Option_Mic_Number", L"2000"},
                      MirrorCase{AUDIO_OPTION_DUPLEX_MODE, 1999, L"Audio_Option_Mic_Number", L"1999"},
                      MirrorCase{AUDIO_OPTION_DUPLEX_MODE, 1, L"Audio_Option_Mic_Number", L"1"},
                      MirrorCase{AUDIO_OPTION_SPEAKER_MODE, 7, L"Audio_Wizard_LISTEN_MODE", L"0"},
                      MirrorCase{AUDIO_OPTION_SPEAKER_MODE, 1, L"Audio_Wizard_LISTEN_MODE", L"1"},
                      MirrorCase{AUDIO_OPTION_BUFFER_MODE, -1, L"Audio_Wizard_JITTER", L"6"},
                      MirrorCase{AUDIO_OPTION_BUFFER_MODE, 11, L"Audio_Wizard_JITTER", L"6"},
                      MirrorCase{AUDIO_OPTION_BUFFER_MODE, 0, L"Audio_Wizard_JITTER", L"0"},
                      MirrorCase{AUDIO_OPTION_BUFFER_MODE, 10, L"Audio_Wizard_JITTER", L"10"}));

TEST_F(CApiTest, SetOptionWithANullValueWritesNothing)
{
    EXPECT_EQ(0, MmSetOption(AUDIO_OPTION_DUPLEX_MODE, nullptr));
    // The null check has to come before the registry is touched: not even the key is created,
    // although the call returns 0.
    EXPECT_FALSE(KeyExists(kDorvaneKey));
}

TEST_F(CApiTest, HybridSetOptionDoesNotMirrorTheSpeakerMode)
{
    int32_t value = 1;
    EXPECT_EQ(0, MmHSetOption(AUDIO_OPTION_SPEAKER_MODE, &value));
    // The call returns 0 all the same, so the absent value is the only sign that the hybrid form
    // skips this option.
    EXPECT_EQ(L"<missing>", GetString(kDorvaneKey, L"Audio_Wizard_LISTEN_MODE"));
    value = 40;
    EXPECT_EQ(0, MmHSetOption(AUDIO_OPTION_BUFFER_MODE, &value));
    // The buffer mode is mirrored by the hybrid form too, with the same clamping: 40 becomes 6.
    EXPECT_EQ(L"6", GetString(kDorvaneKey, L"Audio_Wizard_JITTER"));
}

TEST_F(CApiTest, GetOptionWithoutAClientReadsTheRegistryUnclamped)
{
    // Starts from a value that is none of the defaults, so the first check shows that the call
    // really wrote to it.
    int32_t value = -5;
    MmGetOption(AUDIO_OPTION_DUPLEX_MODE, &value);
    // The default read for an absent value is 2, which is not the 2000 that MmSetOption writes for
    // a value out of range.
    EXPECT_EQ(2, value);
    MmGetOption(AUDIO_OPTION_BUFFER_MODE, &value);
    EXPECT_EQ(6, value);
    MmGetOption(AUDIO_OPTION_SPEAKER_MODE, &value);
    EXPECT_EQ(0, value);
    SetString(kDorvaneKey, L"Audio_Option_Mic_Number", L"17");
    // Written past the API, which would have stored 6 for 44. Reading it back as 44 shows that the
    // range is enforced on writing, not on reading.
    SetString(kDorvaneKey, L"Audio_Wizard_JITTER", L"44");
    MmGetOption(AUDIO_OPTION_DUPLEX_MODE, &value);
    EXPECT_EQ(17, value);
    MmHGetOption(AUDIO_OPTION_BUFFER_MODE, &value);
    EXPECT_EQ(44, value);
    // An option with no registry value behind it leaves the caller's variable untouched, so a host
    // has to set its own default before asking.
    value = 123;
    MmGetOption(AUDIO_OPTION_AUDIO_CODEC, &value);
    EXPECT_EQ(123, value);
    EXPECT_EQ(0, MmGetOption(AUDIO_OPTION_DUPLEX_MODE, nullptr));
}

TEST_F(CApiTest, NewInstanceTakesTheTraceThresholdFromTheRegistry)
{
    // Has to be in the registry before the instance is made, since that is when the threshold is
    // read.
    SetString(kDorvaneKey, L"trace", L"30");
    TraceCapture trace;
    ASSERT_NE(nullptr, MMNewAudioInstance(nullptr));
    EXPECT_EQ(30, GetAudioTraceLevel());
    // The level belongs to the process and not to the client, so it is set by hand for the tests
    // that follow.
    SetAudioTraceLevel(10);
}

// ---- The forwarding family's floor functions ----

// A joined presenter in half duplex, speaking with Bob (node 42) while Cy
// (node 43) listens, is the client of the C API; each forward must reach it
// with its arguments in order and hand its result back.
class CApiForwardTest : public ControllerSessionTest
{
protected:
    void SetUp() override
    {
        // Has to come first, as the steps below use the controller that the base class provides.
        ControllerSessionTest::SetUp();
        int32_t half = 1;
        // The mode is set before the join, so the controller is already in half duplex when it
        // handles the channels and speakers.
        ctrl->MMSetOption(AUDIO_OPTION_SPEAKER_MODE, &half);
        Joined(true);
        ctrl->Channels(MM_SESSION_CHANGE_ADD,
                       {ChannelEntry(900, "AUDIO_SPEAKER"), ChannelEntry(901, "AUDIO_LISTENER")});
        // Each entry pairs a node with a user id: Bob is node 42 and user 302, Cy node 43 and user
        // 303. The C API takes nodes, while the commands sent carry user ids.
        ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob"), RosterEntry(43, 303, "Cy")});
        // Both speakers are added after the roster, so that user 302 is already known as Bob when
        // the command arrives.
        ctrl->Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_ADD, 1}, {302, 0, MM_SPEAKER_ADD, 0}}));
        // Comes after the set-up steps, so that what they caused is not mistaken for the effect of
        // the forward under test.
        ClearReports();
        // The C API only borrows the controller, which stays the property of the base fixture.
        m_pAudioClientCtrl = ctrl.get();
    }
    void TearDown() override
    {
        // The pointer is cleared and not deleted, since the base class still owns the controller.
        // Clearing it first leaves the C API no pointer to an object that is going away.
        m_pAudioClientCtrl = nullptr;
        ControllerSessionTest::TearDown();
    }
};

// sent lists the commands the session must have received, in order and with no others. check is
// optional and looks at effects that send nothing, such as a held key.
struct ForwardCase {
    const char* name;
    std::function<int(SessionCtrl&)> call;
    Lines sent;
    std::function<void(SessionCtrl&)> check;
};

// GoogleTest finds this by argument lookup and prints the name; without it a failing case would be
// shown as raw bytes.
void PrintTo(const ForwardCase& c, std::ostream* os)
{
    *os << c.name;
}

// Nodes, not user ids. They are variables because the functions take a pointer to an array of
// nodes, here an array of one.
uint32_t g_bob = 42, g_cy = 43;

// The expected lines show the translation from node to user: passing to node 43 sends a mute
// command for user 303 and then a speaker command, while AuPassBackAndGrabMicrophone puts both
// users into a single command. AuDisableAllMicrophone names the two speakers, 301 and 302, but not
// the listener Cy. The arguments differ where they can, so that swapped ones would change the
// line.
const ForwardCase kForwards[] = {
    {"AuGrabMicrophone", [](SessionCtrl&) { return AuGrabMicrophone(nullptr, 0, 1); }, {"speaker 301/0/17/1"}, {}},
    {"AuGiveupMicrophone", [](SessionCtrl&) { return AuGiveupMicrophone(nullptr, 0); }, {"speaker 301/0/0/0"}, {}},
    {"AuRequestMicrophone", [](SessionCtrl&) { return AuRequestMicrophone(nullptr, 1); }, {},
     [](SessionCtrl& c) { EXPECT_EQ(1, c.IsSending()) << "the key is held"; }},
    {"AuPassMicrophone", [](SessionCtrl&) { return AuPassMicrophone(nullptr, &g_cy, 1, 2); },
     {"mute 303/1/0", "speaker 303/0/17/0"}, {}},
    {"AuPassBackMicrophone", [](SessionCtrl&) { return AuPassBackMicrophone(nullptr, &g_bob, 1); },
     {"speaker 302/1/0/0"}, {}},
    {"AuPassBackAndGrabMicrophone", [](SessionCtrl&) { return AuPassBackAndGrabMicrophone(42, 1); },
     {"speaker 302/1/0/0 301/0/17/1"}, {}},
    {"AuDisableAllMicrophone", [](SessionCtrl&) { return AuDisableAllMicrophone(nullptr, 1); },
     {"mute 301/1/1 302/1/0"}, {}},
    {"AuDisableMicrophone", [](SessionCtrl&) { return AuDisableMicrophone(nullptr, &g_bob, 1, 1); },
     {"mute 302/1/0"}, {}},
    {"AuGetCurrentSpeaker",
     [](SessionCtrl&) {
         uint32_t nodes[3] = {0, 0, 0};
         // Goes in as the room in the array and comes back as the number of speakers. With three
         // slots and two speakers, a count left unchanged would add a third node to the
         // comparison.
         int32_t count = 3;
         int result = AuGetCurrentSpeaker(nullptr, nodes, &count);
         EXPECT_EQ((std::vector<uint32_t>{kOwnNode, 42}), std::vector<uint32_t>(nodes, nodes + count));
         return result;
     },
     {}, {}},
    {"AuSetPresenter", [](SessionCtrl&) { return AuSetPresenter(nullptr, 0); }, {"presenter 301 0"},
     [](SessionCtrl& c) { EXPECT_EQ(0, c.m_bPresenter); }},
    // Lets a host-muted user lift the mute himself.
    {"AuSetCanUnMuteSelfAnyTime",
     [](SessionCtrl& c) {
         // The setting itself is invisible, so the row goes on to use it: the user stops being
         // presenter, is muted by a command and then lifts the mute. The result is kept first
         // because it is the forward's own answer that counts.
         int result = AuSetCanUnMuteSelfAnyTime(1);
         c.m_bPresenter = 0;
         c.Command(MuteCommand({{kOwnUser, 1, 0}}));
         c.MuteSelf(0);
         return result;
     },
     {"mute 301/0/1"}, {}},
};

// Built on the forwarding fixture and not on CApiTest, so the client here is the scripted
// controller and MMDeleteAudioInstance is never called on it.
class FloorForwardTest : public CApiForwardTest, public ::testing::WithParamInterface<ForwardCase>
{
};

TEST_P(FloorForwardTest, ReachesTheClient)
{
    const ForwardCase& c = GetParam();
    // Each function in the table answers -1 without a client, so 0 already shows that the call got
    // through to the controller and that its result came back.
    EXPECT_EQ(0, c.call(*ctrl));
    EXPECT_EQ(c.sent, ctrl->session.Commands());
    // An empty std::function tests as false; calling one would throw.
    if (c.check)
        c.check(*ctrl);
}

INSTANTIATE_TEST_SUITE_P(Au, FloorForwardTest, ::testing::ValuesIn(kForwards),
                         [](const ::testing::TestParamInfo<ForwardCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs the names to be unique, which the function names are.
                             return std::string(info.param.name);
                         });

TEST_F(CApiTest, WizardStatusWithoutACompletedWizardIsZero)
{
    // Starts at 7 so that the 0 below must have been written by the call. The return value alone
    // would not show it, as it is 0 as well.
    uint32_t result = 7;
    TraceCapture trace;
    EXPECT_EQ(0, MmCheckWizardStatus(&result));
    EXPECT_EQ(0u, result);
    EXPECT_TRUE(trace.Contains("MmCheckWizardStatus result 0 , m_iRunWizardNum 0"));
}

} // namespace
