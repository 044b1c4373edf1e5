// The codec wrappers on frames in memory: round trips judged by SNR after
// aligning, frame classes and markers, the silence decisions of both
// encoders, and what each operation refuses.
#include "KzAudioChannel.h"
#include "KzAudioCodec.h"
#include "KzILBCCoder.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Used both ways in these tests: as input for the decoders and as the bytes expected from an
// encoder that found silence.
const uint8_t kSilenceMarker[4] = {0x77, 0x27, 0x89, 0xCF};
const uint8_t kHoldMarker[4] = {0x77, 0x27, 0x89, 0xD0};

// The expected shape of one codec's frames, so the same test body can run over both of them.
struct CodecCase {
    const char* name;
    // Returns a new object that the caller owns; the tests put it straight into a unique_ptr.
    std::function<CKzAudioCodec*()> make;
    int samples;
    int codedBytes;
    int pcmBytes;
    // For GSM, 20000 equals one frame of 160 samples at 8000 Hz. For iLBC, 90000 equals three
    // frames of 240 samples, so this value is not always the length of one frame.
    int packetMicroseconds;
};

const CodecCase kCodecs[] = {
    {"iLBC", [] { return new CKzILBCCodec; }, 240, 50, 480, 90000},
    {"GSM", [] { return new CKzGSM610Codec; }, 160, 33, 320, 20000},
};

// Frames coded one by one with EncodeFrame (VAD off for GSM; iLBC through
// EncodeWithVad with detection off, as the controllers call it).
std::vector<std::vector<uint8_t>> EncodeFrames(CKzAudioCodec& codec, const std::vector<short>& signal, int samples)
{
    std::vector<std::vector<uint8_t>> frames;
    // Null for GSM, which selects plain EncodeFrame below.
    auto* ilbc = dynamic_cast<CKzILBCCodec*>(&codec);
    // Only whole frames are coded and a shorter tail is dropped: 8000 samples give 33 iLBC frames
    // and leave 80 samples over.
    for (size_t at = 0; at + samples <= signal.size(); at += samples) {
        uint8_t out[64] = {};
        unsigned length = 0;
        int result = ilbc ? ilbc->EncodeWithVad(signal.data() + at, &length, out, 0)
                          : codec.EncodeFrame(signal.data() + at, &length, out);
        EXPECT_EQ(KZ_CODEC_OK, result);
        frames.emplace_back(out, out + length);
    }
    return frames;
}

// A frame that cannot be decoded leaves its zeros in place, so the output keeps its length and
// later frames stay aligned. The codec must be fresh if the result is to be compared with another
// decoding.
std::vector<short> DecodeFrames(CKzAudioCodec& codec, const std::vector<std::vector<uint8_t>>& frames, int samples)
{
    std::vector<short> out;
    for (const std::vector<uint8_t>& frame : frames) {
        std::vector<short> pcm(samples);
        codec.DecodeFrame(frame.data(), static_cast<int>(frame.size()), pcm.data());
        out.insert(out.end(), pcm.begin(), pcm.end());
    }
    return out;
}

TEST(KzAudioCodecTest, FrameShapes)
{
    for (const CodecCase& c : kCodecs) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CKzAudioCodec> codec(c.make());
        EXPECT_EQ(c.codedBytes, codec->GetCodedFrameBytes());
        EXPECT_EQ(c.pcmBytes, codec->GetPcmFrameBytes());
        EXPECT_EQ(c.packetMicroseconds, codec->GetPacketDuration());
        EXPECT_EQ(KZ_CODEC_UNSUPPORTED, codec->ReservedOperation1(5));
        EXPECT_EQ(KZ_CODEC_UNSUPPORTED, codec->ReservedOperation2(5));
        // The answer is the new setting and not the previous one, which the second call shows by
        // returning 0 after a 1.
        EXPECT_EQ(1, codec->SetVadEnabled(1));
        EXPECT_EQ(0, codec->SetVadEnabled(0));
    }
}

