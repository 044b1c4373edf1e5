// CKzAudioCodec: the library's codec interface, with CKzILBCCodec (30 ms
// iLBC frames, 240 samples in 50 bytes, three to a packet) and
// CKzGSM610Codec (GSM 06.10, 160 samples in 33 bytes). A codec codes single
// frames from and to memory, or straight from an attached waveIn channel and
// into an attached waveOut channel.
//
// The owner (a controller's recording feed, the wizard) creates, attaches
// channels to and deletes its codec; the channels are never the codec's. No
// lock: each instance serves one thread at a time.
#pragma once

#include "AudioFrameMarkers.h"

#include <cstdint>
#include <memory>

class CKzAudioPlayChannel;
class CKzAudioRecordChannel;
class CKzILBCDecoder;
class CKzILBCEncoder;
class CKzVoiceDetector;
struct CKzWaveBuffer;
struct gsm_state;

// Results.
enum : int {
    KZ_CODEC_OK = 0,
    KZ_CODEC_FAILED = 1,
    KZ_CODEC_BAD_LENGTH = 0x8081,     // coded length not a whole number of frames
    KZ_CODEC_NO_BUFFER = 0x8082,      // no free play buffer
    KZ_CODEC_UNSUPPORTED = 0x8083,
    KZ_CODEC_NO_CHANNEL = 0x8084,     // no channel attached, or no input
};

// Frame classes of ClassifyFrame and CheckSilence (0 is a normal frame).
enum : int {
    KZ_FRAME_SILENCE = 0x2000,
    KZ_FRAME_HOLD = 0x2001,
};

constexpr unsigned KZ_MARKER_BYTES = 4;

class CKzAudioCodec
{
public:
    // The slots below keep the codec's operation order.
    virtual ~CKzAudioCodec();
    virtual int ReservedOperation1(uint32_t word);
    virtual int ReservedOperation2(uint32_t word);
    // Codes one frame taken from the record channel into out (a coded frame,
    // or the silence marker) and its length into *outLength; pcmCopy, when
    // given, gets the frame's samples. 0, 0x8084 without a record channel or
    // output, 1 when nothing could be recorded or coded.
    virtual int EncodeFromRecorder(uint8_t* out, unsigned* outLength, short* pcmCopy) = 0;
    // Decodes one coded frame (or marker) onto the play channel; the result
    // is codec-specific (see each codec), or 0x8084 / 0x8082 / 0x8081.
    virtual int DecodeToPlayer(const uint8_t* bytes, int length, unsigned userValue) = 0;
    virtual int DecodeFrame(const uint8_t* bytes, int length, short* pcm) = 0;
    virtual int EncodeFrame(const short* pcm, unsigned* outLength, uint8_t* out) = 0;
    virtual int GetCodedFrameBytes() = 0;
    virtual int GetPcmFrameBytes();
    // Microseconds of sound in one packet.
    virtual int GetPacketDuration() = 0;
    // Mean absolute sample of the last frame decoded onto the play channel.
    virtual unsigned GetLevel();
    virtual int GetVadLevel();
    // 0, or 1 for a null channel (nothing changes).
    virtual int AttachPlayChannel(CKzAudioPlayChannel* channel);
    virtual int AttachRecordChannel(CKzAudioRecordChannel* channel);
    // Plays raw PCM bytes (at most one wave buffer) on the play channel: 0;
    // 1 for no input, no channel or a failed write; 0x8082 without a free buffer.
    virtual int PlayPcm(const uint8_t* bytes, int length);
    // KZ_FRAME_SILENCE when VAD is on and more than nine tenths of the
    // samples are quiet, else 0; KZ_FRAME_HOLD for a null frame. *meanAbs
    // gets the mean absolute sample (-32768 counting as 0).
    virtual int CheckSilence(const short* pcm, unsigned count, unsigned* meanAbs);
    // KZ_FRAME_SILENCE or KZ_FRAME_HOLD for the markers, KZ_FRAME_HOLD for a
    // null frame, else 0.
    virtual int ClassifyFrame(const uint8_t* bytes, int length);
    virtual int DetachPlayChannel();
    virtual int DetachRecordChannel();
    virtual int DetachChannels();
    // Returns the value.
    virtual int SetVadEnabled(int on);
    // Decodes frameCount consecutive coded frames into consecutive sample blocks: 0 or 0x8084.
    virtual int DecodeFrames(const uint8_t* bytes, int frameCount, short* pcm) = 0;

protected:
    CKzAudioCodec(int samplesPerFrame, int framesPerPacket, int codedBytesPerFrame);
    CKzAudioCodec(const CKzAudioCodec&) = delete;
    CKzAudioCodec& operator=(const CKzAudioCodec&) = delete;

