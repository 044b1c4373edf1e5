// What the volume panel's and the "Volume" frame's tests share: a controller
// that logs what the panel asks of it, and message pumping.
#pragma once

#include "MMClientCtrlImpl.h"

#include <string>
#include <vector>

// A controller base whose devices, saved volumes and engine volumes are plain
// numbers, and which logs every call the panel makes as "Name value". Its
// window (CParentFollowWnd::Create) stands in for the controller's window.
class RecordingOwner : public CMMClientCtrlImpl
{
public:
    int GetWaveInDeviceID() override { return waveIn; }
    int GetWaveOutDeviceID() override { return waveOut; }
    int GetRecordVolumeSetting() override { return recordVolume; }
    int GetPlaybackVolumeSetting() override { return playbackVolume; }
    int ActiveDeviceDetect_I(uint32_t bits) override { return Log(Call("ActiveDeviceDetect_I", bits), 0); }
    int ResetUnusedChannel() override { return Log("ResetUnusedChannel", 1); }
    int SetRecorderActive(int on) override { return Log(Call("SetRecorderActive", on), on); }
    void SetPlayback(int on) override { Log(Call("SetPlayback", on), 0); }
    void SetRecord(int on) override { Log(Call("SetRecord", on), 0); }
    int MuteSelf(int mute) override { return Log(Call("MuteSelf", mute), 0); }
    void OnMicrophoneActivity(int level) override { Log(Call("OnMicrophoneActivity", level), 0); }
    void OnMicrophoneLevel(int) override {}
    void OnSpeakerLevel(int) override {}
    int GetMicVolume() override { return micVolume; }
    int GetSpeakerVolume() override { return speakerVolume; }
    void SetMicVolume(int volume) override { micVolume = Log(Call("SetMicVolume", volume), volume); }
    void SetSpeakerVolume(int volume) override { speakerVolume = Log(Call("SetSpeakerVolume", volume), volume); }
    void SendVoIPData(const void*, int, int, int) override {}
    int IsInitialised() const override { return initialised; }
    void OnMixedPlayout(int, const short*, int, int) override {}
    bool ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) override { return false; }
    int OnReleased(IQuandleInstance*, uint32_t) override { return 0; }

    // The logged calls whose name starts with prefix.
    std::vector<std::string> CallsOf(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& call : calls) {
            if (call.compare(0, prefix.size(), prefix) == 0)
                found.push_back(call);
        }
        return found;
    }

    int waveIn = 0;
    int waveOut = 0;
    int recordVolume = 0;
    int playbackVolume = 0;
    int micVolume = 0;
    int speakerVolume = 0;
    int initialised = 0;
    std::vector<std::string> calls;

    static std::string Call(const char* name, long long value)
    {
        return std::string(name) + " " + std::to_string(value);
    }

private:
    int Log(const std::string& call, int result)
    {
        calls.push_back(call);
        return result;
    }
};

// Runs the messages waiting for this thread's windows.
inline void PumpMessages()
{
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}
