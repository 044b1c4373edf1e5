// The voice-engine wrapper's own rules, over a scripted engine: which engine
// calls it makes, what reaches its sink, what it refuses.
#include "AudioGIPSChannel.h"
#include "AudioTrace.h"
#include "FakeVoiceEngine.h"
#include "TraceCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

namespace {

// Drives the voice-engine wrapper over a fake engine that logs its calls as text and answers with
// results set by the test. Each test starts with a wrapper made through this factory, usually
// opens it, clears the log, acts, and then compares the logged calls, the wrapper's state and what
// reached the recording sink. Wrapper and engine are reached through static members, so setup and
// teardown have to put the factory in and take it out around each test. Several tests walk through
// a table of rows, and some build a new wrapper for each row.
const GIPSEngineFactory kFakeFactory = {&FakeVoiceEngine::Create, &FakeVoiceEngine::Release};

class AudioGIPSChannelTest : public ::testing::Test
{
protected:
    // The factory must be in place before Instance, which creates the engine through it.
    // FakeVoiceEngine::current is then the engine this wrapper uses.
    void SetUp() override
    {
        CAudioGIPSChannel::SetEngineFactory(&kFakeFactory);
        m_wrapper = CAudioGIPSChannel::Instance(&m_sink);
        ASSERT_NE(nullptr, m_wrapper);
        m_engine = FakeVoiceEngine::current;
    }
    // The instance goes first, while the fake factory is still set, so that the fake engine is
    // released by the factory that made it.
    void TearDown() override
    {
        CAudioGIPSChannel::DeleteInstance();
        CAudioGIPSChannel::SetEngineFactory(nullptr);
    }

    // Opens the wrapper and drops the calls made by Open, so a test counts just its own. The
    // ASSERT ends only this helper on failure, not the calling test.
    void OpenAudio(int extra = 0, int* out = nullptr)
    {
        ASSERT_EQ(1, m_wrapper->Open(0, 0, extra, out));
        m_engine->calls.clear();
    }
    std::string Id(int index) { return std::to_string(m_wrapper->ChannelId(index)); }
    // Sends the same packet several times on the send channel. A negative length gives an empty
    // buffer but is passed on unchanged.
    void Send(int count, int length)
    {
        std::vector<unsigned char> packet(std::max(length, 0));
        for (int i = 0; i < count; i++)
            m_wrapper->SendPacket(m_wrapper->SendChannelId(), packet.data(), length);
    }
    // Waits for the thread to end, so the caller can check results straight afterwards without a
    // lock.
    template <class F>
    void OnOtherThread(F f)
    {
        std::thread(f).join();
    }

    RecordingEngineSink m_sink;
    CAudioGIPSChannel* m_wrapper = nullptr;
    FakeVoiceEngine* m_engine = nullptr;
};

TEST_F(AudioGIPSChannelTest, OpenCreatesSendChannelAtIndexSevenAndTheExtraChannels)
{
    // Indexes 0 to 7 are always made and 7 is the send channel. Extra channels follow at 8 and 9;
    // a request for 5 is cut to 2, giving 10 channels in all.
    struct Row {
        int extra;
        int channels;
        int outputs;
    } rows[] = {{0, 8, 0}, {1, 9, 1}, {2, 10, 2}, {5, 10, 2}};
    // Summed over the rows because the log is cleared after each one. Four opens must add up to a
    // single Init.
    int inits = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE("extra " + std::to_string(row.extra));
        int out[2] = {-1, -1};
        ASSERT_EQ(1, m_wrapper->Open(0, 0, row.extra, out));
        EXPECT_EQ(row.channels, m_wrapper->ChannelCount());
        EXPECT_EQ(m_wrapper->ChannelId(7), m_wrapper->SendChannelId());
        // Outputs that were not asked for must keep the -1 they started with.
        for (int i = 0; i < 2; i++)
            EXPECT_EQ(i < row.outputs ? m_wrapper->ChannelId(8 + i) : -1, out[i]) << "output " << i;
        std::string send = std::to_string(m_wrapper->SendChannelId());
        EXPECT_EQ(1, m_engine->Count("SetSendTransport " + send));
        EXPECT_EQ(1, m_engine->Count("SetVADStatus " + send + " 1 0 0"));
        EXPECT_EQ(1, m_engine->Count("SetSendCodec " + send + " iLBC"));
        EXPECT_EQ(GIPS_CODEC_ILBC, m_wrapper->SendCodec());
        EXPECT_EQ(0, m_engine->Count("EnableExternalMediaProcessing 1 1 0 sink")) << "the tap stays off in Open";
        // Returns 1 again but creates nothing, as the channel count on the next line shows.
        EXPECT_EQ(1, m_wrapper->Open(0, 1, row.extra, out)) << "a second Open while open";
        EXPECT_EQ(row.channels, m_engine->Count("CreateChannel"));
        m_wrapper->CloseMediaDevice();
        EXPECT_EQ(0, m_wrapper->ChannelCount());
        EXPECT_EQ(1, m_engine->Count("DeleteChannel " + send));
        inits += m_engine->Count("Init 1");
        m_engine->calls.clear();
    }
    EXPECT_EQ(1, inits) << "the engine is initialised once per process";
}

