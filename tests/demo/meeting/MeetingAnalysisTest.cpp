// The meeting's analysis on inputs made to show each fault: a host log with
// junk lines, envelopes of known signals, a heard copy of a sent envelope at
// a known delay among look-alikes.
#include "MeetingAnalysis.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <random>

namespace {

// GetTempPathW ends its path with a backslash, so the name is appended directly. The process id
// keeps test processes running side by side apart, but within one process the same name gives the
// same file, so each test uses its own name and deletes the file itself.
std::wstring TempFile(const wchar_t* name)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"meeting-analysis-" + std::to_wstring(GetCurrentProcessId()) + L"-" + name;
}

TEST(MeetingAnalysisTest, HostLogGivesTimedEventsAndSkipsLinesWithoutATime)
{
    std::wstring path = TempFile(L"host.log");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before ReadHostLog opens it.
    std::ofstream(path.c_str()) << "0 host Pat node 501 role presenter\n"
                                   "garbage without a time\n"
                                   "1200 sink speaker 502 51\n"
                                   "\n"
                                   "1500 notify 31008 502\n"
                                   "2500 sink speaker 502 52\n";
    std::vector<HostEvent> events = ReadHostLog(path);
    ASSERT_EQ(4u, events.size());
    EXPECT_EQ("sink speaker 502 51", events[1].text);
    // EventTime gives the time of the first matching event from the given time on, or -1 when
    // there is none. Starting at 1201 passes over the speaker event at 1200 and finds the one at
    // 2500; "sink speaker 502 51" occurs only at 1200, so from 1300 there is nothing to find.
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
    // A log that cannot be opened reads as one without events.
    EXPECT_TRUE(ReadHostLog(path + L".missing").empty());
    DeleteFileW(path.c_str());
}

// A line shorter than the prefix, or one that differs in the prefix's last
// character, does not start with it; the rest is what follows the prefix.
TEST(MeetingAnalysisTest, StartsWithMatchesTheWholePrefixAndGivesTheRest)
{
    const struct {
        const char* text;
        const char* prefix;
        bool starts;
        const char* rest;
    } rows[] = {
        {"notify 31018 2", kRecordingStateLine, true, "2"},
        {"notify 31018 ", kRecordingStateLine, true, ""},
        {"notify 31018", kRecordingStateLine, false, "unchanged"},
        {"notify 31019 0", kRecordingStateLine, false, "unchanged"},
        {"sink join 17", kJoinedLine, true, ""},
        {"sink join 1", kJoinedLine, false, "unchanged"},
        {"", "", true, ""},
    };
    for (const auto& row : rows) {
        // Filled beforehand so that a failed match can be seen to leave the caller's string
        // untouched, while a match with nothing after the prefix empties it.
        std::string rest = "unchanged";
        EXPECT_EQ(row.starts, StartsWith(row.text, row.prefix, &rest)) << row.text << " / " << row.prefix;
        EXPECT_EQ(row.rest, rest) << row.text << " / " << row.prefix;
        EXPECT_EQ(row.starts, StartsWith(row.text, row.prefix)) << row.text << " without a rest";
    }
}

TEST(MeetingAnalysisTest, EnvelopeIsTheEnergyOfEach20msFrame)
{
    std::vector<int16_t> samples(3 * kFrameSamples + 50, 0);   // a partial frame at the end is left out
    // Samples of +1000 and -1000 have a mean square of 1,000,000, and 10 * log10 of that is 60 dB.
    // The silent frames on either side must give 0 dB, not the minus infinity of a bare logarithm.
    for (int i = 0; i < kFrameSamples; i++)
        samples[kFrameSamples + i] = static_cast<int16_t>(i % 2 ? 1000 : -1000);
    std::vector<double> envelope = EnvelopeDb(samples);
    ASSERT_EQ(3u, envelope.size());
    EXPECT_DOUBLE_EQ(0.0, envelope[0]);
    EXPECT_NEAR(60.0, envelope[1], 0.01);
    EXPECT_DOUBLE_EQ(0.0, envelope[2]);
    // The ranges are in milliseconds: 0 to 60 covers all three frames, 40 to 60 only the silent
    // last one. A range reaching before the start is cut to what exists, and one wholly past the
    // end gives 0.
    EXPECT_NEAR(60.0, PeakDb(envelope, 0, 60), 0.01);
    EXPECT_DOUBLE_EQ(0.0, PeakDb(envelope, 40, 60));
    EXPECT_DOUBLE_EQ(0.0, PeakDb(envelope, -100, 20));
    EXPECT_DOUBLE_EQ(0.0, PeakDb(envelope, 1000, 2000));
}

