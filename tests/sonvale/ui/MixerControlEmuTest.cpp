// The emulated mixer-line control: slider positions to the engine's volumes
// through the owning controller, and the 300 ms poll that reports volumes
// changed elsewhere, with real thread timers on this thread.
#include "MMClientCtrlImpl.h"
#include "MixerControlVistaEmu.h"
#include "MixerTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// A controller whose engine volumes (0 to 255) are two plain numbers.
class VolumeController : public CMMClientCtrlImpl
{
public:
    int GetMicVolume() override { return mic; }
    int GetSpeakerVolume() override { return speaker; }
    void SetMicVolume(int volume) override { mic = volume; }
    void SetSpeakerVolume(int volume) override { speaker = volume; }

    // The remaining overrides do nothing or return fixed answers, so mic and speaker move only
    // through the two setters above or when a test writes the fields directly to play a change
    // made elsewhere.
    void SendVoIPData(const void*, int, int, int) override {}
    int IsInitialised() const override { return 0; }
    void OnMicrophoneLevel(int) override {}
    void OnSpeakerLevel(int) override {}
    void OnMixedPlayout(int, const short*, int, int) override {}
    int GetWaveInDeviceID() override { return -1; }
    int GetWaveOutDeviceID() override { return -1; }
    int ActiveDeviceDetect_I(uint32_t) override { return 0; }
    int ResetUnusedChannel() override { return 1; }
    int SetRecorderActive(int) override { return 0; }
    void SetPlayback(int) override {}
    void SetRecord(int) override {}
    int MuteSelf(int) override { return 0; }
    void OnMicrophoneActivity(int) override {}
    bool ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) override { return false; }
    int OnReleased(IQuandleInstance*, uint32_t) override { return 0; }

    int mic = 0;
    int speaker = 0;
};

// Runs this thread's messages (the poll's timer among them) for a while.
void PumpFor(DWORD milliseconds)
{
    // Only the signed difference of the tick counts is compared, so the loop still ends on time
    // when GetTickCount wraps to 0 while it runs.
    const DWORD end = GetTickCount() + milliseconds;
    MSG message;
    while (static_cast<LONG>(end - GetTickCount()) > 0) {
        // The queue is emptied before each sleep. Windows makes a timer message only when the
        // queue is asked for one, so without this loop the poll would never run.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&message);
        Sleep(10);
    }
}

// Pumps until the sink heard something, for at most two seconds.
void PumpUntilReported(const RecordingSink& sink)
{
    for (int i = 0; i < 40 && sink.calls.empty(); ++i)
        PumpFor(50);
}

// Longer than one poll period.
constexpr DWORD kOnePoll = 450;

// Members are destroyed in reverse order, so the mixer, which holds pointers to the sink and the
// controller, goes first.
class EmulatedMixerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The sink and the controller are handed over before iniMixerOnPlayback starts the poll,
        // so the first tick already has a source to read and a place to report to.
        ASSERT_EQ(1, mixer.SetSink(&sink, &controller));
        ASSERT_EQ(1, mixer.iniMixerOnPlayback(0, nullptr));
    }

    VolumeController controller;
    RecordingSink sink;
    CMixerControl_vista_emu mixer;
};

// Position 50 becomes 127 (127.5 truncated), and the poll turns 127 back into 49 (49.8 truncated),
// so the echo is one below what was set. The extra PumpFor gives a second tick the chance to
// repeat the report.
TEST_F(EmulatedMixerTest, SpeakerSliderIsEchoedBackAndMicrophoneSliderIsNot)
{
    EXPECT_EQ(1, mixer.SetVolume(MIXER_VOLUME_SPEAKER, 100, 50));
    EXPECT_EQ(1, mixer.SetVolume(MIXER_VOLUME_RECORD, 100, 50));
    EXPECT_EQ(127, controller.speaker);
    EXPECT_EQ(127, controller.mic);

    PumpUntilReported(sink);
    PumpFor(kOnePoll);
    EXPECT_EQ(std::vector<std::string>{"SpeakerVolume 49"}, sink.calls);
}

// position x 2.55 truncated, the same on every build: 20 x 2.55 and 100 x 2.55
// are just below 51 and 255 in floating point.
TEST_F(EmulatedMixerTest, SliderPositionsGiveTheEngineExactVolumes)
{
    const struct {
        int position, volume;
    } cases[] = {{0, 0}, {1, 2}, {20, 51}, {50, 127}, {60, 153}, {99, 252}, {100, 255}};
    for (const auto& c : cases) {
        EXPECT_EQ(1, mixer.SetVolume(MIXER_VOLUME_RECORD, 100, c.position));
        EXPECT_EQ(c.volume, controller.mic) << "microphone at " << c.position;
        EXPECT_EQ(1, mixer.SetVolume(MIXER_VOLUME_SPEAKER, 100, c.position));
        EXPECT_EQ(c.volume, controller.speaker) << "speaker at " << c.position;
    }
}

