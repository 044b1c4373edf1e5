// CAudioDeviceManager: chooses the waveIn and waveOut devices the controllers
// hand to the voice engine. The stored device names and ids are matched
// against the installed devices, the choice is verified by opening it, and
// when that fails the first device that opens is taken.
//
// Each controller owns one (the wizard entry points make a short-lived one)
// and calls it under the controller's lock; it has no lock of its own.
#pragma once

#include "KzAudioChannel.h"

#include <cstdint>
#include <memory>
#include <string>

enum WaveDirection { WAVE_DIRECTION_IN, WAVE_DIRECTION_OUT };

// The installed wave devices as the manager sees them. The system's list asks
// winmm and opens devices with the manager's channels; tests put a scripted
// list in its place for the choices one sound device cannot show.
class IWaveDeviceList
{
public:
    virtual ~IWaveDeviceList() = default;
    virtual unsigned Count(WaveDirection direction) = 0;
    // The device's product name; false when its capabilities cannot be read.
    virtual bool ProductName(WaveDirection direction, unsigned deviceID, std::wstring& name) = 0;
    // Opens the device and closes it again; true when it opened.
    virtual bool Open(WaveDirection direction, int deviceID) = 0;
};

// True when either name contains the other; an empty name matches nothing.
bool DeviceNamesMatch(const std::wstring& stored, const std::wstring& product);

class CAudioDeviceManager
{
public:
    // Null devices: the system's, opened through the manager's channels.
    explicit CAudioDeviceManager(IWaveDeviceList* devices = nullptr);
    virtual ~CAudioDeviceManager();
    CAudioDeviceManager(const CAudioDeviceManager&) = delete;
    CAudioDeviceManager& operator=(const CAudioDeviceManager&) = delete;

    // The chosen device id, -1 when none can be had.
    int GetWaveInDeviceID();
    int GetWaveOutDeviceID();
    // Chooses a device into id: 0 when the stored choice was taken, 1 when
    // the first device that opens was, -1 without a channel (id untouched).
    int GetWaveInDeviceID_I(int* id);
    int GetWaveOutDeviceID_I(int* id);

    // The device can be opened.
    bool CheckPlaybackDevice(int deviceID);
    // The device can be opened, or the outside recorder holds it.
    bool CheckRecordDevice(int deviceID);
    // The chosen playback device is still installed (and, with open, opens).
    bool CheckPlaybackDevice(bool open);
    // The recorder status word of the shared recording block; 0 without a block.
    uint32_t IsRecordDeviceHeldByRecorder(int deviceID);

    const std::wstring& GetPlaybackDeviceName() const { return m_playbackDeviceName; }
    const std::wstring& GetRecordDeviceName() const { return m_recordDeviceName; }

private:
    struct DirectionInfo;

    int ChooseDevice(const DirectionInfo& info, int* id);
    // The device the stored name picks, -1 when there is no stored name or no match.
    int FindStoredDevice(const DirectionInfo& info, std::wstring& storedName);
    int FindFirstOpening(WaveDirection direction);
    bool Verify(WaveDirection direction, int deviceID);

    std::unique_ptr<CKzAudioRecordChannel> m_pRecordChannel;
    std::unique_ptr<CKzAudioPlayChannel> m_pPlayChannel;
    std::wstring m_playbackDeviceName;
    std::wstring m_recordDeviceName;
    std::unique_ptr<IWaveDeviceList> m_systemDevices;
    IWaveDeviceList* m_devices;
};
