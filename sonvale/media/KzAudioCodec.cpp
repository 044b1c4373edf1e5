/*
 * Turns 16-bit sound into iLBC or GSM 06.10 frames and back, in memory or through the attached
 * wave channels. A recorded frame is copied out of the ring, tested for silence when detection is
 * on, and then coded or replaced by a four-byte marker. Towards the play channel the marker test
 * comes first, and the samples go into a free play buffer that is queued on the device. The base
 * class holds the channel pointers, levels and buffer handling that both codecs share. Coder
 * states carry history between frames, so the frames of one stream must pass through one instance
 * in order.
 */
#include "KzAudioCodec.h"
#include "KzAudioChannel.h"
#include "KzILBCCoder.h"
#include "KzVoiceDetector.h"

#include <gsm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Both shapes work out at 8000 samples a second: 240 in 30000 microseconds, 160 in 20000. Attached
// channels need that rate for the sound to keep its pitch.
constexpr int kILBCSamples = 240;
constexpr int kILBCBytes = 50;
constexpr int kILBCFrameMicroseconds = 30000;
constexpr int kGSMSamples = 160;
constexpr int kGSMBytes = 33;
constexpr int kGSMFrameMicroseconds = 20000;
// Silent frames in a row before the iLBC encoder reports silence in its VAD level.
constexpr int kSilentRunBeforeSilence = 3;
// A sample this close to zero counts as quiet for CheckSilence.
constexpr int kQuietSample = 64;

void WriteSilenceMarker(uint8_t* out, unsigned* outLength)
{
    // Lowest byte first, whatever the host's byte order. ClassifyFrame rebuilds the word the same
    // way, so the two loops must change together.
    for (unsigned i = 0; i < KZ_MARKER_BYTES; i++)
        out[i] = static_cast<uint8_t>(SilenceFrameMarker >> (8 * i));
    *outLength = KZ_MARKER_BYTES;
}

// The mean is rounded down, and a -32768 adds nothing to the sum but still counts as a sample: 3,
// -4 and -32768 give 7 / 3 = 2.
unsigned MeanAbsolute(const short* pcm, unsigned count)
{
    if (count == 0)
        return 0;
    // 64 bits cannot overflow here: even 2^32 samples of 32767 stay below 2^47.
    uint64_t sum = 0;
    for (unsigned i = 0; i < count; i++)
        sum += pcm[i] == -32768 ? 0 : std::abs(pcm[i]);
    return static_cast<unsigned>(sum / count);
}

} // namespace

// ---- CKzAudioCodec ----

CKzAudioCodec::CKzAudioCodec(int samplesPerFrame, int framesPerPacket, int codedBytesPerFrame)
    : m_nSamplesPerFrame(samplesPerFrame), m_nFramesPerPacket(framesPerPacket),
      m_nCodedBytesPerFrame(codedBytesPerFrame)
{
}

CKzAudioCodec::~CKzAudioCodec() = default;

int CKzAudioCodec::ReservedOperation1(uint32_t)
{
    return KZ_CODEC_UNSUPPORTED;
}

int CKzAudioCodec::ReservedOperation2(uint32_t)
{
    return KZ_CODEC_UNSUPPORTED;
}

int CKzAudioCodec::GetPcmFrameBytes()
{
    // 240 * 16 / 8 = 480 bytes for iLBC, 320 for GSM.
    return m_nSamplesPerFrame * m_nBitsPerSample / 8;
}

unsigned CKzAudioCodec::GetLevel()
{
    return m_nLevel;
}

int CKzAudioCodec::GetVadLevel()
{
    return m_nVadLevel;
}

int CKzAudioCodec::AttachPlayChannel(CKzAudioPlayChannel* channel)
{
    // A null channel leaves the present one attached; DetachPlayChannel drops it. The codec keeps
    // a bare pointer, so the channel must outlive the attachment.
    if (!channel)
        return KZ_CODEC_FAILED;
    m_pPlayChannel = channel;
    return KZ_CODEC_OK;
}

int CKzAudioCodec::AttachRecordChannel(CKzAudioRecordChannel* channel)
{
    if (!channel)
        return KZ_CODEC_FAILED;
    m_pRecordChannel = channel;
    return KZ_CODEC_OK;
}