// Both volumes start at 0 and change before the first tick, so one tick reports both, the speaker
// first: 200 / 2.55 is 78.4, cut to 78, and 255 gives 100.
TEST_F(EmulatedMixerTest, PollReportsVolumesChangedElsewhereOnce)
{
    controller.speaker = 200;
    controller.mic = 255;
    PumpUntilReported(sink);
    PumpFor(kOnePoll);
    EXPECT_EQ((std::vector<std::string>{"SpeakerVolume 78", "MicrophoneVolume 100"}), sink.calls);

    // An engine that answers -1 has nothing to say.
    sink.calls.clear();
    controller.speaker = -1;
    controller.mic = -1;
    PumpFor(kOnePoll);
    EXPECT_TRUE(sink.calls.empty());
}

TEST_F(EmulatedMixerTest, SpeakerSliderAtZeroIsNotEchoed)
{
    controller.speaker = 0;
    EXPECT_EQ(1, mixer.SetVolume(MIXER_VOLUME_SPEAKER, 100, 0));
    PumpFor(kOnePoll);
    EXPECT_TRUE(sink.calls.empty());
}

// Closing ends only the timer. The sliders and getters still reach the controller, and
// GetSpeakerVolume answers on the engine's scale of 0 to 255, not in percent.
TEST_F(EmulatedMixerTest, CloseStopsThePollButKeepsSinkAndSource)
{
    EXPECT_EQ(1, mixer.Close());
    EXPECT_EQ(0u, mixer.m_uPollTimer);
    controller.speaker = 100;
    PumpFor(kOnePoll);
    EXPECT_TRUE(sink.calls.empty());
    EXPECT_EQ(1, mixer.SetVolume(MIXER_VOLUME_RECORD, 100, 20));
    EXPECT_EQ(51, controller.mic);
    EXPECT_EQ(100, mixer.GetSpeakerVolume());

    // The poll is started again without a new SetSink. It finds the 100 written while it was
    // stopped and reports 39 (39.2 truncated).
    ASSERT_EQ(1, mixer.iniMixerOnPlayback(0, nullptr));
    PumpUntilReported(sink);
    EXPECT_EQ(std::vector<std::string>{"SpeakerVolume 39"}, sink.calls);
}

TEST_F(EmulatedMixerTest, OnlyTheLastStartedPollRuns)
{
    VolumeController otherController;
    RecordingSink otherSink;
    {
        CMixerControl_vista_emu other;
        other.SetSink(&otherSink, &otherController);
        ASSERT_EQ(1, other.iniMixerOnPlayback(0, nullptr));
        // A report in the first sink would show that the earlier poll still ran. The later one
        // turns 20 into 7 (7.8 truncated).
        controller.speaker = 10;
        otherController.speaker = 20;
        PumpUntilReported(otherSink);
        PumpFor(kOnePoll);
        EXPECT_TRUE(sink.calls.empty());
        EXPECT_EQ(std::vector<std::string>{"SpeakerVolume 7"}, otherSink.calls);

        // The first mixer closing does not stop the one that started later.
        mixer.Close();
        otherController.speaker = 30;
        otherSink.calls.clear();
        PumpUntilReported(otherSink);
        EXPECT_EQ(std::vector<std::string>{"SpeakerVolume 11"}, otherSink.calls);
    }
    // Its deletion stopped its poll; nothing is left to call.
    otherController.speaker = 40;
    PumpFor(kOnePoll);
    EXPECT_TRUE(sink.calls.empty());
}

TEST_F(EmulatedMixerTest, LineOperationsAnswerWithoutAMixer)
{
    // Arbitrary marker values: GetControl answers 1 but must leave both outputs as they were.
    HMIXER handle = reinterpret_cast<HMIXER>(0x77);
    DWORD control = 0x55;
    EXPECT_EQ(1, mixer.GetControl(MIXER_CONTROL_SPEAKER, 0, &handle, &control));
    EXPECT_EQ(reinterpret_cast<HMIXER>(0x77), handle);
    EXPECT_EQ(0x55u, control);
    EXPECT_EQ(1, mixer.iniMixerOnRecord(0, nullptr));
    EXPECT_EQ(nullptr, mixer.m_hRecordMixer);
    EXPECT_EQ(nullptr, mixer.m_hPlaybackMixer);
    EXPECT_EQ(1, mixer.OnControlChange(handle, control, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(1, mixer.MixerCheckRecordLineType());
    EXPECT_EQ(0, mixer.GetLineVolume(handle, 0));
    EXPECT_TRUE(sink.calls.empty());

    // Without SetSink there is no controller: setting still answers 1, and both volumes read as 0.
    CMixerControl_vista_emu unowned;
    EXPECT_EQ(1, unowned.SetVolume(MIXER_VOLUME_SPEAKER, 100, 50));
    EXPECT_EQ(0, unowned.GetSpeakerVolume());
    EXPECT_EQ(0, unowned.GetMicVolume());
}

TEST(MixerControlChoice, TheEmulatedControlServesFromWindows7On)
{
    // The switch lies between 352 and 353. The unique_ptr takes over the control that
    // NewMixerControl returns.
    struct Case {
        int osCode;
        bool emulated;
    } cases[] = {{0, false}, {337, false}, {352, false}, {353, true}, {368, true}};
    for (const Case& c : cases) {
        std::unique_ptr<CMixerControl> control(NewMixerControl(c.osCode));
        ASSERT_NE(nullptr, control);
        EXPECT_EQ(c.emulated, dynamic_cast<CMixerControl_vista_emu*>(control.get()) != nullptr) << c.osCode;
    }
}

} // namespace
