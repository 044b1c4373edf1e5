// The audio controller's voice data path over a scripted session and the
// scripted engine: engine packets in, data messages out (by their bytes), and
// received messages in, packets handed to the engine's playback channels out.
#include "Lockwen.h"
#include "RtpPacketBytes.h"
#include "TraceCapture.h"
#include "VoiceTestCtrl.h"
#include "VoipPackage.h"

#include <algorithm>
#include <functional>
#include <iterator>

namespace {

using Bytes = std::vector<uint8_t>;

// Drives the controller's voice path from both ends and compares what comes out. Packets given to
// SendVoIPData must show up as packages in session.data, and packages given to Receive must show
// up as ReceivedRTPPacket calls in the fake engine's log. Speaking brings a test to the point
// where voice can flow: it joins, announces channels and roster, then makes the own user a
// speaker. EnginePackets numbers its packets on through m_sequence, which lets a test work out the
// expected bytes. Six packets are swallowed after sending starts, so a sending test has to spend
// those before it can expect a package.
constexpr uint32_t kSpeakerChannel = 5;
constexpr uint32_t kListenerChannel = 6;
// Packages name their sender by user id, while talking notices name the node: a package from 302
// is reported as 42. Different numbers make a mix-up of the two visible.
constexpr uint32_t kBobUser = 302, kBobNode = 42;
constexpr uint32_t kCyUser = 303, kCyNode = 43;
const uint8_t kKey[] = {'m', 'e', 'e', 't', 'i', 'n', 'g', '-', 'k', 'e', 'y'};

// What Lockwen makes of a package: clear prefix, then the sealed rest.
Bytes Crypt(const Bytes& package, int mode)
{
    // CryptoDataEx allocates the result and Free releases it. A pointer still null after the call
    // means failure, which callers see as empty bytes.
    unsigned char* output = nullptr;
    int outputLength = 0;
    CryptoDataEx(package.data() + kVoipClearPrefixBytes, static_cast<int>(package.size() - kVoipClearPrefixBytes), kKey,
                 sizeof kKey, mode, &output, &outputLength, LOCKWEN_CIPHER_AES_GCM, 512);
    if (!output)
        return {};
    // The prefix is copied over unchanged in both modes, so decrypting a sealed package gives back
    // the whole clear package, ready to compare with LegacyPackage's result.
    Bytes result(package.begin(), package.begin() + kVoipClearPrefixBytes);
    result.insert(result.end(), output, output + outputLength);
    Free(output);
    return result;
}

class ControllerVoiceTest : public VoiceFixture
{
protected:
    // Starts the fixture over for the next row of a table. The numbering goes back to 100 with it,
    // so the first packet after the six skipped ones is 106 again.
    void Renew()
    {
        VoiceFixture::Renew();
        m_sequence = 100;
    }

    // Joined with the channels, Bob and Cy speaking, and the own user a
    // speaker whose engine has just started sending.
    void Speaking() { Speaking([this] { Joined(); }); }
    // The way of joining is a parameter so that the encryption tests can put JoinedWithKey in
    // place of the plain join and share the steps after it.
    void Speaking(const std::function<void()>& join)
    {
        join();
        ctrl->Channels(MM_SESSION_CHANGE_ADD,
                       {ChannelEntry(kSpeakerChannel, "AUDIO_SPEAKER"), ChannelEntry(kListenerChannel, "AUDIO_LISTENER")});
        ctrl->Roster(MM_SESSION_CHANGE_ADD, {RosterEntry(kBobNode, kBobUser, "Bob"), RosterEntry(kCyNode, kCyUser, "Cy")});
        ctrl->Command(SpeakerCommand({{kOwnUser, 0, MM_SPEAKER_ADD, 0}, {kBobUser, 1, MM_SPEAKER_ADD, 0},
                                      {kCyUser, 2, MM_SPEAKER_ADD, 0}}));
        // Becoming a speaker starts the send by itself.
        ASSERT_EQ(1, ctrl->m_bSpeaker);
        // Joining and taking the floor may leave notices behind; they are dropped here so that a
        // test compares just what it caused itself.
        ClearReports();
    }
    // Initialised asking for end-to-end encryption; the host is told (-1)
    // when no key is given or the crypto library cannot be loaded.
    void JoinedWithKey(const uint8_t* key = kKey, uint32_t keyLength = sizeof kKey, int initResult = 0)
    {
        static const uint8_t ticket[] = {'T'};
        MmSessionUserInfo user = {L"Ann", kOwnNode, 0, 0, nullptr, nullptr};
        // The 1 after the conference id asks for encryption. An expected result of -1 does not end
        // the setup: the start and the join below still go through, so the tests can show that
        // such a session carries no voice. A failed ASSERT leaves this helper, not the test that
        // called it.
        ASSERT_EQ(initResult, ctrl->MMInitAudioEx(nullptr, notify.Handle(), ticket, sizeof ticket, &user, 1, 55, 66,
                                                  kConfId, 1, key, keyLength));
        ASSERT_EQ(0, Start());
        ctrl->OnJoinSession(0, 0, kSessionId, kOwnUser);
    }

