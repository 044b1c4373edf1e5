// The voice engine stand-in through its kit interface, on the manual clock:
// what reaches the transport, what comes back out of the mixer, what it
// refuses.
#include "GipsVoiceEngine.h"
#include "SignalTools.h"
#include "SleepUntil.h"
#include "VoiceEngineTestHooks.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// One block is 10 ms at 8 kHz. A 30 ms codec frame is therefore three blocks or 240 samples, and
// the packet counts expected below follow from that: 12 captured blocks make 4 packets.
constexpr int kBlock = 80;

// Holds its own copy of the bytes, so a test can inspect a packet or feed it to a receiving
// channel long after SendPacket has returned.
struct SentPacket {
    int channel;
    std::vector<uint8_t> bytes;
};

class RecordingTransport : public GIPS_transport
{
public:
    // Stores the packet before running onPacket. A callback that stops the send from inside
    // therefore still leaves the packet that triggered it in the list.
    int SendPacket(int channel, const void* data, int length) override
    {
        auto bytes = static_cast<const uint8_t*>(data);
        packets.push_back({channel, std::vector<uint8_t>(bytes, bytes + length)});
        // Calling an empty std::function throws std::bad_function_call, and most tests leave the
        // callback unset.
        if (onPacket)
            onPacket();
        return 0;
    }
    // RTCP is accepted and dropped, so that packets holds RTP only and its size can be compared
    // with an exact frame count.
    int SendRTCPPacket(int, const void*, int) override { return 0; }

    std::vector<SentPacket> packets;
    std::function<void()> onPacket;
};

// The samples pile up over all calls, while the last* fields describe the latest call alone.
class RecordingSink : public IRecordDataSink
{
public:
    void OnMixedPlayout(int channel, const short* samples, int count, int sampleRate) override
    {
        calls++;
        lastChannel = channel;
        lastCount = count;
        lastRate = sampleRate;
        // The parameter hides the member of the same name, hence this-> on the destination.
        this->samples.insert(this->samples.end(), samples, samples + count);
        if (onCall)
            onCall();
    }
    // The channel starts at -1 so that a reported channel 0 can be told from a sink that was never
    // called.
    int calls = 0, lastChannel = -1, lastCount = 0, lastRate = 0;
    std::vector<short> samples;
    std::function<void()> onCall;
};

