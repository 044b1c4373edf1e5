// CAudioGIPSChannel: the process's one voice-engine wrapper and the engine's
// external transport. Created at library attach, deleted at detach; it owns
// the engine and outlives every controller. The controller built last is its
// sink (levels, sent packets, mixed playout).
//
// Threads: the loading thread alone starts and stops playout (m_HoldThreadID);
// controllers call from the UI and session threads; the engine calls
// SendPacket on its audio thread. m_lock guards channel start and stop, the
// playout-stop flag, sending start and stop, the device flags and each
// received packet handed to the engine; it is never held while calling a sink.
#pragma once

#include "AudioCriticalSection.h"
#include "GipsVoiceEngine.h"
#include "PlaybackChannelTable.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

class CMMClientCtrlImpl;

// Playback indexes: 0 .. MAX_SPEAKER_NUM - 1 speakers, 7 the send channel,
// 8 and 9 the extra playback channels.
enum {
    GIPS_MAX_CHANNELS = 10,
    GIPS_SEND_CHANNEL_INDEX = 7,
};

// Codec ids shared with the controllers, the option PDU and the recording block.
enum : uint16_t {
    GIPS_CODEC_G723 = 1,
    GIPS_CODEC_ISAC = 10,
    GIPS_CODEC_ILBC = 11,
    GIPS_CODEC_G729 = 12,
    GIPS_CODEC_NONE = 0xFFFF,
};

// How the wrapper makes and releases its engine; tests install a scripted one.
struct GIPSEngineFactory {
    GIPSVoiceEngine* (*create)();
    void (*release)(GIPSVoiceEngine* engine);
};

class CAudioGIPSChannel : public GIPS_transport
{
public:
    static void CreateInstance();
    static void DeleteInstance();
    // The singleton (made when missing) with its sink replaced; null when it
    // cannot be allocated.
    static CAudioGIPSChannel* Instance(CMMClientCtrlImpl* sink);
    // Test seam: the factory the next construction uses; null restores the kit's.
    static void SetEngineFactory(const GIPSEngineFactory* factory);

    // Results are 1 for success and 0 for failure unless noted.
    int Open(int vadLevel, int tapOn, int extraPlaybackChannels, int* extraChannelIdsOut);
    void CloseMediaDevice();
    int SetSoundDevices(int waveInId, int waveOutId);
    void SetPlaybackDeviceStatus(int on);
    void SetRecordDeviceStatus(int on);
    void StartPlayBack();
    int StartPlayBack(int index);   // the index's playing flag afterwards
    void StopPlayBack();
    void StopPlayBack_Ex(int index);
    int StartRecord();
    int StopRecord();
    int SetAudioCodec(uint16_t codecId);   // always 0
    void ReceivedRTPPacket(const void* packet, int length, int index);
    void CheckIdlePlayback();
    int EchoCancellation(int on);          // the engine's result
    void SetAGCEnable(int on);
    void GIPSVE_SetNRStatus(int on, int grade);
    void SilenceDetect(int on, int level);
    int EnableExternalMediaProcessing(int on);
    int GetOutputLevel();
    int GetSpeakerVolume();
    int GetMicVolume();
    void SetSpeakerVolume(int volume);
    void SetMicVolume(int volume);
    // A controller going away stops being the sink (and the tap's sink) when
    // it still is one.
    void ReleaseSink(CMMClientCtrlImpl* sink);

    // GIPS_transport, on the engine's audio thread.
    int SendPacket(int channel, const void* packet, int length) override;
    int SendRTCPPacket(int channel, const void* packet, int length) override;
    ~CAudioGIPSChannel() override;

    // What tests read back.
    CMMClientCtrlImpl* Sink() const { return m_pSink; }
    uint16_t SendCodec() const { return m_wSendCodec; }
    int ChannelCount() const { return m_nChannelCount; }
    int ChannelId(int index) const { return m_iChannelId[index]; }
    int SendChannelId() const { return m_iChannelId_Record; }
    int IsPlaying(int index) const { return m_bPlaying[index]; }
    int IsSending() const { return !m_bSendStopped; }
    int IsOpened() const { return m_bOpened; }
    int IsMediaTapOn() const { return m_bMediaTapOn; }
    GIPSVoiceEngine* Engine() const { return m_gipsVoiceEngine; }

private:
    static CAudioGIPSChannel* MakeWrapper(CMMClientCtrlImpl* sink);
    explicit CAudioGIPSChannel(CMMClientCtrlImpl* sink);
    CAudioGIPSChannel(const CAudioGIPSChannel&) = delete;
    CAudioGIPSChannel& operator=(const CAudioGIPSChannel&) = delete;

    int OpenMediaDevice(int vadLevel, int tapOn, int extra, int* extraChannelIdsOut);
    void InitVoiceEngine();
    int InitCodec();
    void SetSendTransport();
    void CloseDevice();
    void StopPlayBackIndex(int index, bool force);
    int IndexOfSendChannel() const;
    bool OnLoadingThread() const { return GetCurrentThreadId() == m_HoldThreadID; }
    GIPS_CodecInst* CodecRecord(uint16_t codecId);
    int SetSendCodecRecord(uint16_t codecId);
    IRecordDataSink* RecordSink() const;
    int CorrectedLevel(int level, int length);

    std::atomic<CMMClientCtrlImpl*> m_pSink;
    int m_bPlayoutStopped = 0;
    int m_bSendStopped = 1;
    int m_bOpened = 0;
    uint16_t m_wSendCodec = GIPS_CODEC_NONE;
    int m_nCodecCount = 0;
    int m_nChannelCount = 0;
    int m_iChannelId_Record = -1;
    int m_iChannelId[GIPS_MAX_CHANNELS];
    int m_bPlaying[GIPS_MAX_CHANNELS];
    int m_nIdleRounds[GIPS_MAX_CHANNELS];
    CAudioCriticalSection m_lock;
    int m_bPlaybackDeviceOn = 1;
    int m_bRecordDeviceOn = 1;
    GIPSVoiceEngine* m_gipsVoiceEngine = nullptr;
    void (*m_releaseEngine)(GIPSVoiceEngine*) = nullptr;
    int m_bMediaTapOn = 0;
    // Zeroed here: a record the engine never offered keeps an empty name
    // and is refused instead of being handed to the engine.
    GIPS_CodecInst m_ISAC = {};
    GIPS_CodecInst m_G723 = {};
    GIPS_CodecInst m_G729 = {};
    GIPS_CodecInst m_iLBC = {};
    int m_bEngineInitialised = 0;
    int m_nSentPackets = 0;
    int m_nReceivedPackets = 0;
    int m_nInputLevel = 0;
    int m_nPlayFailures = 0;
    DWORD m_HoldThreadID = 0;
};
