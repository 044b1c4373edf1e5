// The meeting as a user would run it: a hub and three host processes on
// loopback (MeetingRun.h), then what came of it in the folder given: each
// host's log of notifications and sink calls, each one's heard WAV, the
// sent WAVs, a picture of each host's window while Ann talks, the data of two
// plots of what a speaker sent against what a late joiner heard with the
// floor events marked (Pat to Ann, Ann to Bob; ./run demo draws them), and a
// summary with the alignment measured and the recording states each host was
// told (Bob joins while the recording runs).
//
//   MeetingDemo.exe <folder> <presenter.wav> <sentence.wav>
#include "MeetingAnalysis.h"
#include "MeetingRun.h"

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// An event of a plot: a floor event, or the listener's join (its join line).
struct LogMark {
    const MeetingMember* member;  // whose log
    std::string event;            // the start of its line
    const char* label;
};

// Ann hears Pat from her join to his give up; Bob hears Ann from his join.
const LogMark kPatToAnn[] = {
    {&kPresenter, "sink speaker " + std::to_string(kPresenter.node) + " 51", "Pat speaks"},
    {&kSpeaker, kJoinedLine, "Ann joins"},
    {&kPresenter, "script giveup", "give up"},
};
const LogMark kAnnToBob[] = {
    {&kPresenter, "script pass", "pass"},
    {&kListener, kJoinedLine, "Bob joins"},
    {&kPresenter, "script mute", "mute"},
    {&kPresenter, "script unmute", "unmute"},
    {&kPresenter, "script passback", "pass back"},
};

struct Listening {
    const MeetingMember* speaker;
    const MeetingMember* listener;
    const char* plot;             // the plot's name, for <name>.tsv and <name>.png
    const LogMark* marks;
    size_t markCount;
};

const std::vector<HostEvent>& LogOf(const std::vector<HostEvent> (&logs)[3], const MeetingMember& member)
{
    return logs[&member == &kPresenter ? 0 : &member == &kSpeaker ? 1 : 2];
}

// The rest of the first line that starts with prefix, or "(none)".
std::string FirstLine(const std::vector<HostEvent>& log, const std::string& prefix)
{
    for (const HostEvent& event : log)
        if (StartsWith(event.text, prefix))
            return std::to_string(event.ms) + " ms: " + event.text;
    return "(none)";
}

// A host's join and the recording states it was told, with their times:
// "join (5230 ms), 0 (9012 ms), 2 (17001 ms)".
std::string RecordingStates(const std::vector<HostEvent>& log)
{
    std::string states;
    for (const HostEvent& event : log) {
        std::string what;
        if (StartsWith(event.text, kJoinedLine))
            what = "join";
        else
            StartsWith(event.text, kRecordingStateLine, &what);
        if (!what.empty())
            states += (states.empty() ? "" : ", ") + what + " (" + std::to_string(event.ms) + " ms)";
    }
    return states.empty() ? "(none)" : states;
}

// What Bob was told of the running recording at his join: the first state
// after it, before Pat pauses.
std::string ToldAtJoin(const std::vector<HostEvent>& pat, const std::vector<HostEvent>& bob)
{
    int started = EventTime(pat, "script record");
    int paused = EventTime(pat, "call MmPauseQDS(pause)");
    int joined = EventTime(bob, kJoinedLine);
    std::string told = "nothing before the pause";
    for (const HostEvent& event : bob) {
        std::string state;
        if (joined < 0 || event.ms < joined || !StartsWith(event.text, kRecordingStateLine, &state))
            continue;
        if (paused < 0 || event.ms < paused)
            told = "\"" + state + "\", " + std::to_string(event.ms - joined) + " ms after it";
        break;
    }
    return "Pat started the recording at " + std::to_string(started) + " ms; Bob joined at " +
           std::to_string(joined) + " ms and was told at his join: " + told;
}

