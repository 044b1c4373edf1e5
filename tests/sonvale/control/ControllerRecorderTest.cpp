// The audio controller's recorder feed through the real shared recording
// block, with the recorder stand-in as the other process: what the block
// holds after join and teardown, the detect tick following the recorder's
// status, and the entries of the own and the mixed channel as the recorder
// consumes them.
#include "KzILBCCoder.h"
#include "RecorderProcess.h"
#include "SignalTools.h"
#include "TraceCapture.h"
#include "VoiceTestCtrl.h"
#include "VoipPackage.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// A codec whose encoder could not be made: it codes no frame.
class ILBCCodecWithoutEncoder : public CKzILBCCodec
{
public:
    ILBCCodecWithoutEncoder() { m_pEncoder.reset(); }
};

// The voice controller with the recorder's coder chosen by the test and the
// controller lock in reach.
class RecorderCtrl : public VoiceCtrl
{
public:
    using VoiceCtrl::VoiceCtrl;
    using CMMAudioClientCtrl::ControllerLock;
    using CMMAudioClientCtrl::IsRecorderTimerRunning;

    bool coderFails = false;

    CKzILBCCodec* NewRecordCoder() override
    {
        return coderFails ? new ILBCCodecWithoutEncoder : VoiceCtrl::NewRecordCoder();
    }
};

// The join's recorder steps, paused where a teardown on another thread may
// take the controller lock: after the block is set up, as the feed starts
// for a recorder that already records, or as that start switches the
// microphone on. The test stands in for the detect timer; the recorder
// timer is the controller's own.
class PausedJoinCtrl : public RecorderCtrl
{
public:
    using RecorderCtrl::RecorderCtrl;

    enum Pause { kAfterSetUp, kAtFeedStart, kAtMicrophoneStart };
    Pause pause = kAfterSetUp;
    std::function<void()> paused;  // on the join's thread, at the pause
    std::function<void()> passed;  // on the join's thread, past the recorder steps

    void InitMapConfigure() override
    {
        RecorderCtrl::InitMapConfigure();
        if (pause == kAfterSetUp)
            paused();
    }
    void StartRecorderFeed() override
    {
        if (pause == kAtFeedStart)
            paused();
        RecorderCtrl::StartRecorderFeed();
    }
    void SetRecord(int on) override
    {
        if (on && pause == kAtMicrophoneStart)
            paused();
        RecorderCtrl::SetRecord(on);
    }
    int StartDetectTimer() override
    {
        passed();
        return 1;
    }
};

// The join's retries of the engine's send start, the first paused until a
// teardown on another thread holds the controller lock: teardown has begun.
class RetryingJoinCtrl : public RecorderCtrl
{
public:
    using RecorderCtrl::RecorderCtrl;

    std::atomic<DWORD> teardownThread{0};
    std::atomic<bool> retrying{false};

    void WaitBeforeSendRetry() override
    {
        if (retrying.exchange(true))
            return;
        while (!m_teardownBegun)
            Sleep(1);
    }
    void EnterControllerLock() const override
    {
        RecorderCtrl::EnterControllerLock();
        if (GetCurrentThreadId() == teardownThread)
            m_teardownBegun = true;
    }

private:
    mutable std::atomic<bool> m_teardownBegun{false};
};

class ControllerRecorderTest : public VoiceFixture
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(RecordingBlockExists()) << "another test left the recording block behind";
        VoiceFixture::SetUp();
    }
    void TearDown() override
    {
        VoiceFixture::TearDown();
        EXPECT_FALSE(RecordingBlockExists()) << "the controller released the block";
    }

    // Joined, with the timers of the join stopped so that the test drives
    // the ticks itself.
    void JoinedQuietly()
    {
        Joined();
        ctrl->StopDetectTimer();
        ctrl->StopSendTimer();
        voice->TakePanel();
        voice->deviceChecks = 0;
    }
    // The recorder records before the client joins, so the join opens its
    // block; the client is initialised and started.
    void RecordingBeforeTheJoin(CKzMapFile& recorderSide)
    {
        ASSERT_NE(nullptr, recorderSide.Create());
        ASSERT_NE(nullptr, recorderSide.MapView(2, 0));
        Recorder("status 1");
        Init();
        ASSERT_EQ(0, Start());
    }
    void DetectTick() { CMMAudioClientCtrl::DetectTimerProc(0, 0, reinterpret_cast<DWORD_PTR>(ctrl.get()), 0, 0); }
    void EnginePacket(size_t length, uint16_t sequence, int level)
    {
        std::vector<uint8_t> packet(length, 0x5A);
        packet[0] = 0x80;
        CVoipPackage::Put16(&packet[2], sequence);
        ctrl->SendVoIPData(packet.data(), static_cast<int>(packet.size()), AUDIO_CODEC_G723, level);
    }
};

