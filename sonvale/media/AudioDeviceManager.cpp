/*
 * Chooses a wave device by matching the stored name against the installed devices and probing the
 * match by opening it. Both directions run through ChooseDevice, with a DirectionInfo supplying
 * the setting codes and trace texts. Devices are listed and opened through m_devices, which is
 * either the caller's list or the winmm one built on the two check channels. A choice also stores
 * the device's name, and CheckPlaybackDevice(bool) works from that name, so it needs an earlier
 * playback choice.
 */
#include "AudioDeviceManager.h"
#include "AudioSettings.h"
#include "AudioTrace.h"
#include "KzMapFile.h"

#include <cstdio>
#include <cwchar>
#include <new>

namespace {

// The format and buffer length the manager's channels check devices with.
constexpr int kCheckChannels = 1;
constexpr int kCheckRate = 8000;
constexpr int kCheckBits = 16;
// At 8000 samples a second, mono, 2 bytes each, 480 bytes are 240 samples or 30 ms.
constexpr uint32_t kCheckBufferBytes = 480;

// winmm's devices, opened with the manager's channels.
class CSystemWaveDevices : public IWaveDeviceList
{
public:
    // Borrows the manager's channels, so it must not outlive them. Either may be null, in which
    // case Open returns false for that direction.
    CSystemWaveDevices(CKzAudioRecordChannel* record, CKzAudioPlayChannel* play) : m_record(record), m_play(play) {}

    unsigned Count(WaveDirection direction) override
    {
        return direction == WAVE_DIRECTION_IN ? waveInGetNumDevs() : waveOutGetNumDevs();
    }

    bool ProductName(WaveDirection direction, unsigned deviceID, std::wstring& name) override
    {
        if (direction == WAVE_DIRECTION_IN) {
            WAVEINCAPSW caps = {};
            if (waveInGetDevCapsW(deviceID, &caps, sizeof caps) != MMSYSERR_NOERROR)
                return false;
            name = caps.szPname;
            return true;
        }
        WAVEOUTCAPSW caps = {};
        if (waveOutGetDevCapsW(deviceID, &caps, sizeof caps) != MMSYSERR_NOERROR)
            return false;
        name = caps.szPname;
        return true;
    }

    bool Open(WaveDirection direction, int deviceID) override
    {
        if (direction == WAVE_DIRECTION_IN)
            return OpenAndClose(m_record, deviceID);
        return OpenAndClose(m_play, deviceID);
    }

private:
    template <class Channel>
    static bool OpenAndClose(Channel* channel, int deviceID)
    {
        if (!channel)
            return false;
        bool opened = channel->OpenDevice(deviceID) == MMSYSERR_NOERROR;
        // Closed straight after the attempt, so that a probe does not keep the device and the
        // channel can try the next one.
        channel->CloseDevice();
        return opened;
    }

    CKzAudioRecordChannel* m_record;
    CKzAudioPlayChannel* m_play;
};

template <class Channel>
std::unique_ptr<Channel> MakeCheckChannel()
{
    // When memory runs out the pointer stays empty instead of the constructor throwing.
    // ChooseDevice and the checks by device id test for that.
    std::unique_ptr<Channel> channel(new (std::nothrow) Channel);
    if (channel) {
        channel->SetFormat(kCheckChannels, kCheckRate, kCheckBits);
        channel->SetBufferLength(kCheckBufferBytes);
    }
    return channel;
}

int ReadStoredID(int code)
{
    wchar_t text[kAudioSettingChars];
    // A missing or non-numeric setting gives -1, which equals no device index, so the stored id
    // then has no say in the match.
    int id = -1;
    if (ReadAudioSetting(code, text) && std::swscanf(text, L"%d", &id) == 1)
        return id;
    return -1;
}

} // namespace

bool DeviceNamesMatch(const std::wstring& stored, const std::wstring& product)
{
    // An empty string is found in every string, so without this test an empty name would match
    // every device.
    if (stored.empty() || product.empty())
        return false;
    // Containment is tested both ways because winmm cuts product names to 31 characters, and a
    // longer stored name must still match its shortened form.
    return stored.find(product) != std::wstring::npos || product.find(stored) != std::wstring::npos;
}

