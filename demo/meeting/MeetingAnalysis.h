// What the meeting's files say: the hosts' logs as timed events, the WAV
// files as 20 ms energy envelopes on the meeting's time line, the alignment
// of what one participant heard against what another sent, and the data of
// a plot of both with the floor events marked.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

constexpr int kFrameMs = 20;
constexpr int kFrameSamples = 160;   // 20 ms at 8000 Hz
// A frame below this is silence: digital silence is 0 dB, the codec's idle
// noise stays far below it, speech is 50 to 80 dB.
constexpr double kSilenceDb = 30.0;

struct HostEvent {
    int ms;             // since the meeting's clock origin
    std::string text;   // the rest of the line: "sink speaker 502 51"
};

// Lines that the demo and the test both look for: the session's join
// result, and a recording state the host was told (the state follows).
constexpr char kJoinedLine[] = "sink join 17";
constexpr char kRecordingStateLine[] = "notify 31018 ";

// Whether text starts with prefix; rest, when given, receives what follows.
bool StartsWith(const std::string& text, const std::string& prefix, std::string* rest = nullptr);

// The events of a host's log; empty when it cannot be read.
std::vector<HostEvent> ReadHostLog(const std::wstring& path);
// The time of the first event whose text starts with prefix at or after
// fromMs, or -1.
int EventTime(const std::vector<HostEvent>& events, const std::string& prefix, int fromMs = 0);

// The 16-bit mono 8000 Hz samples of a WAV file; empty when unreadable.
std::vector<int16_t> ReadMeetingWav(const std::wstring& path);
// Energy of each 20 ms frame in dB (10 log10 of the mean square, plus one so
// that digital silence is 0).
std::vector<double> EnvelopeDb(const std::vector<int16_t>& samples);
// The loudest frame in [fromMs, toMs); 0 for a range outside the envelope.
double PeakDb(const std::vector<double>& envelope, int fromMs, int toMs);

struct Alignment {
    int lagFrames = 0;          // heard[i + lag] matches sent[i]
    double correlation = 0.0;   // Pearson, over the frames compared
    int framesCompared = 0;
    int dropouts = 0;           // frames sent whose heard frame was digital silence: left out
};
struct MsRange {
    int from, to;
};
// The lag in [0, maxLagFrames] at which heard matches sent best, comparing
// the frames of window in which the sender sent (above 0 dB). A heard frame
// of digital silence where something was sent is a dropout (the listener's
// jitter buffer ran dry): one such frame would weigh like a whole syllable,
// so dropouts are counted apart instead of compared.
Alignment AlignEnvelopes(const std::vector<double>& sent, const std::vector<double>& heard, int maxLagFrames,
                         MsRange window = {0, 1 << 30});

// The stretches in which a listener heard the speaker, by its log: from the
// moment it learnt that the speaker may talk (made speaker, unmuted) to the
// moment he may not (muted, no longer speaker; or the log's end). Each
// begins 300 ms late: the listener starts the speaker's playback channel
// with the first packets it gets, so the first moments of a stretch are out
// of step with the rest, and each stretch has a delay of its own.
constexpr int kTalkOnsetMs = 300;
std::vector<MsRange> TalkStretches(const std::vector<HostEvent>& listenerLog, uint32_t speakerNode);

// The data of a plot of what a speaker sent against what a listener heard,
// as a tab-separated file that ./run demo draws with
// demo/meeting/meeting-plot.gp: a line "# <title>", the header
// "time_s series db label", the sent envelope ("sent", a row per 20 ms
// frame, time in seconds on the meeting's clock), the heard one ("heard"),
// then the events, each with its label and no dB: "floor" (a floor event)
// or "join" (the listener's join).
struct PlotEvent {
    int ms;
    bool join;            // the listener's join; otherwise a floor event
    std::string label;    // "Ann joins"
};
std::string MeetingPlotTsv(const std::string& title, const std::vector<double>& sent,
                           const std::vector<double>& heard, const std::vector<PlotEvent>& events);
// Writes that text to path; false when it cannot be written.
bool WriteMeetingPlotData(const std::string& path, const std::string& title, const std::vector<double>& sent,
                          const std::vector<double>& heard, const std::vector<PlotEvent>& events);