TEST_F(ControllerRecorderTest, JoinConfiguresTheBlockAndTeardownMarksTheClientGone)
{
    JoinedQuietly();
    EXPECT_EQ((Lines{"word 3 = 2", "word 7 = 1"}), Recorder("word 3 word 7"));
    EXPECT_NE(nullptr, ctrl->GetMapFile());

    // A second client keeps the block open, so the end state can be read.
    CKzMapFile other;
    ASSERT_NE(nullptr, other.Open());
    ASSERT_NE(nullptr, other.MapView(0, 0));
    ctrl->EndMapConfigure();
    EXPECT_EQ(nullptr, ctrl->GetMapFile());
    EXPECT_EQ((Lines{"word 3 = 0", "word 7 = 0"}), Recorder("word 3 word 7"));
    other.Close();
}

// The host may hold the block's object (MmGetMapHandle) across a rejoin:
// the same object goes on writing the block the recorder reads.
TEST_F(ControllerRecorderTest, RejoinKeepsTheBlockObjectTheHostWasHanded)
{
    JoinedQuietly();
    auto* handed = static_cast<CKzMapFile*>(ctrl->GetMapFile());
    ASSERT_NE(nullptr, handed);
    ctrl->OnLeaveSession(0, 0, 0);
    ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    ctrl->StopDetectTimer();
    ctrl->StopSendTimer();
    ASSERT_EQ(handed, ctrl->GetMapFile());
    handed->SetClientValue(77);
    EXPECT_EQ((Lines{"word 3 = 2", "word 4 = 77", "word 7 = 1"}), Recorder("word 3 word 4 word 7"));
}

TEST_F(ControllerRecorderTest, DetectTickFollowsTheRecorderStatusThroughThePanel)
{
    JoinedQuietly();
    for (int tick = 1; tick <= 8; ++tick)
        DetectTick();
    EXPECT_EQ(Posted(8, {MM_PANEL_RESET_CHANNELS, 0}), voice->TakePanel()) << "status 0 matches the feed";
    EXPECT_EQ(2, voice->deviceChecks) << "every fourth tick, whatever the phase the join's timer left";

    Recorder("status 1");
    DetectTick();
    DetectTick();
    Posted asked = {{MM_PANEL_RECORDER_STATUS, 1}, {MM_PANEL_RESET_CHANNELS, 0}};
    EXPECT_EQ((Posted{asked[0], asked[1], asked[0], asked[1]}), voice->TakePanel()) << "asked again until switched";

    // What the panel's thread then does.
    EXPECT_EQ(1, ctrl->SetRecorderActive(1));
    EXPECT_EQ(1, ctrl->SetRecorderActive(1));
    EXPECT_EQ(1, Engine()->Count("StartSend 107"));
    EXPECT_EQ(1, Engine()->Count("EnableExternalMediaProcessing 1 1 0 sink"));
    DetectTick();
    EXPECT_EQ((Posted{asked[1]}), voice->TakePanel());

    Recorder("status 0");
    DetectTick();
    EXPECT_EQ((Posted{{MM_PANEL_RECORDER_STATUS, 0}, asked[1]}), voice->TakePanel());
    EXPECT_EQ(0, ctrl->SetRecorderActive(0));
    EXPECT_EQ(1, Engine()->Count("StopSend 107")) << "not a speaker: sending stops with the feed";
    EXPECT_EQ(1, Engine()->Count("EnableExternalMediaProcessing 0 1 0 sink"));
}

