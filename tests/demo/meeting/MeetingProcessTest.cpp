// The meeting as a user runs it: DrumvelHub.exe and three MeetingHost.exe
// processes meeting on loopback through Sonvale's C functions only. Pat
// takes the floor as he joins and talks; Ann joins while he talks, gets the
// floor and talks; Bob joins while she talks. The meeting runs once for the
// suite (its files stay in MEETING_FOLDER); each test reads another side of
// what it left: the hosts' logs, the WAV files their voice engines wrote and
// the pictures of their windows. Waits are on processes and events, bounded;
// the voice checks measure where each floor event fell instead of assuming
// it.
#include "MeetingAnalysis.h"
#include "MeetingRun.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>

namespace {

std::wstring Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? std::wstring(value, value + std::strlen(value)) : std::wstring();
}

// The log line of a recording state a host was told: 0 recording, 1 stopped,
// 2 paused.
std::string RecordingState(const char* state)
{
    return kRecordingStateLine + std::string(state);
}

void WizardLeftSpeakerMode()
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Velmar\\Dorvane", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return;
    const wchar_t on[] = L"1";
    RegSetValueExW(key, L"Audio_Wizard_LISTEN_MODE", 0, REG_SZ, reinterpret_cast<const BYTE*>(on), sizeof on);
    RegCloseKey(key);
}

struct Host {
    const MeetingMember* member;
    int exitIndex;
};
const Host kHosts[] = {{&kPresenter, 0}, {&kSpeaker, 1}, {&kListener, 2}};

class MeetingProcessTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_folder = Environment("MEETING_FOLDER");
        std::wstring presenter = Environment("MEETING_PRESENTER_WAV");
        std::wstring sentence = Environment("MEETING_SENTENCE_WAV");
        if (s_folder.empty() || presenter.empty() || sentence.empty())
            return;
        // As a wizard run on this account leaves it (speakers: push-to-talk);
        // the meeting's users start from no stored settings all the same.
        WizardLeftSpeakerMode();
        s_outcome = RunMeeting(s_folder, presenter, sentence, 240000);
        // The meeting has its settings of its own; nothing is left for
        // the tests that run after it.
        RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Velmar\\Dorvane");
        for (const Host& host : kHosts)
            s_logs[host.exitIndex] = ReadHostLog(MemberFile(s_folder, *host.member, L".log"));
    }

    void SetUp() override
    {
        ASSERT_FALSE(s_folder.empty()) << "run by CTest, which names the folder and the sentences";
        ASSERT_TRUE(s_outcome.ran) << s_outcome.problem;
    }

    static const std::vector<HostEvent>& Log(const MeetingMember& member)
    {
        for (const Host& host : kHosts)
            if (host.member == &member)
                return s_logs[host.exitIndex];
        return s_logs[0];
    }

    static std::string Text(const std::vector<HostEvent>& events)
    {
        std::string text;
        for (const HostEvent& event : events)
            text += std::to_string(event.ms) + " " + event.text + "\n";
        return text;
    }

    // The patterns, matched in this order by lines of the log; the first
    // pattern not found, or an empty string when all were.
    static std::string MissingInOrder(const std::vector<HostEvent>& events, const std::vector<std::string>& patterns)
    {
        size_t at = 0;
        for (const std::string& pattern : patterns) {
            std::regex wanted(pattern);
            while (at < events.size() && !std::regex_match(events[at].text, wanted))
                at++;
            if (at == events.size())
                return pattern;
            at++;
        }
        return "";
    }

    static std::wstring s_folder;
    static MeetingOutcome s_outcome;
    static std::vector<HostEvent> s_logs[3];
};

std::wstring MeetingProcessTest::s_folder;
MeetingOutcome MeetingProcessTest::s_outcome;
std::vector<HostEvent> MeetingProcessTest::s_logs[3];