// Tries without blocking first. The wait can then hold the caller for up to KZ_WAVE_WAIT_MS, and a
// miss resets the device. The play channel is used unchecked, so callers test it beforehand.
CKzWaveBuffer* CKzAudioCodec::TakePlayBuffer()
{
    CKzWaveBuffer* buffer = m_pPlayChannel->GetFreeBuffer();
    return buffer ? buffer : m_pPlayChannel->WaitFreeBuffer();
}

bool CKzAudioCodec::TakeRecordedFrame(short* pcm, short* pcmCopy)
{
    // This asks for 480 bytes with iLBC and 320 with GSM. The record channel's buffers must be set
    // to that same length, or ReleaseRecordedBuffer does not move the ring on.
    size_t bytes = static_cast<size_t>(m_nSamplesPerFrame) * sizeof(short);
    const uint8_t* recorded = m_pRecordChannel->GetRecordedBuffer(static_cast<uint32_t>(bytes));
    if (!recorded)
        return false;
    // Both copies must come before the release: once the buffer is back with the device, it may be
    // recorded over.
    std::memcpy(pcm, recorded, bytes);
    if (pcmCopy)
        std::memcpy(pcmCopy, recorded, bytes);
    m_pRecordChannel->ReleaseRecordedBuffer();
    return true;
}

int CKzAudioCodec::PlayPcm(const uint8_t* bytes, int length)
{
    if (!bytes || length <= 0 || !m_pPlayChannel)
        return KZ_CODEC_FAILED;
    CKzWaveBuffer* buffer = TakePlayBuffer();
    if (!buffer)
        return KZ_CODEC_NO_BUFFER;
    // Longer input is cut, not split over buffers: 3000 bytes lose the last 348 here, and
    // WriteBuffer cuts again to the buffer's own length.
    uint32_t count = std::min<uint32_t>(static_cast<uint32_t>(length), KZ_WAVE_DATA_BYTES);
    std::memcpy(buffer->m_data, bytes, count);
    return m_pPlayChannel->WriteBuffer(buffer, count, 0) == 0 ? KZ_CODEC_OK : KZ_CODEC_FAILED;
}

int CKzAudioCodec::CheckSilence(const short* pcm, unsigned count, unsigned* meanAbs)
{
    if (!pcm)
        return KZ_FRAME_HOLD;
    // Measured before the VAD test, so that EncodeOrMark gets a level with VAD off too.
    if (meanAbs)
        *meanAbs = MeanAbsolute(pcm, count);
    if (!m_bVadEnabled)
        return 0;
    unsigned quiet = 0;
    // Quiet runs from -63 to 63. In int, -32768 turns into 32768 without overflow and counts as
    // loud.
    for (unsigned i = 0; i < count; i++)
        quiet += std::abs(static_cast<int>(pcm[i])) < kQuietSample ? 1 : 0;
    // Whole numbers keep the nine-tenths limit exact: of 160 samples, 144 quiet ones give 1440 >
    // 1440, which fails, so it takes 145. With no samples 0 > 0 fails as well, and the frame is
    // normal.
    return uint64_t(quiet) * 10 > uint64_t(count) * 9 ? KZ_FRAME_SILENCE : 0;
}

int CKzAudioCodec::ClassifyFrame(const uint8_t* bytes, int length)
{
    if (!bytes)
        return KZ_FRAME_HOLD;
    // Too short to hold a marker, so it passes as normal, even when empty; the decoders judge such
    // lengths themselves.
    if (length < static_cast<int>(KZ_MARKER_BYTES))
        return 0;
    uint32_t word = 0;
    for (unsigned i = 0; i < KZ_MARKER_BYTES; i++)
        word |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    if (word == SilenceFrameMarker)
        return KZ_FRAME_SILENCE;
    if (word == HoldFrameMarker)
        return KZ_FRAME_HOLD;
    return 0;
}

int CKzAudioCodec::DetachPlayChannel()
{
    m_pPlayChannel = nullptr;
    return KZ_CODEC_OK;
}

int CKzAudioCodec::DetachRecordChannel()
{
    m_pRecordChannel = nullptr;
    return KZ_CODEC_OK;
}

int CKzAudioCodec::DetachChannels()
{
    DetachPlayChannel();
    return DetachRecordChannel();
}