    // Engine packets numbered on from the last ones, as the wrapper hands them on.
    void EnginePackets(int count, size_t length = 36, int level = 5)
    {
        // The timestamp advances by 240 per packet, the samples of one 30 ms G.723.1 frame at 8
        // kHz: packet 106 carries 25440 and packet 107 carries 25680. Increasing m_sequence in the
        // loop header lets a later call continue without a gap.
        for (int i = 0; i < count; ++i, ++m_sequence) {
            Bytes packet = RtpPacket(length, m_sequence, 240u * m_sequence);
            ctrl->SendVoIPData(packet.data(), static_cast<int>(packet.size()), AUDIO_CODEC_G723, level);
        }
    }
    // What the engine was asked to play, one line per packet.
    Lines Played() const
    {
        Lines played;
        // The log holds other engine calls too. Searching backwards from position 0 is a "starts
        // with" test, and a kept line reads as name, playback channel, packet length, as in
        // "ReceivedRTPPacket 100 36".
        for (const std::string& call : FakeVoiceEngine::current->calls)
            if (call.rfind("ReceivedRTPPacket", 0) == 0)
                played.push_back(call);
        return played;
    }

    // Sequence number of the next engine packet. Packages take theirs from it, so expected bytes
    // depend on how many packets a test has already sent.
    uint16_t m_sequence = 100;
};

// ---- Sending ----

TEST_F(ControllerVoiceTest, SkipsSixPacketsAfterTheStartThenSendsEachPairAsOnePackage)
{
    Speaking();
    EnginePackets(6);
    EXPECT_TRUE(ctrl->session.data.empty()) << "the engine's first packets are its warm-up";
    // Sent by hand instead of through EnginePackets to give the pair two different levels. The
    // number 106 and timestamp 25440 (240 x 106) are what the helper would have used.
    ctrl->SendVoIPData(RtpPacket(36, 106, 25440).data(), 36, AUDIO_CODEC_G723, 9);
    EXPECT_TRUE(ctrl->session.data.empty()) << "a packet waits for its partner";
    ctrl->SendVoIPData(RtpPacket(36, 107, 25680, 0x01020304, 0x60).data(), 36, AUDIO_CODEC_G723, 4);

    ASSERT_EQ(1u, ctrl->session.data.size());
    const ScriptedSession::SentData& sent = ctrl->session.data[0];
    // 61 bytes are two payloads of 24, which is 36 less the 12 bytes of an RTP header, and 13
    // bytes more. The same sum gives the 113 bytes of two 62-byte packets further down: 2 x 50 +
    // 13.
    Bytes expected = LegacyPackage(kOwnUser, RtpPacket(36, 106, 25440), RtpPacket(36, 107, 25680, 0x01020304, 0x60));
    EXPECT_EQ(61u, expected.size());
    EXPECT_EQ(expected, sent.bytes);
    EXPECT_EQ(3, sent.bytes[0]);
    EXPECT_EQ(kSpeakerChannel, sent.channelId);
    // Compared as one vector so that a mismatch prints all four send parameters together.
    EXPECT_EQ((std::vector<uint32_t>{4, 1, 1, 0}),
              (std::vector<uint32_t>{sent.dataType, sent.reliable, sent.ordered, sent.priority}));
    EXPECT_EQ(66, sent.level) << "levels 9 and 4";
}

// The send flags tell the session whether the recording service records.
TEST_F(ControllerVoiceTest, FlagsFollowTheRecordingService)
{
    Speaking();
    struct Row {
        uint32_t status, flags;
    } rows[] = {{QDS_RECORDING, 68}, {QDS_PAUSED, 0}, {QDS_IDLE, 0}};
    // The six skipped packets are spent once, ahead of the loop; the status changes below do not
    // restart the skipping, so two packets per row make one package.
    EnginePackets(6);
    for (const Row& row : rows) {
        voice->m_QDSStatus = row.status;
        // Emptied per row, so that entry 0 is the package sent under this row's status.
        ctrl->session.data.clear();
        EnginePackets(2);
        ASSERT_EQ(1u, ctrl->session.data.size());
        EXPECT_EQ(row.flags, ctrl->session.data[0].flags) << row.status;
    }
}

TEST_F(ControllerVoiceTest, SendsNothingUnlessAllowedToTalk)
{
    struct Row {
        const char* what;
        std::function<void(VoiceCtrl&)> change;
    } rows[] = {
        {"not a speaker", [](VoiceCtrl& c) { c.m_bSpeaker = 0; }},
        {"muted", [](VoiceCtrl& c) { c.m_bMicMuted = 1; }},
        {"half duplex without push-to-talk",
         [](VoiceCtrl& c) {
             int32_t half = 1;
             c.MMSetOption(AUDIO_OPTION_SPEAKER_MODE, &half);
         }},
        {"attendee idle",
         [](VoiceCtrl& c) {
             int32_t idle = 1;
             c.MMSetOption(AUDIO_OPTION_ATTENDEE_IDLE, &idle);
         }},
        {"no speaker channel announced", [](VoiceCtrl& c) { c.m_Channels.Forget(); }},
        {"left the session", [](VoiceCtrl& c) { c.OnLeaveSession(0, 0, 0); }},
    };
    // A change is never undone, so each row gets a new start through Renew and Speaking.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Renew();
        Speaking();
        // The skipped packets go first, while sending is still allowed. The four after the change
        // would otherwise leave as two packages; without this step they would be swallowed anyway
        // and the check would prove nothing.
        EnginePackets(6);
        row.change(*voice);
        EnginePackets(4);
        EXPECT_TRUE(ctrl->session.data.empty());
    }
}

