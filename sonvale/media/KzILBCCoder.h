// CKzILBCEncoder and CKzILBCDecoder: thin wrappers over one iLBC encoder or
// decoder state (20 ms frames of 160 samples in 38 bytes, or 30 ms frames of
// 240 samples in 50 bytes). Owned by CKzILBCCodec; no lock, one thread at a
// time.
#pragma once

#include <cstdint>

struct iLBC_encinst_t_;
struct iLBC_decinst_t_;

// Frame modes of the creation functions.
enum : int {
    KZ_ILBC_MODE_20MS = 0,
    KZ_ILBC_MODE_30MS = 1,
};

// Decode modes.
enum : int {
    KZ_ILBC_LOST_FRAME = 0,
    KZ_ILBC_NORMAL_FRAME = 1,
};

constexpr int KZ_ILBC_MAX_SAMPLES = 240;

class CKzILBCEncoder
{
public:
    // A new encoder in *encoder: 1, or 0 (nothing made) for a null out
    // pointer, a mode other than 0 or 1, or no memory.
    static int Create(CKzILBCEncoder** encoder, int mode);
    virtual ~CKzILBCEncoder();
    CKzILBCEncoder(const CKzILBCEncoder&) = delete;
    CKzILBCEncoder& operator=(const CKzILBCEncoder&) = delete;

    // Starts the state afresh.
    virtual void Reset();
    // One frame from floats (saturated to 16 bits): as Encode.
    virtual int EncodeFloat(const float* pcm, int samples, uint8_t* out, unsigned* outLength);
    // One frame of exactly the encoder's samples per frame into out (its
    // coded bytes per frame): 1, or 0 for a null pointer or another count.
    virtual int Encode(const short* pcm, int samples, uint8_t* out, unsigned* outLength);

    int CodedBytes() const { return m_codedBytes; }
    int SamplesPerFrame() const { return m_samplesPerFrame; }

private:
    CKzILBCEncoder(int mode, iLBC_encinst_t_* state);

    int m_codedBytes;
    iLBC_encinst_t_* m_state;
    int m_frameMs;
    int m_samplesPerFrame;
    short m_frame[KZ_ILBC_MAX_SAMPLES];   // EncodeFloat's converted samples
};

class CKzILBCDecoder
{
public:
    // A new decoder in *decoder: 1, or 0 (nothing made) for a null out
    // pointer, a mode other than 0 or 1, or no memory.
    // NOTES: the library's decoder always runs its enhancer, whatever the flag.
    static int Create(CKzILBCDecoder** decoder, int mode, int enhancer);
    virtual ~CKzILBCDecoder();
    CKzILBCDecoder(const CKzILBCDecoder&) = delete;
    CKzILBCDecoder& operator=(const CKzILBCDecoder&) = delete;

    virtual void Reset();
    // As Decode, into floats.
    virtual int DecodeFloat(const uint8_t* bytes, unsigned length, float* pcm, unsigned* samples, int mode);
    // One frame into pcm (samples per frame); *samples gets the count. A lost
    // frame (mode 0, or length 0) is concealed from the frames before it; a
    // normal frame must be exactly the decoder's coded bytes per frame.
    // 1, or 0 for a bad argument (pcm untouched).
    virtual int Decode(const uint8_t* bytes, unsigned length, short* pcm, unsigned* samples, int mode);

    int CodedBytes() const { return m_codedBytes; }
    int SamplesPerFrame() const { return m_samplesPerFrame; }

private:
    CKzILBCDecoder(int mode, iLBC_decinst_t_* state);

    int m_samplesPerFrame;
    iLBC_decinst_t_* m_state;
    int m_frameMs;
    int m_codedBytes;
};
