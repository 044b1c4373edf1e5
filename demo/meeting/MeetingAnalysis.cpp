#include "MeetingAnalysis.h"

#include "PngWriter.h"
#include "WavFile.h"

#include <algorithm>
#include <cmath>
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
    for (size_t at = 0; at + kFrameSamples <= samples.size(); at += kFrameSamples) {
        double sum = 0;
        for (int i = 0; i < kFrameSamples; i++)
            sum += static_cast<double>(samples[at + i]) * samples[at + i];
        envelope.push_back(10.0 * std::log10(sum / kFrameSamples + 1.0));
    }
    return envelope;
}

double PeakDb(const std::vector<double>& envelope, int fromMs, int toMs)
{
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
        if (talking && from < 0)
            from = event.ms + kTalkOnsetMs;
        if (!talking && from >= 0) {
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

constexpr int kPlotHeight = 360;
constexpr int kTraceHeight = 160;
constexpr int kPixelsPerFrame = 2;
constexpr double kPlotTopDb = 90.0;

// 5 x 7 glyphs, one row of five bits per byte, for the plot's labels.
struct Glyph {
    char c;
    uint8_t rows[7];
};
const Glyph kGlyphs[] = {
    {'A', {14, 17, 17, 31, 17, 17, 17}}, {'B', {30, 17, 17, 30, 17, 17, 30}}, {'C', {14, 17, 16, 16, 16, 17, 14}},
    {'D', {30, 17, 17, 17, 17, 17, 30}}, {'E', {31, 16, 16, 30, 16, 16, 31}}, {'G', {14, 17, 16, 23, 17, 17, 15}},
    {'H', {17, 17, 17, 31, 17, 17, 17}}, {'I', {14, 4, 4, 4, 4, 4, 14}},      {'J', {7, 2, 2, 2, 2, 18, 12}},
    {'K', {17, 18, 20, 24, 20, 18, 17}}, {'M', {17, 27, 21, 21, 17, 17, 17}}, {'N', {17, 25, 21, 19, 17, 17, 17}},
    {'O', {14, 17, 17, 17, 17, 17, 14}}, {'P', {30, 17, 17, 30, 16, 16, 16}}, {'R', {30, 17, 17, 30, 20, 18, 17}},
    {'S', {15, 16, 16, 14, 1, 1, 30}},   {'T', {31, 4, 4, 4, 4, 4, 4}},       {'U', {17, 17, 17, 17, 17, 17, 14}},
    {'V', {17, 17, 17, 17, 17, 10, 4}},
};

struct Canvas {
    int width;
    std::vector<uint8_t> rgb;

    // Text from (x, y) at its top left; characters without a glyph are blank.
    void Text(int x, int y, const char* text, const uint8_t colour[3])
    {
        for (; *text; text++, x += 6)
            for (const Glyph& glyph : kGlyphs)
                if (glyph.c == *text)
                    for (int row = 0; row < 7; row++)
                        for (int column = 0; column < 5; column++)
                            if (glyph.rows[row] & (16 >> column))
                                Set(x + column, y + row, colour);
    }

    void Set(int x, int y, const uint8_t colour[3])
    {
        if (x < 0 || x >= width || y < 0 || y >= kPlotHeight)
            return;
        std::copy(colour, colour + 3, rgb.begin() + (static_cast<size_t>(y) * width + x) * 3);
    }
    // One envelope as filled columns rising from the baseline.
    void Trace(const std::vector<double>& envelope, int baseline, const uint8_t colour[3])
    {
        for (size_t frame = 0; frame < envelope.size(); frame++) {
            int height = static_cast<int>(std::min(envelope[frame], kPlotTopDb) / kPlotTopDb * kTraceHeight);
            for (int dx = 0; dx < kPixelsPerFrame; dx++)
                for (int dy = 0; dy < height; dy++)
                    Set(static_cast<int>(frame) * kPixelsPerFrame + dx, baseline - dy, colour);
        }
    }
};

} // namespace

bool WriteMeetingPlot(const std::string& path, const std::vector<double>& sent, const std::vector<double>& heard,
                      const std::vector<PlotMarker>& markers)
{
    const uint8_t background[3] = {255, 255, 255}, axis[3] = {160, 160, 160}, sentColour[3] = {30, 90, 200},
                  heardColour[3] = {20, 150, 60}, grid[3] = {225, 225, 225};
    size_t frames = std::max(sent.size(), heard.size());
    Canvas canvas{static_cast<int>(frames) * kPixelsPerFrame + 1, {}};
    canvas.rgb.assign(static_cast<size_t>(canvas.width) * kPlotHeight * 3, 0);
    for (size_t i = 0; i < canvas.rgb.size(); i += 3)
        std::copy(background, background + 3, canvas.rgb.begin() + i);
    // A grid line each second, the baselines, then the envelopes and markers.
    for (int x = 0; x < canvas.width; x += 1000 / kFrameMs * kPixelsPerFrame)
        for (int y = 0; y < kPlotHeight; y++)
            canvas.Set(x, y, grid);
    const int sentBase = kTraceHeight + 10, heardBase = 2 * kTraceHeight + 30;
    for (int x = 0; x < canvas.width; x++) {
        canvas.Set(x, sentBase + 1, axis);
        canvas.Set(x, heardBase + 1, axis);
    }
    canvas.Trace(sent, sentBase, sentColour);
    canvas.Trace(heard, heardBase, heardColour);
    canvas.Text(4, 4, "SENT", sentColour);
    canvas.Text(4, sentBase + 8, "HEARD", heardColour);
    for (size_t i = 0; i < markers.size(); i++) {
        int x = markers[i].ms / kFrameMs * kPixelsPerFrame;
        for (int y = 0; y < kPlotHeight; y++)
            for (int dx = 0; dx < 2; dx++)
                canvas.Set(x + dx, y, markers[i].rgb);
        if (markers[i].label)
            canvas.Text(x + 4, 4 + 10 * static_cast<int>(i % 2), markers[i].label, markers[i].rgb);
    }
    return WritePng(path, canvas.width, kPlotHeight, canvas.rgb);
}
