// Test signals and how close a decoded signal came back.
#pragma once

#include <string>
#include <vector>

std::vector<short> Tone(double hertz, int samples, double amplitude = 8000.0, int rate = 8000);
// Best signal-to-noise ratio in dB of decoded against original over lags
// 0..maxLag samples (decoded[i + lag] against original[i]), comparing count
// samples from start; lag receives the best lag.
double BestSnr(const std::vector<short>& original, const std::vector<short>& decoded, int start, int count,
               int maxLag, int* lag = nullptr);
// Strongest frequency in Hz between 100 and rate/2, by a coarse DFT in 10 Hz steps.
double DominantFrequency(const std::vector<short>& samples, int rate = 8000);
// The 16-bit samples of a raw PCM file (what an ALSA file device played); empty when unreadable.
std::vector<short> ReadPcmFile(const std::string& path);
