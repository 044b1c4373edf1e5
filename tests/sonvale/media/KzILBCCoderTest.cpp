// The iLBC encoder and decoder wrappers: both frame modes round trip, what
// they refuse, and that the float entry points and Reset code the same
// stream as the 16-bit ones.
#include "KzILBCCoder.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Frame sizes that go with a mode: PCM samples taken in and coded bytes given out. The numbers are
// written out here so that the wrappers' own answers are checked against something independent.
struct ModeCase {
    int mode;
    int samples;
    int bytes;
};

// At iLBC's 8 kHz rate 160 samples last 20 ms and 240 last 30 ms.
const ModeCase kModes[] = {{KZ_ILBC_MODE_20MS, 160, 38}, {KZ_ILBC_MODE_30MS, 240, 50}};

// Create hands the object back through its first argument, and the unique_ptr then owns it. An
// ASSERT cannot be used in a function that returns a value, so a failed Create marks the test
// failed and the pointer is still returned.
std::unique_ptr<CKzILBCEncoder> MakeEncoder(int mode)
{
    CKzILBCEncoder* encoder = nullptr;
    EXPECT_EQ(1, CKzILBCEncoder::Create(&encoder, mode));
    return std::unique_ptr<CKzILBCEncoder>(encoder);
}

std::unique_ptr<CKzILBCDecoder> MakeDecoder(int mode)
{
    CKzILBCDecoder* decoder = nullptr;
    EXPECT_EQ(1, CKzILBCDecoder::Create(&decoder, mode, 1));
    return std::unique_ptr<CKzILBCDecoder>(decoder);
}

// Every whole frame of the signal, coded back to back.
std::vector<uint8_t> EncodeAll(CKzILBCEncoder& encoder, const std::vector<short>& signal)
{
    // Samples left over after the last whole frame are not coded: 8000 samples in 240-sample
    // frames give 33 frames and leave 80 out.
    int samples = encoder.SamplesPerFrame();
    std::vector<uint8_t> stream;
    for (size_t at = 0; at + samples <= signal.size(); at += samples) {
        // Large enough for the longer coded frame, 50 bytes.
        uint8_t frame[64];
        unsigned length = 0;
        EXPECT_EQ(1, encoder.Encode(signal.data() + at, samples, frame, &length));
        stream.insert(stream.end(), frame, frame + length);
    }
    return stream;
}

std::vector<short> DecodeAll(CKzILBCDecoder& decoder, const std::vector<uint8_t>& stream)
{
    std::vector<short> out;
    // Steps by the decoder's own coded length, because Decode refuses a normal frame of another
    // length. A shorter tail is skipped.
    for (size_t at = 0; at + decoder.CodedBytes() <= stream.size(); at += decoder.CodedBytes()) {
        short pcm[KZ_ILBC_MAX_SAMPLES];
        unsigned samples = 0;
        EXPECT_EQ(1, decoder.Decode(stream.data() + at, decoder.CodedBytes(), pcm, &samples, KZ_ILBC_NORMAL_FRAME));
        out.insert(out.end(), pcm, pcm + samples);
    }
    return out;
}

TEST(KzILBCCoderTest, CreationTakesTwoModes)
{
    CKzILBCEncoder* encoder = nullptr;
    CKzILBCDecoder* decoder = nullptr;
    // 20 and 30 are here because a caller might pass the duration in milliseconds instead of the
    // mode constant.
    for (int mode : {-1, 2, 20, 30}) {
        EXPECT_EQ(0, CKzILBCEncoder::Create(&encoder, mode)) << "mode " << mode;
        EXPECT_EQ(0, CKzILBCDecoder::Create(&decoder, mode, 1)) << "mode " << mode;
    }
    // Both pointers went through four refused calls, so a refusal must not store anything in them.
    EXPECT_EQ(nullptr, encoder);
    EXPECT_EQ(nullptr, decoder);
    // The mode is a valid one here, which leaves the null out-pointer as the reason for refusal.
    EXPECT_EQ(0, CKzILBCEncoder::Create(nullptr, KZ_ILBC_MODE_30MS));
    EXPECT_EQ(0, CKzILBCDecoder::Create(nullptr, KZ_ILBC_MODE_30MS, 1));

    for (const ModeCase& c : kModes) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        auto enc = MakeEncoder(c.mode);
        auto dec = MakeDecoder(c.mode);
        ASSERT_TRUE(enc && dec);
        EXPECT_EQ(c.samples, enc->SamplesPerFrame());
        EXPECT_EQ(c.bytes, enc->CodedBytes());
        EXPECT_EQ(c.samples, dec->SamplesPerFrame());
        EXPECT_EQ(c.bytes, dec->CodedBytes());
    }
}

