// The data of JitterBench's plot of one trace, as a tab-separated file that
// ./run bench draws with bench/jitter/jitter-plot.gp (jitter-<trace>.png): a
// line "# <title>", the header "time_s series delay_ms", then the rows of
// each series in turn, time in seconds on the trace's clock:
//   network   a delivered packet at its send time, its network delay
//   playout   a packet the engine played, from sending to its first sample playing
//   fixed     the same for the best fixed delay in hindsight, every delivered packet
//   discard   a packet the engine discarded though it came in time (no delay)
//   silence   a playout tick the engine filled with silence (no delay)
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

struct JitterPlotData {
    std::string trace;
    int bestFixedMs = 0;      // after each packet's due time
    std::vector<JitterPlotPacket> packets;
    std::vector<int> silenceMs;   // the ticks filled with silence
};

std::string JitterPlotTsv(const JitterPlotData& data);

// Writes that text to path; false when it cannot be written.
bool WriteJitterPlotData(const std::string& path, const JitterPlotData& data);
