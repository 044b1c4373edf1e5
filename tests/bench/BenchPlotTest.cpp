// The data file of a benchmark's ratio-against-size plot: each size's
// median and quartiles in the columns its header names, the goal in the row
// of the size it is set for.
#include "BenchPlot.h"

#include <gtest/gtest.h>

namespace {

BenchSpread Spread(double q1, double median, double q3)
{
    BenchSpread spread;
    spread.q1 = q1;
    spread.median = median;
    spread.q3 = q3;
    spread.min = q1 - 0.5;     // never written
    spread.max = q3 + 0.5;
    return spread;
}

TEST(BenchPlotTest, ScalingDataHoldsEachSizesMedianQuartilesAndTheGoalAtItsSize)
{
    const std::vector<BenchPoint> points = {
        {250, Spread(0.9814, 1.0126, 1.04)}, {2000, Spread(1.1, 1.2346, 1.5)}, {4000, Spread(3, 4, 5)}};
    EXPECT_EQ("# quadrel_scaling: N rectangles / 1000\n"
              "rectangles\tmedian_ratio\tq1_ratio\tq3_ratio\tgoal_ratio\n"
              "250\t1.013\t0.981\t1.040\t\n"
              "2000\t1.235\t1.100\t1.500\t2.200\n"
              "4000\t4.000\t3.000\t5.000\t\n",
              ScalingPlotTsv({"quadrel-scaling", "quadrel_scaling: N rectangles / 1000", "rectangles", 2.2, 2000},
                             points));
}

} // namespace
