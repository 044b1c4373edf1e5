// The engine's codecs: the four records it lists, encoders and decoders for
// the two it can carry (iLBC from WebRTC's sources, G.723.1 from
// libavcodec), and a G.711 mu-law decoder for sounds played into a channel.
// Each decoder conceals a lost payload: the codec's decoder conceals it where
// it can, so that its state follows the loss, and what plays is the
// codec's (iLBC in 30 ms mode) or spandsp's codec-independent concealment
// (mu-law, which has none; G.723.1 and iLBC in 20 ms mode, whose own
// measured worse). Each object belongs to one channel and is used under the
// engine lock, one call at a time.
#pragma once

#include "GipsVoiceEngine.h"

#include <cstdint>
#include <memory>

namespace voe {

constexpr int kSampleRate = 8000;
constexpr int kBlockSamples = 80;           // 10 ms
constexpr int kMaxFrameSamples = 240;       // 30 ms
constexpr int kMaxPayloadBytes = 480;       // the most a received packet may carry
constexpr int kMaxDecodedSamples = 8 * 240; // the most one payload may decode to

enum : uint8_t {
    kPayloadPCMU = 0,   // G.711 mu-law: played (the beep player sends it), never sent
    kPayloadG723 = 4,
    kPayloadG729 = 18,
    kPayloadILBC = 102,
    kPayloadISAC = 103,
};

int CodecCount();
// The record at list position 0 .. CodecCount() - 1; false beyond.
bool CodecAt(int listNumber, GIPS_CodecInst* codec);

class IVoiceEncoder
{
public:
    virtual ~IVoiceEncoder() = default;
    virtual int FrameSamples() const = 0;
    virtual uint8_t PayloadType() const = 0;
    // One frame of FrameSamples() samples; the payload bytes, or -1.
    virtual int Encode(const int16_t* pcm, uint8_t* out) = 0;
};

class IVoiceDecoder
{
public:
    virtual ~IVoiceDecoder() = default;
    // A whole payload (one or more frames); the samples written, or -1 for a
    // payload this codec cannot read.
    virtual int Decode(const uint8_t* payload, int length, int16_t* pcm) = 0;
    // In place of a lost payload that would have decoded to samples samples
    // (the last one's length): the codec's own concealment, its state moved
    // on as if that payload was lost. The samples written, or -1 where the
    // codec has none.
    virtual int Conceal(int samples, int16_t* pcm) = 0;
};

// The RTP timestamp's clock for a payload type: the codec record's
// frequency, 8000 for one the list does not hold (mu-law).
int ClockRate(uint8_t payloadType);

// Whether a payload of this type has a length its decoder reads: whole
// iLBC frames, G.723.1 frames whose sizes add up exactly, or mu-law bytes.
bool PayloadIsWellFormed(uint8_t payloadType, const uint8_t* payload, int length);

// Null for a record the engine cannot send with (unknown name, ISAC, G729,
// a rate or packet size it does not offer).
std::unique_ptr<IVoiceEncoder> CreateEncoder(const GIPS_CodecInst& codec);
// Null for a payload type it cannot play.
std::unique_ptr<IVoiceDecoder> CreateDecoder(uint8_t payloadType);

} // namespace voe
