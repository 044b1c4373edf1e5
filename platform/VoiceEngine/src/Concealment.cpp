#include "Concealment.h"

#include "JitterBuffer.h"

#include <algorithm>
#include <cstring>

namespace voe {

namespace {
// Sums below this keep c * c * e within 2^51.
constexpr int64_t kScoreLimit = int64_t(1) << 17;
} // namespace

static_assert(CConcealment::kFadedSamples == CJitterBuffer::kMostConcealedMs * kSampleRate / 1000,
              "the fade ends where the jitter buffer ends a run of concealment");

int CConcealment::Conceal(IVoiceDecoder& decoder, int frameSamples, int16_t* out, int count)
{
    int written = 0;
    while (written < count) {
        if (m_pendingAt == m_pendingFill && !Refill(decoder, frameSamples))
            break;
        const int part = std::min(count - written, m_pendingFill - m_pendingAt);
        std::memcpy(out + written, m_pending + m_pendingAt, part * sizeof(int16_t));
        m_pendingAt += part;
        written += part;
    }
    Remember(out, written);
    return written;
}

bool CConcealment::Refill(IVoiceDecoder& decoder, int frameSamples)
{
    const int samples = decoder.Conceal(frameSamples, m_pending);
    if (samples <= 0)
        return false;
    m_pendingAt = 0;
    m_pendingFill = samples;
    Fade(m_pending, samples);
    m_runSamples += samples;
    return true;
}

// Full level for kFullSamples of the run, then down in a line to silence.
void CConcealment::Fade(int16_t* samples, int count) const
{
    for (int i = 0; i < count; i++) {
        const int at = m_runSamples + i;
        if (at < kFullSamples)
            continue;
        const int left = std::max(0, kFadedSamples - at);
        samples[i] = static_cast<int16_t>(samples[i] * left / (kFadedSamples - kFullSamples));
    }
}

void CConcealment::Received(int16_t* samples, int count)
{
    if (m_runSamples > 0) {
        const int join = std::min(kJoinSamples, count);
        int16_t carried[kJoinSamples];
        Continuation(carried, join);
        for (int i = 0; i < join; i++)
            samples[i] = static_cast<int16_t>((carried[i] * (join - i) + samples[i] * (i + 1)) / (join + 1));
    }
    m_runSamples = 0;
    m_pendingAt = m_pendingFill = 0;
    Remember(samples, count);
}

void CConcealment::Continuation(int16_t* out, int count) const
{
    const int left = std::min(count, m_pendingFill - m_pendingAt);
    std::memcpy(out, m_pending + m_pendingAt, left * sizeof(int16_t));
    if (left == count)
        return;
    if (m_historyFill < 2 * kLongestLag) {
        std::fill(out + left, out + count, int16_t(0));
        return;
    }
    const int lag = PitchLag();
    const int16_t* period = m_history + m_historyFill - lag;
    for (int i = left; i < count; i++)
        out[i] = period[(i - left) % lag];
}

void CConcealment::Clear()
{
    m_historyFill = 0;
    m_pendingAt = m_pendingFill = 0;
    m_runSamples = 0;
}

void CConcealment::Remember(const int16_t* samples, int count)
{
    if (count >= kHistorySamples) {
        std::memcpy(m_history, samples + count - kHistorySamples, sizeof m_history);
        m_historyFill = kHistorySamples;
        return;
    }
    const int keep = std::min(m_historyFill, kHistorySamples - count);
    std::memmove(m_history, m_history + m_historyFill - keep, keep * sizeof(int16_t));
    std::memcpy(m_history + keep, samples, count * sizeof(int16_t));
    m_historyFill = keep + count;
}

// The lag with the highest normalised correlation (c^2 / e, c positive) of
// the newest kLongestLag samples with those lag before them. The scores are
// compared in integers, every sum brought down to 17 bits by one shift, so
// that both builds pick the same lag: a quotient of doubles is held in 80
// bits on the 32-bit one and may tip a near tie the other way.
int CConcealment::PitchLag() const
{
    const int16_t* newest = m_history + m_historyFill - kLongestLag;
    int64_t correlation[kLongestLag + 1] = {};
    int64_t energy[kLongestLag + 1] = {};
    int64_t largest = 0;
    for (int lag = kShortestLag; lag <= kLongestLag; lag++) {
        for (int i = 0; i < kLongestLag; i++) {
            correlation[lag] += int64_t(newest[i]) * newest[i - lag];
            energy[lag] += int64_t(newest[i - lag]) * newest[i - lag];
        }
        largest = std::max({largest, correlation[lag], energy[lag]});
    }
    int shift = 0;
    while ((largest >> shift) >= kScoreLimit)
        shift++;
    int bestLag = kLongestLag;
    int64_t bestCorrelation = 0, bestEnergy = 1;   // a score of 0: any lag that correlates beats it
    for (int lag = kShortestLag; lag <= kLongestLag; lag++) {
        const int64_t c = correlation[lag] >> shift;
        const int64_t e = energy[lag] >> shift;
        if (c <= 0 || e == 0 || c * c * bestEnergy <= bestCorrelation * bestCorrelation * e)
            continue;
        bestCorrelation = c;
        bestEnergy = e;
        bestLag = lag;
    }
    return bestLag;
}

} // namespace voe
