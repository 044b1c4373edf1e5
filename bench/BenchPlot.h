// A plain plot of benchmark ratios against a size (users, rectangles): the
// median of each point joined by a line, its quartiles as a bar, the goal as
// a red line, on a light grid with one line per 0.5 of ratio. No lettering:
// the text file beside it holds the numbers.
#pragma once

#include "BenchMethod.h"

#include <string>
#include <utility>
#include <vector>

struct BenchPoint {
    double x;
    BenchSpread spread;
};

// Writes a PNG to path; false when it cannot be written.
bool PlotRatios(const std::string& path, const std::vector<BenchPoint>& points, double goal);

// A trace replayed through a jitter buffer, against time (x in seconds):
// each packet's network delay as a grey dot and its playout delay (send to
// first sample playing) as a blue one, in ms; discarded frames as red marks
// and inserted silence as orange marks along the bottom.
struct BenchTimeline {
    std::vector<std::pair<double, double>> network;
    std::vector<std::pair<double, double>> playout;
    std::vector<double> discards;
    std::vector<double> silences;
};

bool PlotTimeline(const std::string& path, const BenchTimeline& timeline);