// Two tones whose sum does not repeat within the lag search.
std::vector<short> TwoTones(int samples)
{
    // A single tone would match itself again after each period and hide a wrong offset. The peaks
    // of 5000 and 4000 together stay within a short.
    std::vector<short> low = Tone(437, samples, 5000);
    std::vector<short> high = Tone(1171, samples, 4000);
    for (int i = 0; i < samples; i++)
        low[i] = static_cast<short>(low[i] + high[i]);
    return low;
}

TEST(KzAudioCodecTest, RoundTripKeepsTheSignalAfterAligning)
{
    // Both come back about 17 dB over their coding noise; a frame lost,
    // doubled or read at the wrong offset would leave nothing near that.
    for (const CodecCase& c : kCodecs) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CKzAudioCodec> encoder(c.make());
        // Coding and decoding use separate objects, as at the two ends of a call, so the decoder
        // has nothing but the coded bytes to go by.
        std::unique_ptr<CKzAudioCodec> decoder(c.make());
        std::vector<short> signal = TwoTones(8000);
        std::vector<std::vector<uint8_t>> frames = EncodeFrames(*encoder, signal, c.samples);
        for (const std::vector<uint8_t>& frame : frames)
            ASSERT_EQ(static_cast<size_t>(c.codedBytes), frame.size());
        std::vector<short> decoded = DecodeFrames(*decoder, frames, c.samples);
        // Integer division gives the whole frames: 7920 samples for iLBC, all 8000 for GSM.
        ASSERT_EQ(signal.size() / c.samples * c.samples, decoded.size());
        // The limit leaves about 5 dB below the usual result, so small numeric differences do not
        // fail the test.
        EXPECT_GT(BestSnr(signal, decoded, 1000, 4000, 400), 12.0);
    }
}

TEST(KzAudioCodecTest, DecodeFramesMatchesFrameByFrame)
{
    for (const CodecCase& c : kCodecs) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CKzAudioCodec> encoder(c.make());
        // 1440 samples divide evenly for both codecs, into 6 iLBC frames or 9 GSM frames, so no
        // tail is lost.
        std::vector<std::vector<uint8_t>> frames = EncodeFrames(*encoder, Tone(500, 6 * 240), c.samples);
        std::vector<uint8_t> stream;
        for (const std::vector<uint8_t>& frame : frames)
            stream.insert(stream.end(), frame.begin(), frame.end());
        int count = static_cast<int>(frames.size());

        std::unique_ptr<CKzAudioCodec> oneByOne(c.make());
        std::vector<short> expected = DecodeFrames(*oneByOne, frames, c.samples);
        // A third codec with no history is needed, because the one above has already moved its
        // decoder state through the stream.
        std::unique_ptr<CKzAudioCodec> together(c.make());
        // Prefilled with a value other than silence, so a frame that was skipped would show up in
        // the comparison.
        std::vector<short> got(count * c.samples, 1234);
        ASSERT_EQ(KZ_CODEC_OK, together->DecodeFrames(stream.data(), count, got.data()));
        EXPECT_EQ(expected, got);

        // Missing buffers are reported with the no-channel code, although this operation works in
        // memory only.
        EXPECT_EQ(KZ_CODEC_NO_CHANNEL, together->DecodeFrames(nullptr, count, got.data()));
        EXPECT_EQ(KZ_CODEC_NO_CHANNEL, together->DecodeFrames(stream.data(), count, nullptr));
    }
    CKzGSM610Codec gsm;
    short pcm[160];
    uint8_t frame[33] = {0xD0};
    EXPECT_EQ(KZ_CODEC_NO_CHANNEL, gsm.DecodeFrames(frame, 0, pcm)) << "GSM needs a count";
}

TEST(KzAudioCodecTest, ClassifyFrame)
{
    std::vector<uint8_t> normal(50, 0x5A);
    // An expected 0 stands for an ordinary coded frame. A null pointer is classed as a hold even
    // with a length of 4, so the pointer has to be tested before the bytes are read.
    struct Row {
        const char* what;
        const uint8_t* bytes;
        int length;
        int expected;
    } rows[] = {
        {"silence marker", kSilenceMarker, 4, KZ_FRAME_SILENCE},
        {"hold marker", kHoldMarker, 4, KZ_FRAME_HOLD},
        {"null frame", nullptr, 4, KZ_FRAME_HOLD},
        {"coded frame", normal.data(), 50, 0},
        {"marker bytes in a frame too short to hold the word", kSilenceMarker, 3, 0},
    };
    CKzGSM610Codec codec;
    for (const Row& row : rows)
        EXPECT_EQ(row.expected, codec.ClassifyFrame(row.bytes, row.length)) << row.what;
}

