// The voice engine kit's interface as its one client, the engine wrapper,
// uses it: an engine object made by the factory, its GIPSVE_ operations, the
// codec record, and the external transport the engine hands RTP packets to.
// Every operation returns -1 on failure (GIPSVE_GetLastError says why).
#pragma once

#include "RecordDataSink.h"

#include <cstddef>
#include <cstdint>

#if defined(VOICEENGINE_BUILD)
#define VOICEENGINE_API __declspec(dllexport)
#else
#define VOICEENGINE_API __declspec(dllimport)
#endif

// One codec the engine offers (52 bytes, the same on every target).
struct GIPS_CodecInst {
    int32_t pltype;     // RTP payload type
    char plname[32];    // NUL-terminated name: "ISAC", "G723", "G729", "iLBC"
    int32_t plfreq;     // sampling frequency in Hz
    int32_t pacsize;    // packet size in samples
    int32_t channels;
    int32_t rate;       // bit/s
};
static_assert(sizeof(GIPS_CodecInst) == 52, "codec record layout");
static_assert(offsetof(GIPS_CodecInst, plfreq) == 36, "codec record layout");
static_assert(offsetof(GIPS_CodecInst, rate) == 48, "codec record layout");

// Where a channel's packets go instead of a socket. The engine calls it on
// its audio thread, holding none of its own locks.
class GIPS_transport
{
public:
    virtual int SendPacket(int channel, const void* data, int length) = 0;
    virtual int SendRTCPPacket(int channel, const void* data, int length) = 0;
    virtual ~GIPS_transport() = default;
};

// GIPSVE_EnableExternalMediaProcessing's type: the playout of all channels, mixed.
enum { GIPS_PLAYBACK_ALL_CHANNELS_MIXED = 1 };

// Error numbers of GIPSVE_GetLastError.
enum {
    GIPS_ERROR_NONE = 0,
    GIPS_ERROR_NOT_INITIALISED = 8026,
    GIPS_ERROR_BAD_ARGUMENT = 8033,
    GIPS_ERROR_BAD_CHANNEL = 8002,
    GIPS_ERROR_CODEC = 8005,
    GIPS_ERROR_TOO_MANY_CHANNELS = 8008,
    GIPS_ERROR_NOT_PLAYING = 8014,
    GIPS_ERROR_BAD_PACKET = 8086,
    GIPS_ERROR_SOUND_DEVICE = 9001,
};

class GIPSVoiceEngine
{
public:
    virtual int GIPSVE_GetVersion(char* version, int length) = 0;
    virtual int GIPSVE_GetNofCodecs() = 0;
    virtual int GIPSVE_GetCodec(int listNumber, GIPS_CodecInst* codec) = 0;
    // The wrapper passes (0, 0, 0, 0, 0, 1); the first five are licence words
    // this engine does not check, the last asks for the sound devices.
    virtual int GIPSVE_Init(int reserved0, int reserved1, int reserved2, int reserved3, int reserved4,
                            int useSoundDevices) = 0;
    virtual int GIPSVE_Terminate() = 0;

    virtual int GIPSVE_CreateChannel() = 0;
    virtual int GIPSVE_DeleteChannel(int channel) = 0;
    // Only "iLBC" (20 or 30 ms frames) and "G723" (6.3 kbit/s) can be sent;
    // "ISAC" and "G729" are listed but refused here.
    virtual int GIPSVE_SetSendCodec(int channel, const GIPS_CodecInst* codec) = 0;
    virtual int GIPSVE_SetSendTransport(int channel, GIPS_transport& transport) = 0;
    virtual int GIPSVE_StartSend(int channel) = 0;
    virtual int GIPSVE_StopSend(int channel) = 0;
    virtual int GIPSVE_StartPlayout(int channel) = 0;
    virtual int GIPSVE_StopPlayout(int channel) = 0;
    // One RTP packet (header included) for a playing channel; -1 for anything
    // else (a channel not playing, a malformed packet, an unknown payload).
    virtual int GIPSVE_ReceivedRTPPacket(int channel, const void* data, int length) = 0;

    virtual int GIPSVE_SetSoundDevices(int waveInId, int waveOutId, int reserved0, int reserved1,
                                       int reserved2) = 0;
    // Levels on the scale 0 to 9; channel -1 is the mix of every channel.
    virtual int GIPSVE_GetInputLevel() = 0;
    virtual int GIPSVE_GetOutputLevel(int channel) = 0;
    // Volumes 0 to 255.
    virtual int GIPSVE_GetSpeakerVolume() = 0;
    virtual int GIPSVE_GetMicVolume() = 0;
    virtual int GIPSVE_SetSpeakerVolume(int volume) = 0;
    virtual int GIPSVE_SetMicVolume(int volume) = 0;

    virtual int GIPSVE_SetECStatus(int on) = 0;
    virtual int GIPSVE_SetAGCStatus(int on) = 0;
    virtual int GIPSVE_SetAGCType(int type) = 0;
    virtual int GIPSVE_SetNRStatus(int on) = 0;
    virtual int GIPSVE_SetNRpolicy(int grade) = 0;
    virtual int GIPSVE_SetVADStatus(int channel, int on, int mode, int disableDTX) = 0;
    // While on, the mixer hands every 10 ms of playout (160 samples at
    // 16000 Hz) to the sink on the audio thread.
    virtual int GIPSVE_EnableExternalMediaProcessing(int on, int type, int channel, IRecordDataSink* sink) = 0;
    virtual int GIPSVE_GetLastError() = 0;

protected:
    virtual ~GIPSVoiceEngine() = default;
};

extern "C" {
// A new engine, not yet initialised; null when it cannot be made.
VOICEENGINE_API GIPSVoiceEngine* __cdecl GetNewVoiceEngineLib();
// Terminates and deletes the engine; safe under the loader lock (it waits for
// no thread). Null is ignored.
VOICEENGINE_API void __cdecl DeleteVoiceEngineLib(GIPSVoiceEngine* engine);
}
