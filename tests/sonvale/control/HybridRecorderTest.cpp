// The hybrid controller's recorder feed and timer-side steps where they
// differ from the audio controller's: the own voice in the recording block
// by send codec, the lone packet of the 60 ms tick, the idle check of the
// beep's playback channel, and the traces of the block's set-up and status.
#include "AudioTrace.h"
#include "HybridSessionHarness.h"
#include "RecorderProcess.h"
#include "RtpPacketBytes.h"
#include "TraceCapture.h"

namespace {

class RecorderHybridCtrl : public HybridSessionCtrl
{
public:
    using HybridSessionCtrl::HybridSessionCtrl;
    using CMMAudioClientCtrl::SilenceFlag;
    using CMMHybridClientCtrl::BeepPlayer;
};

class HybridRecorderTest : public HybridSessionTest
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(RecordingBlockExists()) << "another test left the recording block behind";
        HybridSessionTest::SetUp();
        Renew();
    }
    // A new controller over a new scripted engine, for each row of a table.
    void Renew()
    {
        ctrl.reset();
        CAudioGIPSChannel::DeleteInstance();
        hybrid = new RecorderHybridCtrl(&host);
        ctrl.reset(hybrid);
        notify.Take();
        host.calls.clear();
    }
    void TearDown() override
    {
        SetAudioTraceLevel(m_traceLevel);
        HybridSessionTest::TearDown();
        EXPECT_FALSE(RecordingBlockExists()) << "the controllers released the block";
    }
    // The timers of the join stopped, so that the test drives the ticks.
    static void StopTimers(CMMAudioClientCtrl& controller)
    {
        controller.StopDetectTimer();
        controller.StopSendTimer();
        controller.StopRecorderTimer();
    }
    // In the meeting and speaking on channel 21, the engine's warm-up gone.
    void Speaking()
    {
        InMeeting();
        StopTimers(*ctrl);
        ctrl->Channels(MM_SESSION_CHANGE_ADD, {ChannelEntry(21, "AUDIO_SPEAKER"), ChannelEntry(22, "AUDIO_LISTENER")});
        ASSERT_EQ(1, ctrl->m_bSpeaker);
        for (uint16_t sequence = 0; sequence < 6; ++sequence)
            Send(*ctrl, sequence);
        ctrl->session.data.clear();
    }
    static void Send(CMMAudioClientCtrl& controller, uint16_t sequence)
    {
        controller.SendVoIPData(RtpPacket(62, sequence, 240u * sequence).data(), 62, AUDIO_CODEC_ILBC, 5);
    }
    // "value type length" of each entry the recorder takes from the own channel.
    static Lines OwnChannelEntries()
    {
        Lines entries;
        for (const std::string& line : Recorder("consume 0")) {
            size_t value = line.find("value=");
            if (value != std::string::npos)
                entries.push_back(line.substr(value, line.find(" payload=") - value));
        }
        return entries;
    }

    RecorderHybridCtrl* hybrid = nullptr;

private:
    int m_traceLevel = GetAudioTraceLevel();
};

// The recorder takes the own voice while the send codec is G.723 or iLBC,
// typed with that codec whatever the engine calls it, and only payloads
// long enough to be voice of that codec (after the CSRC list); a shorter
// one marks a silent gap. Before the call is answered too.
TEST_F(HybridRecorderTest, OwnVoiceReachesTheRecorderByTheSendCodec)
{
    struct Row {
        const char* what;
        uint8_t codec;
        uint8_t csrcCount;
        size_t payload;
        Lines entries;
        int silence;  // -1: as it was
    } rows[] = {
        {"iLBC frame", AUDIO_CODEC_ILBC, 0, 50, {"value=16384 type=11 length=50"}, 0},
        {"iLBC, shortest voice", AUDIO_CODEC_ILBC, 0, 14, {"value=16384 type=11 length=14"}, 0},
        {"iLBC, too short", AUDIO_CODEC_ILBC, 0, 13, {}, 1},
        {"iLBC after a CSRC", AUDIO_CODEC_ILBC, 1, 14, {"value=16384 type=11 length=14"}, 0},
        {"iLBC, too short after a CSRC", AUDIO_CODEC_ILBC, 1, 13, {}, 1},
        {"G.723 frame", AUDIO_CODEC_G723, 0, 24, {"value=16384 type=1 length=24"}, 0},
        {"G.723, shortest voice", AUDIO_CODEC_G723, 0, 5, {"value=16384 type=1 length=5"}, 0},
        {"G.723 silence description", AUDIO_CODEC_G723, 0, 4, {}, 1},
        {"a codec the recorder cannot tell", 4, 0, 24, {}, -1},
    };
    Joined();
    StopTimers(*ctrl);
    Recorder("record 1 status 1");
    ASSERT_EQ(1, ctrl->SetRecorderActive(1));
    ctrl->StopRecorderTimer();
    for (uint16_t sequence = 0; sequence < 6; ++sequence)
        Send(*ctrl, sequence);
    ASSERT_EQ(Lines{}, OwnChannelEntries()) << "the engine's warm-up reaches nobody";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl->SetSendCodec(row.codec);
        int before = hybrid->SilenceFlag();
        std::vector<uint8_t> packet = RtpPacket(kRtpHeaderBytes + 4u * row.csrcCount + row.payload, 7, 1680);
        packet[0] = static_cast<uint8_t>(0x80 | row.csrcCount);
        ctrl->SendVoIPData(packet.data(), static_cast<int>(packet.size()), 99, 9);
        EXPECT_EQ(row.entries, OwnChannelEntries());
        EXPECT_EQ(row.silence == -1 ? before : row.silence, hybrid->SilenceFlag());
    }
    EXPECT_TRUE(ctrl->session.data.empty()) << "nothing is sent before the call is answered";
    ctrl->SetRecorderActive(0);
}

