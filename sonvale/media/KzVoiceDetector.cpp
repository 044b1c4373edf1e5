#include "KzVoiceDetector.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// The last input sample of whichever detector ran last; the next frame of
// any detector is pre-emphasised against it.
std::atomic<int16_t> g_preEmphasisMemory{0};

constexpr float kFullScaleDb = 93.32f;
constexpr int kHangoverSamples = 2000;
constexpr int kFloorRiseSamples = 8000;

// Lowest L (dB below full scale, larger is quieter) of levels 0 to 8;
// anything at or under the last is level 9.
constexpr double kLevelBounds[9] = {128, 75, 65, 60, 50, 38, 32, 29, 25};

// Rounded to float on the way out: the 32-bit FPU otherwise keeps more bits
// in a register than the noise floor keeps in memory, and the same energy
// would then read as louder than the floor it set.
float EnergyDb(uint32_t energy)
{
    volatile float level = static_cast<float>(10.0 * std::log10(static_cast<double>(std::max<uint32_t>(energy, 1))));
    volatile float db = level - kFullScaleDb;
    return db;
}

int RawLevelIndex(const short* pcm, int count)
{
    double power = 0;
    for (int i = 0; i < count; i++)
        power += static_cast<double>(pcm[i]) * pcm[i];
    power /= count;
    double below = power > 0 ? 10.0 * std::log(1073741824.0 / power) : HUGE_VAL;
    int index = 0;
    while (index < 9 && below <= kLevelBounds[index])
        index++;
    return index;
}

} // namespace

int CKzVoiceDetector::LevelIndex(const short* pcm240)
{
    if (!pcm240)
        return m_level;
    int index = RawLevelIndex(pcm240, 240);
    // 0.15 x previous + 0.85 x index, truncated: in integers, since in
    // floating point 0.15 x 3 + 0.85 x 3 can come out just under 3.
    m_level = (15 * m_level + 85 * index) / 100;
    return m_level;
}

int CKzVoiceDetector::Process(const short* pcm, int count)
{
    if (!m_enabled || !pcm || count <= 0)
        return 1;

    // Energy of the pre-emphasised signal: fast attack, slow release.
    int16_t previous = g_preEmphasisMemory.load(std::memory_order_relaxed);
    uint32_t energy = m_energy;
    uint32_t lowest = energy;
    uint32_t highest = energy;
    for (int i = 0; i < count; i++) {
        int32_t s = static_cast<int16_t>(pcm[i] - previous);
        previous = pcm[i];
        int64_t square = static_cast<int64_t>(s) * s;
        int64_t delta = m_attack ? (square >> 5) - (energy >> 6) : (square >> 8) - (energy >> 9);
        energy = static_cast<uint32_t>(energy + delta);
        m_attack = delta > 0;
        lowest = std::min(lowest, energy);
        highest = std::max(highest, energy);
    }
    g_preEmphasisMemory.store(previous, std::memory_order_relaxed);
    m_energy = energy;

    // The noise floor follows the quietest energy down at once and creeps
    // up 1 dB per second of samples.
    float minDb = EnergyDb(lowest);
    if (minDb <= m_noiseFloor) {
        m_noiseFloor = minDb;
        m_floorTimer = kFloorRiseSamples;
    } else if (m_floorTimer < count) {
        m_noiseFloor += 1.0f;
        m_floorTimer = m_floorTimer - count + kFloorRiseSamples;
    } else {
        m_floorTimer -= count;
    }

    if (m_noiseFloor + m_margin < EnergyDb(highest)) {
        m_hangover = kHangoverSamples;
        if (m_speechState == 0)
            m_transitions++;
        m_speechState = 1;
        return 1;
    }
    if (m_hangover >= count) {
        m_hangover -= count;
        return 1;
    }
    m_hangover = 0;
    if (m_speechState == 1)
        m_transitions++;
    m_speechState = 0;
    return 0;
}
