/*
 * Wraps the WebRTC iLBC library in an encoder and a decoder, each owning one library state set to
 * 20 or 30 ms frames. Create checks the mode, allocates the state, builds the object and resets
 * it, and fills the caller's pointer only when all of that worked. The float methods convert and
 * go through the 16-bit ones, which handle one frame a call and return 1 or 0. A state carries
 * history, so each object serves one stream.
 */
#include "KzILBCCoder.h"

#include <ilbc.h>

#include <cmath>
#include <cstring>
#include <new>

namespace {

struct FrameShape {
    int ms;
    int samples;
    int bytes;
};

// Indexed by mode, so the order must match the KZ_ILBC_MODE values, and a mode must pass ValidMode
// before a constructor indexes with it.
constexpr FrameShape kShapes[2] = {{20, 160, 38}, {30, 240, 50}};

bool ValidMode(int mode)
{
    return mode == KZ_ILBC_MODE_20MS || mode == KZ_ILBC_MODE_30MS;
}

short Saturate(float value)
{
    // The range is tested before rounding, so that the result fits a short: 40000 gives 32767, and
    // 2.5 rounds away from zero to 3.
    if (!(value > -32768.0f))   // NaN goes to the floor too
        return -32768;
    if (value > 32767.0f)
        return 32767;
    return static_cast<short>(std::lround(value));
}

} // namespace

// ---- CKzILBCEncoder ----

int CKzILBCEncoder::Create(CKzILBCEncoder** encoder, int mode)
{
    if (!encoder || !ValidMode(mode))
        return 0;
    IlbcEncoderInstance* state = nullptr;
    if (WebRtcIlbcfix_EncoderCreate(&state) != 0)
        return 0;
    CKzILBCEncoder* made = new (std::nothrow) CKzILBCEncoder(mode, state);
    if (!made) {
        // No object owns the state yet, so it must be freed by hand.
        WebRtcIlbcfix_EncoderFree(state);
        return 0;
    }
    // The library's create call only allocates; the state has to be initialised before the first
    // frame.
    made->Reset();
    *encoder = made;
    return 1;
}

CKzILBCEncoder::CKzILBCEncoder(int mode, iLBC_encinst_t_* state)
    : m_codedBytes(kShapes[mode].bytes), m_state(state), m_frameMs(kShapes[mode].ms),
      m_samplesPerFrame(kShapes[mode].samples), m_frame()
{
}

CKzILBCEncoder::~CKzILBCEncoder()
{
    WebRtcIlbcfix_EncoderFree(m_state);
}

void CKzILBCEncoder::Reset()
{
    WebRtcIlbcfix_EncoderInit(m_state, static_cast<int16_t>(m_frameMs));
}

int CKzILBCEncoder::EncodeFloat(const float* pcm, int samples, uint8_t* out, unsigned* outLength)
{
    if (!pcm || samples != m_samplesPerFrame)
        return 0;
    // The floats are on the 16-bit scale, not -1 to 1: 1000.4 becomes 1000. The count is checked
    // above because it bounds the writes into m_frame.
    for (int i = 0; i < samples; i++)
        m_frame[i] = Saturate(pcm[i]);
    return Encode(m_frame, samples, out, outLength);
}

int CKzILBCEncoder::Encode(const short* pcm, int samples, uint8_t* out, unsigned* outLength)
{
    if (!pcm || !out || !outLength || samples != m_samplesPerFrame)
        return 0;
    int bytes = WebRtcIlbcfix_Encode(m_state, pcm, static_cast<size_t>(samples), out);
    // A library error comes back negative and fails this test too, leaving the caller's length as
    // it was.
    if (bytes != m_codedBytes)
        return 0;
    *outLength = static_cast<unsigned>(bytes);
    return 1;
}

// ---- CKzILBCDecoder ----

int CKzILBCDecoder::Create(CKzILBCDecoder** decoder, int mode, int /*enhancer*/)
{
    if (!decoder || !ValidMode(mode))
        return 0;
    IlbcDecoderInstance* state = nullptr;
    if (WebRtcIlbcfix_DecoderCreate(&state) != 0)
        return 0;
    CKzILBCDecoder* made = new (std::nothrow) CKzILBCDecoder(mode, state);
    if (!made) {
        WebRtcIlbcfix_DecoderFree(state);
        return 0;
    }
    made->Reset();
    *decoder = made;
    return 1;
}

CKzILBCDecoder::CKzILBCDecoder(int mode, iLBC_decinst_t_* state)
    : m_samplesPerFrame(kShapes[mode].samples), m_state(state), m_frameMs(kShapes[mode].ms),
      m_codedBytes(kShapes[mode].bytes)
{
}

CKzILBCDecoder::~CKzILBCDecoder()
{
    WebRtcIlbcfix_DecoderFree(m_state);
}

void CKzILBCDecoder::Reset()
{
    WebRtcIlbcfix_DecoderInit(m_state, static_cast<int16_t>(m_frameMs));
}

int CKzILBCDecoder::DecodeFloat(const uint8_t* bytes, unsigned length, float* pcm, unsigned* samples, int mode)
{
    if (!pcm)
        return 0;
    // Decoded aside, so a failure leaves pcm and samples untouched.
    short decoded[KZ_ILBC_MAX_SAMPLES];
    unsigned count = 0;
    if (!Decode(bytes, length, decoded, &count, mode))
        return 0;
    for (unsigned i = 0; i < count; i++)
        pcm[i] = decoded[i];
    if (samples)
        *samples = count;
    return 1;
}

int CKzILBCDecoder::Decode(const uint8_t* bytes, unsigned length, short* pcm, unsigned* samples, int mode)
{
    if (!pcm || (mode != KZ_ILBC_LOST_FRAME && mode != KZ_ILBC_NORMAL_FRAME))
        return 0;
    // A frame of the other mode would make the library switch modes under
    // us, and one of any other length would be read past its end.
    bool lost = mode == KZ_ILBC_LOST_FRAME || length == 0;
    // A 30 ms decoder takes exactly 50 bytes: 38 are refused, while 0 counts as lost, and bytes
    // may then be null.
    if (!lost && (!bytes || length != static_cast<unsigned>(m_codedBytes)))
        return 0;
    short decoded[KZ_ILBC_MAX_SAMPLES];
    int count;
    if (lost) {
        count = static_cast<int>(WebRtcIlbcfix_DecodePlc(m_state, decoded, 1));
    } else {
        int16_t speechType = 0;
        count = WebRtcIlbcfix_Decode(m_state, bytes, length, decoded, &speechType);
    }
    if (count != m_samplesPerFrame)
        return 0;
    // Copied only after the count check; callers that zero their block beforehand rely on a
    // failure leaving it alone.
    std::memcpy(pcm, decoded, count * sizeof(short));
    if (samples)
        *samples = static_cast<unsigned>(count);
    return 1;
}
