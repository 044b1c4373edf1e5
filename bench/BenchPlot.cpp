/*
 * Turns benchmark points into tab-separated text and writes it to a file, telling the report how
 * that went.
 */
#include "BenchPlot.h"

#include <cstdio>
#include <fstream>

std::string ScalingPlotTsv(const ScalingPlot& plot, const std::vector<BenchPoint>& points)
{
    std::string text = "# " + plot.title + "\n" + plot.sizeUnit + "\tmedian_ratio\tq1_ratio\tq3_ratio\tgoal_ratio\n";
    for (const BenchPoint& p : points) {
        char row[128];
        int length = std::snprintf(row, sizeof row, "%.0f\t%.3f\t%.3f\t%.3f\t", p.x, p.spread.median, p.spread.q1,
                                   p.spread.q3);
        // Exact comparison works when goalAt is taken from a point's own x, as the benchmarks do;
        // the other rows end in their tab, an empty last column.
        if (p.x == plot.goalAt)
            std::snprintf(row + length, sizeof row - length, "%.3f", plot.goal);
        text += row;
        text += "\n";
    }
    return text;
}

void ReportScalingPlot(CBenchReport& report, const std::string& folder, const ScalingPlot& plot,
                       const std::vector<BenchPoint>& points)
{
    if (folder.empty())
        return;
    const std::string path = folder + "\\" + plot.name + ".tsv";
    std::ofstream file(path.c_str(), std::ios::binary);
    file << ScalingPlotTsv(plot, points);
    // A failed open leaves the stream in error, so this one test covers opening, writing and
    // flushing.
    if (file.flush())
        report.Note("the data of %s.png in %s", plot.name, path.c_str());
    else
        report.Note("the data of %s.png: %s could not be written", plot.name, path.c_str());
}