// Own voice into channel 0, a silence marker for a packet without voice,
// the mixed playout as iLBC into channel 1.
TEST_F(ControllerRecorderTest, FeedWritesOwnVoiceMarkersAndTheMixedPlayout)
{
    JoinedQuietly();
    Recorder("record 1 status 1");
    ASSERT_EQ(1, ctrl->SetRecorderActive(1));
    ctrl->StopRecorderTimer();
    for (uint16_t sequence = 0; sequence < 6; ++sequence)
        EnginePacket(36, sequence, 9);  // the engine's warm-up reaches nobody
    EnginePacket(36, 6, 9);
    EXPECT_EQ(0, voice->SilenceFlag());
    ctrl->WriteRecorderMarker();  // voice came: no marker
    EnginePacket(16, 7, 2);
    EXPECT_EQ(1, voice->SilenceFlag());
    ctrl->WriteRecorderMarker();

    Engine()->outputLevel = 9;
    std::vector<short> mix = Tone(1000, 3 * 160, 8000.0, 16000);
    TraceCapture trace;
    ctrl->OnMixedPlayout(0, mix.data(), 320, 16000);
    for (int block = 0; block < 3; ++block)
        ctrl->OnMixedPlayout(0, mix.data() + 160 * block, 160, 16000);
    EXPECT_EQ(1u, trace.Matching("Record error size 320").size());

    Lines lines = Recorder("consume 0 consume 1");
    ASSERT_EQ(5u, lines.size());
    std::string payload;
    for (int i = 0; i < 24; ++i)
        payload += "5a";
    EXPECT_EQ("0/0 value=16384 type=1 length=24 payload=" + payload, lines[0]);
    EXPECT_EQ("0/1 value=0 type=1 length=4 payload=772789cf", lines[1]);
    EXPECT_EQ("consumed 2", lines[2]);
    EXPECT_TRUE(StartsWith(lines[3], "1/0 value=16384 type=11 length=50 payload=")) << lines[3];
    EXPECT_EQ("consumed 1", lines[4]);
}

// The real 30 ms timer: markers while no voice comes, each one signalled.
TEST_F(ControllerRecorderTest, SilentGapsGetAMarkerEveryThirtyMilliseconds)
{
    JoinedQuietly();
    Recorder("record 1 status 1");
    ASSERT_EQ(1, ctrl->SetRecorderActive(1));
    // Each marker signals the event once: three waits see three markers.
    Lines lines = Recorder("wait 2000 wait 2000 wait 2000 consume 0");
    ctrl->SetRecorderActive(0);
    ASSERT_LE(4u, lines.size());
    EXPECT_EQ(Lines(3, "signalled"), Lines(lines.begin(), lines.begin() + 3));
    unsigned consumed = 0;
    ASSERT_EQ(1, std::sscanf(lines.back().c_str(), "consumed %u", &consumed)) << lines.back();
    EXPECT_LE(3u, consumed);
    for (size_t i = 3; i + 1 < lines.size(); ++i)
        EXPECT_NE(std::string::npos, lines[i].find("value=0 type=1 length=4 payload=772789cf")) << lines[i];
}

// A mixed block the coder cannot code is written nowhere: an entry of
// length 0 would hand the recorder a frame that is not there.
TEST_F(ControllerRecorderTest, MixedBlockThatCannotBeCodedIsNotWritten)
{
    Renew<RecorderCtrl>();
    static_cast<RecorderCtrl*>(voice)->coderFails = true;
    JoinedQuietly();
    Recorder("record 1 status 1");
    ASSERT_EQ(1, ctrl->SetRecorderActive(1));
    ctrl->StopRecorderTimer();
    std::vector<short> mix = Tone(1000, 3 * 160, 8000.0, 16000);
    for (int block = 0; block < 6; ++block)
        ctrl->OnMixedPlayout(0, mix.data() + 160 * (block % 3), 160, 16000);
    EXPECT_EQ((Lines{"consumed 0"}), Recorder("consume 1"));
}