TEST_F(AudioGIPSChannelTest, FailedChannelCreation)
{
    // Attempts count from 0. If the first fails, Open fails. If the fourth fails, seven of the
    // first eight channels are left: without extras index 7 does not exist and index 0 sends,
    // while one extra channel moves into index 7 and becomes the send channel.
    struct Row {
        int failingAttempt;
        int extra;
        int opened;
        int channels;
        int sendIndex;
    } rows[] = {{0, 0, 0, 0, -1}, {3, 0, 1, 7, 0}, {3, 1, 1, 8, 7}};
    for (const Row& row : rows) {
        SCOPED_TRACE("attempt " + std::to_string(row.failingAttempt) + " extra " + std::to_string(row.extra));
        // Each row needs a new wrapper and engine, so nothing of the last failure carries over.
        // The engine pointer must be fetched again because the old engine has been released.
        CAudioGIPSChannel::DeleteInstance();
        m_wrapper = CAudioGIPSChannel::Instance(&m_sink);
        m_engine = FakeVoiceEngine::current;
        m_engine->failingCreateAttempts = {row.failingAttempt};
        EXPECT_EQ(row.opened, m_wrapper->Open(0, 0, row.extra, nullptr));
        EXPECT_EQ(row.opened, m_wrapper->IsOpened());
        if (!row.opened)
            continue;
        EXPECT_EQ(row.channels, m_wrapper->ChannelCount());
        EXPECT_EQ(m_wrapper->ChannelId(row.sendIndex), m_wrapper->SendChannelId());
        EXPECT_EQ(103, m_wrapper->ChannelId(3)) << "later channels move down one index";
    }
}

