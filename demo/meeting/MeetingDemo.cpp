// The meeting as a user would run it: a hub and three host processes on
// loopback (MeetingRun.h), then what came of it in the folder given: each
// host's log of notifications and sink calls, each one's heard WAV, Ann's
// sent WAV, a plot of what Ann sent against what Bob heard with the floor
// events marked, and a summary with the alignment measured.
//
//   MeetingDemo.exe <folder> <sentence.wav>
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

struct FloorStep {
    const char* step;   // the presenter's script line
    uint8_t rgb[3];
    const char* label;
};
const FloorStep kFloorSteps[] = {
    {"script pass", {230, 140, 0}, "PASS"},
    {"script mute", {210, 30, 30}, "MUTE"},
    {"script unmute", {140, 40, 180}, "UNMUTE"},
    {"script passback", {0, 0, 0}, "PASS BACK"},
};

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: MeetingDemo <folder> <sentence.wav>\n");
        return 2;
    }
    std::wstring folder = argv[1];
    if (folder.back() != L'\\')
        folder += L'\\';
    MeetingOutcome outcome = RunMeeting(folder, argv[2], 240000);
    std::printf("meeting: %s%s; exit codes presenter %u, Ann %u, Bob %u\n", outcome.ran ? "ran" : "failed: ",
                outcome.problem.c_str(), outcome.exitCodes[0], outcome.exitCodes[1], outcome.exitCodes[2]);

    std::vector<HostEvent> presenter = ReadHostLog(MemberFile(folder, kPresenter, L".log"));
    std::vector<double> sent = EnvelopeDb(ReadMeetingWav(MemberFile(folder, kSpeaker, L"-sent.wav")));
    std::vector<double> heard = EnvelopeDb(ReadMeetingWav(MemberFile(folder, kListener, L"-heard.wav")));
    std::vector<PlotMarker> markers;
    for (const FloorStep& step : kFloorSteps) {
        int ms = EventTime(presenter, step.step);
        std::printf("floor: %-16s at %d ms\n", step.step + 7, ms);
        if (ms >= 0)
            markers.push_back({ms, {step.rgb[0], step.rgb[1], step.rgb[2]}, step.label});
    }
    std::vector<HostEvent> bob = ReadHostLog(MemberFile(folder, kListener, L".log"));
    std::printf("voice: Ann's sent envelope against Bob's heard one, 20 ms frames, aligned by cross-correlation "
                "in each stretch Bob could hear her (from %d ms after he learnt she may talk):\n",
                kTalkOnsetMs);
    for (const MsRange& stretch : TalkStretches(bob, kSpeaker.node)) {
        Alignment at = AlignEnvelopes(sent, heard, 50, stretch);
        std::printf("  %5d to %5d ms: correlation %.3f at a lag of %d ms over %d frames, %d dropouts\n",
                    stretch.from, stretch.to, at.correlation, at.lagFrames * kFrameMs, at.framesCompared,
                    at.dropouts);
    }
    Alignment whole = AlignEnvelopes(sent, heard, 50);
    std::printf("  the whole meeting at one lag: correlation %.3f at %d ms over %d frames, %d dropouts\n",
                whole.correlation, whole.lagFrames * kFrameMs, whole.framesCompared, whole.dropouts);
    std::string plot = Narrow(folder) + "ann-sent-bob-heard.png";
    bool drawn = WriteMeetingPlot(plot, sent, heard, markers);
    std::printf("plot: %s (top: Ann sent, bottom: Bob heard, both on the meeting's clock; a line for each of "
                "Pat's floor steps; a grey line each second)\n",
                drawn ? "ann-sent-bob-heard.png" : "not written");
    return outcome.ran && drawn ? 0 : 1;
}
