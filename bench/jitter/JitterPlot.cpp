/*
 * Turns the figures of one replayed trace into tab-separated text and writes it to a file.
 * JitterPlotTsv makes one pass over the data for each series, and Row and SpeedRow append the
 * lines, so every row has the same four columns whatever its series fills in.
 */
#include "JitterPlot.h"

#include <cstdio>
#include <fstream>

namespace {

// Milliseconds as seconds, exactly: "12.345".
void Row(std::string& text, int ms, const char* series, int delayMs)
{
    char row[64];
    // A negative delay stands for no value: the tabs stay, so the columns keep their places.
    if (delayMs >= 0)
        std::snprintf(row, sizeof row, "%d.%03d\t%s\t%d\t\n", ms / 1000, ms % 1000, series, delayMs);
    else
        std::snprintf(row, sizeof row, "%d.%03d\t%s\t\t\n", ms / 1000, ms % 1000, series);
    text += row;
}

// A speed in permille as a ratio, exactly: "1.250".
void SpeedRow(std::string& text, int ms, const char* series, int permille)
{
    char row[64];
    // The delay column stays empty here. Whole-number division and the zero-padded remainder avoid
    // rounding: 1050 permille gives "1.050".
    std::snprintf(row, sizeof row, "%d.%03d\t%s\t\t%d.%03d\n", ms / 1000, ms % 1000, series, permille / 1000,
                  permille % 1000);
    text += row;
}

} // namespace

std::string JitterPlotTsv(const JitterPlotData& data)
{
    std::string text = "# jitter-" + data.trace + ": the engine's buffer on trace " + data.trace +
                       ", against the best fixed delay in hindsight (" + std::to_string(data.bestFixedMs) +
                       " ms after each packet's due time)\ntime_s\tseries\tdelay_ms\tspeed\n";
    // A series at a time: a plot that keeps one series and skips the rest
    // still joins its points into a line.
    for (const JitterPlotPacket& packet : data.packets)
        if (packet.networkMs >= 0)
            Row(text, packet.sendMs, "network", packet.networkMs);
    for (const JitterPlotPacket& packet : data.packets)
        if (packet.playoutMs >= 0)
            Row(text, packet.sendMs, "playout", packet.playoutMs);
    for (const JitterPlotPacket& packet : data.packets)
        if (packet.fixedMs >= 0)
            Row(text, packet.sendMs, "fixed", packet.fixedMs);
    for (const JitterPlotPacket& packet : data.packets)
        if (packet.discarded)
            Row(text, packet.sendMs, "discard", -1);
    for (int ms : data.silenceMs)
        Row(text, ms, "silence", -1);
    for (int ms : data.concealedMs)
        Row(text, ms, "concealed", -1);
    // A tick at exactly 1000 permille gets a row in neither series, as both comparisons are
    // strict.
    for (const JitterPlotScaledTick& tick : data.scaledTicks)
        if (tick.speedPermille > 1000)
            SpeedRow(text, tick.ms, "faster", tick.speedPermille);
    for (const JitterPlotScaledTick& tick : data.scaledTicks)
        if (tick.speedPermille < 1000)
            SpeedRow(text, tick.ms, "slower", tick.speedPermille);
    return text;
}

bool WriteJitterPlotData(const std::string& path, const JitterPlotData& data)
{
    // Binary mode keeps each line end a single \n on Windows too.
    std::ofstream file(path.c_str(), std::ios::binary);
    file << JitterPlotTsv(data);
    // Flushing first brings out a write error still held in the buffer; a file that failed to open
    // gives false here as well.
    return static_cast<bool>(file.flush());
}
