// JitterBench's figures of one outcome: what counts as speech discarded,
// what follows a delay event, the places of packets lost inside speech and
// what played there, and the WAV files a person listens to.
#include "JitterFigures.h"
#include "JitterHeard.h"
#include "WavFile.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

JitterBenchTrace Trace(const std::string& text, const std::vector<bool>& loud)
{
    JitterBenchTrace trace;
    std::string error;
    EXPECT_TRUE(ParseJitterTrace(text, "t.txt", trace.packets, error)) << error;
    for (bool voiced : loud) {
        JitterPayload payload;
        payload.payloadType = 4;
        payload.bytes = {1};
        payload.loud = voiced;
        trace.payloads.push_back(payload);
    }
    CountDelivered(&trace);
    return trace;
}

JitterOutcome Outcome(const JitterBenchTrace& trace, const std::vector<int>& startMs)
{
    JitterOutcome outcome;
    outcome.startMs = startMs;
    SummariseOutcome(trace.packets, &outcome);
    return outcome;
}

// Speech discarded counts frames with voice only; a quiet frame dropped and
// a stray refused are figures of their own, and neither is speech.
TEST(JitterFiguresTest, CountsSpeechDiscardedApartFromQuietFramesAndStrays)
{
    const JitterBenchTrace trace = Trace("0 10\n30 40\n60 70\n90 95 seq=1000 ts=99999\n90 100 seq=3 ts=720\n120 130\n",
                                         {true, false, true, true, true, true});
    const JitterOutcome outcome = Outcome(trace, {100, -1, -1, -1, 200, 230});
    const JitterFigures figures = FiguresOf(trace, outcome);
    EXPECT_EQ(figures.speechDiscards, 1);
    EXPECT_EQ(figures.speechDiscardedMs, 30);
    EXPECT_EQ(figures.quietDrops, 1);
    EXPECT_EQ(figures.quietDroppedMs, 30);
    EXPECT_EQ(outcome.strays, 1);
    EXPECT_NEAR(figures.lostPercent, 100.0 * 2 / 6, 1e-9);
}

// After a delay spike, a gap in speech counts from the spike's end: the
// arrival of its last packet, here at 400 ms; the gap at 460 ms is one.
TEST(JitterFiguresTest, CountsGapsFromTheEndOfADelayEvent)
{
    const JitterBenchTrace trace = Trace(
        "0 40\n30 70\n60 100\n90 130\n120 400\n150 400\n180 220\n210 250\n240 280\n270 310\n", {true});
    const std::vector<std::pair<size_t, size_t>> events = DelayEvents(trace);
    ASSERT_EQ(events, (std::vector<std::pair<size_t, size_t>>{{4, 5}}));
    JitterOutcome outcome = Outcome(trace, {100, 130, 160, 190, 400, 430, 470, 500, -1, 560});
    for (int ms = 220; ms < 400; ms += 10)
        outcome.silenceTicksMs.push_back(ms);   // inside the spike: no gap after it
    outcome.silenceTicksMs.push_back(460);
    const JitterAfterEvent after = AfterEvent(trace, outcome, events[0]);
    EXPECT_EQ(after.endMs, 400);
    EXPECT_EQ(after.gaps, 1);
    EXPECT_EQ(after.discards, 1);
}

// Two packets lost inside speech: the first one's place concealed at the
// level that was sent, the second's left silent.
TEST(JitterFiguresTest, ComparesWhatPlayedWhereAPacketWasLostWithWhatWasSent)
{
    const JitterBenchTrace trace = Trace("0 40\n30 lost\n60 100\n90 130\n120 lost\n150 190\n", {true});
    JitterOutcome outcome = Outcome(trace, {100, -1, 160, 190, -1, 250});
    outcome.concealedTicksMs = {130, 140, 150};
    outcome.silenceTicksMs = {220, 230, 240};
    outcome.heard.assign(300 / kReplayTickMs * kJitterBenchBlock, 1000);
    std::fill(outcome.heard.begin() + 230 / kReplayTickMs * kJitterBenchBlock,
              outcome.heard.begin() + 250 / kReplayTickMs * kJitterBenchBlock, 0);
    JitterSentAudio sent;
    sent.samples.assign(6 * 240, 1000);   // 60 dB
    for (size_t i = 0; i < 6; i++)
        sent.offsets.push_back(i * 240);
    EXPECT_EQ(LostInSpeech(trace, outcome), (std::vector<std::pair<size_t, size_t>>{{1, 1}, {4, 4}}));
    const JitterLossFigure figure = LossFigureOf(trace, outcome, sent);
    EXPECT_EQ(figure.runs, 2);
    EXPECT_EQ(figure.concealed, 1);
    EXPECT_EQ(figure.measured, 2);
    EXPECT_EQ(figure.withinLimit, 1);
    EXPECT_NEAR(figure.medianDb, 60, 1e-9);        // the upper of 0 and 60 dB
    EXPECT_NEAR(figure.silenceMedianDb, 60, 1e-9);
}

// A loss next to a quiet frame, or across a pause the sender meant, is not
// inside speech.
TEST(JitterFiguresTest, LeavesLossesOutsideSpeechOut)
{
    const struct {
        const char* what;
        const char* trace;
        std::vector<bool> loud;
    } cases[] = {
        {"after a quiet frame", "0 40\n30 lost\n60 100\n", {false, true, true}},
        {"a quiet frame lost", "0 40\n30 lost\n60 100\n", {true, false, true}},
        {"before a talk turn", "0 40\n30 lost\n600 640 ts=4800 marker\n", {true}},
    };
    for (const auto& c : cases) {
        const JitterBenchTrace trace = Trace(c.trace, c.loud);
        EXPECT_TRUE(LostInSpeech(trace, Outcome(trace, {100, -1, 700})).empty()) << c.what;
    }
}

// The WAV holds the samples as given, the last 10 ms made whole with silence.
TEST(JitterFiguresTest, WritesWhatPlayedAsAWavFile)
{
    char folder[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
    const std::string path = std::string(folder) + "jitter-figures-test-heard.wav";
    std::vector<int16_t> samples(100);
    for (size_t i = 0; i < samples.size(); i++)
        samples[i] = static_cast<int16_t>(i * 300 - 15000);
    ASSERT_TRUE(WriteJitterWav(path, samples));
    std::vector<int16_t> read;
    ASSERT_TRUE(voe::ReadWav(std::wstring(path.begin(), path.end()), &read));
    DeleteFileA(path.c_str());
    ASSERT_EQ(read.size(), 160u);
    EXPECT_EQ(std::vector<int16_t>(read.begin(), read.begin() + 100), samples);
    EXPECT_EQ(std::vector<int16_t>(read.begin() + 100, read.end()), std::vector<int16_t>(60, 0));
    EXPECT_FALSE(WriteJitterWav(std::string(folder) + "no-such-folder\\x.wav", samples));
}

} // namespace
