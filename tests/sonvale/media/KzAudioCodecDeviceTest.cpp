// The codec wrappers on Wine's wave devices: what they decode onto a play
// channel is what the device plays (ALSA's file plugin, set up by CTest,
// writes it to a file), and they code frames taken from a record channel
// (which records silence here).
#include "KzAudioChannel.h"
#include "KzAudioCodec.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The two markers differ only in their last byte, so a comparison must cover all four to tell
// silence from a held frame.
const uint8_t kSilenceMarker[4] = {0x77, 0x27, 0x89, 0xCF};
const uint8_t kHoldMarker[4] = {0x77, 0x27, 0x89, 0xD0};

// Buffers come back when the device is done with them, so a fully free ring is the sign that the
// queued sound has been played.
class TestPlayChannel : public CKzAudioPlayChannel
{
public:
    // Waits until the device has handed every buffer back.
    bool WaitAllPlayed()
    {
        // Polls at most 500 times with 10 ms between, so a device that is stuck makes the call
        // fail after about 5 seconds instead of hanging.
        for (int tries = 0; tries < 500; tries++) {
            bool all = true;
            for (unsigned i = 0; i < GetBufferCount(); i++)
                all = all && Buffer(i).IsFree();
            if (all)
                return true;
            Sleep(10);
        }
        return false;
    }
};

class TestRecordChannel : public CKzAudioRecordChannel
{
public:
    unsigned Index() const { return m_index; }
};

// An unset variable gives an empty string, because building a std::string from a null pointer is
// not allowed. SetUp turns the empty path into a failure.
std::string PlayedFile()
{
    const char* path = std::getenv("VELMAR_PLAYBACK_FILE");
    return path ? path : "";
}

std::vector<short> ReadPlayed()
{
    return ReadPcmFile(PlayedFile());
}

// Checks that the blocks were played in order: each one whole, after the
// one before it (the device may put silence between them).
void ExpectPlayedInOrder(const std::vector<short>& played, const std::vector<std::vector<short>>& blocks)
{
    // The search start only moves forward, so a block that is expected twice must also have been
    // played twice.
    auto from = played.begin();
    for (size_t b = 0; b < blocks.size(); b++) {
        // The match is exact, sample for sample: a lost, shifted or altered sample inside a block
        // makes the search fail.
        auto at = std::search(from, played.end(), blocks[b].begin(), blocks[b].end());
        // Stops before the end iterator is moved past the data below. A fatal assertion leaves
        // only this helper, so the calling test goes on.
        ASSERT_NE(played.end(), at) << "block " << b << " of " << blocks.size() << " was not played after block "
                                    << b - 1 << " (" << played.size() << " samples played)";
        from = at + blocks[b].size();
    }
}

class KzAudioCodecDeviceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test plays sound
        // without a file to check.
        ASSERT_FALSE(PlayedFile().empty()) << "run by CTest, which sets the ALSA file device up";
        // Output of an earlier test could otherwise satisfy the search. The result is ignored,
        // since the file may not exist yet.
        std::remove(PlayedFile().c_str());
    }

    // The length should be one decoded frame of the codec under test: 320 bytes for the 160
    // samples of GSM, 480 bytes for the 240 samples of iLBC.
    void OpenPlay(uint32_t bufferBytes)
    {
        m_play.SetFormat(1, 8000, 16);
        m_play.SetBufferLength(bufferBytes);
        ASSERT_EQ(MMSYSERR_NOERROR, m_play.OpenDevice(0));
    }
    // The order matters: wait until the buffers are back, close the device, and read the file only
    // when nothing writes to it any more.
    std::vector<short> ClosePlayAndRead()
    {
        EXPECT_TRUE(m_play.WaitAllPlayed());
        m_play.CloseDevice();
        return ReadPlayed();
    }
    std::vector<std::vector<uint8_t>> Encode(CKzAudioCodec& codec, int frames, int samples)
    {
        // Each tone is made in one piece over all frames, so its phase runs on across frame
        // borders. The peaks add up to at most 9000, which fits a short.
        std::vector<short> signal = Tone(523, frames * samples, 6000);
        std::vector<short> other = Tone(1307, frames * samples, 3000);
        std::vector<std::vector<uint8_t>> out;
        for (int f = 0; f < frames; f++) {
            std::vector<short> pcm(samples);
            for (int i = 0; i < samples; i++)
                pcm[i] = static_cast<short>(signal[f * samples + i] + other[f * samples + i]);
            // 64 bytes leave room for the larger coded frame, the 50 bytes of iLBC; only the
            // reported length is kept.
            uint8_t coded[64];
            unsigned length = 0;
            EXPECT_EQ(KZ_CODEC_OK, codec.EncodeFrame(pcm.data(), &length, coded));
            out.emplace_back(coded, coded + length);
        }
        return out;
    }

    TestPlayChannel m_play;
};