int CKzAudioCodec::SetVadEnabled(int on)
{
    m_bVadEnabled = on;
    return on;
}

// ---- CKzILBCCodec ----

CKzILBCCodec::CKzILBCCodec()
    : CKzAudioCodec(kILBCSamples, 3, kILBCBytes), m_pDetector(new (std::nothrow) CKzVoiceDetector)
{
    // Create fills the pointer only on success. After a failure the member stays null, which the
    // coding methods test for.
    CKzILBCEncoder* encoder = nullptr;
    if (CKzILBCEncoder::Create(&encoder, KZ_ILBC_MODE_30MS))
        m_pEncoder.reset(encoder);
    CKzILBCDecoder* decoder = nullptr;
    if (CKzILBCDecoder::Create(&decoder, KZ_ILBC_MODE_30MS, 1))
        m_pDecoder.reset(decoder);
}

// Defined here, where the coder and detector types are complete: the header only declares them,
// and unique_ptr needs the full type to delete its object.
CKzILBCCodec::~CKzILBCCodec() = default;

bool CKzILBCCodec::TrackSilence(const short* pcm240, bool detect)
{
    if (!m_pDetector) {
        m_nSilentRun = 0;
        m_nVadLevel = 0;
        return false;
    }
    int index = m_pDetector->LevelIndex(pcm240);
    // Process is asked only when detect is set, and its 0 means silence. With detect off the frame
    // is stored as not silent, which ends any silent run below.
    m_pDetector->SetSilent(detect && m_pDetector->Process(pcm240, kILBCSamples) == 0);
    if (detect && m_pDetector->IsSilent()) {
        // The first three silent frames leave the level of the last sounding frame in place, so a
        // short pause does not show. The fourth makes the run 4 > 3 and the level 0.
        if (++m_nSilentRun > kSilentRunBeforeSilence)
            m_nVadLevel = 0;
        return true;
    }
    m_nSilentRun = 0;
    m_nVadLevel = index;
    return false;
}

int CKzILBCCodec::EncodeWithVad(const short* pcm240, unsigned* outLength, uint8_t* out, int vadOn)
{
    if (!pcm240 || !out || !outLength)
        return KZ_CODEC_FAILED;
    // Called with VAD off too, since it keeps the level current. A silent frame returns before
    // Encode, so the encoder's history continues from the last frame it coded.
    bool silent = TrackSilence(pcm240, vadOn != 0);
    if (vadOn && (!m_pDetector || silent)) {
        WriteSilenceMarker(out, outLength);
        return KZ_CODEC_OK;
    }
    // No frame is better than a frame the length does not describe.
    if (!m_pEncoder || !m_pEncoder->Encode(pcm240, kILBCSamples, out, outLength))
        return KZ_CODEC_FAILED;
    return KZ_CODEC_OK;
}

int CKzILBCCodec::EncodeFromRecorder(uint8_t* out, unsigned* outLength, short* pcmCopy)
{
    if (!m_pRecordChannel || !out || !outLength)
        return KZ_CODEC_NO_CHANNEL;
    short pcm[kILBCSamples];
    // The encoder is tested first, so that without one no frame is taken from the ring.
    if (!m_pEncoder || !TakeRecordedFrame(pcm, pcmCopy))
        return KZ_CODEC_FAILED;
    // Detection follows SetVadEnabled here, while EncodeFrame always asks for it.
    bool silent = TrackSilence(pcm, m_bVadEnabled != 0);
    if (!m_pDetector || silent)
        WriteSilenceMarker(out, outLength);
    else if (!m_pEncoder->Encode(pcm, kILBCSamples, out, outLength))
        return KZ_CODEC_FAILED;
    return KZ_CODEC_OK;
}

