/*
 * Times two pieces of work against each other and reports the ratio of their costs. Interleaved
 * settles one run count for both sides, times them block by block in alternating order and reduces
 * the per-block ratios to a BenchSpread through Quantile. CBenchReport prints such a spread
 * against its goal and remembers its median, so Finish comes last: it repeats the medians and
 * returns the count of missed goals.
 */
#include "BenchMethod.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>

double BenchNow()
{
    // The counter's ticks per second stay fixed while the system runs, so they are read once, on
    // the first call.
    static const double frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return static_cast<double>(f.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / frequency;
}

// Position q * (n - 1) falls between two sorted samples, which are mixed by its fraction: for 1,
// 2, 3, 10 and q = 0.25 it is 0.75, giving 1 * 0.25 + 2 * 0.75 = 1.75.
double Quantile(std::vector<double> samples, double q)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    double at = q * static_cast<double>(samples.size() - 1);
    size_t below = static_cast<size_t>(at);
    // With q = 1 or a single sample there is no upper neighbour to read.
    if (below + 1 >= samples.size())
        return samples.back();
    double part = at - static_cast<double>(below);
    return samples[below] * (1 - part) + samples[below + 1] * part;
}

namespace {

double TimeBlock(const BenchSide& side, int repetitions)
{
    if (side.reset)
        side.reset();
    double start = BenchNow();
    for (int i = 0; i < repetitions; ++i)
        side.run();
    return BenchNow() - start;
}

// Doubles the runs per block until the side's block lasts blockSeconds.
int Calibrate(const BenchSide& side, double blockSeconds)
{
    int repetitions = 1;
    // Stopping at half the target keeps the last doubling from overshooting much: at 1 ms a run
    // and 0.1 s a block it ends at 64 runs, 64 ms. The cap ends the search for a side too fast to
    // fill a block.
    while (repetitions < (1 << 24) && TimeBlock(side, repetitions) < blockSeconds / 2)
        repetitions *= 2;
    return repetitions;
}

} // namespace

// Leaves repetitions at 0, by which Figure tells counted samples from timed blocks.
BenchSpread SpreadOf(std::vector<double> ratios)
{
    BenchSpread spread;
    spread.median = Quantile(ratios, 0.5);
    spread.min = Quantile(ratios, 0);
    spread.q1 = Quantile(ratios, 0.25);
    spread.q3 = Quantile(ratios, 0.75);
    spread.max = Quantile(ratios, 1);
    spread.ratios = std::move(ratios);
    return spread;
}

BenchSpread Interleaved(const BenchSide& a, const BenchSide& b, const BenchOptions& options)
{
    BenchSpread spread;
    // The slower side sets the pace, so that no block runs far past its time.
    spread.repetitions = std::min(Calibrate(a, options.blockSeconds), Calibrate(b, options.blockSeconds));
    std::vector<double> timesA, timesB;
    for (int block = 0; block < options.warmup + options.blocks; ++block) {
        double ta, tb;
        if (block % 2 == 0) {
            ta = TimeBlock(a, spread.repetitions);
            tb = TimeBlock(b, spread.repetitions);
        } else {
            tb = TimeBlock(b, spread.repetitions);
            ta = TimeBlock(a, spread.repetitions);
        }
        if (block < options.warmup)
            continue;
        timesA.push_back(ta / spread.repetitions);
        timesB.push_back(tb / spread.repetitions);
        spread.ratios.push_back(tb > 0 ? ta / tb : 0);
    }
    // Copied field by field because stats carries repetitions 0, which would overwrite the
    // calibrated count.
    BenchSpread stats = SpreadOf(spread.ratios);
    spread.median = stats.median;
    spread.min = stats.min;
    spread.q1 = stats.q1;
    spread.q3 = stats.q3;
    spread.max = stats.max;
    spread.secondsA = Quantile(timesA, 0.5);
    spread.secondsB = Quantile(timesB, 0.5);
    return spread;
}

CBenchReport::CBenchReport(const char* title, FILE* out) : m_out(out)
{
    std::fprintf(m_out, "%s\nA and B interleaved in blocks, warm-up blocks discarded; figure = median of the "
                        "per-block ratios A/B, spread = min [q1 q3] max of those ratios\n",
                 title);
}

void CBenchReport::Figure(const char* name, const char* what, const BenchSpread& spread, double atMost)
{
    // The unrounded median is compared, so 1.2004 against 1.2 prints as 1.200 and still counts as
    // missed.
    bool met = spread.median <= atMost;
    m_over += met ? 0 : 1;
    m_figures.emplace_back(name, spread.median);
    std::fprintf(m_out, "\n%s: %s\n", name, what);
    std::fprintf(m_out, "  ratio %.3f  goal <= %.2f  %s\n", spread.median, atMost, met ? "met" : "MISSED");
    std::fprintf(m_out, "  spread over %zu %s: %.3f [%.3f %.3f] %.3f\n", spread.ratios.size(),
                 spread.repetitions ? "blocks" : "samples", spread.min, spread.q1, spread.q3, spread.max);
    if (spread.repetitions)
        std::fprintf(m_out, "  A %.2f us, B %.2f us per run (median), %d runs of each per block\n",
                     spread.secondsA * 1e6, spread.secondsB * 1e6, spread.repetitions);
    std::fflush(m_out);
}

void CBenchReport::Note(const char* format, ...)
{
    std::fputs("  ", m_out);
    va_list args;
    va_start(args, format);
    std::vfprintf(m_out, format, args);
    va_end(args);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

int CBenchReport::Finish()
{
    std::fprintf(m_out, "\n%d of %zu figures over their goal\n\n", m_over, m_figures.size());
    for (const auto& figure : m_figures)
        std::fprintf(m_out, "%s: %.3f\n", figure.first.c_str(), figure.second);
    std::fflush(m_out);
    return m_over;
}