TEST_F(ControllerVoiceTest, MissingSpeakerChannelIsTracedOncePerThreeHundredPackets)
{
    Speaking();
    EnginePackets(6);
    // Forgotten after the six skipped packets, so that the 600 below reach the check for the
    // channel.
    ctrl->m_Channels.Forget();
    TraceCapture trace;
    EnginePackets(600);
    size_t lines = trace.Matching("speaker channel is not create, can not send out").size();
    // Both bounds matter: silence would hide the missing channel from whoever reads the trace, and
    // 600 packets at one line per 300 allow two lines at most.
    EXPECT_LE(1u, lines);
    EXPECT_GE(2u, lines) << "one line per 300 packets";
}

// A pair no reader could split is not sent; the newer packet waits for a
// partner of its own kind.
TEST_F(ControllerVoiceTest, CodecChangeBetweenTwoPacketsDropsTheOlderOne)
{
    Speaking();
    EnginePackets(6);
    // The codec argument stays AUDIO_CODEC_G723 for both lengths, so the change shows in the
    // packet alone. The 36-byte packet is given up when the 62-byte one arrives, which then waits
    // in its place.
    EnginePackets(1, 36);
    EnginePackets(1, 62);
    EXPECT_TRUE(ctrl->session.data.empty());
    EnginePackets(1, 62);
    ASSERT_EQ(1u, ctrl->session.data.size());
    // 113 bytes are two 50-byte payloads and 13 bytes more, so the package holds the two 62-byte
    // packets and nothing of the dropped one.
    EXPECT_EQ(113u, ctrl->session.data[0].bytes.size());
}

