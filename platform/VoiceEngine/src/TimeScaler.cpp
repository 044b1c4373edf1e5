#include "TimeScaler.h"

#include "VoiceCodec.h"

#include <sonic.h>

#include <algorithm>
#include <cstring>

namespace voe {

namespace {

// The most sonic keeps back: two of its longest pitch periods.
constexpr int kMostHeldInput = 2 * (kSampleRate / SONIC_MIN_PITCH);

} // namespace

CTimeScaler::CTimeScaler()
{
    Open();
}

CTimeScaler::~CTimeScaler()
{
    Close();
}

// sonic grows its buffers as a call needs; the largest call playout makes
// (the longest payload on top of what is held, at the slowest speed) is made
// once here, so that they never grow on the playout path.
void CTimeScaler::Open()
{
    m_stream = sonicCreateStream(kSampleRate, 1);
    if (!m_stream)
        return;
    short silence[kMaxDecodedSamples + kMostHeldInput] = {};
    short sink[2 * (kMaxDecodedSamples + kMostHeldInput)];
    sonicSetSpeed(m_stream, kSlowestPermille / 1000.0f);
    sonicWriteShortToStream(m_stream, silence, kMostHeldInput);
    sonicWriteShortToStream(m_stream, silence, kMaxDecodedSamples);
    while (sonicReadShortFromStream(m_stream, sink, sizeof sink / sizeof sink[0]) > 0) {
    }
    sonicSetSpeed(m_stream, 1.0f);
    sonicWriteShortToStream(m_stream, nullptr, 0);
    while (sonicReadShortFromStream(m_stream, sink, sizeof sink / sizeof sink[0]) > 0) {
    }
}

void CTimeScaler::Close()
{
    if (m_stream)
        sonicDestroyStream(m_stream);
    m_stream = nullptr;
    m_heldInput = m_heldOutput = 0;
}

void CTimeScaler::Clear()
{
    Close();
    Open();
}

int CTimeScaler::Scale(const int16_t* samples, int count, int speedPermille, int16_t* out, int room)
{
    count = std::max(0, std::min(count, kMaxDecodedSamples));
    speedPermille = std::max(kSlowestPermille, std::min(speedPermille, kFastestPermille));
    if (!m_stream || (speedPermille == 1000 && HeldSamples() == 0)) {
        // Nothing to scale and nothing before it: the samples as they are.
        const int written = std::min(count, room);
        std::memcpy(out, samples, written * sizeof(int16_t));
        return written;
    }
    const int before = sonicSamplesAvailable(m_stream);
    sonicSetSpeed(m_stream, speedPermille / 1000.0f);
    sonicWriteShortToStream(m_stream, const_cast<short*>(samples), count);
    const int produced = sonicSamplesAvailable(m_stream) - before;
    if (speedPermille == 1000)
        m_heldInput = 0;   // at speed 1 sonic passes all it holds on
    else
        m_heldInput = std::max(0, std::min(kMostHeldInput + count, m_heldInput + count - produced * speedPermille / 1000));
    return Read(out, room);
}

int CTimeScaler::Flush(int16_t* out, int room)
{
    if (!m_stream || HeldSamples() == 0)
        return 0;
    return Scale(nullptr, 0, 1000, out, room);
}

int CTimeScaler::Read(int16_t* out, int room)
{
    const int read = room > 0 ? sonicReadShortFromStream(m_stream, out, room) : 0;
    m_heldOutput = sonicSamplesAvailable(m_stream);
    return read;
}

} // namespace voe
