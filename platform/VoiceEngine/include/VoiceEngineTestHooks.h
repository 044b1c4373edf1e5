// Test and benchmark hooks of the voice engine stand-in; not part of the
// kit's interface.
#pragma once

#include "GipsVoiceEngine.h"

extern "C" {
// Replaces every captured 10 ms block (80 samples at 8000 Hz) before it is
// encoded, in every engine of the process; null restores the microphone.
// Called on the audio thread.
typedef void(__cdecl* VETestCaptureSource)(void* context, short* samples, int count);
VOICEENGINE_API void __cdecl VETest_SetCaptureSource(VETestCaptureSource source, void* context);

// Manual clock: the engine opens no sound device and starts no thread; the
// caller drives it with VETest_Capture and VETest_Playout. Set before the
// first start of send or playout.
VOICEENGINE_API int __cdecl VETest_SetManualClock(GIPSVoiceEngine* engine, int on);
// One 10 ms capture block (80 samples) through the send path of every
// sending channel; packets reach the transports before it returns.
VOICEENGINE_API int __cdecl VETest_Capture(GIPSVoiceEngine* engine, const short* samples, int count);
// One 10 ms playout tick: 80 mixed samples at 8000 Hz into out (may be
// null); the tap's sink is called before it returns.
VOICEENGINE_API int __cdecl VETest_Playout(GIPSVoiceEngine* engine, short* out, int count);

// What the last playout tick played on one channel: the sequence number of
// the packet whose first sample is in the block (-1 for none; when two start
// in one block, the second is told by the next tick), the decoded frames its
// jitter buffer discarded, the samples of the block no packet filled
// (silence), those played faster or slower than sent, and those concealing a
// packet that was lost or late. 0, or -1 for an unknown channel or a null
// record.
typedef struct VETestPlayoutTick {
    int startedSequence;
    int discarded;
    int silentSamples;
    int scaledSamples;   // samples of the block played faster or slower than sent
    int speedPermille;   // their speed: 1000 as sent, 1250 a quarter faster
    int concealedSamples;   // samples of the block made up for a missing packet
} VETestPlayoutTick;
VOICEENGINE_API int __cdecl VETest_LastPlayout(GIPSVoiceEngine* engine, int channel, VETestPlayoutTick* tick);

// The engine's own encoder and decoder for one codec record, run bare: a
// benchmark times them against the engine's send and receive paths, so that
// both run the same machine code of this library. Null for a record the
// engine cannot send with.
typedef struct VETestRawCodec VETestRawCodec;
VOICEENGINE_API VETestRawCodec* __cdecl VETest_CreateRawCodec(const GIPS_CodecInst* codec);
// One frame of the record's pacsize samples into payload (room for 480
// bytes); the payload bytes, or -1.
VOICEENGINE_API int __cdecl VETest_RawEncode(VETestRawCodec* codec, const short* samples, unsigned char* payload);
// A whole RTP payload (one or more frames) into samples (room for 1920); the
// samples written, or -1 for a payload the codec cannot read.
VOICEENGINE_API int __cdecl VETest_RawDecode(VETestRawCodec* codec, const unsigned char* payload, int length,
                                             short* samples);
// Null is ignored.
VOICEENGINE_API void __cdecl VETest_DeleteRawCodec(VETestRawCodec* codec);

// Waits until no audio thread of the process runs; 1 when none is left in time.
VOICEENGINE_API int __cdecl VETest_WaitIdle(int milliseconds);
}