TEST(KzAudioCodecTest, CheckSilence)
{
    // The first quiet samples get one value and the rest of the 160 get the other, which sets the
    // share of quiet samples exactly.
    auto frame = [](int quiet, short quietValue, short loudValue) {
        std::vector<short> pcm(160, loudValue);
        std::fill(pcm.begin(), pcm.begin() + quiet, quietValue);
        return pcm;
    };
    // More than nine tenths must be quiet: 145 of 160 samples pass, while 144, exactly nine
    // tenths, do not.
    struct Row {
        const char* what;
        int vad;
        std::vector<short> pcm;
        int expected;
        // Computed whether or not VAD is on. With 145 zeros the other 15 samples give 15 * 1600 /
        // 160 = 150, and with 144 zeros 16 * 1600 / 160 = 160. In the last row 80 samples count as
        // 0, so 80 * 100 / 160 leaves 50.
        unsigned meanAbs;
    } rows[] = {
        {"VAD off answers 0 for zeros", 0, frame(160, 0, 0), 0, 0},
        {"zeros", 1, frame(160, 0, 0), KZ_FRAME_SILENCE, 0},
        {"quiet noise", 1, frame(160, -63, 63), KZ_FRAME_SILENCE, 63},
        {"just over nine tenths quiet", 1, frame(145, 0, 1600), KZ_FRAME_SILENCE, 150},
        {"nine tenths quiet exactly", 1, frame(144, 0, 1600), 0, 160},
        {"a tone", 1, Tone(440, 160), 0, 5085},
        {"-32768 counts as 0 in the mean", 0, frame(80, -32768, 100), 0, 50},
    };
    for (const Row& row : rows) {
        CKzGSM610Codec codec;
        codec.SetVadEnabled(row.vad);
        // Starts at a value that no row expects, so an output that was never written cannot pass
        // for a mean of 0.
        unsigned meanAbs = 99;
        EXPECT_EQ(row.expected, codec.CheckSilence(row.pcm.data(), 160, &meanAbs)) << row.what;
        EXPECT_EQ(row.meanAbs, meanAbs) << row.what;
    }
    CKzGSM610Codec codec;
    codec.SetVadEnabled(1);
    unsigned meanAbs = 99;
    short one = 0;
    EXPECT_EQ(KZ_FRAME_HOLD, codec.CheckSilence(nullptr, 160, &meanAbs));
    // A count of zero must be answered before the mean is divided by it; the mean is then set to
    // 0.
    EXPECT_EQ(0, codec.CheckSilence(&one, 0, &meanAbs));
    EXPECT_EQ(0u, meanAbs);
}

// The decision is made for each frame by itself: the very first quiet frame already becomes a
// 4-byte marker, with no run-in.
TEST(KzAudioCodecTest, GsmEncoderMarksSilentFramesWhileVadIsOn)
{
    struct Row {
        const char* what;
        int vad;
        std::vector<short> pcm;
        unsigned length;
        // The level is the mean absolute sample of the frame, and it is kept for silent frames
        // too: a constant 40 reports 40 although only a marker is sent.
        int vadLevel;
    } rows[] = {
        {"zeros, VAD off", 0, std::vector<short>(160, 0), 33, 0},
        {"zeros, VAD on", 1, std::vector<short>(160, 0), 4, 0},
        {"quiet noise, VAD on", 1, std::vector<short>(160, 40), 4, 40},
        {"a tone, VAD on", 1, Tone(440, 160), 33, 5085},
    };
    for (const Row& row : rows) {
        CKzGSM610Codec codec;
        codec.SetVadEnabled(row.vad);
        uint8_t out[33] = {};
        unsigned length = 0;
        ASSERT_EQ(KZ_CODEC_OK, codec.EncodeFrame(row.pcm.data(), &length, out)) << row.what;
        EXPECT_EQ(row.length, length) << row.what;
        EXPECT_EQ(row.vadLevel, codec.GetVadLevel()) << row.what;
        // The length tells the two kinds of output apart: 4 bytes must be the marker, and 33 bytes
        // must begin with the nibble 0xD.
        if (length == 4)
            EXPECT_EQ(0, std::memcmp(kSilenceMarker, out, 4)) << row.what;
        else
            EXPECT_EQ(0xD, out[0] >> 4) << row.what << ": a GSM 06.10 frame";
    }
    CKzGSM610Codec codec;
    uint8_t out[33];
    unsigned length = 0;
    short pcm[160] = {};
    EXPECT_EQ(KZ_CODEC_FAILED, codec.EncodeFrame(nullptr, &length, out));
    EXPECT_EQ(KZ_CODEC_FAILED, codec.EncodeFrame(pcm, &length, nullptr));
}

