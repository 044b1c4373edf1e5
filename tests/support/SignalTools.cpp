/*
 * Synthesizes sine tones, loads recorded PCM, and measures the result either against a reference
 * at several delays or by its strongest frequency. The functions share no state and pass plain
 * vectors of 16-bit samples.
 */
#include "SignalTools.h"

#include <cmath>
#include <cstdio>

namespace {
constexpr double kPi = 3.14159265358979323846;
}

std::vector<short> Tone(double hertz, int samples, double amplitude, int rate)
{
    std::vector<short> out(samples);
    for (int i = 0; i < samples; i++)
        out[i] = static_cast<short>(amplitude * std::sin(2 * kPi * hertz * i / rate));
    return out;
}

double BestSnr(const std::vector<short>& original, const std::vector<short>& decoded, int start, int count,
               int maxLag, int* lag)
{
    // Returned as is, with lag left untouched, when not even lag 0 fits inside both vectors.
    double best = -1e9;
    for (int l = 0; l <= maxLag; l++) {
        // A larger lag reaches further into decoded, so once one does not fit, none after it can.
        // With 1000 decoded samples, start 100 and count 800, the last lag tried is 100.
        if (start + count + l > static_cast<int>(decoded.size()) || start + count > static_cast<int>(original.size()))
            break;
        double signal = 0, noise = 0;
        for (int i = start; i < start + count; i++) {
            double d = decoded[i + l] - original[i];
            signal += static_cast<double>(original[i]) * original[i];
            noise += d * d;
        }
        // The small term keeps an exact match from dividing by zero. Noise with a hundredth of the
        // signal's power gives 20 dB.
        double snr = 10 * std::log10(signal / (noise + 1e-9));
        // The strict comparison keeps the smallest lag on a tie.
        if (snr > best) {
            best = snr;
            if (lag)
                *lag = l;
        }
    }
    return best;
}

double DominantFrequency(const std::vector<short>& samples, int rate)
{
    double bestPower = 0, bestHz = 0;
    for (double hz = 100; hz < rate / 2; hz += 10) {
        double re = 0, im = 0;
        for (size_t i = 0; i < samples.size(); i++) {
            re += samples[i] * std::cos(2 * kPi * hz * i / rate);
            im += samples[i] * std::sin(2 * kPi * hz * i / rate);
        }
        // Summing both squares makes the result independent of the tone's phase. Silence never
        // exceeds 0, so the function then returns 0.
        double power = re * re + im * im;
        if (power > bestPower) {
            bestPower = power;
            bestHz = hz;
        }
    }
    return bestHz;
}

std::vector<short> ReadPcmFile(const std::string& path)
{
    std::vector<short> samples;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return samples;
    short buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, sizeof(short), 4096, file)) > 0)
        samples.insert(samples.end(), buffer, buffer + got);
    std::fclose(file);
    return samples;
}