// Reads big-endian: bytes 0x12, 0x34 give 0x1234. There is no range check, so the caller first has
// to know that at + 1 lies inside the packet.
uint16_t Get16(const std::vector<uint8_t>& b, int at)
{
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// The high half is widened to 32 bits before the shift. Left as a uint16_t it would be promoted to
// int, and a value of 0x8000 or more would be shifted into the sign bit.
uint32_t Get32(const std::vector<uint8_t>& b, int at)
{
    return static_cast<uint32_t>(Get16(b, at)) << 16 | Get16(b, at + 2);
}

// Each test gets a new fixture, hence its own engine and an empty transport. Capture pushes
// microphone blocks in, the transport collects the packets they become, and Playout pulls mixed
// blocks out. Nothing links the two directions until a test hands the recorded packets to a
// receiving channel.
class VoiceEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_engine = GetNewVoiceEngineLib();
        ASSERT_NE(nullptr, m_engine);
        // The manual clock is chosen before Init. VoiceEngineDeviceTest leaves this call out and
        // gets an engine that runs its own audio thread, where exact packet counts could not be
        // expected.
        ASSERT_EQ(0, VETest_SetManualClock(m_engine, 1));
        ASSERT_EQ(0, m_engine->GIPSVE_Init(0, 0, 0, 0, 0, 1));
    }
    // Runs before the fixture's members are destroyed, so the engine goes before the transport it
    // was given.
    void TearDown() override { DeleteVoiceEngineLib(m_engine); }

    // Searches the engine's own list, so the returned struct carries the engine's values for rate
    // and frame size. A missing name is reported with ADD_FAILURE because the fatal ASSERT macros
    // only work in functions returning void; the test goes on with the last codec read.
    GIPS_CodecInst Codec(const char* name)
    {
        GIPS_CodecInst codec = {};
        for (int i = 0; i < m_engine->GIPSVE_GetNofCodecs(); i++) {
            m_engine->GIPSVE_GetCodec(i, &codec);
            if (std::strcmp(codec.plname, name) == 0)
                return codec;
        }
        ADD_FAILURE() << "no codec " << name;
        return codec;
    }

    // The codec has to be set before StartSend, which refuses a channel without one. All channels
    // made here share m_transport, so a test that loops over codecs clears the packet list first.
    int SendingChannel(const char* codecName)
    {
        int channel = m_engine->GIPSVE_CreateChannel();
        GIPS_CodecInst codec = Codec(codecName);
        EXPECT_EQ(0, m_engine->GIPSVE_SetSendCodec(channel, &codec));
        EXPECT_EQ(0, m_engine->GIPSVE_SetSendTransport(channel, m_transport));
        EXPECT_EQ(0, m_engine->GIPSVE_StartSend(channel));
        return channel;
    }

    // Feeds whole blocks only and drops a shorter rest: 200 samples give two blocks and leave 40
    // unused. A failed ASSERT returns from this helper, not from the calling test.
    void Capture(const std::vector<short>& signal)
    {
        // Written as a sum because signal.size() is unsigned: size() - kBlock would wrap to a huge
        // number for a signal shorter than a block.
        for (size_t at = 0; at + kBlock <= signal.size(); at += kBlock)
            ASSERT_EQ(0, VETest_Capture(m_engine, signal.data() + at, kBlock));
    }

    // Each pass asks for the next 10 ms of the mix and appends it, so consecutive calls continue
    // the same playout.
    std::vector<short> Playout(int blocks)
    {
        std::vector<short> out(blocks * kBlock);
        for (int i = 0; i < blocks; i++)
            VETest_Playout(m_engine, out.data() + i * kBlock, kBlock);
        return out;
    }

    GIPSVoiceEngine* m_engine = nullptr;
    RecordingTransport m_transport;
};

TEST_F(VoiceEngineTest, ListsFourCodecsOfWhichOnlyILBCAndG723CanBeSent)
{
    struct Row {
        const char* name;
        int frequency;
        bool sendable;
    } rows[] = {{"ISAC", 16000, false}, {"G723", 8000, true}, {"G729", 8000, false}, {"iLBC", 8000, true}};
    ASSERT_EQ(4, m_engine->GIPSVE_GetNofCodecs());
    int channel = m_engine->GIPSVE_CreateChannel();
    for (const Row& row : rows) {
        GIPS_CodecInst codec = Codec(row.name);
        EXPECT_EQ(row.frequency, codec.plfreq) << row.name;
        // The same channel takes each codec in turn, so a refusal comes from the codec and not
        // from the state of the channel.
        EXPECT_EQ(row.sendable ? 0 : -1, m_engine->GIPSVE_SetSendCodec(channel, &codec)) << row.name;
    }
    GIPS_CodecInst beyond = {};
    // Four codecs have indices 0 to 3, which makes 4 the first one past the end.
    EXPECT_EQ(-1, m_engine->GIPSVE_GetCodec(4, &beyond));
}

TEST_F(VoiceEngineTest, ChannelsNeedInitAndAValidId)
{
    // This second engine never sees Init; the fixture's engine is already initialised and could
    // not show the refusal.
    GIPSVoiceEngine* fresh = GetNewVoiceEngineLib();
    EXPECT_EQ(-1, fresh->GIPSVE_CreateChannel());
    EXPECT_EQ(GIPS_ERROR_NOT_INITIALISED, fresh->GIPSVE_GetLastError());
    DeleteVoiceEngineLib(fresh);

    int a = m_engine->GIPSVE_CreateChannel();
    int b = m_engine->GIPSVE_CreateChannel();
    EXPECT_NE(a, b);
    EXPECT_EQ(0, m_engine->GIPSVE_DeleteChannel(a));
    // The id is still the number it was, but its channel is gone: a second delete and a later
    // StartPlayout both have to fail.
    EXPECT_EQ(-1, m_engine->GIPSVE_DeleteChannel(a));
    EXPECT_EQ(-1, m_engine->GIPSVE_StartPlayout(a));
    EXPECT_EQ(GIPS_ERROR_BAD_CHANNEL, m_engine->GIPSVE_GetLastError());
    // Channel b still exists, so this failure cannot be blamed on the id.
    EXPECT_EQ(-1, m_engine->GIPSVE_StartSend(b)) << "no send codec yet";
}

