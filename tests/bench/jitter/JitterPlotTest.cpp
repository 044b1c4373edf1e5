// The data file of JitterBench's plot: the rows a reader (and gnuplot)
// finds for each kind of packet and mark, on the trace's clock in seconds.
#include "JitterPlot.h"

#include <gtest/gtest.h>

namespace {

TEST(JitterPlotTest, EachSeriesHoldsItsPacketsAndMarksInTurn)
{
    JitterPlotData data;
    data.trace = "spikes";
    data.bestFixedMs = 120;
    // Played; lost; came in time and discarded; played late in a pair past a minute.
    data.packets = {
        {5, 40, 130, 125, false},
        {30, -1, -1, -1, false},
        {60, 55, -1, 120, true},
        {61230, 900, 1010, 150, false},
    };
    data.silenceMs = {1240, 61990};
    data.concealedMs = {1250, 1260};
    // A quarter faster, slower, as sent (no mark), then the fastest and the
    // slowest: each speed's rows in turn.
    data.scaledTicks = {{2000, 1250}, {2010, 900}, {2020, 1000}, {60000, 1500}, {61000, 800}};
    EXPECT_EQ("# jitter-spikes: the engine's buffer on trace spikes, against the best fixed delay in hindsight "
              "(120 ms after each packet's due time)\n"
              "time_s\tseries\tdelay_ms\tspeed\n"
              "0.005\tnetwork\t40\t\n"
              "0.060\tnetwork\t55\t\n"
              "61.230\tnetwork\t900\t\n"
              "0.005\tplayout\t130\t\n"
              "61.230\tplayout\t1010\t\n"
              "0.005\tfixed\t125\t\n"
              "0.060\tfixed\t120\t\n"
              "61.230\tfixed\t150\t\n"
              "0.060\tdiscard\t\t\n"
              "1.240\tsilence\t\t\n"
              "61.990\tsilence\t\t\n"
              "1.250\tconcealed\t\t\n"
              "1.260\tconcealed\t\t\n"
              "2.000\tfaster\t\t1.250\n"
              "60.000\tfaster\t\t1.500\n"
              "2.010\tslower\t\t0.900\n"
              "61.000\tslower\t\t0.800\n",
              JitterPlotTsv(data));
}

TEST(JitterPlotTest, ATraceWithNothingPlayedHasOnlyItsTitleAndHeader)
{
    JitterPlotData data;
    data.trace = "stall";
    data.packets = {{0, -1, -1, -1, false}};
    EXPECT_EQ("# jitter-stall: the engine's buffer on trace stall, against the best fixed delay in hindsight "
              "(0 ms after each packet's due time)\n"
              "time_s\tseries\tdelay_ms\tspeed\n",
              JitterPlotTsv(data));
}

} // namespace