TEST(KzAudioCodecTest, GsmDirectionsDoNotDisturbEachOther)
{
    // One codec coding and decoding in turn gives what two codecs, one for
    // each direction, give.
    std::vector<short> speechLike = Tone(300, 3200, 6000);
    std::vector<short> other = Tone(700, 3200, 4000);
    for (size_t i = 0; i < speechLike.size(); i++)
        speechLike[i] = static_cast<short>(speechLike[i] + other[i]);
    // These two codecs work in one direction only and provide the reference for both results.
    CKzGSM610Codec encodeOnly;
    std::vector<std::vector<uint8_t>> expectedFrames = EncodeFrames(encodeOnly, speechLike, 160);
    CKzGSM610Codec decodeOnly;
    std::vector<short> expectedPcm = DecodeFrames(decodeOnly, expectedFrames, 160);

    CKzGSM610Codec both;
    // Coding and decoding alternate within each frame, so state shared by the two directions would
    // change the output within a frame or two.
    for (size_t f = 0; f < expectedFrames.size(); f++) {
        uint8_t out[33];
        unsigned length = 0;
        ASSERT_EQ(KZ_CODEC_OK, both.EncodeFrame(speechLike.data() + f * 160, &length, out));
        ASSERT_EQ(expectedFrames[f], std::vector<uint8_t>(out, out + length)) << "frame " << f;
        short pcm[160];
        // GSM answers with the coded bytes it was given, not with the number of samples.
        ASSERT_EQ(33, both.DecodeFrame(expectedFrames[f].data(), 33, pcm));
        ASSERT_EQ(std::vector<short>(expectedPcm.begin() + f * 160, expectedPcm.begin() + (f + 1) * 160),
                  std::vector<short>(pcm, pcm + 160))
            << "frame " << f;
    }
}

TEST(KzAudioCodecTest, DecodeFrameOfMarkersAndBadFrames)
{
    CKzGSM610Codec gsm;
    CKzILBCCodec ilbc;
    // One byte longer than a frame, so the same data serves for a short length of 32 and an excess
    // one of 34.
    std::vector<uint8_t> gsmFrame(34, 0xD5);
    // Takes a real frame from the encoder, as 240 samples give exactly one. The decoder inside the
    // same object has not been used yet.
    std::vector<uint8_t> ilbcFrame = EncodeFrames(ilbc, Tone(440, 240), 240).at(0);
    struct Row {
        const char* what;
        CKzAudioCodec* codec;
        const uint8_t* bytes;
        int length;
        int result;
        short first;   // pcm[0] afterwards; 1234 untouched
    } rows[] = {
        {"GSM silence marker: zeros", &gsm, kSilenceMarker, 4, 4, 0},
        {"GSM frame one byte short", &gsm, gsmFrame.data(), 32, 0, 1234},
        {"GSM hold marker is no frame", &gsm, kHoldMarker, 4, 0, 1234},
        {"GSM null frame", &gsm, nullptr, 33, 0, 1234},
        {"iLBC silence marker", &ilbc, kSilenceMarker, 4, 0, 1234},
        {"iLBC frame of 40 bytes", &ilbc, ilbcFrame.data(), 40, 0, 1234},
        {"iLBC null frame", &ilbc, nullptr, 50, 0, 1234},
    };
    for (const Row& row : rows) {
        // 240 samples are enough for either codec, and the filling shows whether a refused frame
        // left the output alone.
        std::vector<short> pcm(240, 1234);
        EXPECT_EQ(row.result, row.codec->DecodeFrame(row.bytes, row.length, pcm.data())) << row.what;
        EXPECT_EQ(row.first, pcm[0]) << row.what;
    }
    std::vector<short> pcm(240, 1234);
    // iLBC answers with samples, 240 for a frame of 50 bytes, while GSM below returns the input
    // length. Callers cannot treat the two results alike.
    EXPECT_EQ(240, ilbc.DecodeFrame(ilbcFrame.data(), 50, pcm.data()));
    EXPECT_EQ(34, gsm.DecodeFrame(gsmFrame.data(), 34, pcm.data())) << "one frame read, the length returned";
}

