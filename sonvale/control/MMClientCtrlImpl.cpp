#include "MMClientCtrlImpl.h"
#include "AudioMedia.h"

#include <cwchar>

namespace {

int ReadDeviceVolume(int deviceCode, int volumeCode)
{
    wchar_t device[kAudioSettingChars];
    wchar_t volume[kAudioSettingChars];
    if (!ReadAudioSetting(deviceCode, device) || !ReadAudioSetting(volumeCode, volume))
        return 0;
    int value = 0;
    std::swscanf(volume, L"%d", &value);
    return value;
}

} // namespace

int CMMClientCtrlImpl::GetRecordVolumeSetting()
{
    return ReadDeviceVolume(SETTING_RECORD_DEVICE, SETTING_RECORD_VOLUME);
}

int CMMClientCtrlImpl::GetPlaybackVolumeSetting()
{
    return ReadDeviceVolume(SETTING_PLAYBACK_DEVICE, SETTING_PLAYBACK_VOLUME);
}