// Each 30 ms frame leaves as one RTP packet: big-endian header, sequence
// numbers one apart, timestamps one frame apart, one SSRC, marker on the first.
TEST_F(VoiceEngineTest, SendPathHandsEachFrameAsAnRtpPacketToTheTransport)
{
    // The sizes include the 12-byte RTP header: 12 + 50 for a 30 ms iLBC frame, 12 + 24 for a
    // G.723.1 frame.
    struct Row {
        const char* codec;
        size_t packetBytes;
        int payloadType;
    } rows[] = {{"iLBC", 62, 102}, {"G723", 36, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.codec);
        m_transport.packets.clear();
        int channel = SendingChannel(row.codec);
        // 12 blocks are 960 samples, or four frames of 240, with nothing left over to spill into
        // the next codec's turn.
        Capture(Tone(440, 12 * kBlock));
        ASSERT_EQ(4u, m_transport.packets.size());
        for (size_t i = 0; i < m_transport.packets.size(); i++) {
            const std::vector<uint8_t>& p = m_transport.packets[i].bytes;
            EXPECT_EQ(channel, m_transport.packets[i].channel);
            ASSERT_EQ(row.packetBytes, p.size());
            // 0x80 is RTP version 2 with no padding, no extension and no CSRC entries, so the
            // payload starts right at byte 12.
            EXPECT_EQ(0x80, p[0]);
            // The marker is the top bit of the payload type byte. For iLBC the first packet has
            // 102 + 128 = 230 here, the later ones 102.
            EXPECT_EQ(row.payloadType | (i == 0 ? 0x80 : 0), p[1]);
            EXPECT_EQ(static_cast<uint16_t>(Get16(m_transport.packets[0].bytes, 2) + i), Get16(p, 2));
            // Timestamps count samples: the third packet lies 2 * 240 = 480 after the first. The
            // starting values are not assumed, only the distance from the first packet.
            EXPECT_EQ(Get32(m_transport.packets[0].bytes, 4) + 240 * i, Get32(p, 4));
            EXPECT_EQ(Get32(m_transport.packets[0].bytes, 8), Get32(p, 8));
        }
        m_engine->GIPSVE_StopSend(channel);
        // Six more blocks would make two further packets if the channel were still sending.
        Capture(Tone(440, 6 * kBlock));
        EXPECT_EQ(4u, m_transport.packets.size()) << "nothing after StopSend";
    }
}

TEST_F(VoiceEngineTest, InputLevelFollowsTheCapturedBlock)
{
    SendingChannel("iLBC");
    Capture(std::vector<short>(kBlock, 0));
    EXPECT_EQ(0, m_engine->GIPSVE_GetInputLevel());
    Capture(Tone(440, kBlock, 30000));
    EXPECT_EQ(9, m_engine->GIPSVE_GetInputLevel());
    // The quieter block comes right after the loud one, so the level has to fall within a single
    // block instead of holding its peak.
    Capture(Tone(440, kBlock, 1000));
    int level = m_engine->GIPSVE_GetInputLevel();
    EXPECT_GT(level, 0);
    EXPECT_LT(level, 9);
}