// A speech-like envelope: syllables of random loudness and length.
std::vector<double> Syllables(int frames, unsigned seed)
{
    // The standard fixes what mt19937 yields for a seed, and plain remainders avoid the library's
    // distributions, whose results differ between implementations, so a seed gives the same
    // envelope everywhere.
    std::mt19937 random(seed);
    std::vector<double> envelope;
    while (static_cast<int>(envelope.size()) < frames) {
        double loudness = 45 + random() % 30;
        int length = 3 + random() % 10;
        // Each syllable peaks in its middle and falls by 3 dB a frame. The lowest value possible
        // is 45 - 3 * 6 = 27 dB, at the start of a 12-frame syllable, and gaps are 12 dB, so every
        // frame stays above the 0 that stands for nothing sent.
        for (int i = 0; i < length; i++)
            envelope.push_back(loudness - 3.0 * std::abs(i - length / 2));
        for (int gap = random() % 6; gap > 0; gap--)
            envelope.push_back(12.0);
    }
    // The last syllable or gap may run past the wanted length.
    envelope.resize(frames);
    return envelope;
}

TEST(MeetingAnalysisTest, AlignmentFindsTheDelayOfTheHeardCopyOverTheFramesSentInItsWindow)
{
    // Sent: silence, 6 s of talk with a muted second in it (nothing sent),
    // silence. Heard: the first stretch 7 frames later, the second 4 frames
    // later, with a little noise, and a different voice where nothing was
    // sent, which must not count.
    std::vector<double> sent(500, 0.0);
    std::vector<double> talk = Syllables(300, 1);
    std::copy(talk.begin(), talk.end(), sent.begin() + 100);
    std::fill(sent.begin() + 200, sent.begin() + 250, 0.0);
    std::vector<double> heard(520, 5.0);
    std::mt19937 random(2);
    // The noise is -2 to +2 dB. The first stretch, frames 100 to 199, lands on 107 to 206 and the
    // second, 250 to 399, on 254 to 403, so they neither overlap nor reach the other voice at 410.
    for (size_t i = 0; i < sent.size(); i++)
        if (sent[i] > 0)
            heard[i + (i < 250 ? 7 : 4)] = sent[i] + (random() % 5) - 2.0;
    std::vector<double> other = Syllables(100, 3);
    std::copy(other.begin(), other.end(), heard.begin() + 410);
    // Three 20 ms dropouts in the first stretch, where syllables were sent.
    int dropped = 0;
    for (int frame : {120, 150, 180})
        if (sent[frame] > 0) {
            heard[frame + 7] = 0.0;
            dropped++;
        }

    // Windows are on the sender's clock and leave out their end. The last one, frames 0 to 249,
    // takes in the silence and the muted second yet still counts just the 100 frames sent;
    // dropouts are counted apart from the frames compared.
    const struct {
        MsRange window;
        int lag;
        int frames;
        int dropouts;
    } rows[] = {{{100 * kFrameMs, 200 * kFrameMs}, 7, 100 - dropped, dropped},
                {{250 * kFrameMs, 400 * kFrameMs}, 4, 150, 0},
                {{0, 250 * kFrameMs}, 7, 100 - dropped, dropped}};
    for (const auto& row : rows) {
        Alignment alignment = AlignEnvelopes(sent, heard, 50, row.window);
        EXPECT_EQ(row.lag, alignment.lagFrames) << row.window.from;
        EXPECT_GT(alignment.correlation, 0.98) << row.window.from;
        EXPECT_EQ(row.frames, alignment.framesCompared) << "only the frames sent in the window";
        EXPECT_EQ(row.dropouts, alignment.dropouts) << row.window.from;
    }
    EXPECT_GT(dropped, 0);
    EXPECT_LT(AlignEnvelopes(sent, heard, 50).correlation, 0.9) << "no one lag fits both stretches";
    EXPECT_LT(AlignEnvelopes(sent, Syllables(520, 4), 50).correlation, 0.5) << "an unrelated voice";
    EXPECT_EQ(0, AlignEnvelopes(std::vector<double>(100, 0.0), heard, 50).framesCompared) << "nothing sent";
}