// Each frame decoded in memory by a fresh codec of the kind.
template <class Codec>
std::vector<std::vector<short>> Decoded(const std::vector<std::vector<uint8_t>>& frames, int samples)
{
    // One decoder serves all the frames because both codecs carry state from one frame to the
    // next. Starting anew for each frame would give other samples than the player's codec.
    Codec reference;
    std::vector<std::vector<short>> blocks;
    for (const std::vector<uint8_t>& frame : frames) {
        std::vector<short> pcm(samples);
        EXPECT_GT(reference.DecodeFrame(frame.data(), static_cast<int>(frame.size()), pcm.data()), 0);
        blocks.push_back(pcm);
    }
    return blocks;
}

// The division drops the fraction, so -3 and 4 give 7 / 2 = 3, and the block must not be empty.
// Going through int keeps the absolute value of -32768 in range.
unsigned MeanAbs(const std::vector<short>& block)
{
    unsigned long long sum = 0;
    for (short s : block)
        sum += std::abs(static_cast<int>(s));
    return static_cast<unsigned>(sum / block.size());
}

TEST_F(KzAudioCodecDeviceTest, GsmPlaysDecodedFramesHeldLevelsAndSilence)
{
    OpenPlay(320);
    CKzGSM610Codec encoder;
    std::vector<std::vector<uint8_t>> frames = Encode(encoder, 8, 160);
    std::vector<std::vector<short>> expected = Decoded<CKzGSM610Codec>(frames, 160);
    // A held frame repeats the high byte of the last sample in every byte.
    int high = (expected.back().back() >> 8) & 0xFF;
    ASSERT_NE(0, high) << "a fresh buffer's zeros would pass for the held level";
    // Builds the held sample from one byte put in both halves: a last sample of 0x1234 gives 0x12
    // and thus 0x1212. The mask above keeps a negative sample from spreading its sign bits.
    expected.push_back(std::vector<short>(160, static_cast<short>(high << 8 | high)));
    expected.push_back(std::vector<short>(160, 0));
    expected.push_back(expected[0]);   // the first frame again, so the silence lies between two blocks

    // A separate decoder starts in the same state as the reference did, so its output can be
    // compared exactly.
    CKzGSM610Codec codec;
    ASSERT_EQ(KZ_CODEC_OK, codec.AttachPlayChannel(&m_play));
    // For GSM the answer counts bytes of PCM played, 320 for each frame of 33 coded bytes.
    for (size_t f = 0; f < frames.size(); f++)
        ASSERT_EQ(320, codec.DecodeToPlayer(frames[f].data(), 33, 0)) << "frame " << f;
    EXPECT_EQ(MeanAbs(expected[frames.size() - 1]), codec.GetLevel());
    // Must directly follow the decoded frames, since the held level comes from the last sample
    // played.
    EXPECT_EQ(320, codec.DecodeToPlayer(kHoldMarker, 4, 0));
    EXPECT_EQ(320, codec.DecodeToPlayer(kSilenceMarker, 4, 0));
    EXPECT_EQ(KZ_CODEC_BAD_LENGTH, codec.DecodeToPlayer(frames[0].data(), 34, 0)) << "nothing is played";
    // A new codec is needed for the repeated frame: the used one has state from eight frames and
    // would not reproduce the first block.
    CKzGSM610Codec again;
    again.AttachPlayChannel(&m_play);
    ASSERT_EQ(320, again.DecodeToPlayer(frames[0].data(), 33, 0));

    ExpectPlayedInOrder(ClosePlayAndRead(), expected);
}

// Three frames of 33 bytes in one call fill three ring buffers of 320 bytes, hence the answer of
// 960.
TEST_F(KzAudioCodecDeviceTest, GsmPlaysEveryFrameOfALongerCall)
{
    OpenPlay(320);
    CKzGSM610Codec encoder;
    std::vector<std::vector<uint8_t>> frames = Encode(encoder, 3, 160);
    std::vector<uint8_t> joined;
    for (const std::vector<uint8_t>& frame : frames)
        joined.insert(joined.end(), frame.begin(), frame.end());
    std::vector<std::vector<short>> expected = Decoded<CKzGSM610Codec>(frames, 160);

    CKzGSM610Codec codec;
    codec.AttachPlayChannel(&m_play);
    EXPECT_EQ(960, codec.DecodeToPlayer(joined.data(), static_cast<int>(joined.size()), 0));
    ExpectPlayedInOrder(ClosePlayAndRead(), expected);
}