// Each codec the engine sends, with the least signal-to-noise ratio its
// coding leaves a 440 Hz tone.
namespace {
// Shared by the round trip through the engine and by the bare codec test, so both hold a codec to
// the same limit.
struct CodecSnr {
    const char* codec;
    double minSnr;
};
const CodecSnr kSendCodecs[] = {{"iLBC", 15.0}, {"G723", 6.0}};
} // namespace

// Sent, received on a playing channel, decoded and mixed: the tone comes
// back, judged by its signal-to-noise ratio after aligning the codec's lag.
TEST_F(VoiceEngineTest, RoundTripThroughSendAndPlayoutKeepsTheSignal)
{
    for (const CodecSnr& row : kSendCodecs) {
        SCOPED_TRACE(row.codec);
        m_transport.packets.clear();
        int sender = SendingChannel(row.codec);
        int receiver = m_engine->GIPSVE_CreateChannel();
        // Playout starts before the packets are delivered, because a channel that is not playing
        // refuses them.
        ASSERT_EQ(0, m_engine->GIPSVE_StartPlayout(receiver));
        std::vector<short> tone = Tone(440, 150 * kBlock);
        Capture(tone);
        // All 50 packets of the 1.5 s tone arrive before the first block is played, so the
        // receiver has to queue them and play them out in order.
        for (const SentPacket& p : m_transport.packets)
            ASSERT_EQ(0, m_engine->GIPSVE_ReceivedRTPPacket(receiver, p.bytes.data(), static_cast<int>(p.bytes.size())));
        std::vector<short> played = Playout(150);
        int lag = 0;
        double snr = BestSnr(tone, played, 1600, 8000, 1200, &lag);
        EXPECT_GT(snr, row.minSnr) << "lag " << lag;
        EXPECT_GT(m_engine->GIPSVE_GetOutputLevel(-1), 0);
        // Both channels go before the next codec's turn. A sender left running would add its
        // packets to the shared transport, and a receiver left playing would join the next mix.
        m_engine->GIPSVE_DeleteChannel(sender);
        m_engine->GIPSVE_DeleteChannel(receiver);
    }
}

TEST_F(VoiceEngineTest, MixerAddsThePlayingChannels)
{
    SendingChannel("iLBC");
    Capture(Tone(440, 30 * kBlock));
    // Gives a channel the same recorded packets as the others, so that channels fed this way
    // decode identical audio. StartPlayout comes first, as packets are refused without it.
    auto feed = [&](int channel) {
        ASSERT_EQ(0, m_engine->GIPSVE_StartPlayout(channel));
        for (const SentPacket& p : m_transport.packets)
            m_engine->GIPSVE_ReceivedRTPPacket(channel, p.bytes.data(), static_cast<int>(p.bytes.size()));
    };
    int first = m_engine->GIPSVE_CreateChannel();
    int second = m_engine->GIPSVE_CreateChannel();
    // The reference needs a channel of its own: one that has already decoded the stream would
    // start from a different decoder state.
    int alone = m_engine->GIPSVE_CreateChannel();
    feed(first);
    feed(second);
    std::vector<short> both = Playout(30);
    // The first two are silenced before the reference plays, otherwise they could still add to its
    // blocks.
    m_engine->GIPSVE_StopPlayout(first);
    m_engine->GIPSVE_StopPlayout(second);
    feed(alone);
    std::vector<short> one = Playout(30);
    int twice = 0;
    // Zero samples are skipped because 0 equals 2 * 0 and silence would count as a match. Of the
    // 2400 samples more than 1500 must be exact doubles, which leaves room for the silent ones.
    for (size_t i = 0; i < one.size(); i++)
        if (one[i] != 0 && both[i] == 2 * one[i])
            twice++;
    EXPECT_GT(twice, 1500) << "the mix of two equal channels is twice one of them";
}