TEST_F(MeetingProcessTest, EveryHostJoinsSeesTheOthersArriveAndTheAttendeesSeeThePresenterLeave)
{
    const std::string pat = std::to_string(kPresenter.node), ann = std::to_string(kSpeaker.node),
                      bob = std::to_string(kListener.node);
    for (const Host& host : kHosts) {
        const std::vector<HostEvent>& log = Log(*host.member);
        SCOPED_TRACE(host.member->key);
        EXPECT_EQ("", MissingInOrder(log, {"call MmInitAudio -> 0", "call MmStartAudio -> 0", kJoinedLine}))
            << Text(log);
        EXPECT_EQ("", MissingInOrder(log, {"notify 31016 0"})) << Text(log);
        for (const std::string& node : {pat, ann, bob}) {
            EXPECT_EQ("", MissingInOrder(log, {"sink users 49( [0-9]+)* " + node + "( [0-9]+)*"})) << Text(log);
            EXPECT_EQ("", MissingInOrder(log, {"notify 31005 " + node})) << Text(log);
        }
    }
    for (const MeetingMember* attendee : {&kSpeaker, &kListener}) {
        EXPECT_EQ("", MissingInOrder(Log(*attendee), {"sink users 50 " + pat, "script done"})) << Text(Log(*attendee));
        EXPECT_EQ("", MissingInOrder(Log(*attendee), {"notify 31004 " + pat})) << Text(Log(*attendee));
    }
    EXPECT_EQ(0u, s_outcome.exitCodes[1]);
    EXPECT_EQ(0u, s_outcome.exitCodes[2]);
}

TEST_F(MeetingProcessTest, EveryHostIsToldOfThePassTheMuteTheUnmuteAndThePassBackInOrder)
{
    const std::string ann = std::to_string(kSpeaker.node);
    // Everyone learns of Ann's mute as made by the host. Ann's unmute may be
    // reported to her as her own (by-self flag 1), and her being made
    // speaker as the own speaker start (31021) or, before that start is
    // shown, as 31008.
    const std::vector<std::string> others = {
        "sink speaker " + ann + " 51", "sink mute " + ann + " 1 0", "sink mute " + ann + " 0 0",
        "sink speaker " + ann + " 52"};
    const std::vector<std::string> annSelf = {
        "sink speaker " + ann + " 51", "sink mute " + ann + " 1 0", "sink mute " + ann + " 0 [01]",
        "sink speaker " + ann + " 52"};
    const std::vector<std::string> notifications = {
        "notify 310(08|21) " + ann, "notify 31000 " + ann, "notify 31001 " + ann, "notify 31002 " + ann};
    const struct {
        const MeetingMember* member;
        const std::vector<std::string>* sinkCalls;
    } rows[] = {{&kPresenter, &others}, {&kSpeaker, &annSelf}, {&kListener, &others}};
    for (const auto& row : rows) {
        const std::vector<HostEvent>& log = Log(*row.member);
        SCOPED_TRACE(row.member->key);
        EXPECT_EQ("", MissingInOrder(log, *row.sinkCalls)) << Text(log);
        EXPECT_EQ("", MissingInOrder(log, notifications)) << Text(log);
    }
    EXPECT_EQ("", MissingInOrder(Log(kPresenter), {"script done"})) << Text(Log(kPresenter));
    EXPECT_EQ(0u, s_outcome.exitCodes[0]);
}

// Measured on this machine over eight stretches: 0.72 to 0.99, with 3 to 6
// dropouts each; an unrelated voice stays below 0.5.
constexpr double kMatchingCorrelation = 0.6;

// What a listener heard of a speaker in one stretch matches what the speaker
// sent: each stretch has a delay of its own (playback starts afresh).
void ExpectHeardAsSent(const std::vector<double>& sent, const std::vector<double>& heard, const MsRange& stretch,
                       const char* who)
{
    Alignment alignment = AlignEnvelopes(sent, heard, 50, stretch);
    std::printf("%s, %d to %d ms: correlation %.3f at a lag of %d ms over %d frames, %d dropouts\n", who,
                stretch.from, stretch.to, alignment.correlation, alignment.lagFrames * kFrameMs,
                alignment.framesCompared, alignment.dropouts);
    EXPECT_GT(alignment.correlation, kMatchingCorrelation) << who << " from " << stretch.from;
    EXPECT_GT(alignment.framesCompared, 40) << who << " from " << stretch.from;
    EXPECT_LE(alignment.dropouts, alignment.framesCompared / 5) << who << " from " << stretch.from;
    EXPECT_LE(alignment.lagFrames * kFrameMs, 600) << "network and jitter buffer";
}

