// The hybrid controller's receiving voice path: which forms it plays, from
// whom, and only once the call is answered.
#include "AudioTrace.h"
#include "HybridSessionHarness.h"
#include "RecorderProcess.h"
#include "RtpPacketBytes.h"
#include "TraceCapture.h"

#include <functional>

namespace {

class HybridVoiceTest : public HybridSessionTest
{
protected:
    // Bob (node 42, user 302) in the meeting and speaking.
    void InMeetingWithBob()
    {
        InMeeting();
        ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob")});
        ClearReports();
    }
    void Receive(const std::vector<uint8_t>& message)
    {
        ctrl->OnReceiveData(0, 0, 4, 0, 0, 0, static_cast<int32_t>(message.size()), message.data());
    }
    // "length" of each packet handed to the engine.
    Lines Played() const
    {
        Lines played;
        for (const std::string& call : FakeVoiceEngine::current->calls)
            if (call.rfind("ReceivedRTPPacket ", 0) == 0)
                played.push_back(call.substr(call.rfind(' ') + 1));
        return played;
    }
};

std::vector<uint8_t> VersionA(uint32_t sender, size_t firstLength, size_t secondLength)
{
    std::vector<uint8_t> first = RtpPacket(firstLength, 10, 1000);
    first[1] = 0x66;
    std::vector<uint8_t> second = RtpPacket(secondLength, 11, 1240);
    second[1] = 0x66;
    std::vector<uint8_t> out(kVoipSendBufferBytes);
    out.resize(CVoipPackage::WriteVersionA(first.data(), first.size(), secondLength ? second.data() : nullptr,
                                           secondLength, sender, out.data(), out.size()));
    return out;
}

TEST_F(HybridVoiceTest, FormsArePlayedFromKnownSendersAndTheTelephonySide)
{
    struct Row {
        const char* what;
        std::vector<uint8_t> message;
        Lines played;
    } rows[] = {
        {"version A pair from Bob", VersionA(302, 62, 62), {"62", "62"}},
        {"version A from an unknown sender", VersionA(999, 62, 62), {}},
        {"plain RTP from the telephony side", RtpPacket(62, 1, 2, 77), {"62"}},
        {"a form nobody writes", {0x50, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, {}},
        {"version A cut short", [] {
             std::vector<uint8_t> cut = VersionA(302, 62, 62);
             cut.resize(40);
             return cut;
         }(), {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        InMeetingWithBob();
        ASSERT_FALSE(row.message.empty());
        Receive(row.message);
        EXPECT_EQ(row.played, Played());
    }
}

TEST_F(HybridVoiceTest, VersionedPackageShorterThanItsHeadIsAVersionError)
{
    InMeetingWithBob();
    for (uint8_t form : {0xA1, 0xB1}) {
        SCOPED_TRACE(form);
        std::vector<uint8_t> message = VersionA(302, 62, 62);
        message[0] = form;
        message.resize(14);
        TraceCapture trace;
        Receive(message);
        EXPECT_TRUE(Played().empty());
        EXPECT_TRUE(trace.Contains("voip package version error"));
    }
}

// A G.723.1 silence description whose payload is the silence marker.
std::vector<uint8_t> SilenceMarkerPacket()
{
    std::vector<uint8_t> packet = RtpPacket(16, 11, 1240);
    const uint8_t marker[] = {0x77, 0x27, 0x89, 0xCF};
    std::copy(marker, marker + 4, packet.begin() + kRtpHeaderBytes);
    return packet;
}

// An audio client's package is read as the audio reader reads it, then
// delivered by the hybrid's rules: its payload type (4) is not hybrid voice,
// so it is played whatever it carries and tells no one of talking, and the
// own user's voice is played too.
TEST_F(HybridVoiceTest, LegacyPackagesAreDeliveredByTheHybridRules)
{
    const std::vector<uint8_t> voice = RtpPacket(36, 10, 1000);
    const std::vector<uint8_t> voice2 = RtpPacket(36, 11, 1240);
    struct Row {
        const char* what;
        std::vector<uint8_t> message;
        Lines played;
        std::vector<LPARAM> talking;  // the nodes of the 31003 notices
        const char* trace;  // "" when nothing is traced
    } rows[] = {
        {"voice pair from Bob", LegacyPackage(302, voice, voice2), {"36", "36"}, {}, ""},
        {"voice and a silence marker from Bob", LegacyPackage(302, voice, SilenceMarkerPacket()), {"36", "16"}, {}, ""},
        {"the own user's voice", LegacyPackage(kOwnUser, voice, voice2), {"36", "36"}, {kOwnNode, kOwnNode}, ""},
        {"an unknown sender", LegacyPackage(999, voice, voice2), {}, {}, "can not find voice's speaker userID 999"},
        {"cut short", [&] {
             std::vector<uint8_t> cut = LegacyPackage(302, voice, voice2);
             cut.resize(60);
             return cut;
         }(), {}, {}, ""},
        {"below the smallest package", std::vector<uint8_t>(20, 0), {}, {}, ""},
        {"byte 0 with unknown flag bits", [&] {
             std::vector<uint8_t> odd = LegacyPackage(302, voice, voice2);
             odd[0] |= 0x04;
             return odd;
         }(), {}, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        InMeetingWithBob();
        ASSERT_FALSE(row.message.empty());
        TraceCapture trace;
        const int traceLevel = GetAudioTraceLevel();
        SetAudioTraceLevel(30);  // the unknown sender's line
        Receive(row.message);
        SetAudioTraceLevel(traceLevel);
        EXPECT_EQ(row.played, Played());
        std::vector<LPARAM> talking;
        for (const auto& posted : notify.Take())
            if (posted.first == MM_NOTIFY_TALKING)
                talking.push_back(posted.second);
        EXPECT_EQ(row.talking, talking);
        if (*row.trace) {
            EXPECT_TRUE(trace.Contains(row.trace));
        }
    }
}

TEST_F(HybridVoiceTest, NothingIsPlayedBeforeTheCallIsAnswered)
{
    Joined();
    ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(42, 302, "Bob")});
    ClearReports();
    Receive(VersionA(302, 62, 62));
    Receive(RtpPacket(62, 1, 2, 77));
    EXPECT_TRUE(Played().empty());
}

TEST_F(HybridVoiceTest, TalkingIsToldForHybridVoiceOnly)
{
    InMeetingWithBob();
    Receive(VersionA(302, 62, 62));
    Posted posted = notify.Take();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ((std::pair<WPARAM, LPARAM>(MM_NOTIFY_TALKING, 42)), posted[0]);
}

// A muted or removed speaker's playout stops, and his playback channel is
// given up: once he speaks again his voice takes a channel anew and its
// playout starts again.
TEST_F(HybridVoiceTest, MutedOrRemovedSpeakerStopsAndPlaysAgainOnAFreshChannel)
{
    struct Row {
        const char* what;
        std::function<void(HybridSessionCtrl&)> silence;
        Lines playedAfter;
    } rows[] = {
        {"muted", [](HybridSessionCtrl& c) { c.Command(MuteCommand({{302, 1, 1}})); }, {}},
        {"removed as speaker, then speaking again",
         [](HybridSessionCtrl& c) {
             PUserInfo bob = c.m_UserInfoList.Find(302);
             uint8_t channel = bob->byChannelID;
             c.Onchanged_Speaker(bob, 0, 0, 0);
             c.Onchanged_Speaker(bob, 1, channel, 0);
         },
         {"62", "62"}},
    };
    auto playouts = [](const char* kind) {
        Lines lines;
        for (const std::string& call : FakeVoiceEngine::current->calls)
            if (call.rfind(kind, 0) == 0)
                lines.push_back(call.substr(call.find(' ') + 1));
        return lines;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ctrl = std::make_unique<HybridSessionCtrl>(&host);
        InMeetingWithBob();
        Receive(VersionA(302, 62, 62));
        Lines started = playouts("StartPlayout ");
        ASSERT_EQ(1u, started.size());
        ClearReports();
        row.silence(*ctrl);
        EXPECT_EQ(started, playouts("StopPlayout "));
        Receive(VersionA(302, 62, 62));
        EXPECT_EQ(row.playedAfter, Played());
        EXPECT_EQ(row.playedAfter.empty() ? Lines{} : started, playouts("StartPlayout "));
    }
}

// A user who leaves gives his playback channel up at once: with every
// channel taken, the next sender plays without waiting for the idle check.
TEST_F(HybridVoiceTest, LeavingUserFreesHisPlaybackChannelForTheNextSender)
{
    InMeeting();
    std::vector<CMmRosterInfo> roster;
    for (uint32_t i = 0; i <= MAX_SPEAKER_NUM; ++i)
        roster.push_back(RosterEntry(50 + i, 400 + i));
    ctrl->Roster(MM_SESSION_CHANGE_ADD, roster);
    for (uint32_t i = 0; i < MAX_SPEAKER_NUM; ++i)
        Receive(VersionA(400 + i, 62, 62));
    ClearReports();
    const uint32_t latecomer = 400 + MAX_SPEAKER_NUM;
    Receive(VersionA(latecomer, 62, 62));
    ASSERT_TRUE(Played().empty()) << "every playback channel is taken";
    ctrl->Roster(MM_SESSION_CHANGE_REMOVE, {RosterEntry(50, 400)});
    Receive(VersionA(latecomer, 62, 62));
    EXPECT_EQ((Lines{"62", "62"}), Played());
}

// ---- Sending ----

// Hybrid clients send each pair as a version-A package: the first packet
// whole with its SSRC the own user, sequence halved and payload type 102
// (0x66), then the second's payload. The keep-alive messages do not take up
// the packages' numbers.
TEST_F(HybridVoiceTest, PairsLeaveAsVersionAPackages)
{
    InMeeting();
    ctrl->Channels(MM_SESSION_CHANGE_ADD, {ChannelEntry(21, "AUDIO_SPEAKER"), ChannelEntry(22, "AUDIO_LISTENER")});
    ASSERT_EQ(1, ctrl->m_bSpeaker);
    ASSERT_EQ(0, ctrl->m_bMicMuted);
    for (uint16_t sequence = 100; sequence < 106; ++sequence)
        ctrl->SendVoIPData(RtpPacket(36, sequence, 240u * sequence).data(), 36, AUDIO_CODEC_G723, 5);
    ctrl->session.data.clear();

    std::vector<uint8_t> first = RtpPacket(36, 106, 25440);
    std::vector<uint8_t> second = RtpPacket(36, 107, 25680, 0x0a0b0c0d, 0x60);
    ctrl->SendVoIPData(first.data(), 36, AUDIO_CODEC_G723, 9);
    EXPECT_TRUE(ctrl->session.data.empty()) << "a packet waits for its partner";
    ctrl->SendVoIPData(second.data(), 36, AUDIO_CODEC_G723, 4);
    ASSERT_EQ(1u, ctrl->session.data.size());
    const ScriptedSession::SentData& sent = ctrl->session.data[0];
    EXPECT_EQ(21u, sent.channelId);
    EXPECT_EQ(4u, sent.dataType);

    std::vector<uint8_t> expected = {0xA2, 36, 0, 36, 0};
    std::vector<uint8_t> header = first;
    header[1] = 0x66;
    CVoipPackage::Put16(&header[2], 53);
    CVoipPackage::Put32(&header[8], kOwnUser);
    expected.insert(expected.end(), header.begin(), header.end());
    expected.insert(expected.end(), second.begin() + 12, second.end());
    EXPECT_EQ(expected, sent.bytes);

    ctrl->session.data.clear();
    ASSERT_EQ(1, ctrl->SendKeepAlive(2));
    ASSERT_EQ(2u, ctrl->session.data.size());
    uint16_t counter = CVoipPackage::Get16(&ctrl->session.data[0].bytes[3]);
    EXPECT_EQ(counter + 1, CVoipPackage::Get16(&ctrl->session.data[1].bytes[3]));
    EXPECT_NE(53, counter) << "the keep-alive counter is the hybrid's own";
}

// A packet no hybrid reader takes (longer than 120 bytes) is not sent: the
// older of the pair is lost and the newer one waits for its partner.
TEST_F(HybridVoiceTest, UnpackablePairDropsTheOlderPacket)
{
    InMeeting();
    ctrl->Channels(MM_SESSION_CHANGE_ADD, {ChannelEntry(21, "AUDIO_SPEAKER"), ChannelEntry(22, "AUDIO_LISTENER")});
    for (uint16_t sequence = 100; sequence < 106; ++sequence)
        ctrl->SendVoIPData(RtpPacket(36, sequence, 240u * sequence).data(), 36, AUDIO_CODEC_G723, 5);
    ctrl->session.data.clear();
    ctrl->SendVoIPData(RtpPacket(130, 106, 1).data(), 130, AUDIO_CODEC_G723, 5);
    ctrl->SendVoIPData(RtpPacket(36, 107, 2).data(), 36, AUDIO_CODEC_G723, 5);
    EXPECT_TRUE(ctrl->session.data.empty());
    ctrl->SendVoIPData(RtpPacket(36, 108, 3).data(), 36, AUDIO_CODEC_G723, 5);
    ASSERT_EQ(1u, ctrl->session.data.size());
    EXPECT_EQ(0xA2, ctrl->session.data[0].bytes[0]);
    EXPECT_EQ(53, CVoipPackage::Get16(&ctrl->session.data[0].bytes[5 + 2])) << "packets 107 and 108 as a pair";
}

// The silence marker in the own recorder channel is typed with the send
// codec; a codec the recorder cannot tell gets no marker.
TEST_F(HybridVoiceTest, SilenceMarkerCarriesTheSendCodecAsItsType)
{
    struct Row {
        uint8_t codec;
        Lines entries;
    } rows[] = {
        {AUDIO_CODEC_ILBC, {"0/0 value=0 type=11 length=4 payload=772789cf", "consumed 1"}},
        {AUDIO_CODEC_G723, {"0/1 value=0 type=1 length=4 payload=772789cf", "consumed 1"}},
        {4, {"consumed 0"}},
    };
    InMeeting();
    ASSERT_NE(nullptr, ctrl->GetMapFile());
    Recorder("record 1 status 1");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.codec);
        ctrl->SetSendCodec(row.codec);
        EXPECT_EQ(1, ctrl->WriteRecorderMarker());
        EXPECT_EQ(row.entries, Recorder("consume 0"));
    }
}

} // namespace
