// The time-scaler: a voiced signal fed in 30 ms frames, as playout feeds
// decoded speech, comes out shorter or longer by the speed asked, at the
// pitch it went in with.
#include "TimeScaler.h"
#include "VoiceCodec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using voe::CTimeScaler;

constexpr int kRate = voe::kSampleRate;
constexpr int kFrame = 240;
constexpr int kSeconds = 3;

// A vowel-like sound: a fundamental and its harmonics, falling in level.
std::vector<int16_t> Voiced(double fundamentalHz)
{
    std::vector<int16_t> samples(kRate * kSeconds);
    const double kPi = 3.14159265358979323846;
    for (size_t i = 0; i < samples.size(); i++) {
        double value = 0;
        for (int harmonic = 1; harmonic * fundamentalHz < 3500; harmonic++)
            value += std::sin(2 * kPi * harmonic * fundamentalHz * static_cast<double>(i) / kRate) / harmonic;
        samples[i] = static_cast<int16_t>(std::lround(6000 * value));
    }
    return samples;
}

// The fundamental by autocorrelation over the voice range: the shortest lag
// that matches nearly as well as the best (a period's multiples match too).
double FundamentalHz(const std::vector<int16_t>& samples, size_t from, size_t count)
{
    std::vector<double> match(kRate / 60 + 1, 0);
    double best = 0;
    for (int lag = kRate / 400; lag <= kRate / 60; lag++) {
        for (size_t i = from; i < from + count && i + lag < samples.size(); i++)
            match[lag] += static_cast<double>(samples[i]) * samples[i + lag];
        best = std::max(best, match[lag]);
    }
    for (int lag = kRate / 400; lag <= kRate / 60; lag++)
        if (match[lag] >= 0.9 * best)
            return static_cast<double>(kRate) / lag;
    return 0;
}

std::vector<int16_t> Scaled(const std::vector<int16_t>& in, int speedPermille)
{
    CTimeScaler scaler;
    std::vector<int16_t> out;
    int16_t block[4 * voe::kMaxDecodedSamples];
    for (size_t at = 0; at + kFrame <= in.size(); at += kFrame) {
        int written = scaler.Scale(in.data() + at, kFrame, speedPermille, block, sizeof block / sizeof block[0]);
        out.insert(out.end(), block, block + written);
    }
    int written = scaler.Flush(block, sizeof block / sizeof block[0]);
    out.insert(out.end(), block, block + written);
    EXPECT_EQ(0, scaler.HeldSamples());
    return out;
}

TEST(TimeScalerTest, CompressedAndStretchedSpeechKeepsItsPitch)
{
    struct Row {
        double fundamentalHz;
        int speedPermille;
    } rows[] = {
        {120, 1500}, {120, 1250}, {120, 800}, {210, 1500}, {210, 1100}, {210, 800},
    };
    for (const Row& row : rows) {
        const std::vector<int16_t> in = Voiced(row.fundamentalHz);
        const std::vector<int16_t> out = Scaled(in, row.speedPermille);
        const double expected = static_cast<double>(in.size()) * 1000 / row.speedPermille;
        EXPECT_NEAR(expected, static_cast<double>(out.size()), expected * 0.03)
            << row.fundamentalHz << " Hz at " << row.speedPermille << " permille: " << out.size() << " samples out";
        const double heard = FundamentalHz(out, out.size() / 4, out.size() / 2);
        EXPECT_NEAR(row.fundamentalHz, heard, row.fundamentalHz * 0.03)
            << row.fundamentalHz << " Hz at " << row.speedPermille << " permille";
    }
}

// At speed 1 nothing is held back and nothing changes.
TEST(TimeScalerTest, AsSentPassesFramesThroughUnchanged)
{
    const std::vector<int16_t> in = Voiced(150);
    const std::vector<int16_t> out = Scaled(in, 1000);
    EXPECT_EQ(in.size() / kFrame * kFrame, out.size());
    EXPECT_TRUE(std::equal(out.begin(), out.end(), in.begin()));
}

// Held speech comes out, in order, once the speed is back to 1.
TEST(TimeScalerTest, WhatIsHeldBackPlaysFirstWhenScalingStops)
{
    const std::vector<int16_t> in = Voiced(150);
    CTimeScaler scaler;
    int16_t block[4 * voe::kMaxDecodedSamples];
    int out = scaler.Scale(in.data(), kFrame, 1300, block, sizeof block / sizeof block[0]);
    EXPECT_GT(scaler.HeldSamples(), 0);
    out += scaler.Scale(in.data() + kFrame, kFrame, 1000, block + out, sizeof block / sizeof block[0] - out);
    EXPECT_EQ(0, scaler.HeldSamples());
    // The tail of the second frame is the last thing out, unchanged.
    ASSERT_GE(out, kFrame);
    EXPECT_TRUE(std::equal(block + out - kFrame / 2, block + out, in.data() + kFrame + kFrame / 2));
}

} // namespace