// What differs between choosing the record and the playback device.
struct CAudioDeviceManager::DirectionInfo {
    WaveDirection direction;
    int nameCode;
    int idCode;
    const wchar_t* noChannelTrace;
    // The arguments are fixed by the callers: name and id here, but id, name and result for
    // resultTrace. A new text must keep that order and those types.
    const wchar_t* storedTrace;
    const wchar_t* resultTrace;
};

CAudioDeviceManager::CAudioDeviceManager(IWaveDeviceList* devices)
    : m_pRecordChannel(MakeCheckChannel<CKzAudioRecordChannel>()),
      m_pPlayChannel(MakeCheckChannel<CKzAudioPlayChannel>()),
      m_devices(devices)
{
    if (!m_devices) {
        // The channels already exist here, as they are declared before m_systemDevices. For the
        // same reason they are destroyed after the list that borrows them.
        m_systemDevices.reset(new CSystemWaveDevices(m_pRecordChannel.get(), m_pPlayChannel.get()));
        m_devices = m_systemDevices.get();
    }
}

CAudioDeviceManager::~CAudioDeviceManager() = default;

int CAudioDeviceManager::GetWaveInDeviceID()
{
    // Preset because the call below leaves id untouched when there is no channel.
    int id = -1;
    GetWaveInDeviceID_I(&id);
    return id;
}

int CAudioDeviceManager::GetWaveOutDeviceID()
{
    int id = -1;
    GetWaveOutDeviceID_I(&id);
    return id;
}

int CAudioDeviceManager::GetWaveInDeviceID_I(int* id)
{
    static const DirectionInfo info = {
        WAVE_DIRECTION_IN, SETTING_RECORD_DEVICE, SETTING_RECORD_ID,
        L"ERROR:CAudioDeviceManager::GetWaveInDeviceID pRecordChannel == NULL",
        L"CAudioDeviceManager::GetWaveInDeviceID_I get device from register Name %ls, ID %d",
        L"CAudioDeviceManager::GetWaveInDeviceID() %d , %ls,GetResult %d"};
    return ChooseDevice(info, id);
}

int CAudioDeviceManager::GetWaveOutDeviceID_I(int* id)
{
    static const DirectionInfo info = {
        WAVE_DIRECTION_OUT, SETTING_PLAYBACK_DEVICE, SETTING_PLAYBACK_ID,
        L"ERROR:CAudioDeviceManager::GetWaveOutDeviceID pPlayChannel == NULL",
        L"CAudioDeviceManager::GetWaveOutDeviceID_I get device from register Name %ls, ID %d",
        L"CAudioDeviceManager::GetWaveOutDeviceID() %d , %ls , GetResult %d"};
    return ChooseDevice(info, id);
}

int CAudioDeviceManager::ChooseDevice(const DirectionInfo& info, int* id)
{
    bool in = info.direction == WAVE_DIRECTION_IN;
    // The channel is required even when the caller supplied its own device list.
    if (in ? !m_pRecordChannel : !m_pPlayChannel) {
        AudioTrace(0, info.noChannelTrace);
        return -1;
    }
    // A reference to the member, so each choice replaces the name remembered for this direction.
    std::wstring& chosenName = in ? m_recordDeviceName : m_playbackDeviceName;
    std::wstring storedName;
    int chosen = FindStoredDevice(info, storedName);
    int result = 0;
    if (chosen >= 0 && Verify(info.direction, chosen)) {
        chosenName = storedName;
    } else {
        // Covers no stored name, no match and a match that fails Verify. The result stays 1 even
        // when no device opens; then the id is -1 and the name empty, so callers must look at the
        // id as well.
        result = 1;
        chosen = FindFirstOpening(info.direction);
        chosenName.clear();
        if (chosen >= 0)
            m_devices->ProductName(info.direction, static_cast<unsigned>(chosen), chosenName);
    }
    AudioTrace(1, info.resultTrace, chosen, chosenName.c_str(), result);
    *id = chosen;
    return result;
}

