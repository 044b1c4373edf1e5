// The audio controller's use of the engine wrapper, over a scripted engine.
#include "AudioGIPSChannel.h"
#include "FakeVoiceEngine.h"
#include "MMAudioClientCtrl.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Runs real controllers over the process-wide engine wrapper, with a fake engine underneath that
// records its calls as text. The wrapper outlives each controller, so the cases look at what a
// controller leaves behind in it: the callback sink, the open channels and the playout state. The
// usual path is to construct a controller, take its wrapper, open it, start recording or playback,
// clear the recorded calls, act, and then count the calls.
const GIPSEngineFactory kFakeFactory = {&FakeVoiceEngine::Create, &FakeVoiceEngine::Release};

class ControllerEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The instance goes before the factory changes, so that the next wrapper is created with
        // the fake engine and none is left over from an earlier test.
        CAudioGIPSChannel::DeleteInstance();
        CAudioGIPSChannel::SetEngineFactory(&kFakeFactory);
    }
    void TearDown() override
    {
        // Deleted while the fake factory is still set, so that an engine made by its Create does
        // not meet another factory's Release.
        CAudioGIPSChannel::DeleteInstance();
        CAudioGIPSChannel::SetEngineFactory(nullptr);
    }
    // Converts to the base type that the wrapper keeps as its sink. The controller has several
    // bases, so this address can differ from that of the whole object.
    static CMMClientCtrlImpl* Base(CMMAudioClientCtrl* controller) { return controller; }
};

TEST_F(ControllerEngineTest, LastConstructedControllerIsTheSinkUntilItIsDeleted)
{
    auto first = std::make_unique<CMMAudioClientCtrl>(nullptr);
    CAudioGIPSChannel* wrapper = first->EngineWrapper();
    ASSERT_NE(nullptr, wrapper);
    EXPECT_EQ(Base(first.get()), wrapper->Sink());
    auto second = std::make_unique<CMMAudioClientCtrl>(nullptr);
    EXPECT_EQ(wrapper, second->EngineWrapper()) << "one wrapper per process";
    EXPECT_EQ(Base(second.get()), wrapper->Sink());
    // A destructor that cleared the sink unconditionally would cut off the second controller here;
    // it may do so only when the sink is its own.
    first.reset();
    EXPECT_EQ(Base(second.get()), wrapper->Sink()) << "deleting another controller leaves the sink";
    second.reset();
    EXPECT_EQ(nullptr, wrapper->Sink()) << "no callback may reach a deleted controller";
}

TEST_F(ControllerEngineTest, DestructionStopsAndClosesTheEngineChannels)
{
    auto controller = std::make_unique<CMMAudioClientCtrl>(nullptr);
    CAudioGIPSChannel* wrapper = controller->EngineWrapper();
    ASSERT_EQ(1, wrapper->Open(0, 0, 0, nullptr));
    ASSERT_EQ(1, wrapper->StartRecord());
    ASSERT_EQ(1, wrapper->StartPlayBack(2));
    // Read before the controller goes, because its destruction deletes the send channel.
    std::string send = std::to_string(wrapper->SendChannelId());
    FakeVoiceEngine* engine = FakeVoiceEngine::current;
    // Leaves only the calls made by the destruction to be counted.
    engine->calls.clear();
    controller.reset();
    // The pointer is still valid: the wrapper is closed with the controller, not deleted.
    EXPECT_EQ(0, wrapper->IsOpened());
    EXPECT_EQ(0, wrapper->ChannelCount());
    EXPECT_EQ(2, engine->Count("StopPlayout 102")) << "once as playout stops, once as the channel closes";
    EXPECT_GE(engine->Count("StopSend " + send), 1);
    EXPECT_EQ(1, engine->Count("DeleteChannel " + send));
}

TEST_F(ControllerEngineTest, PlaybackSwitchStopsAndStartsThePlayout)
{
    CMMAudioClientCtrl controller(nullptr);
    CAudioGIPSChannel* wrapper = controller.EngineWrapper();
    ASSERT_EQ(1, wrapper->Open(0, 0, 0, nullptr));
    ASSERT_EQ(1, wrapper->StartPlayBack(1));
    controller.SetPlayback(0);
    EXPECT_EQ(0, wrapper->IsPlaying(1));
    // While playback is switched off, a single channel cannot be started either; the call returns
    // 0 until SetPlayback(1).
    EXPECT_EQ(0, wrapper->StartPlayBack(1)) << "playout stopped as a whole";
    controller.SetPlayback(1);
    EXPECT_EQ(1, wrapper->StartPlayBack(1));
}

TEST_F(ControllerEngineTest, PlaybackDeviceReports)
{
    // In these rows 8 marks a playback report and 4 says that the device is present. So 8 | 4 = 12
    // is no change, 8 alone means gone, and 4 alone is ignored. With 0x80 | 0x40 added, the 8 does
    // not count as a lost playback device.
    struct Row {
        const char* what;
        uint32_t bits;
        bool devicesHandedAgain;
        bool sendChannelStopped;
    } rows[] = {
        {"record-device report", 0x80 | 0x40 | 8, false, false},
        {"playback present, as already known", 8 | 4, false, false},
        {"playback gone", 8, true, true},
        {"not a playback report", 4, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // A new controller for each row starts again from a playback device known as present. The
        // previous one closed the shared wrapper when it was destroyed, so Open returns 1 again.
        CMMAudioClientCtrl controller(nullptr);
        CAudioGIPSChannel* wrapper = controller.EngineWrapper();
        ASSERT_EQ(1, wrapper->Open(0, 0, 0, nullptr));
        ASSERT_EQ(1, wrapper->StartRecord());
        FakeVoiceEngine* engine = FakeVoiceEngine::current;
        engine->calls.clear();
        controller.ActiveDeviceDetect_I(row.bits);
        // Built from the ids the controller gives after the report, so it matches only if the
        // engine was handed the current devices.
        std::string devices = "SetSoundDevices " + std::to_string(controller.GetWaveInDeviceID()) + " " +
                              std::to_string(controller.GetWaveOutDeviceID());
        EXPECT_EQ(row.devicesHandedAgain ? 1 : 0, engine->Count(devices));
        // Channel 7 stands for the send channel: it counts as playing after StartRecord, although
        // StartPlayBack is not called here.
        EXPECT_EQ(row.sendChannelStopped ? 0 : 1, wrapper->IsPlaying(7));
    }
}

} // namespace