// The benchmarks' bare codec is the engine's own: it encodes a signal to the
// payloads the send path put on the wire, and decodes them back to the signal.
TEST_F(VoiceEngineTest, RawCodecHooksRunTheSendPathsCodec)
{
    for (const CodecSnr& row : kSendCodecs) {
        SCOPED_TRACE(row.codec);
        m_transport.packets.clear();
        int channel = SendingChannel(row.codec);
        std::vector<short> tone = Tone(440, 60 * kBlock);
        Capture(tone);
        // The packets were copied when they were sent, so the channel can go before they are
        // compared.
        m_engine->GIPSVE_DeleteChannel(channel);
        GIPS_CodecInst codec = Codec(row.codec);
        VETestRawCodec* raw = VETest_CreateRawCodec(&codec);
        ASSERT_NE(nullptr, raw);
        // 4800 samples in frames of 240 make 20 packets. The count is settled first because the
        // loop below takes packet i to be frame i of the tone.
        ASSERT_EQ(tone.size() / codec.pacsize, m_transport.packets.size());
        std::vector<short> decoded;
        for (size_t i = 0; i < m_transport.packets.size(); i++) {
            const std::vector<uint8_t>& sent = m_transport.packets[i].bytes;
            uint8_t payload[480];
            // One codec object encodes the frames in order from the first. Both codecs carry state
            // from frame to frame, so a skipped or reordered frame would change the bytes that
            // follow.
            int bytes = VETest_RawEncode(raw, tone.data() + i * codec.pacsize, payload);
            // The comparison starts at byte 12, behind the RTP header, which the bare codec does
            // not write.
            ASSERT_EQ(std::vector<uint8_t>(sent.begin() + 12, sent.end()), std::vector<uint8_t>(payload, payload + bytes))
                << "frame " << i;
            short samples[1920];
            ASSERT_EQ(codec.pacsize, VETest_RawDecode(raw, payload, bytes, samples)) << "frame " << i;
            decoded.insert(decoded.end(), samples, samples + codec.pacsize);
        }
        int lag = 0;
        EXPECT_GT(BestSnr(tone, decoded, 800, 3200, 400, &lag), row.minSnr) << "lag " << lag;

        // Seven bytes are too few for a frame of either codec: iLBC needs at least 38, and a
        // G.723.1 frame whose first byte is 0 needs 24.
        uint8_t unreadable[7] = {};
        EXPECT_EQ(-1, VETest_RawDecode(raw, unreadable, sizeof unreadable, decoded.data()));
        EXPECT_EQ(-1, VETest_RawDecode(raw, unreadable, -1, decoded.data()));
        VETest_DeleteRawCodec(raw);
    }
    for (const char* unsendable : {"ISAC", "G729"}) {
        GIPS_CodecInst codec = Codec(unsendable);
        EXPECT_EQ(nullptr, VETest_CreateRawCodec(&codec)) << unsendable;
    }
    EXPECT_EQ(nullptr, VETest_CreateRawCodec(nullptr));
    uint8_t payload[480];
    // The temporary tone lives until the end of the whole expression, so its pointer is valid
    // during the call.
    EXPECT_EQ(-1, VETest_RawEncode(nullptr, Tone(440, 240).data(), payload));
}