TEST(KzAudioCodecTest, ILBCEncoderMarksSilenceAndDropsTheVadLevelAfterThreeFrames)
{
    CKzILBCCodec codec;
    std::vector<short> zeros(240, 0);
    uint8_t out[64];
    unsigned length = 0;
    ASSERT_EQ(KZ_CODEC_OK, codec.EncodeWithVad(zeros.data(), &length, out, 0));
    EXPECT_EQ(50u, length) << "with detection off every frame is coded";

    // A steady low hum is loud on the meter, but the detector learns it as
    // its floor and then hears silence.
    std::vector<short> hum = Tone(100, 240 * 1400, 16000);
    // Keeps length and level of each frame as they were right after coding, since the codec itself
    // only holds the latest level.
    struct Frame {
        unsigned length;
        int vadLevel;
    };
    std::vector<Frame> frames;
    int markers = 0;
    for (size_t at = 0; at + 240 <= hum.size() && markers < 6; at += 240) {
        ASSERT_EQ(KZ_CODEC_OK, codec.EncodeWithVad(hum.data() + at, &length, out, 1));
        frames.push_back({length, codec.GetVadLevel()});
        if (length == 4) {
            markers++;
            ASSERT_EQ(0, std::memcmp(kSilenceMarker, out, 4));
        }
    }
    ASSERT_EQ(6, markers) << "the hum was never learned";
    // The loop ended on the sixth marker, so the last six entries are the silent run, provided
    // that it had no gaps. The length check on each of them proves that.
    size_t first = frames.size() - 6;
    // Guards the look at the frame before the run, where index first - 1 would wrap round for an
    // unsigned 0.
    ASSERT_GT(first, 0u);
    EXPECT_EQ(50u, frames[first - 1].length);
    EXPECT_EQ(8, frames[first - 1].vadLevel) << "the meter of the hum before it went silent";
    for (size_t i = first; i < frames.size(); i++) {
        EXPECT_EQ(4u, frames[i].length) << "silent frame " << i - first;
        // The first three silent frames still show the old level of 8, and from the fourth on it
        // is 0, so the meter does not flicker in short pauses.
        EXPECT_EQ(i - first < 3 ? 8 : 0, frames[i].vadLevel) << "silent frame " << i - first;
    }

    // Uses the start of the same hum, so the level of 8 shows that the drop to 0 came from the
    // silent run and not from the signal.
    ASSERT_EQ(KZ_CODEC_OK, codec.EncodeWithVad(hum.data(), &length, out, 0));
    EXPECT_EQ(50u, length);
    EXPECT_EQ(8, codec.GetVadLevel()) << "coding without detection resets the run";
    EXPECT_EQ(KZ_CODEC_FAILED, codec.EncodeWithVad(nullptr, &length, out, 1));
    EXPECT_EQ(KZ_CODEC_FAILED, codec.EncodeWithVad(zeros.data(), &length, nullptr, 1));
}