TEST_F(KzAudioCodecDeviceTest, ILBCPlaysDecodedFramesAndSilence)
{
    OpenPlay(480);
    CKzILBCCodec encoder;
    std::vector<std::vector<uint8_t>> frames = Encode(encoder, 6, 240);
    for (const std::vector<uint8_t>& frame : frames)
        ASSERT_EQ(50u, frame.size());
    std::vector<std::vector<short>> expected = Decoded<CKzILBCCodec>(frames, 240);
    expected.push_back(std::vector<short>(240, 0));   // the silence marker
    expected.push_back(std::vector<short>(240, 0));   // a frame it cannot read

    CKzILBCCodec codec;
    codec.AttachPlayChannel(&m_play);
    // iLBC answers with the coded bytes it consumed, 50 here, and not with the bytes played as GSM
    // does.
    for (size_t f = 0; f < frames.size(); f++)
        ASSERT_EQ(50, codec.DecodeToPlayer(frames[f].data(), 50, 0)) << "frame " << f;
    EXPECT_EQ(MeanAbs(expected[frames.size() - 1]), codec.GetLevel());
    EXPECT_EQ(4, codec.DecodeToPlayer(kSilenceMarker, 4, 0));
    // The marker also resets the meter, which still held the level of the last decoded frame.
    EXPECT_EQ(0u, codec.GetLevel());
    // Unlike GSM, which refuses a wrong length and plays nothing, iLBC fills the frame's time with
    // silence and still returns the 40 bytes given.
    EXPECT_EQ(40, codec.DecodeToPlayer(frames[0].data(), 40, 0)) << "a frame it cannot read plays as silence";

    ExpectPlayedInOrder(ClosePlayAndRead(), expected);
}

// No decoder is involved: 160 samples are 320 bytes, exactly one buffer, and must reach the device
// unchanged.
TEST_F(KzAudioCodecDeviceTest, PlayPcmPlaysTheBytesAsGiven)
{
    OpenPlay(320);
    std::vector<short> tone = Tone(700, 160, 9000);
    CKzGSM610Codec codec;
    codec.AttachPlayChannel(&m_play);
    ASSERT_EQ(KZ_CODEC_OK, codec.PlayPcm(reinterpret_cast<const uint8_t*>(tone.data()), 320));
    ExpectPlayedInOrder(ClosePlayAndRead(), {tone});
}

TEST(KzAudioCodecRecordTest, CodesFramesTakenFromTheRecordChannel)
{
    // Only the first and the last of the 40 coded lengths are compared, because the frame at which
    // iLBC turns to markers is not fixed here.
    struct Row {
        const char* codec;
        int vad;
        uint32_t bufferBytes;
        unsigned firstLength;   // the recorder gives silence
        unsigned lastLength;
    } rows[] = {
        {"iLBC", 0, 480, 50, 50},
        // The detector's start-up energy and hangover code the first frames.
        {"iLBC", 1, 480, 50, 4},
        {"GSM", 0, 320, 33, 33},
        {"GSM", 1, 320, 4, 4},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.codec) + " VAD " + std::to_string(row.vad));
        // The cast gives both branches of the conditional a common type; pointers to two sibling
        // classes would not convert to each other.
        std::unique_ptr<CKzAudioCodec> codec(std::string(row.codec) == "iLBC"
                                                 ? static_cast<CKzAudioCodec*>(new CKzILBCCodec)
                                                 : new CKzGSM610Codec);
        codec->SetVadEnabled(row.vad);
        TestRecordChannel record;
        record.SetFormat(1, 8000, 16);
        record.SetBufferLength(row.bufferBytes);
        codec->AttachRecordChannel(&record);
        uint8_t out[64];
        unsigned length = 0;
        // An attached channel without an open device counts as a failure, which is a different
        // answer from having no channel attached.
        EXPECT_EQ(KZ_CODEC_FAILED, codec->EncodeFromRecorder(out, &length, nullptr)) << "no device yet";

        ASSERT_EQ(MMSYSERR_NOERROR, record.OpenDevice(0));
        std::vector<unsigned> lengths;
        for (int i = 0; i < 40; i++) {
            // One buffer holds bufferBytes / 2 samples, 240 for iLBC. The filling of 1234 proves
            // that the zeros found later were really copied in.
            std::vector<short> copy(row.bufferBytes / 2, 1234);
            ASSERT_EQ(KZ_CODEC_OK, codec->EncodeFromRecorder(out, &length, copy.data())) << "frame " << i;
            lengths.push_back(length);
            EXPECT_EQ(std::vector<short>(copy.size(), 0), copy) << "frame " << i << ": the recorded samples";
        }
        // 40 frames in a ring of 32 leave the index at 8, if each frame used and released exactly
        // one buffer.
        EXPECT_EQ(40u % record.GetBufferCount(), record.Index()) << "every buffer went back to the device";
        EXPECT_EQ(row.firstLength, lengths.front());
        EXPECT_EQ(row.lastLength, lengths.back());
        record.CloseDevice();
    }
}

} // namespace
