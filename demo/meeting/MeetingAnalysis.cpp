/*
 * Turns a meeting's logs and recordings into numbers that can be compared. Log lines become timed
 * events, and samples become one dB value per 20 ms frame, so a time divided by kFrameMs gives the
 * index into an envelope. TalkStretches takes from the listener's log the spans in which the
 * speaker could be heard; passing each span as the window of AlignEnvelopes gives it its own lag.
 * The functions share no state, and the plot functions put envelopes and events into one table.
 */
#include "MeetingAnalysis.h"

#include "WavFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

bool StartsWith(const std::string& text, const std::string& prefix, std::string* rest)
{
    if (text.compare(0, prefix.size(), prefix) != 0)
        return false;
    if (rest)
        *rest = text.substr(prefix.size());
    return true;
}

std::vector<HostEvent> ReadHostLog(const std::wstring& path)
{
    std::vector<HostEvent> events;
    std::ifstream file(path.c_str());
    for (std::string line; std::getline(file, line);) {
        std::istringstream fields(line);
        HostEvent event;
        // A line that doesn't begin with a number is skipped, so it can't end the reading or yield
        // an event without a time.
        if (!(fields >> event.ms))
            continue;
        std::getline(fields >> std::ws, event.text);
        events.push_back(event);
    }
    return events;
}

int EventTime(const std::vector<HostEvent>& events, const std::string& prefix, int fromMs)
{
    for (const HostEvent& event : events)
        if (event.ms >= fromMs && StartsWith(event.text, prefix))
            return event.ms;
    return -1;
}

std::vector<int16_t> ReadMeetingWav(const std::wstring& path)
{
    std::vector<int16_t> samples;
    voe::ReadWav(path, &samples);
    return samples;
}

std::vector<double> EnvelopeDb(const std::vector<int16_t>& samples)
{
    std::vector<double> envelope;
    // Samples left over after the last whole frame are dropped: 400 samples give two frames.
    for (size_t at = 0; at + kFrameSamples <= samples.size(); at += kFrameSamples) {
        double sum = 0;
        for (int i = 0; i < kFrameSamples; i++)
            sum += static_cast<double>(samples[at + i]) * samples[at + i];
        // A constant amplitude of 100 has a mean square of 10000 and gives 40.0 dB.
        envelope.push_back(10.0 * std::log10(sum / kFrameSamples + 1.0));
    }
    return envelope;
}

double PeakDb(const std::vector<double>& envelope, int fromMs, int toMs)
{
    // Both ends round down to whole frames: 50 to 90 ms covers frames 2 and 3.
    size_t from = static_cast<size_t>(std::max(0, fromMs / kFrameMs));
    size_t to = std::min(envelope.size(), static_cast<size_t>(std::max(0, toMs / kFrameMs)));
    double peak = 0;
    for (size_t i = from; i < to; i++)
        peak = std::max(peak, envelope[i]);
    return peak;
}

namespace {

Alignment CorrelateAt(const std::vector<double>& sent, const std::vector<double>& heard, int lag, MsRange window)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    size_t from = static_cast<size_t>(std::max(0, window.from / kFrameMs));
    size_t to = static_cast<size_t>(std::max(0, window.to / kFrameMs));
    int dropouts = 0;
    // The window counts in the sender's frames, and only heard is shifted: at lag 3, sent[10] is
    // paired with heard[13], 60 ms later.
    for (size_t i = from; i < to && i < sent.size() && i + lag < heard.size(); i++) {
        if (sent[i] <= 0.0)
            continue;
        if (heard[i + lag] <= 0.0) {
            dropouts++;
            continue;
        }
        double x = sent[i], y = heard[i + lag];
        n++;
        sx += x;
        sy += y;
        sxx += x * x;
        syy += y * y;
        sxy += x * y;
    }
    Alignment at;
    at.lagFrames = lag;
    at.framesCompared = static_cast<int>(n);
    at.dropouts = dropouts;
    // These are the variances times n squared, a factor that cancels out in the quotient. A flat
    // envelope makes one of them 0, and the correlation then stays 0 instead of dividing by zero.
    double vx = n * sxx - sx * sx, vy = n * syy - sy * sy;
    if (n >= 2 && vx > 0 && vy > 0)
        at.correlation = (n * sxy - sx * sy) / std::sqrt(vx * vy);
    return at;
}

} // namespace

