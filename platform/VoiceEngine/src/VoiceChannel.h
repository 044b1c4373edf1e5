// CVoiceChannel: one engine channel: its send side (codec, RTP numbering,
// transport) and its receive side (jitter buffer, decoder, decoded samples
// waiting to play). Owned by the engine core, used under its lock.
#pragma once

#include "Concealment.h"
#include "JitterBuffer.h"
#include "TimeScaler.h"
#include "VoiceCodec.h"

#include <cstdint>
#include <memory>

namespace voe {

// What one playout tick of a channel played (the test hook's view).
struct PlayoutTick {
    int startedSequence = -1;   // the packet whose first sample plays in it, or -1;
                                // a second one starting in the block is told by the next tick
    int discarded = 0;          // decoded frames the jitter buffer discarded
    int silentSamples = 0;      // samples of the block no packet filled
    int scaledSamples = 0;      // samples of the block played faster or slower than sent
    int speedPermille = 1000;   // their speed, 1000 as sent
    int concealedSamples = 0;   // samples of the block made up for a missing packet
};

// One finished packet on its way to a transport.
struct OutgoingPacket {
    GIPS_transport* transport = nullptr;
    int channel = -1;
    int length = 0;
    uint8_t bytes[kRtpHeaderBytes + kMaxPayloadBytes];
};

class CVoiceChannel
{
public:
    CVoiceChannel(int id, uint32_t ssrc) : m_id(id), m_ssrc(ssrc) {}

    int Id() const { return m_id; }

    // Send side.
    bool SetSendCodec(const GIPS_CodecInst& codec);
    bool HasSendCodec() const { return m_encoder != nullptr; }
    void SetTransport(GIPS_transport* transport) { m_transport = transport; }
    void SetSending(bool on);
    bool Sending() const { return m_sending; }
    void SetVad(int on, int mode) { m_vadOn = on; m_vadMode = mode; }
    // Adds one 10 ms block; true with the packet filled when a frame is complete.
    bool Capture(const int16_t* block, OutgoingPacket* packet);

    // Receive side.
    void SetPlaying(bool on);
    bool Playing() const { return m_playing; }
    // GIPS_ERROR_NONE, or why the packet was refused.
    int Receive(const uint8_t* data, int length);
    // Adds this channel's next 10 ms to mix; its own level into level.
    void MixInto(int32_t* mix, int* level);
    int Level() const { return m_level; }
    const PlayoutTick& LastTick() const { return m_lastTick; }

private:
    // Samples waiting to play: a block, and the most one frame may add to it
    // (the longest payload at the slowest speed, with what the scaler held).
    static constexpr int kQueueSamples = kBlockSamples + 2 * (kMaxDecodedSamples + kMaxFrameSamples);
    static constexpr int kQueueRuns = 8;
    static constexpr int kPendingStarts = 32;

    // The samples waiting to play, in runs played at one speed each, and
    // either received or concealed.
    struct Run {
        int samples;
        int speedPermille;
        bool concealed;
    };
    // A frame on its way out: where its first sample is in the output, as
    // counted by m_queuedTotal (estimated while the scaler holds it back).
    struct Start {
        uint16_t sequence;
        int64_t at;
    };

    // Decodes into m_frame; the samples written.
    int Decode(const JitterPacket& packet);
    // Decodes the packet and queues it as the jitter buffer says.
    void PlayFrame(const JitterPacket& packet);
    // Queues count samples of concealment; false when there is none.
    bool Conceal(int count);
    void Queue(int samples, int speedPermille, bool concealed = false);
    // Takes count samples off the queue's head, noting their speeds and the
    // frame that starts in them in the tick.
    void Dequeue(int count);
    void NoteStart(uint16_t sequence);

    int m_id;
    uint32_t m_ssrc;

    std::unique_ptr<IVoiceEncoder> m_encoder;
    GIPS_transport* m_transport = nullptr;
    bool m_sending = false;
    bool m_firstPacket = true;
    int m_vadOn = 0;
    int m_vadMode = 0;
    uint16_t m_sequence = 0;
    uint32_t m_timestamp = 0;
    int16_t m_frame[kMaxFrameSamples] = {};
    int m_frameFill = 0;

    bool m_playing = false;
    CJitterBuffer m_jitter;
    std::unique_ptr<IVoiceDecoder> m_decoder;
    uint8_t m_decoderType = 0;
    int16_t m_decoded[kMaxDecodedSamples] = {};
    int m_lastFrameSamples = 0;   // what the last packet decoded to
    CConcealment m_concealment;
    CTimeScaler m_scaler;
    int16_t m_queue[kQueueSamples] = {};
    int m_queueFill = 0;
    Run m_runs[kQueueRuns] = {};
    int m_runCount = 0;
    int64_t m_queuedTotal = 0;   // samples ever queued
    int64_t m_playedTotal = 0;   // samples ever taken off the queue
    Start m_starts[kPendingStarts] = {};
    int m_startCount = 0;
    int m_level = 0;
    PlayoutTick m_lastTick;
};

// Peak of a block on the engine's level scale 0 to 9.
int LevelOf(const int16_t* samples, int count);
int LevelOf32(const int32_t* samples, int count);

} // namespace voe