// A late joiner is told who speaks as it joins: Ann hears Pat from her join
// on, though the floor was his before she came, and asks who speaks.
TEST_F(MeetingProcessTest, AnnJoinsWhilePatTalksAndHearsHimFromHerJoinOn)
{
    const std::string pat = std::to_string(kPresenter.node);
    const std::vector<HostEvent>& ann = Log(kSpeaker);
    int joined = EventTime(ann, kJoinedLine);
    int learnt = EventTime(ann, "sink speaker " + pat + " 51", joined);
    int gaveUp = EventTime(ann, "sink speaker " + pat + " 52", learnt);
    ASSERT_TRUE(joined >= 0 && learnt >= 0 && gaveUp >= 0) << Text(ann);
    EXPECT_EQ("", MissingInOrder(ann, {kJoinedLine, "sink speaker " + pat + " 51",
                                       "call MmGetCurrentSpeaker -> 0 count 1: " + pat}))
        << Text(ann);

    std::vector<double> sent = EnvelopeDb(ReadMeetingWav(MemberFile(s_folder, kPresenter, L"-sent.wav")));
    std::vector<double> heard = EnvelopeDb(ReadMeetingWav(MemberFile(s_folder, kSpeaker, L"-heard.wav")));
    ASSERT_GT(PeakDb(sent, 0, joined), 50.0) << "Ann joins while Pat talks";
    std::vector<MsRange> stretches = TalkStretches(ann, kPresenter.node);
    ASSERT_EQ(1u, stretches.size()) << "from her join to his give up";
    EXPECT_EQ(learnt + kTalkOnsetMs, stretches[0].from);
    ExpectHeardAsSent(sent, heard, stretches[0], "Ann's heard envelope against Pat's sent one");
    EXPECT_GT(PeakDb(heard, learnt, gaveUp), 50.0) << "Ann heard Pat";
    EXPECT_LT(PeakDb(heard, 0, joined), kSilenceDb) << "nothing before her join";
}

TEST_F(MeetingProcessTest, BobHearsAnnsSentenceFromHisJoinButNothingWhileSheIsMutedNorAfterThePassBack)
{
    const std::string ann = std::to_string(kSpeaker.node);
    std::vector<double> sentence = EnvelopeDb(ReadMeetingWav(Environment("MEETING_SENTENCE_WAV")));
    std::vector<double> sent = EnvelopeDb(ReadMeetingWav(MemberFile(s_folder, kSpeaker, L"-sent.wav")));
    std::vector<double> heard = EnvelopeDb(ReadMeetingWav(MemberFile(s_folder, kListener, L"-heard.wav")));
    const std::vector<HostEvent>& bob = Log(kListener);
    int joined = EventTime(bob, kJoinedLine);
    int learnt = EventTime(bob, "sink speaker " + ann + " 51", joined);
    int muted = EventTime(bob, "sink mute " + ann + " 1", learnt);
    int unmuted = EventTime(bob, "sink mute " + ann + " 0", muted);
    int passedBack = EventTime(bob, "sink speaker " + ann + " 52", unmuted);
    ASSERT_TRUE(joined >= 0 && learnt >= 0 && muted >= 0 && unmuted >= 0 && passedBack >= 0) << Text(bob);
    ASSERT_FALSE(sentence.empty());
    EXPECT_EQ("", MissingInOrder(bob, {kJoinedLine, "sink speaker " + ann + " 51",
                                       "call MmGetCurrentSpeaker -> 0 count 1: " + ann}))
        << Text(bob);

    // Ann's talk starts when her microphone first opens: her first frame sent.
    size_t first = 0;
    while (first < sent.size() && sent[first] <= 0.0)
        first++;
    ASSERT_LT(first, sent.size()) << "Ann sent nothing";
    const int talkStart = static_cast<int>(first) * kFrameMs;
    ASSERT_LT(talkStart, joined) << "Bob joins while Ann talks";

    std::vector<MsRange> stretches = TalkStretches(bob, kSpeaker.node);
    ASSERT_EQ(2u, stretches.size()) << "from his join to the mute, and from the unmute to the pass back";
    EXPECT_EQ(learnt + kTalkOnsetMs, stretches[0].from) << "he hears her from his join on";
    for (const MsRange& stretch : stretches)
        ExpectHeardAsSent(sent, heard, stretch, "Bob's heard envelope against Ann's sent one");
    EXPECT_GT(PeakDb(heard, learnt, muted), 50.0) << "Bob heard Ann before the mute";
    EXPECT_LT(PeakDb(heard, 0, joined), kSilenceDb) << "nothing before his join";

    // A mute or a removal stops Bob's playout of Ann when he learns of it;
    // what was in flight may still play for a moment.
    const int settle = 200;
    ASSERT_GT(PeakDb(sentence, muted - talkStart, unmuted - talkStart), 50.0) << "Ann talked on while muted";
    EXPECT_LT(PeakDb(heard, muted + settle, unmuted), kSilenceDb) << "nothing of Ann while she was muted";
    EXPECT_GT(PeakDb(heard, unmuted + settle, passedBack), 50.0) << "Ann heard again after the unmute";
    int after = passedBack + settle;
    ASSERT_GT(PeakDb(sentence, after - talkStart, after - talkStart + 1000), 50.0) << "Ann talked on after";
    EXPECT_LT(PeakDb(heard, after, static_cast<int>(heard.size()) * kFrameMs), kSilenceDb)
        << "nothing of Ann after the pass back";
}