// Outside input: any length, any bytes, an unknown or silent channel: -1 and
// no crash; a good stream still plays afterwards.
TEST_F(VoiceEngineTest, HostileReceivedPacketsAreRefused)
{
    int channel = m_engine->GIPSVE_CreateChannel();
    // Version 2, payload type 102 and 50 payload bytes: the right shape for iLBC, so the refusal
    // below is down to the channel not playing.
    uint8_t good[62] = {0x80, 102};
    EXPECT_EQ(-1, m_engine->GIPSVE_ReceivedRTPPacket(channel, good, sizeof good)) << "not playing";
    ASSERT_EQ(0, m_engine->GIPSVE_StartPlayout(channel));

    // The rows break the header or the length in different ways. 0x8F announces 15 CSRC entries,
    // 60 bytes in a packet of 20. 0xA0 sets the padding bit, and the last byte claims 200 bytes of
    // a 62-byte packet. The iLBC row has 49 payload bytes where a frame has 38 or 50, and the
    // G.723.1 row has 23 where its first byte calls for 24.
    struct Row {
        const char* what;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {"empty", {}},
        {"header only", {0x80, 102, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1}},
        {"version 1", std::vector<uint8_t>(62, 0x40)},
        {"CSRC count past the end", [] { std::vector<uint8_t> b(20, 0); b[0] = 0x8F; b[1] = 102; return b; }()},
        {"padding past the end", [] { std::vector<uint8_t> b(62, 0); b[0] = 0xA0; b[1] = 102; b[61] = 200; return b; }()},
        {"unknown payload type", [] { std::vector<uint8_t> b(62, 0); b[0] = 0x80; b[1] = 99; return b; }()},
        {"iLBC of no frame length", [] { std::vector<uint8_t> b(61, 0); b[0] = 0x80; b[1] = 102; return b; }()},
        {"G.723.1 frames not adding up", [] { std::vector<uint8_t> b(35, 0); b[0] = 0x80; b[1] = 4; return b; }()},
        {"too long", [] { std::vector<uint8_t> b(1600, 0); b[0] = 0x80; b[1] = 102; return b; }()},
    };
    for (const Row& row : rows)
        EXPECT_EQ(-1, m_engine->GIPSVE_ReceivedRTPPacket(channel, row.bytes.data(), static_cast<int>(row.bytes.size())))
            << row.what;
    EXPECT_EQ(-1, m_engine->GIPSVE_ReceivedRTPPacket(channel, nullptr, 62));
    EXPECT_EQ(-1, m_engine->GIPSVE_ReceivedRTPPacket(channel, good, -5));
    EXPECT_EQ(-1, m_engine->GIPSVE_ReceivedRTPPacket(channel + 100, good, sizeof good));

    // Random bytes behind plausible headers, decoded and played.
    std::mt19937 random(7);
    // The fixed seed makes a failing run repeatable. Lengths run from 0 to 199. Odd rounds get a
    // version 2 header, alternating between iLBC (i % 4 == 1) and G.723.1, so that the bytes get
    // past the header checks; even rounds stay fully random.
    for (int i = 0; i < 3000; i++) {
        std::vector<uint8_t> bytes(random() % 200);
        for (uint8_t& b : bytes)
            b = static_cast<uint8_t>(random());
        if (bytes.size() >= 2 && i % 2) {
            bytes[0] = 0x80;
            bytes[1] = i % 4 == 1 ? 102 : 4;
        }
        // The result is not checked, as random bytes can happen to form a packet the engine
        // accepts.
        m_engine->GIPSVE_ReceivedRTPPacket(channel, bytes.data(), static_cast<int>(bytes.size()));
        if (i % 10 == 0)
            Playout(1);
    }
    // Playout is stopped and started between the noise and the tone, so the quality check below
    // speaks for a restarted channel, not for one that plays straight on.
    m_engine->GIPSVE_StopPlayout(channel);
    m_engine->GIPSVE_StartPlayout(channel);

    m_transport.packets.clear();
    SendingChannel("iLBC");
    std::vector<short> tone = Tone(440, 60 * kBlock);
    Capture(tone);
    for (const SentPacket& p : m_transport.packets)
        EXPECT_EQ(0, m_engine->GIPSVE_ReceivedRTPPacket(channel, p.bytes.data(), static_cast<int>(p.bytes.size())));
    EXPECT_GT(BestSnr(tone, Playout(60), 800, 3200, 1200), 15.0);
}

TEST_F(VoiceEngineTest, TapDeliversTenMillisecondsAt16kHzWhileOn)
{
    RecordingSink sink;
    // A null sink is refused when switching the tap on but accepted when switching it off, as
    // further down.
    EXPECT_EQ(-1, m_engine->GIPSVE_EnableExternalMediaProcessing(1, GIPS_PLAYBACK_ALL_CHANNELS_MIXED, 0, nullptr));
    ASSERT_EQ(0, m_engine->GIPSVE_EnableExternalMediaProcessing(1, GIPS_PLAYBACK_ALL_CHANNELS_MIXED, 0, &sink));
    // No channel exists in this test, so the tap also has to deliver blocks of an empty mix.
    Playout(5);
    EXPECT_EQ(5, sink.calls);
    EXPECT_EQ(160, sink.lastCount);
    EXPECT_EQ(16000, sink.lastRate);
    EXPECT_EQ(0, sink.lastChannel);
    ASSERT_EQ(0, m_engine->GIPSVE_EnableExternalMediaProcessing(0, GIPS_PLAYBACK_ALL_CHANNELS_MIXED, 0, nullptr));
    Playout(5);
    EXPECT_EQ(5, sink.calls);
}

