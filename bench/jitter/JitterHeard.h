// What a listener hears of one trace: the audio the engine played and the
// audio that was sent, as WAV files a person can listen to, and how close
// what played where a packet was lost on the way comes to what was sent
// there.
#pragma once

#include "JitterFigures.h"

#include <cstdint>
#include <string>
#include <vector>

// Writes samples (8 kHz) to path as a 16-bit mono WAV file, the last 10 ms
// made whole with silence; false when the file cannot be written.
bool WriteJitterWav(const std::string& path, const std::vector<int16_t>& samples);

// The audio that was sent, and where each packet's frame begins in it (a
// copy's where its packet's does): the decoded frames of the packets sent,
// lost ones too, in sending order.
struct JitterSentAudio {
    std::vector<int16_t> samples;
    std::vector<size_t> offsets;   // per packet
};

// How what played in each run of packets lost inside speech (LostInSpeech)
// compares with what was sent there. Its place is the ticks from the one the
// frame before it ends in up to the one the frame after it starts in; its
// level is measured over the whole ticks between those, the level of each
// as its RMS in dB (silence counts as an RMS of one step).
struct JitterLossFigure {
    int runs = 0;
    int concealed = 0;          // runs whose place has concealment and no silence
    int measured = 0;           // runs whose place holds a whole tick of their own
    int withinLimit = 0;        // measured runs played within kEnvelopeLimitDb of the sent level
    double medianDb = 0;        // the median of those differences, in dB
    double silenceMedianDb = 0; // the same had silence played in each place
};

constexpr double kEnvelopeLimitDb = 6;

// From the outcome's heard audio; runs and concealed from its ticks alone
// when it has none.
JitterLossFigure LossFigureOf(const JitterBenchTrace& trace, const JitterOutcome& outcome,
                              const JitterSentAudio& sent);