// Pat starts the recording service before Bob joins, and pauses, resumes
// and stops it after the pass back; every host is told each state the
// service reports, Bob the running recording at his join.
TEST_F(MeetingProcessTest, EveryHostIsToldTheRecordingStatesPatAsksFor)
{
    const std::vector<std::string> states = {RecordingState("0"), RecordingState("2"), RecordingState("0"),
                                             RecordingState("1")};
    for (const Host& host : kHosts) {
        SCOPED_TRACE(host.member->key);
        EXPECT_EQ("", MissingInOrder(Log(*host.member), states)) << Text(Log(*host.member));
    }
    EXPECT_EQ("", MissingInOrder(Log(kPresenter), {"script record", "call MmStartQDS -> 1", RecordingState("0"),
                                                   "call MmPauseQDS\\(pause\\) -> 1", RecordingState("2"),
                                                   "call MmPauseQDS\\(resume\\) -> 1", RecordingState("0"),
                                                   "call MmStopQDS -> 1", RecordingState("1"), "script done"}))
        << Text(Log(kPresenter));

    // Told at his join, not first at the resume: the first state after it
    // is "recording", before Pat's next step.
    const std::vector<HostEvent>& bob = Log(kListener);
    int started = EventTime(Log(kPresenter), RecordingState("0"));
    int joined = EventTime(bob, kJoinedLine);
    int mute = EventTime(Log(kPresenter), "script mute");
    ASSERT_TRUE(started >= 0 && joined >= 0 && mute >= 0) << Text(Log(kPresenter)) << Text(bob);
    EXPECT_LT(started, joined) << "Bob joins while the recording runs";
    int told = EventTime(bob, kRecordingStateLine, joined);
    ASSERT_GE(told, 0) << Text(bob);
    EXPECT_EQ(told, EventTime(bob, RecordingState("0"), joined)) << Text(bob);
    EXPECT_LT(told, mute) << Text(bob);
}

// Each host leaves a picture of its window, taken while Ann talks.
TEST_F(MeetingProcessTest, EveryHostTakesAPictureOfItsWindowWhileAnnTalks)
{
    const std::string ann = std::to_string(kSpeaker.node);
    for (const Host& host : kHosts) {
        SCOPED_TRACE(host.member->key);
        const std::vector<HostEvent>& log = Log(*host.member);
        EXPECT_EQ("", MissingInOrder(log, {"sink speaker " + ann + " 51", "script shot written",
                                           "sink speaker " + ann + " 52"}))
            << Text(log);
        WIN32_FILE_ATTRIBUTE_DATA file{};
        EXPECT_TRUE(GetFileAttributesExW(MemberFile(s_folder, *host.member, L"-window.png").c_str(),
                                         GetFileExInfoStandard, &file));
        EXPECT_GT(file.nFileSizeLow, 1000u);
    }
}

} // namespace