// A codec whose encoder could not be made.
class ILBCCodecWithoutEncoder : public CKzILBCCodec
{
public:
    // The base constructor has run by now, so this takes away the encoder and leaves the rest of
    // the codec as it was made.
    ILBCCodecWithoutEncoder() { m_pEncoder.reset(); }
};

TEST(KzAudioCodecTest, ILBCFrameThatCannotBeCodedIsReportedAndNothingWritten)
{
    ILBCCodecWithoutEncoder codec;
    std::vector<short> hum = Tone(100, 240, 16000);
    uint8_t out[64];
    std::memset(out, 0xEE, sizeof out);
    // Both outputs get recognisable values, since a caller that misses the error must not find a
    // plausible length or half a frame.
    unsigned length = 77;
    EXPECT_EQ(KZ_CODEC_FAILED, codec.EncodeWithVad(hum.data(), &length, out, 0));
    EXPECT_EQ(77u, length);
    EXPECT_EQ(std::vector<uint8_t>(64, 0xEE), std::vector<uint8_t>(out, out + 64));
}

TEST(KzAudioCodecTest, ChannelOperationsWithoutChannels)
{
    for (const CodecCase& c : kCodecs) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<CKzAudioCodec> codec(c.make());
        uint8_t out[64];
        unsigned length = 0;
        std::vector<uint8_t> frame(c.codedBytes, 0xD5);
        EXPECT_EQ(KZ_CODEC_NO_CHANNEL, codec->EncodeFromRecorder(out, &length, nullptr));
        EXPECT_EQ(KZ_CODEC_NO_CHANNEL, codec->DecodeToPlayer(frame.data(), c.codedBytes, 0));
        // PlayPcm has its own answer for a missing channel, the general failure code and not the
        // no-channel one.
        EXPECT_EQ(KZ_CODEC_FAILED, codec->PlayPcm(frame.data(), c.codedBytes));
        // Null is refused when attaching, so it cannot be used to remove a channel; DetachChannels
        // is the way to do that.
        EXPECT_EQ(KZ_CODEC_FAILED, codec->AttachPlayChannel(nullptr));
        EXPECT_EQ(KZ_CODEC_FAILED, codec->AttachRecordChannel(nullptr));

        // Neither channel has a device open, so the refusals below come from the arguments alone.
        CKzAudioPlayChannel play;
        CKzAudioRecordChannel record;
        EXPECT_EQ(KZ_CODEC_OK, codec->AttachPlayChannel(&play));
        EXPECT_EQ(KZ_CODEC_OK, codec->AttachRecordChannel(&record));
        // A null buffer gives the same code as a missing channel, so that code alone does not say
        // which of the two was absent.
        EXPECT_EQ(KZ_CODEC_NO_CHANNEL, codec->DecodeToPlayer(nullptr, c.codedBytes, 0)) << "no input";
        EXPECT_EQ(KZ_CODEC_NO_CHANNEL, codec->EncodeFromRecorder(nullptr, &length, nullptr)) << "no output";
        EXPECT_EQ(KZ_CODEC_FAILED, codec->PlayPcm(frame.data(), 0));
        EXPECT_EQ(KZ_CODEC_OK, codec->DetachChannels());
        // Goes back to the answer given before attaching, which shows that the play channel is
        // really forgotten.
        EXPECT_EQ(KZ_CODEC_NO_CHANNEL, codec->DecodeToPlayer(frame.data(), c.codedBytes, 0));
    }
}

TEST(KzAudioCodecTest, GsmPlayerWantsWholeFrames)
{
    CKzGSM610Codec codec;
    CKzAudioPlayChannel play;
    // Without an open device, getting the bad-length code shows that the length is checked before
    // anything is played.
    codec.AttachPlayChannel(&play);
    std::vector<uint8_t> bytes(70, 0xD5);
    // Any positive multiple of 33 would be whole frames, and 65 is one byte short of two. Zero is
    // refused although it divides evenly. A length of 4 is left out because that is the size of a
    // marker.
    for (int length : {0, 1, 32, 34, 65}) {
        EXPECT_EQ(KZ_CODEC_BAD_LENGTH, codec.DecodeToPlayer(bytes.data(), length, 0)) << "length " << length;
    }
}

} // namespace
