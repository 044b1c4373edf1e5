// IRecordDataSink: where the voice engine's mixer hands the mixed playout.
// The engine calls it on its real-time audio thread every 10 ms while the tap
// is on, holding none of its own locks.
#pragma once

class IRecordDataSink
{
public:
    // samples: count 16-bit samples at sampleRate; channel is the engine's tap
    // channel (0 for the mix of all channels).
    virtual void OnMixedPlayout(int channel, const short* samples, int count, int sampleRate) = 0;
    virtual ~IRecordDataSink() = default;
};