// ---- The lone packet ----

TEST_F(ControllerVoiceTest, LonePacketWaitsThreeTicksAndIsDroppedOnTheFourth)
{
    // After three ticks the waiting packet still pairs with the next one and a package leaves.
    // After four it is gone, the next packet waits alone, and nothing is sent.
    for (int ticks : {3, 4}) {
        SCOPED_TRACE(std::to_string(ticks) + " ticks");
        Renew();
        Speaking();
        EnginePackets(6);
        // A tick with an empty queue must not count against a packet that arrives later; if it
        // did, the row with three ticks would already lose its packet.
        ctrl->SendBufferedFrame();  // nothing waits yet
        EnginePackets(1);
        for (int i = 0; i < ticks; ++i)
            EXPECT_EQ(1, ctrl->SendBufferedFrame());
        EnginePackets(1);
        EXPECT_EQ(ticks == 3 ? 1u : 0u, ctrl->session.data.size());
    }
}

TEST_F(ControllerVoiceTest, LeavingTheFloorEmptiesTheQueueAtTheNextTick)
{
    Speaking();
    // Six packets are skipped and the seventh is left waiting for a partner.
    EnginePackets(7);
    ctrl->m_bSpeaker = 0;
    ctrl->SendBufferedFrame();
    // The flag is set directly instead of by a speaker command, so sending is not started anew and
    // no further six packets are skipped: the next two make a package.
    ctrl->m_bSpeaker = 1;
    EnginePackets(1);
    EXPECT_TRUE(ctrl->session.data.empty()) << "the waiting packet was gone, this one waits";
    EnginePackets(1);
    EXPECT_EQ(1u, ctrl->session.data.size());
}

// ---- Keep-alive ----

TEST_F(ControllerVoiceTest, KeepAliveCountsOnFromTheLastPackage)
{
    Speaking();
    EnginePackets(8);  // packets 106 and 107 leave as the package of sequence 53
    ctrl->session.data.clear();
    EXPECT_EQ(1, ctrl->SendKeepAlive(4));
    ASSERT_EQ(4u, ctrl->session.data.size());
    // The package began at 240 x 106 = 25440 and its second packet at 25680, so the keep-alives
    // carry the moment after it, 25920. All four have this same timestamp.
    uint32_t timestamp = 240u * 106 + 240 + 240;
    for (size_t i = 0; i < 4; ++i) {
        Bytes expected(kKeepAliveBytes);
        // A package's sequence is its first packet's halved, 106 / 2 = 53. The first keep-alive
        // repeats that 53 and the others go on to 54, 55 and 56.
        CVoipPackage::WriteKeepAlive(expected.data(), static_cast<uint16_t>(53 + i), timestamp, kOwnUser);
        EXPECT_EQ(expected, ctrl->session.data[i].bytes) << i;
        EXPECT_EQ(kSpeakerChannel, ctrl->session.data[i].channelId);
        EXPECT_EQ(0u, ctrl->session.data[i].flags);
    }
    // Outside a session the call returns 0 and puts nothing on the wire, even though the last
    // package's numbers were known a moment ago.
    ctrl->OnLeaveSession(0, 0, 0);
    ctrl->session.data.clear();
    EXPECT_EQ(0, ctrl->SendKeepAlive(4));
    EXPECT_TRUE(ctrl->session.data.empty());
}

// ---- End-to-end encryption ----

TEST_F(ControllerVoiceTest, EncryptedPackagesKeepTheirHeaderClearAndSealTheRest)
{
    Speaking([this] { JoinedWithKey(); });
    EnginePackets(8);
    ASSERT_EQ(1u, ctrl->session.data.size());
    const Bytes& sent = ctrl->session.data[0].bytes;
    Bytes clear = LegacyPackage(kOwnUser, RtpPacket(36, 106, 240u * 106), RtpPacket(36, 107, 240u * 107));
    // Sealing adds a nonce and a GCM tag, so a receiver has to allow for a package longer than the
    // clear form.
    ASSERT_EQ(clear.size() + kLockwenNonceBytes + kLockwenTagBytes, sent.size());
    EXPECT_EQ(Bytes(clear.begin(), clear.begin() + kVoipClearPrefixBytes),
              Bytes(sent.begin(), sent.begin() + kVoipClearPrefixBytes));
    // The sealed bytes are opened with the key instead of being compared directly, which keeps the
    // test independent of the nonce chosen for this package.
    EXPECT_EQ(clear, Crypt(sent, LOCKWEN_DECRYPT));
}