int CKzILBCCodec::DecodeToPlayer(const uint8_t* bytes, int length, unsigned userValue)
{
    if (!m_pPlayChannel || !bytes || length < 0)
        return KZ_CODEC_NO_CHANNEL;
    bool silence = ClassifyFrame(bytes, length) == KZ_FRAME_SILENCE;
    // Zeroed because Decode writes samples only on success: a marker or a frame of the wrong
    // length then plays as 30 ms of silence. A length of 0 is different, as Decode conceals it as
    // a lost frame.
    short pcm[kILBCSamples] = {};
    unsigned samples = 0;
    if (!silence && m_pDecoder)
        m_pDecoder->Decode(bytes, static_cast<unsigned>(length), pcm, &samples, KZ_ILBC_NORMAL_FRAME);
    CKzWaveBuffer* buffer = TakePlayBuffer();
    if (!buffer)
        return KZ_CODEC_NO_BUFFER;
    std::memcpy(buffer->m_data, pcm, sizeof pcm);
    m_nLevel = silence ? 0 : MeanAbsolute(pcm, kILBCSamples);
    m_pPlayChannel->WriteBuffer(buffer, sizeof pcm, userValue);
    return length;
}

int CKzILBCCodec::DecodeFrame(const uint8_t* bytes, int length, short* pcm)
{
    if (!bytes || !pcm || length < 0 || !m_pDecoder || ClassifyFrame(bytes, length) == KZ_FRAME_SILENCE)
        return 0;
    unsigned samples = 0;
    // A refused frame leaves samples at 0, which becomes the result. An empty one is concealed and
    // gives 240.
    m_pDecoder->Decode(bytes, static_cast<unsigned>(length), pcm, &samples, KZ_ILBC_NORMAL_FRAME);
    return static_cast<int>(samples);
}

int CKzILBCCodec::EncodeFrame(const short* pcm, unsigned* outLength, uint8_t* out)
{
    return EncodeWithVad(pcm, outLength, out, 1);
}

int CKzILBCCodec::GetCodedFrameBytes()
{
    return m_nCodedBytesPerFrame;
}

int CKzILBCCodec::GetPacketDuration()
{
    // 3 * 30000 = 90000 microseconds.
    return m_nFramesPerPacket * kILBCFrameMicroseconds;
}

int CKzILBCCodec::DecodeFrames(const uint8_t* bytes, int frameCount, short* pcm)
{
    if (!bytes || !pcm || !m_pDecoder)
        return KZ_CODEC_NO_CHANNEL;
    // Frames sit at fixed 50-byte steps, so a four-byte marker cannot stand among them: frame 2 is
    // read at byte 100 and lands at sample 480. Zeroing each block first leaves silence where a
    // frame is refused.
    for (int i = 0; i < frameCount; i++) {
        short* block = pcm + i * kILBCSamples;
        std::memset(block, 0, kILBCSamples * sizeof(short));
        unsigned samples = 0;
        m_pDecoder->Decode(bytes + i * kILBCBytes, kILBCBytes, block, &samples, KZ_ILBC_NORMAL_FRAME);
    }
    return KZ_CODEC_OK;
}

// ---- CKzGSM610Codec ----

CKzGSM610Codec::CKzGSM610Codec()
    : CKzAudioCodec(kGSMSamples, 1, kGSMBytes), m_gsmDecoder(gsm_create()), m_gsmEncoder(gsm_create())
{
}

CKzGSM610Codec::~CKzGSM610Codec()
{
    // gsm_create gives null when it has no memory, so each state is tested on its own.
    if (m_gsmDecoder)
        gsm_destroy(m_gsmDecoder);
    if (m_gsmEncoder)
        gsm_destroy(m_gsmEncoder);
}

unsigned CKzGSM610Codec::EncodeOrMark(const short* pcm160, uint8_t* out)
{
    unsigned meanAbs = 0;
    bool silence = CheckSilence(pcm160, kGSMSamples, &meanAbs) == KZ_FRAME_SILENCE;
    // The VAD level is the mean absolute sample here, not a detector's index as with iLBC.
    m_nVadLevel = static_cast<int>(meanAbs);
    if (silence) {
        unsigned length = 0;
        WriteSilenceMarker(out, &length);
        return length;
    }
    // gsm_encode takes a non-const pointer, so it gets a copy and the caller's samples stay as
    // they are. Both callers have checked the encoder state.
    gsm_signal samples[kGSMSamples];
    std::memcpy(samples, pcm160, sizeof samples);
    gsm_encode(m_gsmEncoder, samples, out);
    return kGSMBytes;
}

