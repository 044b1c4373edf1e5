// How every benchmark here measures a figure: the cost of A against the cost
// of B, both run in the same process, interleaved in blocks (A then B, then B
// then A, ...) so that whatever else loads the machine weighs on both alike.
// The first blocks warm caches and allocators up and are discarded; the
// figure is the median of the per-block ratios A/B, and the spread of those
// ratios (min, quartiles, max) shows how noisy the machine was.
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// One side of a comparison: run is timed, reset (optional) runs untimed
// before each block to put the side back in its starting state.
struct BenchSide {
    std::function<void()> run;
    std::function<void()> reset;
};

struct BenchOptions {
    int blocks = 21;            // measured blocks; at least 15
    int warmup = 3;             // blocks run first and discarded
    double blockSeconds = 0.1;  // the slower side of a block runs about this long
};

// The per-block ratios A/B and their order statistics.
struct BenchSpread {
    std::vector<double> ratios;
    double median = 0, min = 0, q1 = 0, q3 = 0, max = 0;
    int repetitions = 0;        // runs of each side per block
    double secondsA = 0, secondsB = 0;  // median time of one run of each side
};

// Order statistics of a set of samples (sorted copy, linear interpolation).
double Quantile(std::vector<double> samples, double q);

// The order statistics of ratios found otherwise (a figure that is counted,
// not timed: each sample one observation).
BenchSpread SpreadOf(std::vector<double> ratios);

// Interleaves A and B as described above; the number of runs per block is
// chosen once, so that the slower side's block lasts about blockSeconds.
BenchSpread Interleaved(const BenchSide& a, const BenchSide& b, const BenchOptions& options = {});

// Seconds since an arbitrary start, from the performance counter.
double BenchNow();

// Prints each figure with its goal and spread as it comes, and at the end the
// "name: ratio" lines a script reads.
class CBenchReport
{
public:
    explicit CBenchReport(const char* title, FILE* out = stdout);

    // atMost: the figure meets its goal when its median is at or below it.
    void Figure(const char* name, const char* what, const BenchSpread& spread, double atMost);
    // A free line under the current figure (a note, a count, a profile).
    void Note(const char* format, ...);
    // The "name: ratio" lines; returns the number of figures over their goal.
    int Finish();

private:
    FILE* m_out;
    std::vector<std::pair<std::string, double>> m_figures;
    int m_over = 0;
};