TEST_F(ControllerVoiceTest, EncryptedPackagesAreOpenedAndTamperedOnesDropped)
{
    Speaking([this] { JoinedWithKey(); });
    Bytes sealed = Crypt(LegacyPackage(kBobUser, RtpPacket(36, 10, 2400), RtpPacket(36, 11, 2640)), LOCKWEN_ENCRYPT);
    voice->Receive(sealed);
    EXPECT_EQ((Lines{"ReceivedRTPPacket 100 36", "ReceivedRTPPacket 100 36"}), Played());

    // Played reads the whole log, so the two packets of the intact package must go before the
    // refusals are checked.
    FakeVoiceEngine::current->calls.clear();
    // One flipped bit is enough: the GCM tag no longer matches, and no part of the package may
    // reach the engine.
    sealed[20] ^= 1;
    voice->Receive(sealed);
    voice->Receive(LegacyPackage(kBobUser, RtpPacket(36, 12, 2880), RtpPacket(36, 13, 3120)));
    EXPECT_TRUE(Played().empty()) << "a changed package and a clear one are both refused";
}

// The meeting asked for encryption and the crypto library is not there:
// clear voice must not go out, and nothing received can be opened.
TEST_F(ControllerVoiceTest, MissingCryptoLibrarySendsNothingAndPlaysNothing)
{
    // Set before the join because the crypto library is needed during MMInitAudioEx, whose -1 is
    // what reports the failure.
    voice->cryptoMissing = true;
    Speaking([this] { JoinedWithKey(kKey, sizeof kKey, -1); });
    // Twenty packets would be six skipped and seven packages if voice went out, so the empty list
    // does not come from too few packets.
    EnginePackets(20);
    EXPECT_TRUE(ctrl->session.data.empty());
    voice->Receive(LegacyPackage(kBobUser, RtpPacket(36, 12, 2880), RtpPacket(36, 13, 3120)));
    EXPECT_TRUE(Played().empty());
}

// Encryption asked for with an empty key, or with a key length but no key:
// the voice stays in, it does not go out in clear, and the host is told.
TEST_F(ControllerVoiceTest, EncryptionWithoutAKeySendsNothingAndTellsTheHost)
{
    // Length 0 is an empty key; length 11, the size of kKey, claims a key that the null pointer
    // does not supply. Both must end the same way.
    for (uint32_t length : {0u, static_cast<uint32_t>(sizeof kKey)}) {
        SCOPED_TRACE("key length " + std::to_string(length));
        Renew();
        // Started before the join, since the line it looks for is written on the way there.
        TraceCapture trace;
        Speaking([&] { JoinedWithKey(nullptr, length, -1); });
        EXPECT_TRUE(trace.Contains("encryption asked for without a session key, no voice is sent"));
        EnginePackets(20);
        EXPECT_TRUE(ctrl->session.data.empty());
        voice->Receive(LegacyPackage(kBobUser, RtpPacket(36, 12, 2880), RtpPacket(36, 13, 3120)));
        EXPECT_TRUE(Played().empty());
    }
}

// A key length without the key is the host's error even when no encryption
// is asked for.
TEST_F(ControllerVoiceTest, KeyLengthWithoutTheKeyIsRefused)
{
    MmSessionUserInfo user = {L"Ann", kOwnNode, 0, 0, nullptr, nullptr};
    TraceCapture trace;
    // The 0 after the conference id asks for no encryption, yet a length of 16 with a null key
    // still fails the call. The trace names the length, which helps the host find its mistake.
    EXPECT_EQ(-1, ctrl->MMInitAudioEx(nullptr, notify.Handle(), nullptr, 0, &user, 1, 55, 66, kConfId, 0, nullptr, 16));
    EXPECT_TRUE(trace.Contains("ERROR, MMInitAudioEx session key length 16 without the key"));
}

