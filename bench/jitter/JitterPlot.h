// The data of JitterBench's plot of one trace, as a tab-separated file that
// ./run bench draws with bench/jitter/jitter-plot.gp (jitter-<trace>.png): a
// line "# <title>", the header "time_s series delay_ms speed", then the rows
// of each series in turn, time in seconds on the trace's clock, the columns
// a series has no value for empty:
//   network   a delivered packet at its send time, its network delay
//   playout   a packet the engine played, from sending to its first sample playing
//   fixed     the same for the best fixed delay in hindsight, every delivered packet
//   discard   a packet the engine discarded though it came in time
//   silence   a playout tick the engine filled with silence
//   concealed a playout tick that made up audio for a missing packet
//   faster    a playout tick that played speech faster than sent, its speed
//             against the sender's (1.250: a quarter faster)
//   slower    the same, slower than sent (0.900)
// A reader keeps the series it knows and skips the others.
#pragma once

#include <string>
#include <vector>

struct JitterPlotPacket {
    int sendMs = 0;
    int networkMs = -1;       // -1: lost
    int playoutMs = -1;       // -1: the engine never played it
    int fixedMs = -1;         // -1: lost
    bool discarded = false;
};

// A playout tick that time-scaled some of its block.
struct JitterPlotScaledTick {
    int ms = 0;
    int speedPermille = 1000;
};

struct JitterPlotData {
    std::string trace;
    int bestFixedMs = 0;      // after each packet's due time
    std::vector<JitterPlotPacket> packets;
    std::vector<int> silenceMs;   // the ticks filled with silence
    std::vector<int> concealedMs; // the ticks that concealed a missing packet
    std::vector<JitterPlotScaledTick> scaledTicks;
};

std::string JitterPlotTsv(const JitterPlotData& data);

// Writes that text to path; false when it cannot be written.
bool WriteJitterPlotData(const std::string& path, const JitterPlotData& data);