// Each controller counts the ticks of its own waiting packet: the hybrid's
// goes on its fourth tick with the hybrid's trace, while an audio
// controller's packet waits out its own four ticks.
TEST_F(HybridRecorderTest, LonePacketIsDroppedOnItsOwnControllersFourthTick)
{
    SetAudioTraceLevel(20);
    Speaking();
    RecordingHostSink audioHost;
    SessionCtrl audio(&audioHost);
    ASSERT_EQ(1, audio.CreateSessionInstance());
    audio.OnJoinSession(0, 0, kSessionId + 1, 501);
    StopTimers(audio);
    audio.Channels(MM_SESSION_CHANGE_ADD, {ChannelEntry(31, "AUDIO_SPEAKER"), ChannelEntry(32, "AUDIO_LISTENER")});
    audio.m_bSpeaker = 1;
    TraceCapture trace;
    const std::string hybridDrop = "buffer size == 1 && singFrameTimer_H == 3  drop this frame";
    const std::string audioDrop = "buffer size == 1 && singFrameTimer == 3  drop this frame";

    Send(audio, 200);
    audio.SendBufferedFrame();
    audio.SendBufferedFrame();
    Send(*ctrl, 300);
    for (int tick = 1; tick <= 3; ++tick)
        EXPECT_EQ(1, ctrl->SendBufferedFrame());
    EXPECT_FALSE(trace.Contains(hybridDrop));
    EXPECT_EQ(1, ctrl->SendBufferedFrame());
    EXPECT_EQ(1u, trace.Matching(hybridDrop).size());
    Send(*ctrl, 301);
    EXPECT_TRUE(ctrl->session.data.empty()) << "packet 300 was dropped: 301 waits";

    audio.SendBufferedFrame();
    EXPECT_FALSE(trace.Contains(audioDrop)) << "the hybrid's ticks are not the audio controller's";
    audio.SendBufferedFrame();
    EXPECT_EQ(1u, trace.Matching(audioDrop).size());
    EXPECT_EQ(2u, trace.Matching("singFrameTimer").size()) << "one drop each";
}

// The idle check stops the playout of an extra playback channel that got no
// packet for two rounds; the beep's channel waits for its first packet, so
// the check is left out while the beep plays.
TEST_F(HybridRecorderTest, IdleCheckWaitsWhileTheBeepPlays)
{
    struct Row {
        const char* what;
        bool beep;
        bool stopped;
    } rows[] = {
        {"beep playing", true, false},
        {"no beep", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Renew();
        InMeeting();
        StopTimers(*ctrl);
        ASSERT_NE(-1, ctrl->BeepChannel());
        CAudioGIPSChannel* engine = ctrl->EngineWrapper();
        const int beepIndex = GIPS_SEND_CHANNEL_INDEX + 1;
        if (row.beep) {
            // Its first packet 10 s away: the channel is idle while it plays.
            CMMSoundPlay& beep = hybrid->BeepPlayer();
            std::vector<uint8_t> sound(160, 0xFF);
            ASSERT_EQ(1, beep.SetSound(0, sound.data(), static_cast<unsigned>(sound.size())));
            ASSERT_EQ(1, beep.SetFormat(0, 10000, 8, 160));
            ASSERT_EQ(1, beep.StartPlay(0));
        } else {
            ASSERT_EQ(1, engine->StartPlayBack(beepIndex));
        }
        ASSERT_EQ(1, engine->IsPlaying(beepIndex));
        ctrl->ResetUnusedChannel();
        ctrl->ResetUnusedChannel();
        EXPECT_EQ(row.beep ? 1 : 0, hybrid->BeepPlayer().IsPlaying());
        EXPECT_EQ(row.stopped ? 1 : 0, Engine()->Count("StopPlayout " + std::to_string(engine->ChannelId(beepIndex))));
        hybrid->BeepPlayer().Stop();
    }
}

TEST_F(HybridRecorderTest, BlockStepsAreTracedAsTheHybrids)
{
    Joined();
    StopTimers(*ctrl);
    TraceCapture trace;
    Recorder("status 1");
    ctrl->DetectRecorderStatus();
    EXPECT_EQ(1u, trace.Matching("CMMHybridClientCtrl::DetectRecorderStatus() result == 1").size());
    // The audio controller's destructor releases the block.
    ctrl.reset();
    hybrid = nullptr;
    EXPECT_EQ(1u, trace.Matching("CMMHybridClientCtrl::EndMapConfigure() enter").size());
    EXPECT_EQ(1u, trace.Matching("CMMHybridClientCtrl::EndMapConfigure() leave").size());
    EXPECT_FALSE(trace.Contains("CMMAudioClientCtrl::EndMapConfigure"));
    EXPECT_FALSE(trace.Contains("CMMAudioClientCtrl::DetectRecorderStatus"));
}

} // namespace