// Every device whose name matches picks itself, so the last match wins,
// unless the stored id names one of the matches.
int CAudioDeviceManager::FindStoredDevice(const DirectionInfo& info, std::wstring& storedName)
{
    wchar_t text[kAudioSettingChars];
    if (!ReadAudioSetting(info.nameCode, text))
        return -1;
    storedName = text;
    int storedID = ReadStoredID(info.idCode);
    AudioTrace(0, info.storedTrace, text, storedID);
    int chosen = -1;
    int preferred = -1;
    unsigned count = m_devices->Count(info.direction);
    for (unsigned device = 0; device < count; ++device) {
        std::wstring product;
        if (!m_devices->ProductName(info.direction, device, product) || !DeviceNamesMatch(storedName, product))
            continue;
        chosen = static_cast<int>(device);
        // With matches at 1 and 3, a stored id of 1 picks 1, while a stored id of 2 or -1 leaves
        // the last match, 3.
        if (chosen == storedID)
            preferred = chosen;
    }
    return preferred >= 0 ? preferred : chosen;
}

int CAudioDeviceManager::FindFirstOpening(WaveDirection direction)
{
    unsigned count = m_devices->Count(direction);
    for (unsigned device = 0; device < count; ++device) {
        std::wstring product;
        // The name is read first, so a device whose capabilities cannot be read is passed over
        // without being opened.
        if (m_devices->ProductName(direction, device, product) && m_devices->Open(direction, static_cast<int>(device)))
            return static_cast<int>(device);
    }
    return -1;
}

bool CAudioDeviceManager::Verify(WaveDirection direction, int deviceID)
{
    // A stored record device also passes while the outside recorder holds it, although it cannot
    // be opened. FindFirstOpening makes no such exception.
    if (direction == WAVE_DIRECTION_IN)
        return CheckRecordDevice(deviceID);
    return m_devices->Open(WAVE_DIRECTION_OUT, deviceID);
}

bool CAudioDeviceManager::CheckPlaybackDevice(int deviceID)
{
    if (deviceID < 0) {
        AudioTrace(1, L"CAudioDeviceManager::CheckPlaybackDevice(%d) Can not OpenDevice() for Play Channel, invalid ID ",
                   deviceID);
        return false;
    }
    if (m_pPlayChannel && m_devices->Open(WAVE_DIRECTION_OUT, deviceID))
        return true;
    AudioTrace(1, L"CAudioDeviceManager::CheckPlaybackDevice(%d) Can not OpenDevice() for Play Channel", deviceID);
    return false;
}

bool CAudioDeviceManager::CheckRecordDevice(int deviceID)
{
    if (deviceID < 0) {
        AudioTrace(1, L"CAudioDeviceManager::CheckRecordDevice(%d) Can not OpenDevice() for record Channel, invalid ID ",
                   deviceID);
        return false;
    }
    if (m_pRecordChannel && m_devices->Open(WAVE_DIRECTION_IN, deviceID))
        return true;
    // Reached when the open fails or there is no channel. The status is compared as a signed
    // number, so 0 (no block) and values with the top bit set both count as not held.
    return static_cast<int32_t>(IsRecordDeviceHeldByRecorder(deviceID)) > 0;
}

bool CAudioDeviceManager::CheckPlaybackDevice(bool open)
{
    // Empty before the first playback choice and again after one that found no device.
    if (m_playbackDeviceName.empty()) {
        AudioTrace(0, L"CAudioDeviceManager::CheckPlaybackDevice m_playbackDeviceName is not initilized");
        return false;
    }
    unsigned count = m_devices->Count(WAVE_DIRECTION_OUT);
    for (unsigned device = 0; device < count; ++device) {
        std::wstring product;
        if (!m_devices->ProductName(WAVE_DIRECTION_OUT, device, product) ||
            !DeviceNamesMatch(m_playbackDeviceName, product))
            continue;
        // The first matching device decides, and later matches are not tried. The cast selects the
        // int overload; a plain unsigned would be ambiguous between int and bool.
        return open ? CheckPlaybackDevice(static_cast<int>(device)) : true;
    }
    return false;
}

// The block belongs to the outside recorder: only an existing one is opened,
// and only for reading.
uint32_t CAudioDeviceManager::IsRecordDeviceHeldByRecorder(int)
{
    CKzMapFile block;
    uint32_t status = 0;
    // The status can only be read while the view is mapped, so it is copied out before Close. If
    // the open or the mapping fails it stays 0.
    if (block.OpenForReading() && block.MapView(0, 0))
        status = block.GetRecorderStatus();
    block.Close();
    return status;
}