TEST(KzILBCCoderTest, ToneComesBackAfterAligning)
{
    for (const ModeCase& c : kModes) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        std::vector<short> tone = Tone(440, 8000);
        auto enc = MakeEncoder(c.mode);
        auto dec = MakeDecoder(c.mode);
        std::vector<uint8_t> stream = EncodeAll(*enc, tone);
        // The integer division drops the partial frame: 8000 / 160 * 38 is 1900 bytes, and 8000 /
        // 240 * 50 is 33 * 50 = 1650 bytes.
        ASSERT_EQ(8000 / c.samples * c.bytes, static_cast<int>(stream.size()));
        std::vector<short> decoded = DecodeAll(*dec, stream);
        ASSERT_EQ(8000 / c.samples * c.samples, static_cast<int>(decoded.size()));
        int lag = 0;
        // The codec is lossy and its output may trail the input, so the tone is judged by its
        // signal-to-noise ratio at the best alignment and not sample by sample.
        double snr = BestSnr(tone, decoded, 1000, 4000, 400, &lag);
        EXPECT_GT(snr, 20.0) << "lag " << lag;
    }
}

TEST(KzILBCCoderTest, EncoderRefusesAFrameOfAnotherSize)
{
    auto enc = MakeEncoder(KZ_ILBC_MODE_30MS);
    // Two frames long, so that the 480-sample row points at real samples and is refused for its
    // count alone.
    std::vector<short> pcm(480, 1000);
    uint8_t out[64] = {};
    // A value no frame length here takes: if it is still 77 after a call, the refused call did not
    // write the length.
    unsigned length = 77;
    struct Row {
        const char* what;
        const short* pcm;
        int samples;
        uint8_t* out;
        unsigned* length;
    } rows[] = {
        {"20 ms frame to a 30 ms encoder", pcm.data(), 160, out, &length},
        {"two frames", pcm.data(), 480, out, &length},
        {"no samples", nullptr, 240, out, &length},
        {"no output", pcm.data(), 240, nullptr, &length},
        {"no length", pcm.data(), 240, out, nullptr},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(0, enc->Encode(row.pcm, row.samples, row.out, row.length)) << row.what;
        EXPECT_EQ(77u, length) << row.what;
    }
    EXPECT_EQ(0, enc->EncodeFloat(nullptr, 240, out, &length));
}

TEST(KzILBCCoderTest, DecoderReadsOnlyItsOwnFrameLength)
{
    auto enc = MakeEncoder(KZ_ILBC_MODE_30MS);
    auto dec = MakeDecoder(KZ_ILBC_MODE_30MS);
    std::vector<uint8_t> stream = EncodeAll(*enc, Tone(440, 2400));
    // Ten frames make 500 bytes, cut here to 64. The 100-byte length below then claims more than
    // the vector holds, so it has to be refused before the bytes are read.
    stream.resize(64, 0);
    // 38 is a whole frame of the 20 ms mode, 49 and 51 lie on either side of the right length, and
    // 100 is two frames.
    for (unsigned length : {40u, 38u, 49u, 51u, 100u}) {
        short pcm[KZ_ILBC_MAX_SAMPLES];
        std::fill(pcm, pcm + KZ_ILBC_MAX_SAMPLES, 1234);
        unsigned samples = 99;
        EXPECT_EQ(0, dec->Decode(stream.data(), length, pcm, &samples, KZ_ILBC_NORMAL_FRAME)) << "length " << length;
        EXPECT_EQ(1234, pcm[0]) << "length " << length;
        EXPECT_EQ(99u, samples) << "length " << length;
    }
    short pcm[KZ_ILBC_MAX_SAMPLES];
    unsigned samples = 0;
    EXPECT_EQ(0, dec->Decode(stream.data(), 50, nullptr, &samples, KZ_ILBC_NORMAL_FRAME));
    EXPECT_EQ(0, dec->Decode(nullptr, 50, pcm, &samples, KZ_ILBC_NORMAL_FRAME));
    // Bytes, length and outputs are the same as in the accepted call below, so the frame mode 2 is
    // what gets refused.
    EXPECT_EQ(0, dec->Decode(stream.data(), 50, pcm, &samples, 2));
    EXPECT_EQ(1, dec->Decode(stream.data(), 50, pcm, &samples, KZ_ILBC_NORMAL_FRAME));
    EXPECT_EQ(240u, samples);
}