TEST_F(VoiceEngineTest, TapCarriesThePlayoutUpsampled)
{
    RecordingSink sink;
    m_transport.packets.clear();
    SendingChannel("iLBC");
    std::vector<short> tone = Tone(500, 100 * kBlock);
    // 100 blocks fill 33 frames; the last 80 samples never complete one and are not sent.
    Capture(tone);
    int channel = m_engine->GIPSVE_CreateChannel();
    m_engine->GIPSVE_StartPlayout(channel);
    for (const SentPacket& p : m_transport.packets)
        m_engine->GIPSVE_ReceivedRTPPacket(channel, p.bytes.data(), static_cast<int>(p.bytes.size()));
    // The tap goes on before the first Playout, so the sink gets all 100 blocks and the sample
    // count can be exact.
    m_engine->GIPSVE_EnableExternalMediaProcessing(1, GIPS_PLAYBACK_ALL_CHANNELS_MIXED, 0, &sink);
    Playout(100);
    ASSERT_EQ(100u * 160, sink.samples.size());
    // Half a second from the middle of the one-second recording, away from its start and end.
    std::vector<short> middle(sink.samples.begin() + 4000, sink.samples.begin() + 12000);
    // Samples at 8 kHz merely labelled as 16 kHz would show up here as 1000 Hz.
    EXPECT_NEAR(500, DominantFrequency(middle, 16000), 10);
}

// The engine calls out with its lock released: a transport or sink may call
// the engine back from inside the call.
TEST_F(VoiceEngineTest, TransportAndSinkMayCallTheEngineBack)
{
    int channel = SendingChannel("iLBC");
    m_transport.onPacket = [&] {
        m_engine->GIPSVE_GetInputLevel();
        m_engine->GIPSVE_StopSend(channel);
    };
    // Nine blocks would make three packets; the callback stops the send during the first.
    Capture(Tone(440, 9 * kBlock));
    EXPECT_EQ(1u, m_transport.packets.size()) << "the send stopped from inside the transport";

    RecordingSink sink;
    // The sink switches itself off from inside its own call, so only the first of the three blocks
    // below reaches it.
    sink.onCall = [&] {
        m_engine->GIPSVE_GetOutputLevel(-1);
        m_engine->GIPSVE_EnableExternalMediaProcessing(0, GIPS_PLAYBACK_ALL_CHANNELS_MIXED, 0, nullptr);
    };
    m_engine->GIPSVE_EnableExternalMediaProcessing(1, GIPS_PLAYBACK_ALL_CHANNELS_MIXED, 0, &sink);
    Playout(3);
    EXPECT_EQ(1, sink.calls);
}

TEST_F(VoiceEngineTest, SwitchesAndVolumesTakeTheirRanges)
{
    int channel = m_engine->GIPSVE_CreateChannel();
    EXPECT_EQ(0, m_engine->GIPSVE_SetSpeakerVolume(180));
    EXPECT_EQ(180, m_engine->GIPSVE_GetSpeakerVolume());
    EXPECT_EQ(-1, m_engine->GIPSVE_SetMicVolume(256));
    EXPECT_EQ(GIPS_ERROR_BAD_ARGUMENT, m_engine->GIPSVE_GetLastError());
    EXPECT_EQ(0, m_engine->GIPSVE_SetMicVolume(90));
    EXPECT_EQ(90, m_engine->GIPSVE_GetMicVolume());
    // 3 is the highest policy accepted and 4 the first refused; the VAD mode below has the same
    // limit.
    EXPECT_EQ(0, m_engine->GIPSVE_SetNRpolicy(3));
    EXPECT_EQ(-1, m_engine->GIPSVE_SetNRpolicy(4));
    EXPECT_EQ(0, m_engine->GIPSVE_SetVADStatus(channel, 1, 3, 0));
    EXPECT_EQ(-1, m_engine->GIPSVE_SetVADStatus(channel, 1, 4, 0));
    // The mode is valid here, so the refusal comes from the unknown channel.
    EXPECT_EQ(-1, m_engine->GIPSVE_SetVADStatus(channel + 50, 1, 1, 0));
}

