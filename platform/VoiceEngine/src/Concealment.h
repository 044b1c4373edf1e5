// CConcealment: a channel's concealment of missing packets, around its
// codec's own. It takes the codec's concealed frames as playout asks for
// them (a wait asks for a tick at a time, a missing packet's place for a
// frame), fades a run of them to silence by kMostConcealedMs, and merges
// the first frame received after them without a click: the concealment
// carries on under the frame's start and is cross-faded into it. Owned by
// its channel and used under the engine lock; fixed storage. 8 kHz mono
// 16-bit.
#pragma once

#include "VoiceCodec.h"

#include <cstdint>

namespace voe {

class CConcealment
{
public:
    // Speech's pitch periods lie between these lags (400 Hz down to 50 Hz).
    static constexpr int kShortestLag = 20;
    static constexpr int kLongestLag = 160;
    // A run plays at full level for this long, then fades to silence at
    // kFadedSamples (the longest run the jitter buffer allows).
    static constexpr int kFullSamples = 240;
    static constexpr int kFadedSamples = 720;
    // The cross-fade into the first frame received after concealment.
    static constexpr int kJoinSamples = 40;

    // The next count samples of concealment into out, the decoder asked
    // for a frame of frameSamples whenever the last one is used up; the
    // samples written, 0 when the codec has none.
    int Conceal(IVoiceDecoder& decoder, int frameSamples, int16_t* out, int count);
    // A frame that was received, count samples: merged into the
    // concealment before it, if any.
    void Received(int16_t* samples, int count);
    void Clear();

private:
    static constexpr int kHistorySamples = 3 * kLongestLag;

    // A new frame of the codec's concealment into m_pending, faded.
    bool Refill(IVoiceDecoder& decoder, int frameSamples);
    void Fade(int16_t* samples, int count) const;
    // What would have played on: the rest of the codec's frame, then the
    // last pitch period repeated.
    void Continuation(int16_t* out, int count) const;
    void Remember(const int16_t* samples, int count);
    // The lag whose period best repeats the newest history.
    int PitchLag() const;

    int16_t m_history[kHistorySamples] = {};   // what played last, oldest first
    int m_historyFill = 0;
    int16_t m_pending[kMaxDecodedSamples] = {};   // the codec's concealment not yet played
    int m_pendingAt = 0;
    int m_pendingFill = 0;
    int m_runSamples = 0;   // concealment made since a frame was received
};

} // namespace voe