// Teardown stops the engine's sending before the session key and the crypto
// library go.
TEST_F(ControllerVoiceTest, TeardownStopsSendingFirst)
{
    Speaking([this] { JoinedWithKey(); });
    // With the log emptied, entry 0 is the first thing teardown asks of the engine. If something
    // else came first, a packet could still be on its way while the key is being released.
    FakeVoiceEngine::current->calls.clear();
    ctrl->UnInitialize(0);
    const Lines& calls = FakeVoiceEngine::current->calls;
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(0u, calls[0].rfind("StopSend", 0)) << calls[0];
    // Packets that arrive late, after teardown, must find no way out; eight would have been enough
    // for a package after a fresh start.
    EnginePackets(8);
    EXPECT_TRUE(ctrl->session.data.empty());
}

// ---- Receiving ----

TEST_F(ControllerVoiceTest, EachSenderGetsAPlaybackChannelOfItsOwn)
{
    Speaking();
    voice->Receive(LegacyPackage(kBobUser, RtpPacket(36, 10, 2400), RtpPacket(16, 11, 2640)));
    voice->Receive(LegacyPackage(kCyUser, RtpPacket(36, 70, 9000), RtpPacket(36, 71, 9240)));
    // Bob's second package returns to channel 100 although Cy's 101 was opened in between, so the
    // channel belongs to the sender and is not opened per package.
    voice->Receive(LegacyPackage(kBobUser, RtpPacket(36, 12, 2880), RtpPacket(36, 13, 3120)));
    EXPECT_EQ((Lines{"ReceivedRTPPacket 100 36", "ReceivedRTPPacket 100 16", "ReceivedRTPPacket 101 36",
                     "ReceivedRTPPacket 101 36", "ReceivedRTPPacket 100 36", "ReceivedRTPPacket 100 36"}),
              Played());
}

