// The hybrid controller's receiving voice path: which forms it plays, from
// whom, and only once the call is answered.
#include "HybridSessionHarness.h"
#include "RecorderProcess.h"
#include "RtpPacketBytes.h"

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