void CKzGSM610Codec::DecodeOne(const uint8_t* frame, short* pcm160)
{
    gsm_byte bytes[kGSMBytes];
    std::memcpy(bytes, frame, sizeof bytes);
    // gsm_decode returns non-zero for a frame it does not accept; the block is then cleared, so
    // pcm160 is filled either way.
    if (!m_gsmDecoder || gsm_decode(m_gsmDecoder, bytes, pcm160) != 0)
        std::memset(pcm160, 0, kGSMSamples * sizeof(short));
}

int CKzGSM610Codec::EncodeFromRecorder(uint8_t* out, unsigned* outLength, short* pcmCopy)
{
    if (!m_pRecordChannel || !out || !outLength)
        return KZ_CODEC_NO_CHANNEL;
    short pcm[kGSMSamples];
    if (!m_gsmEncoder || !TakeRecordedFrame(pcm, pcmCopy))
        return KZ_CODEC_FAILED;
    *outLength = EncodeOrMark(pcm, out);
    return KZ_CODEC_OK;
}

int CKzGSM610Codec::DecodeToPlayer(const uint8_t* bytes, int length, unsigned userValue)
{
    if (!m_pPlayChannel || !bytes || length < 0)
        return KZ_CODEC_NO_CHANNEL;
    int kind = ClassifyFrame(bytes, length);
    // Markers are exempt, being shorter than a frame. 66 bytes pass as two frames, 40 are refused.
    if (kind == 0 && (length == 0 || length % kGSMBytes != 0))
        return KZ_CODEC_BAD_LENGTH;
    // A held frame repeats the level of the last sample played, taken before
    // the next buffer moves the ring on.
    int held = (m_pPlayChannel->GetLastSample() >> 8) & 0xFF;
    int frames = kind == 0 ? length / kGSMBytes : 1;
    int played = 0;
    for (int i = 0; i < frames; i++) {
        short pcm[kGSMSamples] = {};
        if (kind == KZ_FRAME_HOLD) {
            // memset puts the high byte into both halves of every sample: a last sample of 0x1234
            // gives held 0x12 and a steady 0x1212.
            std::memset(pcm, held, sizeof pcm);
        } else if (kind == 0) {
            DecodeOne(bytes + i * kGSMBytes, pcm);
            m_nLevel = MeanAbsolute(pcm, kGSMSamples);
        }
        CKzWaveBuffer* buffer = TakePlayBuffer();
        if (!buffer)
            return KZ_CODEC_NO_BUFFER;
        std::memcpy(buffer->m_data, pcm, sizeof pcm);
        m_pPlayChannel->WriteBuffer(buffer, sizeof pcm, userValue);
        played += static_cast<int>(sizeof pcm);
    }
    return played;
}

int CKzGSM610Codec::DecodeFrame(const uint8_t* bytes, int length, short* pcm)
{
    if (!bytes || !pcm || length < 0)
        return 0;
    // Must come before the length test, which would refuse a four-byte marker. The result is then
    // 4, the coded length, though 160 samples were written.
    if (ClassifyFrame(bytes, length) == KZ_FRAME_SILENCE) {
        std::memset(pcm, 0, kGSMSamples * sizeof(short));
        return length;
    }
    if (length < kGSMBytes)
        return 0;
    DecodeOne(bytes, pcm);
    return length;
}

int CKzGSM610Codec::EncodeFrame(const short* pcm, unsigned* outLength, uint8_t* out)
{
    if (!pcm || !outLength || !out || !m_gsmEncoder)
        return KZ_CODEC_FAILED;
    *outLength = EncodeOrMark(pcm, out);
    return KZ_CODEC_OK;
}

int CKzGSM610Codec::GetCodedFrameBytes()
{
    return m_nCodedBytesPerFrame * m_nFramesPerPacket;
}

int CKzGSM610Codec::GetPacketDuration()
{
    return m_nFramesPerPacket * kGSMFrameMicroseconds;
}

int CKzGSM610Codec::DecodeFrames(const uint8_t* bytes, int frameCount, short* pcm)
{
    // Unlike the iLBC version, a count of zero or less is refused. pcm needs room for 160 samples
    // a frame.
    if (!m_gsmDecoder || !bytes || frameCount <= 0 || !pcm)
        return KZ_CODEC_NO_CHANNEL;
    for (int i = 0; i < frameCount; i++)
        DecodeOne(bytes + i * kGSMBytes, pcm + i * kGSMSamples);
    return KZ_CODEC_OK;
}
