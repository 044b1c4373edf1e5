// The data of a plot of benchmark ratios against a size (users,
// rectangles), as a tab-separated file that ./run bench draws with
// bench/scaling-plot.gp: a line "# <title>", a header naming the columns
// (the size's unit first), then per size its median ratio, the quartiles
// of its blocks, and the goal in the row of the size the goal is set for
// (empty in the others).
#pragma once

#include "BenchMethod.h"

#include <string>
#include <vector>

struct BenchPoint {
    double x;            // a count: users, rectangles
    BenchSpread spread;
};

struct ScalingPlot {
    const char* name;      // "roster-at-scale": <name>.tsv, drawn as <name>.png
    std::string title;
    const char* sizeUnit;  // "users": names the first column
    double goal;           // the figure's goal (at most)...
    double goalAt;         // ...set for this size
};

std::string ScalingPlotTsv(const ScalingPlot& plot, const std::vector<BenchPoint>& points);

// Writes that text to <folder>\<name>.tsv and notes in report where it went
// or that it could not be written; without a folder, nothing.
void ReportScalingPlot(CBenchReport& report, const std::string& folder, const ScalingPlot& plot,
                       const std::vector<BenchPoint>& points);
