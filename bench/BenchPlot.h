// A plain plot of benchmark ratios against a size (users, rectangles): the
// median of each point joined by a line, its quartiles as a bar, the goal as
// a red line, on a light grid with one line per 0.5 of ratio. No lettering:
// the text file beside it holds the numbers.
#pragma once

#include "BenchMethod.h"

#include <string>
#include <vector>

struct BenchPoint {
    double x;
    BenchSpread spread;
};

// Writes a PNG to path; false when it cannot be written.
bool PlotRatios(const std::string& path, const std::vector<BenchPoint>& points, double goal);