TEST_F(ControllerVoiceTest, WhatIsPlayedAndWhoIsToldAsTalking)
{
    // A 16-byte packet is a 12-byte RTP header and 4 bytes of payload, so the marker word written
    // at offset 12 replaces the whole payload.
    Bytes marker = RtpPacket(16, 11, 2640);
    const uint8_t markerWord[] = {0x77, 0x27, 0x89, 0xCF};  // SilenceFrameMarker as it lies in memory
    std::copy(markerWord, markerWord + 4, marker.begin() + 12);
    // Being played and being reported are judged apart. Two voice packets give two notices, while
    // a silence description is played without one. The own voice, and voice received while
    // attendee idle, are reported but not played.
    struct Row {
        const char* what;
        uint32_t sender;
        Bytes second;
        Lines played;
        Posted talking;
        std::function<void(VoiceCtrl&)> change;
    } rows[] = {
        {"voice and a silence description", kBobUser, RtpPacket(16, 11, 2640),
         {"ReceivedRTPPacket 100 36", "ReceivedRTPPacket 100 16"}, {{MM_NOTIFY_TALKING, kBobNode}}, nullptr},
        {"voice and a silence marker", kBobUser, marker, {"ReceivedRTPPacket 100 36"},
         {{MM_NOTIFY_TALKING, kBobNode}}, nullptr},
        {"own voice coming back", kOwnUser, RtpPacket(36, 11, 2640), {},
         {{MM_NOTIFY_TALKING, kOwnNode}, {MM_NOTIFY_TALKING, kOwnNode}}, nullptr},
        {"own voice while muted by self", kOwnUser, RtpPacket(36, 11, 2640), {}, {},
         [](VoiceCtrl& c) { c.m_bMutedBySelf = 1; }},
        {"a sender outside the roster", 999, RtpPacket(36, 11, 2640), {}, {}, nullptr},
        {"a muted sender", kCyUser, RtpPacket(36, 11, 2640), {}, {},
         [](VoiceCtrl& c) { c.Command(MuteCommand({{kCyUser, 1, 1}})); }},
        {"while attendee idle", kBobUser, RtpPacket(36, 11, 2640), {},
         {{MM_NOTIFY_TALKING, kBobNode}, {MM_NOTIFY_TALKING, kBobNode}},
         [](VoiceCtrl& c) {
             int32_t idle = 1;
             c.MMSetOption(AUDIO_OPTION_ATTENDEE_IDLE, &idle);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Renew();
        Speaking();
        // Rows with nothing to change hold a null function, and calling an empty std::function
        // would throw.
        if (row.change)
            row.change(*voice);
        // Cleared after the change, because a change such as the mute command may itself report
        // something.
        ClearReports();
        voice->Receive(LegacyPackage(row.sender, RtpPacket(36, 10, 2400), row.second));
        EXPECT_EQ(row.played, Played());
        EXPECT_EQ(row.talking, notify.Take());
        // The host's sink must hear one call for each notice posted to the window, whatever the
        // row.
        EXPECT_EQ(row.talking.size(), host.calls.size());
    }
}

// Received messages are outside input: whatever comes, nothing is played,
// nothing breaks, and the drop is traced once for many.
TEST_F(ControllerVoiceTest, MalformedMessagesAreDroppedWithAThinnedTrace)
{
    Speaking();
    Bytes good = LegacyPackage(kBobUser, RtpPacket(36, 10, 2400), RtpPacket(36, 11, 2640));
    // The lengths miss on purpose in different ways: empty, cut at 20 bytes, one byte short, and
    // far too long. The 45 bytes of 3 begin like a real package, whose first byte is 3, so a look
    // at that byte alone would let them in.
    std::vector<Bytes> bad = {
        {},
        Bytes(good.begin(), good.begin() + 20),
        Bytes(good.begin(), good.end() - 1),
        Bytes(45, 3),
        Bytes(14, 0),  // a keep-alive
        Bytes(1000, 0xFF),
    };
    TraceCapture trace;
    for (int round = 0; round < 100; ++round)
        for (const Bytes& message : bad)
            voice->Receive(message);
    // A length without data, then data with a negative length: neither may be read.
    ctrl->OnReceiveData(0, 0, 0, 0, 0, 0, 61, nullptr);
    ctrl->OnReceiveData(0, 0, 0, 0, 0, 0, -5, good.data());
    EXPECT_TRUE(Played().empty());
    size_t lines = trace.Matching("not a package, dropped").size();
    EXPECT_LE(1u, lines);
    // The loop makes 100 x 6 = 600 messages and the two calls after it bring 602. With one line
    // per 300 that touches three runs at most, messages 1, 301 and 601.
    EXPECT_GE(3u, lines) << "one line per 300 messages";
    voice->Receive(good);
    EXPECT_EQ(2u, Played().size()) << "a good package after the bad ones still plays";
}

// A hybrid client in the same meeting sends other package forms; read as
// legacy packages they would play as garbage under a roster user's name.
TEST_F(ControllerVoiceTest, PackagesOfOtherFormsAreDroppedUnread)
{
    Bytes first = RtpPacket(62, 10, 2400, kBobUser), second = RtpPacket(62, 11, 2640, kBobUser);
    Bytes legacy = LegacyPackage(kBobUser, RtpPacket(36, 10, 2400), RtpPacket(16, 11, 2640));
    // Writes into a buffer of full size, then cuts it to the length the writer returns. A second
    // length of 0 makes the form with one frame.
    auto versionA = [&](size_t secondLength) {
        Bytes package(kVoipSendBufferBytes);
        package.resize(CVoipPackage::WriteVersionA(first.data(), first.size(), second.data(), secondLength, kBobUser,
                                                   package.data(), package.size()));
        return package;
    };
    Bytes versionB = versionA(second.size());
    // Only the first byte is changed, so the message has a plausible length and body and must be
    // refused by its form.
    versionB[0] = static_cast<uint8_t>(kVersionB | 2);
    Bytes flagged = legacy;
    // The rest stays a valid legacy package, which leaves the extra bit as the one reason to drop
    // it.
    flagged[0] |= 0x40;
    struct Row {
        const char* what;
        Bytes message;
    } rows[] = {
        {"version A, two iLBC frames", versionA(second.size())},
        {"version A, one iLBC frame", versionA(0)},
        {"version B", versionB},
        {"a plain RTP packet", first},
        {"a legacy package with bit 6 set", flagged},
    };
    // With encryption on, the foreign forms still arrive in clear, and the package that follows
    // has to be sealed to be playable.
    for (bool encrypted : {false, true}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.what) + (encrypted ? ", encryption on" : ""));
            Renew();
            if (encrypted)
                Speaking([this] { JoinedWithKey(); });
            else
                Speaking();
            // An empty message would be dropped for its length and the row would pass without
            // testing the form, so a writer that produced nothing fails here.
            ASSERT_FALSE(row.message.empty());
            voice->Receive(row.message);
            EXPECT_TRUE(Played().empty());
            EXPECT_TRUE(notify.Take().empty()) << "nobody is told as talking";
            voice->Receive(encrypted ? Crypt(legacy, LOCKWEN_ENCRYPT) : legacy);
            EXPECT_EQ(2u, Played().size()) << "a legacy package after it still plays";
        }
    }
}