bool Summarise(const std::wstring& folder, const std::vector<HostEvent> (&logs)[3], const Listening& listening)
{
    std::vector<PlotEvent> events;
    for (size_t i = 0; i < listening.markCount; ++i) {
        const LogMark& mark = listening.marks[i];
        int ms = EventTime(LogOf(logs, *mark.member), mark.event);
        std::printf("  %-10s %-16s at %d ms\n", Narrow(mark.member->name).c_str(), mark.event.c_str(), ms);
        if (ms >= 0)
            events.push_back({ms, mark.event == kJoinedLine, mark.label});
    }
    const std::vector<HostEvent>& listener = LogOf(logs, *listening.listener);
    std::printf("  %ls asked who speaks after the join: %s\n", listening.listener->name,
                FirstLine(listener, "call MmGetCurrentSpeaker").c_str());
    std::vector<double> sent = EnvelopeDb(ReadMeetingWav(MemberFile(folder, *listening.speaker, L"-sent.wav")));
    std::vector<double> heard = EnvelopeDb(ReadMeetingWav(MemberFile(folder, *listening.listener, L"-heard.wav")));
    std::printf("  %ls's sent envelope against %ls's heard one, 20 ms frames, aligned by cross-correlation in each "
                "stretch %ls could hear (from %d ms after learning that %ls may talk):\n",
                listening.speaker->name, listening.listener->name, listening.listener->name, kTalkOnsetMs,
                listening.speaker->name);
    for (const MsRange& stretch : TalkStretches(listener, listening.speaker->node)) {
        Alignment at = AlignEnvelopes(sent, heard, 50, stretch);
        std::printf("    %5d to %5d ms: correlation %.3f at a lag of %d ms over %d frames, %d dropouts\n",
                    stretch.from, stretch.to, at.correlation, at.lagFrames * kFrameMs, at.framesCompared,
                    at.dropouts);
    }
    const std::string title = std::string(listening.plot) + ": what " + Narrow(listening.speaker->name) +
                              " sent (above) against what " + Narrow(listening.listener->name) +
                              " heard (below), on the meeting's clock";
    bool written = WriteMeetingPlotData(Narrow(folder) + listening.plot + ".tsv", title, sent, heard, events);
    std::printf("  plot: %s.png from %s.tsv%s (above: %ls sent, below: %ls heard, both on the meeting's clock; a "
                "line for each event)\n",
                listening.plot, listening.plot, written ? "" : ", which could not be written",
                listening.speaker->name, listening.listener->name);
    return written;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: MeetingDemo <folder> <presenter.wav> <sentence.wav>\n");
        return 2;
    }
    std::wstring folder = argv[1];
    if (folder.back() != L'\\')
        folder += L'\\';
    MeetingOutcome outcome = RunMeeting(folder, argv[2], argv[3], 240000);
    std::printf("meeting: %s%s; exit codes Pat %u, Ann %u, Bob %u\n", outcome.ran ? "ran" : "failed: ",
                outcome.problem.c_str(), outcome.exitCodes[0], outcome.exitCodes[1], outcome.exitCodes[2]);
    std::vector<HostEvent> logs[3] = {ReadHostLog(MemberFile(folder, kPresenter, L".log")),
                                      ReadHostLog(MemberFile(folder, kSpeaker, L".log")),
                                      ReadHostLog(MemberFile(folder, kListener, L".log"))};

    const Listening listenings[] = {
        {&kPresenter, &kSpeaker, "pat-sent-ann-heard", kPatToAnn, sizeof kPatToAnn / sizeof kPatToAnn[0]},
        {&kSpeaker, &kListener, "ann-sent-bob-heard", kAnnToBob, sizeof kAnnToBob / sizeof kAnnToBob[0]},
    };
    bool written = true;
    for (const Listening& listening : listenings) {
        std::printf("%ls talks, %ls joins late and listens:\n", listening.speaker->name, listening.listener->name);
        written = Summarise(folder, logs, listening) && written;
    }

    std::printf("recording: Pat starts the recording service before Bob joins, and pauses, resumes and stops it "
                "after the pass back; each host's join and the states it was told (31018: 0 recording, 2 paused, "
                "1 stopped):\n");
    for (const MeetingMember* member : {&kPresenter, &kSpeaker, &kListener})
        std::printf("  %ls: %s\n", member->name, RecordingStates(LogOf(logs, *member)).c_str());
    std::printf("  %s\n", ToldAtJoin(LogOf(logs, kPresenter), LogOf(logs, kListener)).c_str());
    std::printf("windows: each host's \"Volume\" frame while Ann talks:\n");
    for (const MeetingMember* member : {&kPresenter, &kSpeaker, &kListener})
        std::printf("  %ls: %s-window.png, %s\n", member->name, member->key,
                    FirstLine(LogOf(logs, *member), "script shot").c_str());
    return outcome.ran && written ? 0 : 1;
}