TEST_F(AudioGIPSChannelTest, CodecSwitching)
{
    // A switch to the current codec or to an unknown id reaches no engine call. Any other switch
    // stops a running send, hands over the codec and starts the send again, even when the engine
    // refuses and iLBC stays in use.
    struct Row {
        const char* what;
        bool sending;
        uint16_t codec;
        int engineAnswer;
        const char* engineCodec;   // handed to the engine, or null
        uint16_t after;
        bool restartsSending;
    } rows[] = {
        {"same codec", true, GIPS_CODEC_ILBC, 0, nullptr, GIPS_CODEC_ILBC, false},
        {"unknown id", false, 5, 0, nullptr, GIPS_CODEC_ILBC, false},
        {"G729 while sending", true, GIPS_CODEC_G729, 0, "G729", GIPS_CODEC_G729, true},
        {"G723 while not sending", false, GIPS_CODEC_G723, 0, "G723", GIPS_CODEC_G723, false},
        {"engine refuses", true, GIPS_CODEC_ISAC, -1, "ISAC", GIPS_CODEC_ILBC, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        OpenAudio();
        // Gives each row the same starting codec, whatever the row before ended with.
        m_wrapper->SetAudioCodec(GIPS_CODEC_ILBC);
        if (row.sending) {
            ASSERT_EQ(1, m_wrapper->StartRecord());
        }
        // Cleared after StartRecord, whose own calls would otherwise add to the start and stop
        // counts.
        m_engine->calls.clear();
        m_engine->results["SetSendCodec"] = row.engineAnswer;
        TraceCapture trace;
        // The return value is 0 in every row, refusals included, so a caller learns the outcome
        // from SendCodec.
        EXPECT_EQ(0, m_wrapper->SetAudioCodec(row.codec));
        std::string send = std::to_string(m_wrapper->SendChannelId());
        EXPECT_EQ(row.engineCodec ? 1 : 0,
                  m_engine->Count("SetSendCodec " + send + " " + (row.engineCodec ? row.engineCodec : "")));
        EXPECT_EQ(row.after, m_wrapper->SendCodec());
        EXPECT_EQ(row.restartsSending ? 1 : 0, m_engine->Count("StopSend " + send));
        EXPECT_EQ(row.restartsSending ? 1 : 0, m_engine->Count("StartSend " + send));
        EXPECT_EQ(row.sending ? 1 : 0, m_wrapper->IsSending());
        if (row.codec == 5) {
            EXPECT_TRUE(trace.Contains("CAudioGIPSChannel::SetAudioCodec(5) not support"));
        }
        // A refusal left in place would also hit the iLBC call that the next Open makes.
        m_engine->results.clear();
        m_wrapper->CloseMediaDevice();
    }
}

TEST_F(AudioGIPSChannelTest, IlbcRefusedAtOpenIsNotClaimedAndIsAskedForAgain)
{
    m_engine->results["SetSendCodec"] = -1;
    TraceCapture trace;
    ASSERT_EQ(1, m_wrapper->Open(0, 0, 0, nullptr)) << "a refused codec does not make Open fail";
    EXPECT_TRUE(trace.Contains("GIPS setSendcodec iLBC error"));
    // Had iLBC been recorded as the current codec here, the request below would count as no change
    // and never reach the engine.
    EXPECT_EQ(GIPS_CODEC_NONE, m_wrapper->SendCodec());

    m_engine->results.clear();
    m_engine->calls.clear();
    EXPECT_EQ(0, m_wrapper->SetAudioCodec(GIPS_CODEC_ILBC));
    EXPECT_EQ(1, m_engine->Count("SetSendCodec " + Id(7) + " iLBC"));
    EXPECT_EQ(GIPS_CODEC_ILBC, m_wrapper->SendCodec());
}

TEST_F(AudioGIPSChannelTest, CodecTheEngineNeverListedIsRefused)
{
    // Removed before Open, so the wrapper finds no G729 record from there on.
    m_engine->codecs.erase(m_engine->codecs.begin() + 2);   // no G729 record
    OpenAudio();
    TraceCapture trace;
    m_wrapper->SetAudioCodec(GIPS_CODEC_G729);
    EXPECT_EQ(0, m_engine->Count("SetSendCodec " + Id(7) + " "));
    EXPECT_EQ(0, m_engine->Count("SetSendCodec " + Id(7) + " G729"));
    // The codec in use stays as it was, since nothing was handed to the engine.
    EXPECT_EQ(GIPS_CODEC_ILBC, m_wrapper->SendCodec());
    EXPECT_TRUE(trace.Contains("GIPS setSendcodec G729 error"));
}

TEST_F(AudioGIPSChannelTest, SentPacketsCarryTheCorrectedLevel)
{
    // For G723 and iLBC the packet length can overrule the engine's level. A 16-byte G723 packet
    // reports 0 although the engine says 5, and a 36-byte one reports at least 1 although it says
    // 0. For iLBC the length that lifts 0 to 1 depends on the packet samples: 62 bytes at 240, 50
    // bytes at 160. G729 levels pass unchanged.
    struct Row {
        uint16_t codec;
        int ilbcPacketSamples;
        int length;
        int engineLevel;
        int reported;
    } rows[] = {
        {GIPS_CODEC_G723, 240, 16, 5, 0},  {GIPS_CODEC_G723, 240, 36, 0, 1}, {GIPS_CODEC_G723, 240, 36, 4, 4},
        {GIPS_CODEC_ILBC, 240, 62, 0, 1},  {GIPS_CODEC_ILBC, 240, 20, 3, 0}, {GIPS_CODEC_ILBC, 160, 62, 0, 0},
        {GIPS_CODEC_ILBC, 160, 50, 0, 1},  {GIPS_CODEC_G729, 240, 22, 0, 0}, {GIPS_CODEC_G729, 240, 10, 6, 6},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("codec " + std::to_string(row.codec) + " length " + std::to_string(row.length));
        CAudioGIPSChannel::DeleteInstance();
        m_wrapper = CAudioGIPSChannel::Instance(&m_sink);
        m_engine = FakeVoiceEngine::current;
        // Record 3 is the iLBC entry. It is set before Open, so the wrapper works with this packet
        // size from the start.
        m_engine->codecs[3].pacsize = row.ilbcPacketSamples;
        OpenAudio();
        m_wrapper->SetAudioCodec(row.codec);
        m_engine->inputLevel = row.engineLevel;
        m_sink.sent.clear();
        Send(1, row.length);
        ASSERT_EQ(1u, m_sink.sent.size());
        EXPECT_EQ(row.reported, m_sink.sent[0].level);
        EXPECT_EQ(row.codec, m_sink.sent[0].codecId);
        EXPECT_EQ(row.length, m_sink.sent[0].length);
    }
}

TEST_F(AudioGIPSChannelTest, LevelReportsComeEveryThirteenthSentAndNineteenthReceivedPacket)
{
    OpenAudio();
    m_engine->inputLevel = 6;
    m_engine->outputLevel = 4;
    // The packets add up to 12, 13, 19, 32 and 51. Microphone reports fall at 13, 26 and 39,
    // speaker reports at 19 and 38, so the last row ends with 3 and 2.
    struct Row {
        int packets;
        size_t micReports;
        size_t speakerReports;
    } rows[] = {{12, 0, 0}, {1, 1, 0}, {6, 1, 1}, {13, 2, 1}, {19, 3, 2}};
    unsigned char packet[62] = {};
    for (const Row& row : rows) {
        for (int i = 0; i < row.packets; i++) {
            m_wrapper->SendPacket(m_wrapper->SendChannelId(), packet, sizeof packet);
            m_wrapper->ReceivedRTPPacket(packet, sizeof packet, 0);
        }
        EXPECT_EQ(row.micReports, m_sink.micLevels.size());
        EXPECT_EQ(row.speakerReports, m_sink.speakerLevels.size());
    }
    EXPECT_EQ(6, m_sink.micLevels.back());
    EXPECT_EQ(4, m_sink.speakerLevels.back());
    EXPECT_EQ(51u, m_sink.sent.size()) << "every packet goes to the sink";
}

TEST_F(AudioGIPSChannelTest, ReceivedPacketsStartTheirIndexAndAreDroppedWhereTheyCannotPlay)
{
    OpenAudio();
    unsigned char packet[62] = {};
    // 258 & 0xFF is 2. Index 2 was not playing, so the packet first starts its playout and is then
    // handed to the engine.
    m_wrapper->ReceivedRTPPacket(packet, sizeof packet, 256 + 2);   // low 8 bits: index 2
    EXPECT_EQ(1, m_engine->Count("StartPlayout " + Id(2)));
    EXPECT_EQ(1, m_engine->Count("ReceivedRTPPacket " + Id(2) + " 62"));
    EXPECT_EQ(1, m_wrapper->IsPlaying(2));

    m_engine->calls.clear();
    // The indexes run from 0 to 7 here, so 8 names no channel and the packet is dropped.
    m_wrapper->ReceivedRTPPacket(packet, sizeof packet, 8);   // only 8 channels
    m_wrapper->SetPlaybackDeviceStatus(0);
    m_wrapper->ReceivedRTPPacket(packet, sizeof packet, 2);
    EXPECT_EQ(0, m_engine->Count("ReceivedRTPPacket " + Id(2) + " 62"));
    m_wrapper->SetPlaybackDeviceStatus(1);
    // After a stop of the whole playout a packet may no longer start its index by itself, unlike
    // the first packet above.
    m_wrapper->StopPlayBack();
    m_wrapper->ReceivedRTPPacket(packet, sizeof packet, 2);
    EXPECT_EQ(0, m_engine->Count("ReceivedRTPPacket " + Id(2) + " 62")) << "playout stopped";

    // Playout has to be allowed again first, or the packets below would be dropped before the
    // engine could refuse them.
    m_wrapper->StartPlayBack();
    m_engine->results["ReceivedRTPPacket"] = -1;
    TraceCapture trace;
    // Refusals are traced once in 300, so 302 packets give two lines instead of 302.
    for (int i = 0; i < 302; i++)
        m_wrapper->ReceivedRTPPacket(packet, sizeof packet, 2);
    EXPECT_EQ(2u, trace.Matching("GIPS received RTP packet can not be play").size()) << "the 1st and 301st";
}

TEST_F(AudioGIPSChannelTest, StopPlayBackSparesTheSendChannelButTheDeviceGoingAwayDoesNot)
{
    OpenAudio();
    ASSERT_EQ(1, m_wrapper->StartRecord());
    ASSERT_EQ(1, m_wrapper->StartPlayBack(3));
    // Index 7 plays too, although it was not the index asked for.
    EXPECT_EQ(1, m_wrapper->IsPlaying(7));
    m_wrapper->StopPlayBack();
    EXPECT_EQ(0, m_wrapper->IsPlaying(3));
    EXPECT_EQ(1, m_wrapper->IsPlaying(7));
    // Single indexes stay refused until StartPlayBack is called without an index.
    EXPECT_EQ(0, m_wrapper->StartPlayBack(3)) << "playout stopped as a whole";
    // Stopping the send channel by its index is ignored in the same way.
    m_wrapper->StopPlayBack_Ex(7);
    EXPECT_EQ(1, m_wrapper->IsPlaying(7));
    m_wrapper->SetPlaybackDeviceStatus(0);
    EXPECT_EQ(0, m_wrapper->IsPlaying(7));
    // Exactly one call, from the device going away; the two stops before it did not reach the
    // engine for this channel.
    EXPECT_EQ(1, m_engine->Count("StopPlayout " + Id(7)));
}

TEST_F(AudioGIPSChannelTest, IdleChecksStopOnlyTheExtraChannels)
{
    int out[1] = {-1};
    OpenAudio(1, out);
    unsigned char packet[62] = {};
    // Starts index 8 and counts as activity for the next idle check. Index 0 gets the same
    // treatment and serves as the comparison.
    m_wrapper->ReceivedRTPPacket(packet, sizeof packet, 8);
    m_wrapper->ReceivedRTPPacket(packet, sizeof packet, 0);
    // The first check uses up the activity of that packet, and the second finds none and stops the
    // channel. A channel can therefore stay on for up to two checks after its last packet.
    m_wrapper->CheckIdlePlayback();
    EXPECT_EQ(1, m_wrapper->IsPlaying(8));
    m_wrapper->CheckIdlePlayback();
    EXPECT_EQ(0, m_wrapper->IsPlaying(8));
    m_wrapper->CheckIdlePlayback();
    // Index 0 has been idle for just as long but is not an extra channel, so it plays on.
    EXPECT_EQ(1, m_wrapper->IsPlaying(0));
    EXPECT_EQ(1, m_engine->Count("StopPlayout " + std::to_string(out[0])));
}

// Packets the engine refuses (a stray, a stream it cannot place) are no
// activity: the idle check stops the channel as if nothing came.
TEST_F(AudioGIPSChannelTest, RefusedPacketsDoNotKeepAChannelFromTheIdleCheck)
{
    int out[1] = {-1};
    OpenAudio(1, out);
    unsigned char packet[62] = {};
    // This packet is accepted. It starts the channel and leaves one mark of activity.
    m_wrapper->ReceivedRTPPacket(packet, sizeof packet, 8);
    m_engine->results["ReceivedRTPPacket"] = -1;
    // Round one uses up the mark of the accepted packet. In round two there has been nothing but
    // refused packets, so the channel stops.
    for (int round = 0; round < 2; round++) {
        m_wrapper->ReceivedRTPPacket(packet, sizeof packet, 8);
        m_wrapper->CheckIdlePlayback();
    }
    EXPECT_EQ(0, m_wrapper->IsPlaying(8));
    EXPECT_EQ(1, m_engine->Count("StopPlayout " + std::to_string(out[0])));
}

// Playout start and stop belong to the thread that loaded the library.
TEST_F(AudioGIPSChannelTest, PlayoutCallsFromAnotherThreadAreRefused)
{
    OpenAudio();
    ASSERT_EQ(1, m_wrapper->StartPlayBack(4));
    m_engine->calls.clear();
    // Kept so the level can be put back at the end. The checks in between are EXPECTs, which do
    // not leave the test early.
    int threshold = GetAudioTraceLevel();
    SetAudioTraceLevel(20);   // the refusals are traced at level 20
    TraceCapture trace;
    // Starts at -1, so the 0 checked below must have come from StartPlayBack.
    int started = -1;
    unsigned char packet[62] = {};
    OnOtherThread([&] {
        started = m_wrapper->StartPlayBack(2);
        m_wrapper->StopPlayBack_Ex(4);
        m_wrapper->StopPlayBack();
        m_wrapper->ReceivedRTPPacket(packet, sizeof packet, 5);
    });
    EXPECT_EQ(0, started);
    EXPECT_EQ(1, m_wrapper->IsPlaying(4));
    EXPECT_EQ(0, m_engine->Count("StartPlayout " + Id(2)));
    EXPECT_EQ(0, m_engine->Count("StopPlayout " + Id(4)));
    EXPECT_EQ(0, m_engine->Count("StartPlayout " + Id(5)));
    EXPECT_EQ(1, m_engine->Count("ReceivedRTPPacket " + Id(5) + " 62")) << "still handed to the engine";
    struct Row {
        const char* text;
    } rows[] = {{"CAudioGIPSChannel::StartPlayBack 2 Can not call in Other Thread"},
                {"CAudioGIPSChannel::StopPlayBack_Ex 4 Can not call in Other Thread"},
                {"CAudioGIPSChannel::StopPlayBack Can not call in Other Thread"}};
    for (const Row& row : rows)
        EXPECT_TRUE(trace.Contains(row.text)) << row.text;

    // The call without an index is handled differently: it traces the same complaint and then
    // still starts the playout.
    OnOtherThread([&] { m_wrapper->StartPlayBack(); });
    EXPECT_TRUE(trace.Contains("CAudioGIPSChannel::StartPlayBack Can not call in Other Thread"));
    EXPECT_TRUE(trace.Contains("GIPS start playout")) << "the whole-playout start goes on";
    SetAudioTraceLevel(threshold);
}

TEST_F(AudioGIPSChannelTest, TapStateFollowsWhatTheEngineAccepted)
{
    // Before Open the request is refused, and it is not remembered for later either.
    EXPECT_EQ(0, m_wrapper->EnableExternalMediaProcessing(1)) << "not open";
    EXPECT_EQ(0, m_wrapper->IsMediaTapOn());
    OpenAudio();
    m_engine->results["EnableExternalMediaProcessing"] = -1;
    EXPECT_EQ(0, m_wrapper->EnableExternalMediaProcessing(1));
    EXPECT_EQ(0, m_wrapper->IsMediaTapOn()) << "refused by the engine";
    m_engine->results.clear();
    EXPECT_EQ(1, m_wrapper->EnableExternalMediaProcessing(1));
    EXPECT_EQ(&m_sink, m_engine->tapSink);
    m_engine->calls.clear();
    // A repeated request succeeds without a second engine call.
    EXPECT_EQ(1, m_wrapper->EnableExternalMediaProcessing(1));
    EXPECT_TRUE(m_engine->calls.empty()) << "already on";
    EXPECT_EQ(1, m_wrapper->EnableExternalMediaProcessing(0));
    // The sink is passed along when switching off as well.
    EXPECT_EQ(1, m_engine->Count("EnableExternalMediaProcessing 0 1 0 sink"));

    // Passing null takes the sink away from the existing wrapper; it does not make a new one.
    CAudioGIPSChannel::Instance(nullptr);
    m_engine->calls.clear();
    EXPECT_EQ(0, m_wrapper->EnableExternalMediaProcessing(1)) << "no sink to hand over";
    EXPECT_EQ(0, m_wrapper->IsMediaTapOn());
    EXPECT_TRUE(m_engine->calls.empty());
}

TEST_F(AudioGIPSChannelTest, LastConstructedSinkWinsAndAReleasedSinkGetsNothing)
{
    // This sink ends with the test body, before TearDown deletes the wrapper, so it has to be
    // released below or the wrapper would keep a dangling pointer.
    RecordingEngineSink later;
    EXPECT_EQ(m_wrapper, CAudioGIPSChannel::Instance(&later));
    EXPECT_EQ(&later, m_wrapper->Sink());
    OpenAudio();
    // Switched on so that the engine holds the sink too, which makes the release clear two places.
    ASSERT_EQ(1, m_wrapper->EnableExternalMediaProcessing(1));
    m_wrapper->ReleaseSink(&m_sink);
    EXPECT_EQ(&later, m_wrapper->Sink()) << "not the sink any more: nothing changes";
    m_wrapper->ReleaseSink(&later);
    EXPECT_EQ(nullptr, m_wrapper->Sink());
    EXPECT_EQ(nullptr, m_engine->tapSink) << "the engine no longer calls the released sink";
    // Thirteen packets are just enough for a microphone report, so the empty lists cover both
    // kinds of callback.
    Send(13, 62);
    EXPECT_TRUE(later.sent.empty());
    EXPECT_TRUE(later.micLevels.empty());
}

TEST_F(AudioGIPSChannelTest, VoiceProcessingSwitches)
{
    OpenAudio();
    struct Row {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers.
        void (*act)(CAudioGIPSChannel*);
        // Compared as a whole list, so an additional call or a changed order fails too.
        std::vector<std::string> calls;
    } rows[] = {
        {"AGC on", [](CAudioGIPSChannel* w) { w->SetAGCEnable(1); }, {"SetAGCStatus 1", "SetAGCType 0"}},
        {"AGC off", [](CAudioGIPSChannel* w) { w->SetAGCEnable(0); }, {"SetAGCStatus 0"}},
        {"NR on, grade 7", [](CAudioGIPSChannel* w) { w->GIPSVE_SetNRStatus(1, 7); }, {"SetNRStatus 1", "SetNRpolicy 2"}},
        {"NR on, grade 3", [](CAudioGIPSChannel* w) { w->GIPSVE_SetNRStatus(1, 3); }, {"SetNRStatus 1", "SetNRpolicy 3"}},
        {"NR off", [](CAudioGIPSChannel* w) { w->GIPSVE_SetNRStatus(0, 1); }, {"SetNRStatus 0"}},
        {"echo", [](CAudioGIPSChannel* w) { w->EchoCancellation(5); }, {"SetECStatus 1"}},
        {"volumes", [](CAudioGIPSChannel* w) { w->SetSpeakerVolume(90); w->SetMicVolume(80); },
         {"SetSpeakerVolume 90", "SetMicVolume 80"}},
    };
    for (const Row& row : rows) {
        m_engine->calls.clear();
        row.act(m_wrapper);
        EXPECT_EQ(row.calls, m_engine->calls) << row.what;
    }
    m_engine->calls.clear();
    // Checked outside the table because the text contains the channel id, which is known only
    // after Open. Grade 9 reaches the engine as 2.
    m_wrapper->SilenceDetect(1, 9);
    EXPECT_EQ(std::vector<std::string>{"SetVADStatus " + Id(7) + " 1 2 0"}, m_engine->calls);
    m_engine->results["SetAGCStatus"] = -1;
    m_engine->calls.clear();
    m_wrapper->SetAGCEnable(1);
    EXPECT_EQ(std::vector<std::string>{"SetAGCStatus 1"}, m_engine->calls) << "no type after a refusal";
    // These differ from the 90 and 80 set above, so the getters do not simply return the last
    // value set.
    EXPECT_EQ(123, m_wrapper->GetSpeakerVolume());
    EXPECT_EQ(45, m_wrapper->GetMicVolume());
}

TEST_F(AudioGIPSChannelTest, DeleteInstanceClosesTerminatesAndReleasesTheEngine)
{
    OpenAudio();
    TraceCapture trace;
    CAudioGIPSChannel::DeleteInstance();
    EXPECT_EQ(nullptr, FakeVoiceEngine::current) << "released";
    EXPECT_TRUE(trace.Contains("CAudioGIPSChannel::DeleteInstance() begin"));
    EXPECT_TRUE(trace.Contains("GIPSVE_Terminate begin"));
    EXPECT_TRUE(trace.Contains("CAudioGIPSChannel::DeleteInstance() end"));
    // Also replaces the pointer to the deleted wrapper and gives TearDown an instance to delete.
    // m_engine still points to the released engine and must not be used after this.
    m_wrapper = CAudioGIPSChannel::Instance(&m_sink);
    EXPECT_NE(nullptr, m_wrapper) << "made again on demand";
}

} // namespace