// The detect tick runs on winmm's timer thread while teardown may release the
// block on another: it reads the block under the controller lock, so a tick
// that comes during the release waits for it and then finds no block, never
// a freed one.
TEST_F(ControllerRecorderTest, DetectTickWaitsForTheReleaseOfTheBlock)
{
    Renew<RecorderCtrl>();
    auto* recorder = static_cast<RecorderCtrl*>(voice);
    JoinedQuietly();
    Recorder("status 1");
    CRITICAL_SECTION& lock = recorder->ControllerLock();
    EnterCriticalSection(&lock);
    const int arrivals = recorder->lockArrivals;
    std::atomic<bool> done{false};
    std::thread tick([&] {
        recorder->WatchThisThread();
        ctrl->DetectRecorderStatus();
        done = true;
    });
    // Until the tick comes to the lock, or has read the block without it.
    while (!done && recorder->lockArrivals == arrivals)
        Sleep(1);
    const bool waited = !done;
    ctrl->EndMapConfigure();
    LeaveCriticalSection(&lock);
    tick.join();
    EXPECT_TRUE(waited) << "the tick read the block while the controller lock was held";
    EXPECT_EQ(Posted{}, voice->TakePanel()) << "the block is gone: status 0, as the feed";
}

// The join runs on the session library's thread while teardown may release
// the block on the host's: each of its steps on the block waits for the
// controller lock, and then finds no block, never a freed one. A join that
// comes to the feed after teardown has begun switches nothing on: the
// microphone stays closed, the mixed playout's tap off, and no recorder
// timer runs after teardown stopped them all.
TEST_F(ControllerRecorderTest, JoinUsesTheBlockOnlyUnderTheControllerLock)
{
    struct Row {
        const char* what;
        PausedJoinCtrl::Pause pause;
    } rows[] = {
        {"the recorder's status", PausedJoinCtrl::kAfterSetUp},
        {"the feed's start", PausedJoinCtrl::kAtFeedStart},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Renew<PausedJoinCtrl>();
        auto* join = static_cast<PausedJoinCtrl*>(voice);
        CKzMapFile recorderSide;
        ASSERT_NO_FATAL_FAILURE(RecordingBeforeTheJoin(recorderSide));

        CRITICAL_SECTION& lock = join->ControllerLock();
        std::atomic<bool> paused{false}, held{false}, passed{false}, released{false};
        join->pause = row.pause;
        join->paused = [&] {
            paused = true;
            while (!held)
                Sleep(1);
        };
        join->passed = [&] {
            passed = true;
            while (!released)
                Sleep(1);
        };
        std::thread session([&] {
            join->WatchThisThread();
            ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
        });
        while (!paused)
            Sleep(1);
        EnterCriticalSection(&lock);
        const int arrivals = join->lockArrivals;
        held = true;
        // Until the join comes to the lock, or has gone past the block without it.
        while (!passed && join->lockArrivals == arrivals)
            Sleep(1);
        const bool waited = !passed;
        const int feedOn = voice->IsRecorderFeedOn();
        const int tapOn = Wrapper()->IsMediaTapOn();
        ctrl->EndMapConfigure();
        LeaveCriticalSection(&lock);
        released = true;
        session.join();
        EXPECT_TRUE(waited) << "the join went past the block while the controller lock was held";
        EXPECT_EQ(0, feedOn) << "where it waited";
        EXPECT_EQ(0, tapOn) << "where it waited";
        EXPECT_EQ(nullptr, ctrl->GetMapFile());
        EXPECT_EQ(0, voice->IsRecorderFeedOn()) << "after the join";
        EXPECT_EQ(0, Wrapper()->IsMediaTapOn()) << "after the join";
        EXPECT_EQ(0, Wrapper()->IsSending()) << "after the join: the microphone";
        EXPECT_EQ(0, join->IsRecorderTimerRunning()) << "after the join";
        recorderSide.Close();
    }
}