    // The next free play buffer, waiting for one when none is free; null when none comes.
    CKzWaveBuffer* TakePlayBuffer();
    // One frame of samples from the record channel into pcm (and pcmCopy
    // when given); the buffer goes back to the device. False when none comes.
    bool TakeRecordedFrame(short* pcm, short* pcmCopy);

    int m_nSamplesPerFrame;
    int m_nFramesPerPacket;
    int m_nCodedBytesPerFrame;
    int m_nBitsPerSample = 16;
    int m_bVadEnabled = 0;
    int m_nSilentRun = 0;   // silent frames in a row (iLBC)
    CKzAudioPlayChannel* m_pPlayChannel = nullptr;
    CKzAudioRecordChannel* m_pRecordChannel = nullptr;
    unsigned m_nLevel = 0;
    int m_nVadLevel = 0;
};

class CKzILBCCodec : public CKzAudioCodec
{
public:
    // Without memory for a coder state, that direction is missing: encoding
    // then writes nothing and decoding gives silence.
    CKzILBCCodec();
    ~CKzILBCCodec() override;

    // One 240-sample frame into out: a 50-byte frame, or the 4-byte silence
    // marker when detection is on and the detector hears silence. The VAD
    // level drops to 0 after more than three silent frames in a row.
    // 0, or 1 (nothing written, the length untouched) for a null input or
    // output, or a frame to code without an encoder or that it refused.
    int EncodeWithVad(const short* pcm240, unsigned* outLength, uint8_t* out, int vadOn);

    int EncodeFromRecorder(uint8_t* out, unsigned* outLength, short* pcmCopy) override;
    // Plays 240 samples (silence for a marker or an unreadable frame): length.
    int DecodeToPlayer(const uint8_t* bytes, int length, unsigned userValue) override;
    // The samples decoded into pcm (240), or 0 for silence (pcm untouched),
    // a frame that cannot be read, or a null input or output.
    int DecodeFrame(const uint8_t* bytes, int length, short* pcm) override;
    int EncodeFrame(const short* pcm, unsigned* outLength, uint8_t* out) override;
    int GetCodedFrameBytes() override;
    int GetPacketDuration() override;
    int DecodeFrames(const uint8_t* bytes, int frameCount, short* pcm) override;

protected:
    // Level, silent run and VAD level after one frame; true when the
    // detector (asked only when detect is set) hears silence.
    bool TrackSilence(const short* pcm240, bool detect);

    std::unique_ptr<CKzVoiceDetector> m_pDetector;
    std::unique_ptr<CKzILBCDecoder> m_pDecoder;
    std::unique_ptr<CKzILBCEncoder> m_pEncoder;
};

class CKzGSM610Codec : public CKzAudioCodec
{
public:
    CKzGSM610Codec();
    ~CKzGSM610Codec() override;

    int EncodeFromRecorder(uint8_t* out, unsigned* outLength, short* pcmCopy) override;
    // Plays 160 samples per 33-byte frame (silence for the silence marker, a
    // level held from the last sample for the hold marker): the PCM bytes
    // played (320 a frame).
    int DecodeToPlayer(const uint8_t* bytes, int length, unsigned userValue) override;
    // 160 samples into pcm (zeros for silence): length, or 0 for a null
    // input or output or a frame shorter than 33 bytes (pcm untouched).
    int DecodeFrame(const uint8_t* bytes, int length, short* pcm) override;
    // 0, or 1 for a null input or output.
    int EncodeFrame(const short* pcm, unsigned* outLength, uint8_t* out) override;
    int GetCodedFrameBytes() override;
    int GetPacketDuration() override;
    int DecodeFrames(const uint8_t* bytes, int frameCount, short* pcm) override;

private:
    // Codes 160 samples, or writes the silence marker: the bytes written.
    unsigned EncodeOrMark(const short* pcm160, uint8_t* out);
    // Decodes one 33-byte frame; silence when the frame is unreadable.
    void DecodeOne(const uint8_t* frame, short* pcm160);

    // One libgsm state per direction: the state carries history, and
    // decoding through the encoder's state would disturb both.
    gsm_state* m_gsmDecoder;
    gsm_state* m_gsmEncoder;
};