// ---- Notices and volumes ----

TEST_F(ControllerVoiceTest, MicrophoneActivityAboveOneTellsTheHostTheOwnUserTalks)
{
    Speaking();
    ctrl->OnMicrophoneActivity(1);
    EXPECT_TRUE(notify.Take().empty());
    ctrl->OnMicrophoneActivity(2);
    EXPECT_EQ((Posted{{MM_NOTIFY_TALKING, kOwnNode}}), notify.Take());
    EXPECT_EQ((Lines{"talking"}), host.calls);
    // The mute outweighs the level: even 9, well above the threshold, reports nothing.
    ctrl->m_bMicMuted = 1;
    ctrl->OnMicrophoneActivity(9);
    EXPECT_TRUE(notify.Take().empty());
}

TEST_F(ControllerVoiceTest, NetworkQualityIsThePercentageOfTheThirdCount)
{
    Joined(true);
    // The expected figure is 100 x c / (b + c + d) without the fraction: 1, 1, 1 gives 33. Three
    // zeros must give 0 and not divide by zero. Two counts of 0xFFFFFFFF add up to more than 32
    // bits hold, so the sum needs a wider type to reach 50.
    struct Row {
        uint32_t b, c, d;
        LPARAM percent;
    } rows[] = {{0, 0, 0, 0},   {1, 1, 1, 33}, {0, 5, 0, 100}, {3, 0, 1, 0}, {0xFFFFFFFF, 0xFFFFFFFF, 0, 50},
                // 0.29 x 100 and 0.57 x 100 fall just short of 29 and 57 in floating point.
                {71, 29, 0, 29}, {0, 57, 43, 57}};
    for (const Row& row : rows) {
        // The first argument stays 7 in all rows and has no part in the result.
        voice->OnNetworkQuality(7, row.b, row.c, row.d);
        EXPECT_EQ((Posted{{MM_NOTIFY_NETWORK_QUALITY, row.percent}}), notify.Take()) << row.b << " " << row.c;
    }
    EXPECT_EQ(Lines(std::size(rows), "quality"), host.calls) << "the presenter's host hears each";
}

TEST_F(ControllerVoiceTest, VolumesGoToTheEngine)
{
    Joined();
    // Two different figures, so that getters reading each other's volume would be noticed.
    EXPECT_EQ(45, ctrl->GetMicVolume());
    EXPECT_EQ(123, ctrl->GetSpeakerVolume());
    ctrl->SetMicVolume(7);
    ctrl->SetSpeakerVolume(9);
    // The count must be exactly one: the value reaches the engine unscaled and is not sent twice.
    EXPECT_EQ(1, Engine()->Count("SetMicVolume 7"));
    EXPECT_EQ(1, Engine()->Count("SetSpeakerVolume 9"));
}

} // namespace
