// The meeting's analysis on inputs made to show each fault: a host log with
// junk lines, envelopes of known signals, a heard copy of a sent envelope at
// a known delay among look-alikes.
#include "MeetingAnalysis.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <fstream>
#include <random>

namespace {

std::wstring TempFile(const wchar_t* name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"meeting-analysis-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

TEST(MeetingAnalysisTest, HostLogGivesTimedEventsAndSkipsLinesWithoutATime)
{
    std::wstring path = TempFile(L"host.log");
    std::ofstream(path.c_str()) << "0 host Pat node 501 role presenter\n"
                                   "garbage without a time\n"
                                   "1200 sink speaker 502 51\n"
                                   "\n"
                                   "1500 notify 31008 502\n"
                                   "2500 sink speaker 502 52\n";
    std::vector<HostEvent> events = ReadHostLog(path);
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ("sink speaker 502 51", events[1].text);
    const struct {
        const char* prefix;
        int from;
        int expected;
    } rows[] = {
        {"sink speaker 502", 0, 1200},
        {"sink speaker 502", 1201, 2500},
        {"notify 31008", 0, 1500},
        {"notify 31002", 0, -1},
        {"sink speaker 502 51", 1300, -1},
    };
    for (const auto& row : rows)
        EXPECT_EQ(row.expected, EventTime(events, row.prefix, row.from)) << row.prefix << " from " << row.from;
    EXPECT_TRUE(ReadHostLog(path + L".missing").empty());
    DeleteFileW(path.c_str());
}

TEST(MeetingAnalysisTest, EnvelopeIsTheEnergyOfEach20msFrame)
{
    std::vector<int16_t> samples(3 * kFrameSamples + 50, 0);   // a partial frame at the end is left out
    for (int i = 0; i < kFrameSamples; i++)
        samples[kFrameSamples + i] = static_cast<int16_t>(i % 2 ? 1000 : -1000);
    std::vector<double> envelope = EnvelopeDb(samples);
    ASSERT_EQ(3u, envelope.size());
    EXPECT_DOUBLE_EQ(0.0, envelope[0]);
    EXPECT_NEAR(60.0, envelope[1], 0.01);
    EXPECT_DOUBLE_EQ(0.0, envelope[2]);
    EXPECT_NEAR(60.0, PeakDb(envelope, 0, 60), 0.01);
    EXPECT_DOUBLE_EQ(0.0, PeakDb(envelope, 40, 60));
    EXPECT_DOUBLE_EQ(0.0, PeakDb(envelope, -100, 20));
    EXPECT_DOUBLE_EQ(0.0, PeakDb(envelope, 1000, 2000));
}

// A speech-like envelope: syllables of random loudness and length.
std::vector<double> Syllables(int frames, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<double> envelope;
    while (static_cast<int>(envelope.size()) < frames) {
        double loudness = 45 + random() % 30;
        int length = 3 + random() % 10;
        for (int i = 0; i < length; i++)
            envelope.push_back(loudness - 3.0 * std::abs(i - length / 2));
        for (int gap = random() % 6; gap > 0; gap--)
            envelope.push_back(12.0);
    }
    envelope.resize(frames);
    return envelope;
}

TEST(MeetingAnalysisTest, AlignmentFindsTheDelayOfTheHeardCopyOverTheFramesSent)
{
    // Sent: silence, 6 s of talk with a muted second in it (nothing sent),
    // silence. Heard: the talk 7 frames later with a little noise, and a
    // different voice where nothing was sent, which must not count.
    const int lag = 7;
    std::vector<double> sent(500, 0.0);
    std::vector<double> talk = Syllables(300, 1);
    std::copy(talk.begin(), talk.end(), sent.begin() + 100);
    std::fill(sent.begin() + 200, sent.begin() + 250, 0.0);
    std::vector<double> heard(520, 5.0);
    std::mt19937 random(2);
    for (size_t i = 0; i < sent.size(); i++)
        if (sent[i] > 0)
            heard[i + lag] = sent[i] + (random() % 5) - 2.0;
    std::vector<double> other = Syllables(100, 3);
    std::copy(other.begin(), other.end(), heard.begin() + 400 + lag);

    Alignment alignment = AlignEnvelopes(sent, heard, 50);
    EXPECT_EQ(lag, alignment.lagFrames);
    EXPECT_GT(alignment.correlation, 0.98);
    EXPECT_EQ(250, alignment.framesCompared) << "only the frames sent";

    // The heard copy starts 20 frames late after the unmute: left out, the
    // rest still matches fully.
    std::fill(heard.begin() + 250 + lag, heard.begin() + 270 + lag, 5.0);
    Alignment whole = AlignEnvelopes(sent, heard, 50);
    Alignment steady = AlignEnvelopes(sent, heard, 50, {{250 * kFrameMs, 270 * kFrameMs}});
    EXPECT_EQ(lag, steady.lagFrames);
    EXPECT_GT(steady.correlation, 0.98);
    EXPECT_LT(whole.correlation, steady.correlation - 0.05);
    EXPECT_EQ(230, steady.framesCompared);

    std::vector<double> unrelated = Syllables(520, 4);
    EXPECT_LT(AlignEnvelopes(sent, unrelated, 50).correlation, 0.5);
    EXPECT_EQ(0, AlignEnvelopes(std::vector<double>(100, 0.0), heard, 50).framesCompared) << "nothing sent";
}

TEST(MeetingAnalysisTest, TalkOnsetsAreWhereTheListenerLearntTheSpeakerMayTalk)
{
    std::vector<HostEvent> log = {{100, "sink speaker 502 51"}, {150, "sink speaker 501 51"},
                                  {900, "sink mute 502 1 0"},   {1500, "sink mute 502 0 0"},
                                  {1600, "sink mute 5020 0 0"}, {2500, "sink speaker 502 52"}};
    std::vector<MsRange> onsets = TalkOnsets(log, 502);
    ASSERT_EQ(2u, onsets.size());
    EXPECT_EQ(100, onsets[0].from);
    EXPECT_EQ(100 + kTalkOnsetMs, onsets[0].to);
    EXPECT_EQ(1500, onsets[1].from);
}

TEST(MeetingAnalysisTest, PlotIsWrittenForEmptyAndFullMeetings)
{
    std::wstring wide = TempFile(L"plot.png");
    std::string path(wide.begin(), wide.end());
    for (size_t frames : {size_t(0), size_t(400)}) {
        ASSERT_TRUE(WriteMeetingPlot(path, Syllables(static_cast<int>(frames), 5), std::vector<double>(frames, 40.0),
                                     {{1000, {255, 0, 0}}, {99999, {0, 0, 0}}}))
            << frames;
        std::ifstream png(path.c_str(), std::ios::binary);
        char signature[8] = {};
        png.read(signature, 8);
        EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n", 8), std::string(signature, 8));
    }
    DeleteFileW(wide.c_str());
}

} // namespace