Alignment AlignEnvelopes(const std::vector<double>& sent, const std::vector<double>& heard, int maxLagFrames,
                         MsRange window)
{
    Alignment best;
    // Lower than any Pearson value, so lag 0 is taken first even if it compared no frames. Later
    // lags must be strictly better, so a tie keeps the smallest.
    best.correlation = -2.0;
    for (int lag = 0; lag <= maxLagFrames; lag++) {
        Alignment at = CorrelateAt(sent, heard, lag, window);
        if (at.correlation > best.correlation)
            best = at;
    }
    return best;
}

std::vector<MsRange> TalkStretches(const std::vector<HostEvent>& listenerLog, uint32_t speakerNode)
{
    const std::string node = std::to_string(speakerNode);
    std::vector<MsRange> stretches;
    // Tracked separately because a mute outlasts a loss of the floor: a speaker made speaker again
    // while muted opens no stretch.
    bool speaker = false, muted = false;
    int from = -1;
    for (const HostEvent& event : listenerLog) {
        std::string mute;
        if (event.text == "sink speaker " + node + " 51")
            speaker = true;
        else if (event.text == "sink speaker " + node + " 52")
            speaker = false;
        else if (StartsWith(event.text, "sink mute " + node + " ", &mute))
            muted = StartsWith(mute, "1");
        else
            continue;
        bool talking = speaker && !muted;
        // A negative from means no stretch is open; a repeated event leaves an open one's start
        // alone.
        if (talking && from < 0)
            from = event.ms + kTalkOnsetMs;
        if (!talking && from >= 0) {
            // Allowed at 5000 ms, a stretch starts at 5300; if it ends at 5200, nothing is kept.
            if (event.ms > from)
                stretches.push_back({from, event.ms});
            from = -1;
        }
    }
    if (from >= 0 && !listenerLog.empty() && listenerLog.back().ms > from)
        stretches.push_back({from, listenerLog.back().ms});
    return stretches;
}

namespace {

// Milliseconds as seconds, exactly: "12.340".
std::string Seconds(int ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03d", ms / 1000, ms % 1000);
    return text;
}

void Envelope(std::string& text, const char* series, const std::vector<double>& envelope)
{
    for (size_t frame = 0; frame < envelope.size(); frame++) {
        char db[32];
        std::snprintf(db, sizeof db, "%.1f", envelope[frame]);
        // The last column, the label, stays empty here; event rows leave the dB column empty
        // instead.
        text += Seconds(static_cast<int>(frame) * kFrameMs) + "\t" + series + "\t" + db + "\t\n";
    }
}

} // namespace

std::string MeetingPlotTsv(const std::string& title, const std::vector<double>& sent,
                           const std::vector<double>& heard, const std::vector<PlotEvent>& events)
{
    std::string text = "# " + title + "\ntime_s\tseries\tdb\tlabel\n";
    Envelope(text, "sent", sent);
    Envelope(text, "heard", heard);
    for (const PlotEvent& event : events)
        text += Seconds(event.ms) + (event.join ? "\tjoin\t\t" : "\tfloor\t\t") + event.label + "\n";
    return text;
}

bool WriteMeetingPlotData(const std::string& path, const std::string& title, const std::vector<double>& sent,
                          const std::vector<double>& heard, const std::vector<PlotEvent>& events)
{
    std::ofstream file(path.c_str(), std::ios::binary);
    file << MeetingPlotTsv(title, sent, heard, events);
    // Flushing first brings out errors of buffered writes; a failed open also yields false.
    return static_cast<bool>(file.flush());
}
