// CMMClientCtrlImpl: the common base of both controllers. The engine wrapper,
// the volume panel and the wizard reach a controller only through the
// operations declared here; each controller fills the pure ones.
#pragma once

#include "RecordDataSink.h"

#include <cstdint>

class CMMClientCtrlImpl : public IRecordDataSink
{
public:
    ~CMMClientCtrlImpl() override = default;

    virtual int GetWaveInDeviceID() = 0;
    virtual int GetWaveOutDeviceID() = 0;
    // The saved volume of the chosen device (settings 101/102 and 201/202), 0 when unknown.
    virtual int GetRecordVolumeSetting();
    virtual int GetPlaybackVolumeSetting();
    virtual int ActiveDeviceDetect_I(uint32_t deviceBits) = 0;
    virtual int ResetUnusedChannel() = 0;
    virtual int SetRecorderActive(int on) = 0;
    virtual void SetPlayback(int on) = 0;
    virtual void SetRecord(int on) = 0;
    virtual int MuteSelf(int mute) = 0;
    virtual void OnMicrophoneActivity(int level) = 0;
    virtual void OnMicrophoneLevel(int level) = 0;
    virtual void OnSpeakerLevel(int level) = 0;
    virtual int GetMicVolume() = 0;
    virtual int GetSpeakerVolume() = 0;
    virtual void SetMicVolume(int volume) = 0;
    virtual void SetSpeakerVolume(int volume) = 0;
    virtual void SendVoIPData(const void* packet, int length, int codecId, int level) = 0;
};