// With sound devices the engine runs its own audio thread; deleting the
// engine does not wait for it, and the thread ends by itself.
TEST(VoiceEngineDeviceTest, AudioThreadRunsOnItsClockAndEndsAfterDelete)
{
    // The audio thread catches up on at most this much lag before it starts
    // its clock again.
    constexpr DWORD kCatchUpMs = 100;
    GIPSVoiceEngine* engine = GetNewVoiceEngineLib();
    ASSERT_EQ(0, engine->GIPSVE_Init(0, 0, 0, 0, 0, 1));
    // The callbacks run on the engine's audio thread while the test reads the counts, hence
    // atomics. The recorded packets and samples are not read here, since that thread is still
    // appending to them.
    std::atomic<DWORD> sent{0}, mixed{0};
    RecordingTransport transport;
    transport.onPacket = [&] { ++sent; };
    int channel = engine->GIPSVE_CreateChannel();
    GIPS_CodecInst codec = {};
    engine->GIPSVE_GetCodec(3, &codec);
    // The codec was taken by index instead of by name, so its identity is checked before anything
    // relies on it.
    ASSERT_STREQ("iLBC", codec.plname);
    engine->GIPSVE_SetSendCodec(channel, &codec);
    engine->GIPSVE_SetSendTransport(channel, transport);
    RecordingSink sink;
    sink.onCall = [&] { ++mixed; };
    ASSERT_EQ(0, engine->GIPSVE_StartPlayout(channel));
    engine->GIPSVE_EnableExternalMediaProcessing(1, GIPS_PLAYBACK_ALL_CHANNELS_MIXED, 0, &sink);
    ASSERT_EQ(0, engine->GIPSVE_StartSend(channel));

    // Opening the devices takes long on a loaded machine: wait for the audio
    // to flow rather than for a fixed time.
    EXPECT_TRUE(SleepUntil([&] { return sent > 3 && mixed > 5; }, 10000))
        << sent << " packets and " << mixed << " mixed blocks in 10 s";
    // Then count over a while: the device delivers far more than real time;
    // the engine's clock keeps to one packet per 30 ms and one mixed block
    // per 10 ms.
    const DWORD start = GetTickCount();
    const DWORD sentBefore = sent, mixedBefore = mixed;
    Sleep(600);
    const DWORD sentDuring = sent - sentBefore, mixedDuring = mixed - mixedBefore;
    const DWORD window = GetTickCount() - start + kCatchUpMs;
    // For a window of 600 + 100 ms this allows 700 / 30 + 3 = 26 packets, and 73 mixed blocks
    // below. Only upper limits are checked, as a loaded machine may deliver fewer.
    EXPECT_LE(sentDuring, window / 30 + 3);
    EXPECT_LE(mixedDuring, window / 10 + 3);

    engine->GIPSVE_StopSend(channel);
    engine->GIPSVE_EnableExternalMediaProcessing(0, GIPS_PLAYBACK_ALL_CHANNELS_MIXED, 0, nullptr);
    DeleteVoiceEngineLib(engine);
    // The wait also keeps the transport, the sink and the counters, all locals of this test, alive
    // while the audio thread winds down.
    EXPECT_EQ(1, VETest_WaitIdle(10000)) << "the audio thread ends by itself";
}

} // namespace
