// CVoiceEngineCore: the state behind one engine object: channels, devices,
// voice-processing switches, the playout tap. Shared by the engine object and
// its audio thread, so that deleting the engine never has to wait for that
// thread (it may run under the loader lock).
//
// m_lock guards everything below it. The audio thread (or a test driving the
// manual clock) encodes, decodes and mixes under the lock, then calls the
// transports and the tap's sink with the lock released; m_callbacks counts
// those calls so that stopping a channel or the tap can wait them out.
#pragma once

#include "FileDevices.h"
#include "GipsVoiceEngine.h"
#include "VoiceChannel.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

namespace voe {

constexpr int kMaxChannels = 32;
constexpr int kTapSamples = 160;   // 10 ms at 16000 Hz

// What the audio thread should have open.
struct DeviceWish {
    bool capture = false;
    bool playout = false;
    int waveInId = -1;
    int waveOutId = -1;
    int speakerVolume = 0;
};

class CVoiceEngineCore : public std::enable_shared_from_this<CVoiceEngineCore>
{
public:
    int Init();
    int Terminate();
    int CreateChannel();
    int DeleteChannel(int channel);
    int SetSendCodec(int channel, const GIPS_CodecInst* codec);
    int SetSendTransport(int channel, GIPS_transport* transport);
    int StartSend(int channel);
    int StopSend(int channel);
    int StartPlayout(int channel);
    int StopPlayout(int channel);
    int ReceivedRTPPacket(int channel, const void* data, int length);
    int SetSoundDevices(int waveInId, int waveOutId);
    int InputLevel();
    int OutputLevel(int channel);
    int SpeakerVolume();
    int MicVolume();
    int SetSpeakerVolume(int volume);
    int SetMicVolume(int volume);
    int SetSwitch(int* store, int value, int lowest, int highest);
    int SetVADStatus(int channel, int on, int mode);
    int SetTap(int on, int type, IRecordDataSink* sink);
    int LastError();

    int m_ecOn = 0;
    int m_agcOn = 0;
    int m_agcType = 0;
    int m_nrOn = 0;
    int m_nrPolicy = 0;

    // Audio path, on the audio thread or a test's manual clock.
    void ProcessCapture(const int16_t* block);
    void ProducePlayout(int16_t* out);
    int SetManualClock(bool on);
    bool ManualClock();
    // What a channel's last playout tick played; false for no such channel.
    bool LastPlayout(int channel, PlayoutTick* tick);
    // False once nothing needs the devices; the thread then ends.
    bool KeepRunning(DeviceWish* wish);
    // The WAV files a host chose in place of the sound devices.
    CFileDevices& Files() { return m_files; }

private:
    int Fail(int error);
    CVoiceChannel* Find(int channel);
    int CheckChannel(int channel, CVoiceChannel** found);
    void StartThreadIfNeeded();
    // Waits (at most a second) until no transport or sink call is running,
    // unless called from inside one.
    void WaitForCallbacks();

    std::mutex m_lock;
    bool m_initialised = false;
    bool m_manualClock = false;
    bool m_threadRunning = false;
    int m_lastError = GIPS_ERROR_NONE;
    int m_nextChannelId = 0;
    std::map<int, std::unique_ptr<CVoiceChannel>> m_channels;
    int m_waveInId = -1;
    int m_waveOutId = -1;
    int m_speakerVolume = 200;
    int m_micVolume = 200;
    int m_inputLevel = 0;
    int m_outputLevel = 0;
    int m_tapOn = 0;
    IRecordDataSink* m_tapSink = nullptr;
    int16_t m_tapLast = 0;   // last 8 kHz sample, for the 16 kHz interpolation
    uint32_t m_ssrcSeed = 0;

    CFileDevices m_files;   // has its own lock

    std::atomic<int> m_callbacks{0};
    std::atomic<DWORD> m_callbackThread{0};
};

// Starts the audio thread for a core (sound devices, 10 ms clock).
bool StartAudioThread(std::shared_ptr<CVoiceEngineCore> core);
// The capture source test hook, applied by the audio thread to each block.
void ApplyCaptureSource(int16_t* block, int count);

} // namespace voe
