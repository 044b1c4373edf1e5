// CTimeScaler: one channel's decoded speech played faster or slower with its
// pitch kept (sonic leaves out or repeats whole pitch periods), 8 kHz mono
// 16-bit. Owned by its channel and used under the engine lock. Its storage
// is sized when it is made, so playout allocates nothing.
#pragma once

#include <cstdint>

struct sonicStreamStruct;

namespace voe {

class CTimeScaler
{
public:
    static constexpr int kSlowestPermille = 800;
    static constexpr int kFastestPermille = 1500;

    CTimeScaler();
    ~CTimeScaler();
    CTimeScaler(const CTimeScaler&) = delete;
    CTimeScaler& operator=(const CTimeScaler&) = delete;

    // Takes count samples (at most kMaxDecodedSamples) to play at
    // speedPermille (1000: as they are) and writes what is ready to out, at
    // most room samples; returns how many. While scaling, up to two of the
    // longest pitch periods are kept back to measure the pitch: they come
    // out with a later call, or with Flush.
    int Scale(const int16_t* samples, int count, int speedPermille, int16_t* out, int room);
    // What is kept back, as it is; returns the samples written.
    int Flush(int16_t* out, int room);
    // Samples kept back (input not yet scaled, output not yet read).
    int HeldSamples() const { return m_heldInput + m_heldOutput; }
    void Clear();

private:
    void Open();
    void Close();
    int Read(int16_t* out, int room);

    sonicStreamStruct* m_stream = nullptr;
    int m_heldInput = 0;    // estimated from what went in and came out
    int m_heldOutput = 0;
};

} // namespace voe
