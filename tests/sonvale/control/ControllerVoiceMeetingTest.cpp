// Voice from one audio controller to another: Ann and Bob meet through the
// session library's in-process hub over the real voice engine stand-in; Bob
// speaks a tone into the engine's capture path, his controller packs the
// packets into VoIP packages on the speaker channel, Ann's controller unpacks
// them into a playback channel, and the engine plays them on Wine's playback
// device, an ALSA file the test reads back (set up by CTest).
//
// The engine wrapper is one per process and calls back the controller built
// last, so Bob is built after Ann: his controller gets the engine's packets,
// Ann's feeds the engine what she receives.
#include "ControllerSessionHarness.h"
#include "DrumvelSession.h"
#include "SessionTestSink.h"
#include "SignalTools.h"
#include "VoiceEngineTestHooks.h"

#include <cstdlib>
#include <string>

namespace {

class MeetingCtrl : public CMMAudioClientCtrl
{
public:
    using CMMAudioClientCtrl::CMMAudioClientCtrl;
    using CMMAudioClientCtrl::m_bSpeaker;
    using CMMAudioClientCtrl::m_dwSessionID;
    using CMMAudioClientCtrl::m_dwUserID;
    using CMMAudioClientCtrl::m_pSessionClientCtrl;
    using CMMAudioClientCtrl::m_UserInfoList;
    // The devices are Wine's; whether a test machine reports them usable
    // does not matter here.
    void AudioDeviceInfo() override {}
};

struct Client {
    Client(const wchar_t* name, uint32_t node, bool presenter)
    {
        static const uint8_t ticket[] = {'T'};
        MmSessionUserInfo user = {name, node, 0, presenter ? 1u : 0u, nullptr, nullptr};
        EXPECT_EQ(0, ctrl->MMInitAudio(nullptr, notify.Handle(), ticket, sizeof ticket, &user, 0, nullptr, 0, 5, 6,
                                       kConfId));
        EXPECT_EQ(0, ctrl->MMStartAudio(L"127.0.0.1", 9, kDrumvelDefaultHubPort, 0));
    }
    ~Client() { ctrl->Destroy(0); }

    bool SeesSpeaker(uint32_t userId) const
    {
        PUserInfo user = ctrl->m_UserInfoList.Find(userId);
        return user && user->bSpeaker;
    }
    int SentDataMessages() const
    {
        std::string log = CallLog(ctrl->m_pSessionClientCtrl);
        int count = 0;
        for (size_t at = log.find("SendData("); at != std::string::npos; at = log.find("SendData(", at + 1))
            ++count;
        return count;
    }

    NotificationWindow notify;
    RecordingHostSink host;
    std::unique_ptr<MeetingCtrl> ctrl = std::make_unique<MeetingCtrl>(&host);
};

struct ToneSource {
    double hertz;
    int position = 0;

    static void __cdecl Fill(void* context, short* samples, int count)
    {
        auto* self = static_cast<ToneSource*>(context);
        std::vector<short> tone = Tone(self->hertz, self->position + count);
        std::copy(tone.begin() + self->position, tone.end(), samples);
        self->position += count;
    }
};

// The played samples from the first one that is not silence.
std::vector<short> Audible(const std::vector<short>& played)
{
    size_t start = 0;
    while (start < played.size() && std::abs(played[start]) < 500)
        start++;
    return std::vector<short>(played.begin() + start, played.end());
}

struct CodecRow {
    const wchar_t* codecSetting;
    double hertz;
};

class ControllerVoiceMeetingTest : public RegistryFixture, public ::testing::WithParamInterface<CodecRow>
{
protected:
    void SetUp() override
    {
        RegistryFixture::SetUp();
        SetEnvironmentVariableW(kDrumvelModeVariable, L"inproc");
        CAudioGIPSChannel::DeleteInstance();
        CAudioGIPSChannel::SetEngineFactory(nullptr);
    }
    void TearDown() override
    {
        VETest_SetCaptureSource(nullptr, nullptr);
        CAudioGIPSChannel::DeleteInstance();
        SetEnvironmentVariableW(kDrumvelModeVariable, nullptr);
        RegistryFixture::TearDown();
    }
};

TEST_P(ControllerVoiceMeetingTest, TheToneBobSpeaksIsWhatAnnPlays)
{
    const char* playedFile = std::getenv("VELMAR_PLAYBACK_FILE");
    ASSERT_NE(nullptr, playedFile) << "run by CTest, which sets the ALSA file device up";
    SetString(kDorvaneKey, L"Audio_Wizard_CODEC_MODE", GetParam().codecSetting);
    ToneSource tone{GetParam().hertz};
    {
        // The presenter takes the floor as she joins, and gives it up.
        Client ann(L"Ann", 41, true);
        ASSERT_TRUE(PumpUntil([&] { return ann.ctrl->m_bSpeaker != 0; }));
        ASSERT_EQ(0, ann.ctrl->MMGiveupMicrophone(0));
        ASSERT_TRUE(PumpUntil([&] { return ann.ctrl->m_bSpeaker == 0; }));
        Client bob(L"Bob", 42, false);
        ASSERT_TRUE(PumpUntil([&] { return bob.ctrl->IsJoined() && ann.ctrl->m_UserInfoList.Find(bob.ctrl->m_dwUserID); }));

        // Ann passes Bob the microphone; his floor control then starts sending.
        VETest_SetCaptureSource(&ToneSource::Fill, &tone);
        uint32_t bobNode = 42;
        ASSERT_EQ(0, ann.ctrl->PassMicrophone(&bobNode, 1, 0));
        ASSERT_TRUE(PumpUntil([&] { return bob.ctrl->m_bSpeaker && ann.SeesSpeaker(bob.ctrl->m_dwUserID); }));
        int annSent = ann.SentDataMessages();

        PumpFor(1500);
        VETest_SetCaptureSource(nullptr, nullptr);
        EXPECT_LT(10, bob.SentDataMessages()) << "one package per 60 ms";
        EXPECT_EQ(annSent, ann.SentDataMessages()) << "a listener sends nothing";
    }
    CAudioGIPSChannel::DeleteInstance();
    ASSERT_EQ(1, VETest_WaitIdle(10000));

    std::vector<short> audible = Audible(ReadPcmFile(playedFile));
    ASSERT_GT(audible.size(), 4000u) << "Bob's voice was played";
    std::vector<short> middle(audible.begin() + 800, audible.begin() + 3200);
    EXPECT_NEAR(GetParam().hertz, DominantFrequency(middle), 10);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ControllerVoiceMeetingTest,
                         ::testing::Values(CodecRow{L"1", 440}, CodecRow{L"11", 700}),
                         [](const ::testing::TestParamInfo<CodecRow>& info) {
                             return std::string(info.param.codecSetting[1] ? "iLBC" : "G723");
                         });

} // namespace