// The block's release may come on the host's thread while the join starts
// the feed on the session's, with neither holding the controller lock.
// Released before the feed's start, the feed is refused and the microphone
// never opens. Released as the start switches the microphone on, the feed
// that start had switched on is looked at again after and goes off, the
// mixed playout's tap with it. The release runs inside the pause, so each
// row meets its window every time.
TEST_F(ControllerRecorderTest, FeedStartedAsTheBlockIsReleasedEndsOff)
{
    struct Row {
        const char* what;
        PausedJoinCtrl::Pause pause;
    } rows[] = {
        {"released before the feed's start", PausedJoinCtrl::kAtFeedStart},
        {"released as the feed's start switches the microphone on", PausedJoinCtrl::kAtMicrophoneStart},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Renew<PausedJoinCtrl>();
        auto* join = static_cast<PausedJoinCtrl*>(voice);
        CKzMapFile recorderSide;
        ASSERT_NO_FATAL_FAILURE(RecordingBeforeTheJoin(recorderSide));
        ClearReports();
        const std::string sendStart = "StartSend " + std::to_string(Wrapper()->SendChannelId());
        bool released = false;
        join->pause = row.pause;
        join->paused = [&] {
            if (released)
                return;
            released = true;
            ctrl->EndMapConfigure();
        };
        join->passed = [] {};
        ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
        ASSERT_TRUE(released) << "the join came to the pause";
        EXPECT_EQ(0, Engine()->Count(sendStart)) << "the microphone never opened";
        EXPECT_EQ(0, voice->IsRecorderFeedOn());
        EXPECT_EQ(0, Wrapper()->IsMediaTapOn());
        EXPECT_EQ(0, Wrapper()->IsSending());
        EXPECT_EQ(0, join->IsRecorderTimerRunning());
        EXPECT_EQ(nullptr, ctrl->GetMapFile());
        recorderSide.Close();
    }
}

// The recorder records, so the join switches the feed on, and the engine
// refuses to send, so the join retries its send start on the session
// library's thread. A teardown on the host's thread begins in the pause
// before the first retry, and from then on the engine would send: no retry
// comes after it, the microphone stays closed, and the host hears nothing
// of the join.
TEST_F(ControllerRecorderTest, TeardownDuringTheJoinsSendRetriesKeepsTheMicrophoneClosed)
{
    Renew<RetryingJoinCtrl>();
    auto* join = static_cast<RetryingJoinCtrl*>(voice);
    CKzMapFile recorderSide;
    ASSERT_NO_FATAL_FAILURE(RecordingBeforeTheJoin(recorderSide));
    ClearReports();
    const std::string sendStart = "StartSend " + std::to_string(Wrapper()->SendChannelId());
    Engine()->results["StartSend"] = -1;
    std::thread session([&] { ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser); });
    while (!join->retrying)
        Sleep(1);
    Engine()->results["StartSend"] = 0;
    std::thread teardown([&] {
        join->teardownThread = GetCurrentThreadId();
        ctrl->UnInitialize(0);
    });
    teardown.join();
    const int sendingAfterTeardown = Wrapper()->IsSending();
    session.join();
    EXPECT_EQ(0, sendingAfterTeardown) << "right after the teardown";
    EXPECT_EQ(0, Wrapper()->IsSending()) << "after the join";
    EXPECT_EQ(0, ctrl->IsSending()) << "after the join";
    EXPECT_EQ(1, Engine()->Count(sendStart)) << "the refused start only";
    EXPECT_EQ(Lines{}, host.calls) << "the host hears nothing of the join";
    recorderSide.Close();
}

TEST_F(ControllerRecorderTest, RecorderCheckReadsTheDeviceOfARunningRecorder)
{
    unsigned device = 77;
    EXPECT_EQ(0, ctrl->CheckRecorderRunning(&device));
    EXPECT_EQ(77u, device) << "no block: left as it was";
    JoinedQuietly();
    Recorder("device 5");
    EXPECT_EQ(1, ctrl->CheckRecorderRunning(&device));
    EXPECT_EQ(5u, device);
}

} // namespace