TEST(MeetingAnalysisTest, TalkStretchesRunFromMayTalkToMayNot)
{
    // A stretch needs the node to be speaker and unmuted, whichever comes last, and starts
    // kTalkOnsetMs after that. A mute or the loss of the floor ends it, as does the log's last
    // event. The repeated mute at 910 changes nothing, and node 5020 must not be taken for 502.
    const struct {
        const char* name;
        std::vector<HostEvent> log;
        std::vector<MsRange> stretches;
    } rows[] = {
        {"pass, mute, unmute, pass back",
         {{100, "sink mute 502 0 1"}, {110, "sink speaker 502 51"}, {150, "sink speaker 501 51"},
          {900, "sink mute 502 1 0"}, {910, "sink mute 502 1 0"}, {1500, "sink mute 502 0 0"},
          {1600, "sink mute 5020 1 0"}, {2500, "sink speaker 502 52"}, {3000, "sink users 50 501"}},
         {{110 + kTalkOnsetMs, 900}, {1500 + kTalkOnsetMs, 2500}}},
        {"muted before the pass, still talking at the end",
         {{100, "sink mute 502 1 0"}, {200, "sink speaker 502 51"}, {700, "sink mute 502 0 0"}, {2000, "script done"}},
         {{700 + kTalkOnsetMs, 2000}}},
        {"a stretch shorter than its onset", {{100, "sink speaker 502 51"}, {300, "sink speaker 502 52"}}, {}},
    };
    for (const auto& row : rows) {
        std::vector<MsRange> stretches = TalkStretches(row.log, 502);
        // Stops here on a mismatch, since the loop indexes both lists by the same count.
        ASSERT_EQ(row.stretches.size(), stretches.size()) << row.name;
        for (size_t i = 0; i < stretches.size(); i++) {
            EXPECT_EQ(row.stretches[i].from, stretches[i].from) << row.name << " " << i;
            EXPECT_EQ(row.stretches[i].to, stretches[i].to) << row.name << " " << i;
        }
    }
}

// The plot's data file: each envelope's frames on the meeting's clock in
// seconds, sent before heard, then each event with its kind and label.
TEST(MeetingAnalysisTest, PlotDataHoldsBothEnvelopesAndTheEvents)
{
    std::wstring wide = TempFile(L"plot.tsv");
    std::string path(wide.begin(), wide.end());
    // Values are written to one decimal, so 61.26 becomes 61.3 and 3.04 becomes 3.0.
    const std::vector<double> sent = {0.0, 61.26, 40.0};
    const std::vector<double> heard = {3.04, 0.0};
    ASSERT_TRUE(WriteMeetingPlotData(path, "pat-sent-ann-heard: Pat sent, Ann heard", sent, heard,
                                     {{1020, false, "Pat speaks"}, {61500, true, "Ann joins"}}));
    // Binary mode keeps Windows from turning a carriage return and line feed into a bare line
    // feed, so the comparison sees the bytes as written.
    std::ifstream file(path.c_str(), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // Windows would refuse to delete the file while this stream holds it open.
    file.close();
    EXPECT_EQ("# pat-sent-ann-heard: Pat sent, Ann heard\n"
              "time_s\tseries\tdb\tlabel\n"
              "0.000\tsent\t0.0\t\n"
              "0.020\tsent\t61.3\t\n"
              "0.040\tsent\t40.0\t\n"
              "0.000\theard\t3.0\t\n"
              "0.020\theard\t0.0\t\n"
              "1.020\tfloor\t\tPat speaks\n"
              "61.500\tjoin\t\tAnn joins\n",
              text);
    DeleteFileW(wide.c_str());
    EXPECT_FALSE(WriteMeetingPlotData(path + ".missing\\plot.tsv", "none", sent, heard, {}))
        << "a folder that is not there";
}

} // namespace