TEST(KzILBCCoderTest, LostFrameIsConcealedFromTheFramesBefore)
{
    std::vector<short> tone = Tone(440, 4800);
    auto enc = MakeEncoder(KZ_ILBC_MODE_30MS);
    auto dec = MakeDecoder(KZ_ILBC_MODE_30MS);
    // Twenty decoded frames give the decoder the history it conceals from; the samples themselves
    // are not needed.
    DecodeAll(*dec, EncodeAll(*enc, tone));
    struct Row {
        const char* what;
        const uint8_t* bytes;
        // A null pointer with length 0 counts as a lost frame even in normal mode, while null with
        // length 50 is refused in the test above.
        unsigned length;
        int mode;
    } rows[] = {{"lost-frame mode", nullptr, 0, KZ_ILBC_LOST_FRAME}, {"no bytes", nullptr, 0, KZ_ILBC_NORMAL_FRAME}};
    for (const Row& row : rows) {
        std::vector<short> pcm(KZ_ILBC_MAX_SAMPLES, 0);
        unsigned samples = 0;
        ASSERT_EQ(1, dec->Decode(row.bytes, row.length, pcm.data(), &samples, row.mode)) << row.what;
        EXPECT_EQ(240u, samples) << row.what;
        // One 240-sample frame holds only about 13 cycles of 440 Hz, hence the wide tolerance.
        EXPECT_NEAR(440, DominantFrequency(pcm), 30) << row.what << ": the tone goes on";
    }
}

TEST(KzILBCCoderTest, FloatEntryPointsCodeTheSameStream)
{
    // Twice full scale as floats: the encoder sees the clipped 16-bit signal.
    std::vector<short> tone = Tone(700, 2400, 16000);
    std::vector<short> clipped = tone;
    // The product is an int, so it cannot overflow before clipping: 5000 becomes 20000, while
    // 10000 becomes 40000 and is cut to 32767.
    for (short& s : clipped)
        s = static_cast<short>(std::max(-32768, std::min(32767, 4 * s)));
    auto byShort = MakeEncoder(KZ_ILBC_MODE_30MS);
    std::vector<uint8_t> expected = EncodeAll(*byShort, clipped);

    auto byFloat = MakeEncoder(KZ_ILBC_MODE_30MS);
    std::vector<uint8_t> got;
    for (size_t at = 0; at + 240 <= tone.size(); at += 240) {
        float frame[240];
        // The floats keep the 16-bit scale and are not normalised to 1.0. Four times a short is
        // exact in a float, so no rounding can make the streams differ.
        for (int i = 0; i < 240; i++)
            frame[i] = 4.0f * tone[at + i];
        uint8_t out[64];
        unsigned length = 0;
        ASSERT_EQ(1, byFloat->EncodeFloat(frame, 240, out, &length));
        got.insert(got.end(), out, out + length);
    }
    EXPECT_EQ(expected, got);

    // Decoding moves a decoder's history on, so each entry point needs a decoder of its own to see
    // the same past.
    auto decShort = MakeDecoder(KZ_ILBC_MODE_30MS);
    auto decFloat = MakeDecoder(KZ_ILBC_MODE_30MS);
    for (size_t at = 0; at < expected.size(); at += 50) {
        short pcm[240];
        float pcmFloat[240];
        unsigned samples = 0, floatSamples = 0;
        ASSERT_EQ(1, decShort->Decode(expected.data() + at, 50, pcm, &samples, KZ_ILBC_NORMAL_FRAME));
        ASSERT_EQ(1, decFloat->DecodeFloat(expected.data() + at, 50, pcmFloat, &floatSamples, KZ_ILBC_NORMAL_FRAME));
        ASSERT_EQ(samples, floatSamples);
        for (unsigned i = 0; i < samples; i++)
            ASSERT_EQ(pcm[i], pcmFloat[i]) << "frame " << at / 50 << " sample " << i;
    }
}

TEST(KzILBCCoderTest, ResetForgetsTheHistory)
{
    std::vector<short> first = Tone(300, 2400);
    std::vector<short> second = Tone(900, 2400);
    auto fresh = MakeEncoder(KZ_ILBC_MODE_30MS);
    std::vector<uint8_t> expected = EncodeAll(*fresh, second);

    auto used = MakeEncoder(KZ_ILBC_MODE_30MS);
    EncodeAll(*used, first);
    // Without this check the test would prove nothing, since equal streams after Reset could also
    // come from an encoder that keeps no history.
    EXPECT_NE(expected, EncodeAll(*used, second)) << "history changes the stream";
    used->Reset();
    EXPECT_EQ(expected, EncodeAll(*used, second));

    auto freshDecoder = MakeDecoder(KZ_ILBC_MODE_30MS);
    std::vector<short> expectedPcm = DecodeAll(*freshDecoder, expected);
    auto usedDecoder = MakeDecoder(KZ_ILBC_MODE_30MS);
    // The encoder has already coded the other tone, which does not matter: these frames serve only
    // to give the decoder a past that Reset must drop.
    DecodeAll(*usedDecoder, EncodeAll(*fresh, first));
    usedDecoder->Reset();
    EXPECT_EQ(expectedPcm, DecodeAll(*usedDecoder, expected));
}

} // namespace
