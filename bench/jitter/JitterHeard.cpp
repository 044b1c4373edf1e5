/*
 * Writes sample buffers out as WAV files and scores how well the gaps left by lost packets were
 * filled. LossFigureOf takes the runs that LostInSpeech finds, judges each by the concealed and
 * silent ticks at its place, then compares the RMS level played there with the level sent. The two
 * levels come from different time lines: the sent one is indexed by packet offsets, the heard one
 * by replay ticks counted from 0.
 */
#include "JitterHeard.h"

#include "WavFile.h"

#include <algorithm>
#include <cmath>

namespace {

// RMS in dB of samples [from, to); an empty or silent stretch is one step.
double LevelDb(const std::vector<int16_t>& samples, size_t from, size_t to)
{
    // The heard audio can end before the place does. If from then lies at or past to, the sum is
    // empty and the mean 0, with no division.
    to = std::min(to, samples.size());
    double energy = 0;
    for (size_t i = from; i < to; i++)
        energy += static_cast<double>(samples[i]) * samples[i];
    const double mean = to > from ? energy / static_cast<double>(to - from) : 0;
    // The floor of 1 keeps log10 away from 0 and puts silence at exactly 0 dB.
    return 10 * std::log10(std::max(mean, 1.0));
}

bool AnyIn(const std::vector<int>& ticksMs, int fromMs, int toMs)
{
    // The binary search needs ticksMs in ascending order; both ends of the range count.
    auto first = std::lower_bound(ticksMs.begin(), ticksMs.end(), fromMs);
    return first != ticksMs.end() && *first <= toMs;
}

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // With an even count this is the upper of the two middle values: index 2 of four.
    return values[values.size() / 2];
}

} // namespace

bool WriteJitterWav(const std::string& path, const std::vector<int16_t>& samples)
{
    voe::CWavWriter writer;
    if (!writer.Open(std::wstring(path.begin(), path.end())))
        return false;
    for (size_t at = 0; at < samples.size(); at += kJitterBenchBlock) {
        // Zeroed afresh on each pass, so a short last block ends in silence and not in samples of
        // the block before.
        int16_t block[kJitterBenchBlock] = {};
        const size_t count = std::min(samples.size() - at, static_cast<size_t>(kJitterBenchBlock));
        std::copy(samples.begin() + static_cast<std::ptrdiff_t>(at),
                  samples.begin() + static_cast<std::ptrdiff_t>(at + count), block);
        writer.WriteAt(writer.NextPosition(), block, kJitterBenchBlock);
    }
    writer.Close();
    return true;
}

JitterLossFigure LossFigureOf(const JitterBenchTrace& trace, const JitterOutcome& outcome,
                              const JitterSentAudio& sent)
{
    JitterLossFigure figure;
    std::vector<double> differences, silenceDifferences;
    const size_t samplesPerTick = kReplayTickMs * kTraceSamplesPerMs;
    for (const std::pair<size_t, size_t>& run : LostInSpeech(trace, outcome)) {
        figure.runs++;
        const size_t before = run.first - 1, after = run.second + 1;
        const int fromMs = outcome.startMs[before] + trace.packets[before].frameMs;
        const int toMs = outcome.startMs[after];
        if (AnyIn(outcome.concealedTicksMs, fromMs, toMs) && !AnyIn(outcome.silenceTicksMs, fromMs, toMs))
            figure.concealed++;
        // The frame before may end anywhere in the tick at fromMs: the
        // whole ticks after it, up to the next frame's, are the place's own.
        const int wholeFromMs = fromMs + kReplayTickMs;
        // With a 10 ms tick, a frame started at 100 and lasting 20 ms gives fromMs 120 and
        // wholeFromMs 130: a next frame at 140 leaves one tick to measure, one at 130 none.
        if (outcome.heard.empty() || toMs <= wholeFromMs || sent.offsets.size() != trace.packets.size())
            continue;
        const size_t sentFrom = sent.offsets[run.first];
        const size_t sentTo = sent.offsets[run.second] + trace.packets[run.second].frameMs * kTraceSamplesPerMs;
        const double sentDb = LevelDb(sent.samples, sentFrom, sentTo);
        const double heardDb = LevelDb(outcome.heard, wholeFromMs / kReplayTickMs * samplesPerTick,
                                       toMs / kReplayTickMs * samplesPerTick);
        figure.measured++;
        differences.push_back(std::fabs(heardDb - sentDb));
        silenceDifferences.push_back(sentDb);   // silence is 0 dB
        figure.withinLimit += differences.back() <= kEnvelopeLimitDb ? 1 : 0;
    }
    figure.medianDb = Median(differences);
    figure.silenceMedianDb = Median(silenceDifferences);
    return figure;
}
