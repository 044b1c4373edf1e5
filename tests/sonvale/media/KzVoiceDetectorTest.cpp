// The voice activity detector and level meter over synthetic signals: which
// frames it calls voice, how the noise floor learns a steady background,
// and the level steps.
#include "KzVoiceDetector.h"
#include "SignalTools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kFrame = 240;

// The pre-emphasis memory is shared by every detector of the process: a
// throwaway detector ends it on a zero sample, so each scenario starts alike.
void ZeroSharedPreEmphasis()
{
    CKzVoiceDetector throwaway;
    short zero = 0;
    throwaway.Process(&zero, 1);
}

// A stretch of signal: frames of a tone (0 Hz: silence) at an amplitude.
struct Stretch {
    int frames;
    double hertz;
    double amplitude;
};

std::vector<short> Signal(const std::vector<Stretch>& stretches)
{
    std::vector<short> out;
    for (const Stretch& s : stretches) {
        std::vector<short> part = s.hertz > 0 ? Tone(s.hertz, s.frames * kFrame, s.amplitude)
                                              : std::vector<short>(s.frames * kFrame, 0);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// One decision per frame, 'v' for voice and '.' for silence.
std::string Decisions(CKzVoiceDetector& detector, const std::vector<short>& signal)
{
    std::string out;
    for (size_t at = 0; at + kFrame <= signal.size(); at += kFrame)
        out += detector.Process(signal.data() + at, kFrame) ? 'v' : '.';
    return out;
}

TEST(KzVoiceDetectorTest, DecisionsOverSyntheticSignals)
{
    struct Row {
        const char* what;
        std::vector<Stretch> signal;
        int firstSilent;      // frame index of the first silent frame, -1 for none
        int voiceAfter;       // frame from which voice comes back, -1 for never
        int transitions;
    } rows[] = {
        // The start-up energy counts as voice for three frames, then the
        // hangover of 2000 samples grants eight more.
        {"silence from the start", {{40, 0, 0}}, 11, -1, 1},
        {"a tone all along", {{40, 1000, 8000}}, -1, -1, 0},
        // The energy falls 2 dB a frame from the tone's level (20 frames)
        // before the hangover runs.
        {"a tone, then silence", {{10, 1000, 8000}, {60, 0, 0}}, 38, -1, 1},
        {"a tone, silence, the tone again", {{10, 1000, 8000}, {50, 0, 0}, {10, 1000, 8000}}, 38, 60, 2},
        // A steady hum a few dB over the starting floor is learned (the floor
        // rises 1 dB per 8000 samples) and goes silent; a tone 24 dB above it
        // is voice at once.
        {"a steady hum, then a tone over it", {{300, 200, 500}, {10, 1000, 8000}}, 174, 300, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        ZeroSharedPreEmphasis();
        CKzVoiceDetector detector;
        std::string got = Decisions(detector, Signal(row.signal));
        int firstSilent = static_cast<int>(got.find('.'));
        EXPECT_EQ(row.firstSilent, firstSilent) << got;
        if (row.firstSilent < 0)
            continue;
        size_t back = got.find('v', firstSilent);
        EXPECT_EQ(row.voiceAfter, back == std::string::npos ? -1 : static_cast<int>(back)) << got;
        size_t end = row.voiceAfter < 0 ? got.size() : static_cast<size_t>(row.voiceAfter);
        EXPECT_EQ(std::string(end - firstSilent, '.'), got.substr(firstSilent, end - firstSilent))
            << "silent without a break";
        EXPECT_EQ(row.transitions, detector.Transitions());
    }
}

TEST(KzVoiceDetectorTest, NothingToProcessCountsAsVoiceAndChangesNothing)
{
    CKzVoiceDetector detector;
    EXPECT_TRUE(detector.IsEnabled());
    short pcm[kFrame] = {};
    EXPECT_EQ(1, detector.Process(nullptr, kFrame));
    EXPECT_EQ(1, detector.Process(pcm, 0));
    EXPECT_EQ(1, detector.Process(pcm, -5));
    EXPECT_EQ(2, detector.SpeechState()) << "still undecided";
    EXPECT_FLOAT_EQ(-74.0f, detector.NoiseFloor());
}

TEST(KzVoiceDetectorTest, DisabledDetectorHearsVoiceAndLearnsNothing)
{
    CKzVoiceDetector detector;
    detector.SetEnabled(false);
    short silence[kFrame] = {};
    for (int frame = 0; frame < 40; ++frame)
        ASSERT_EQ(1, detector.Process(silence, kFrame)) << "frame " << frame;
    EXPECT_EQ(2, detector.SpeechState());
    EXPECT_EQ(0, detector.Transitions());
    EXPECT_FLOAT_EQ(-74.0f, detector.NoiseFloor());

    detector.SetEnabled(true);
    int silent = 0;
    for (int frame = 0; frame < 40; ++frame)
        silent += detector.Process(silence, kFrame) == 0 ? 1 : 0;
    EXPECT_GT(silent, 0) << "enabled again, the same frames are heard as silence";
}

TEST(KzVoiceDetectorTest, NoiseFloorCreepsUpAndFollowsDown)
{
    ZeroSharedPreEmphasis();
    CKzVoiceDetector detector;
    // Silence lets the energy fall to its rest (511, about -66.2 dB), above
    // the starting floor of -74 dB: the floor creeps up 1 dB per 8000
    // samples, three times in 102 frames (24480 samples).
    Decisions(detector, Signal({{2, 1000, 20000}, {100, 0, 0}}));
    EXPECT_FLOAT_EQ(-71.0f, detector.NoiseFloor());
    // Once it passes the resting energy it drops to it at once.
    Decisions(detector, Signal({{300, 0, 0}}));
    EXPECT_NEAR(10 * std::log10(511.0) - 93.32, detector.NoiseFloor(), 0.01);
}

TEST(KzVoiceDetectorTest, LevelIndexStepsAndSmoothing)
{
    // Constant frames whose power puts L = 10 ln(2^30 / P) inside each band;
    // the meter moves 85% of the way to the new index and truncates, so a
    // steady frame settles one step under its index.
    struct Row {
        short amplitude;
        int index;
        int first;
        int settled;
    } rows[] = {
        {0, 0, 0, 0},       {10, 0, 0, 0},      {221, 1, 0, 0},     {989, 2, 1, 1},    {1439, 3, 2, 2},
        {2095, 4, 3, 3},    {3631, 5, 4, 4},    {5701, 6, 5, 5},    {7137, 7, 5, 6},   {8504, 8, 6, 7},
        {20000, 9, 7, 8},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE("amplitude " + std::to_string(row.amplitude) + ", index " + std::to_string(row.index));
        std::vector<short> frame(kFrame, row.amplitude);
        CKzVoiceDetector detector;
        EXPECT_EQ(row.first, detector.LevelIndex(frame.data()));
        int level = 0;
        for (int i = 0; i < 10; i++)
            level = detector.LevelIndex(frame.data());
        EXPECT_EQ(row.settled, level);
    }

    // A full-scale square wave is index 9.
    std::vector<short> square(kFrame);
    for (int i = 0; i < kFrame; i++)
        square[i] = i % 2 ? 32767 : -32767;
    CKzVoiceDetector detector;
    EXPECT_EQ(7, detector.LevelIndex(square.data()));
    EXPECT_EQ(8, detector.LevelIndex(square.data()));
    // A level that equals its frame's index stays (0.15 x 8 + 0.85 x 8 is 8).
    std::vector<short> band8(kFrame, 8504);
    EXPECT_EQ(8, detector.LevelIndex(band8.data()));
    // Silence after it falls back by the same rule.
    std::vector<short> zeros(kFrame, 0);
    EXPECT_EQ(1, detector.LevelIndex(zeros.data()));
    EXPECT_EQ(0, detector.LevelIndex(zeros.data()));
}

} // namespace
