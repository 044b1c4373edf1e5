// Audio family of the C API. Each function forwards to the audio controller
// held in m_pAudioClientCtrl and returns its result; without a controller it
// returns the fixed value of its kind.
#include "MmAudioApi.h"
#include "AudioMedia.h"
#include "MMAudioClientCtrl.h"
#include "MMHybridClientCtrl.h"
#include "MmApiGlobals.h"

#include <new>

// Puts a flat set of C calls over one audio controller. MMNewAudioInstance fills
// m_pAudioClientCtrl, an initialisation and then MmStartAudio each pass once behind their guard,
// the microphone and role controls go through Forward, and MMDeleteAudioInstance destroys the
// controller and lowers both guards for the next round. Options take a second path as well: some
// are mirrored in the registry, so they can be set and read back while no controller exists. No
// lock covers these globals, so creation, use and deletion must not overlap on different threads.
CMMAudioClientCtrl* m_pAudioClientCtrl = nullptr;
int m_bSessionInit = 0;
int m_bSessionStart = 0;
CWizardWnd* g_pWizard = nullptr;
HWND g_hWizardWnd = nullptr;
uint32_t g_dwWizardResult = WIZARD_RESULT_NOT_RUN;

namespace {

// -1 without a controller, else what the operation returned.
template <typename Call>
int Forward(Call call)
{
    // The null test comes first, so the lambdas can use their reference without a test of their
    // own. They capture by reference, which holds because they run before Forward returns. A -1
    // from the controller itself looks the same to the host.
    return m_pAudioClientCtrl ? call(*m_pAudioClientCtrl) : -1;
}

// Does not pull a value to the nearest bound: outside low to high, both included, the fallback is
// returned. With 0, 10 and 6, a value of 10 stays 10, while 11 and -1 both become 6.
int ClampOr(int32_t value, int32_t low, int32_t high, int32_t fallback)
{
    return value >= low && value <= high ? value : fallback;
}

} // namespace

// Passes over codes without a registry value, so callers need not sort them. Only the stored copy
// is put in range; MmSetOption hands the controller the host's own value.
void MirrorOptionToRegistry(uint32_t code, int32_t value, bool withSpeakerMode)
{
    switch (code) {
    case AUDIO_OPTION_DUPLEX_MODE:
        // 1 to 1999 are stored as they are; 0, negative values and anything from 2000 up are
        // stored as 2000.
        WriteRegistryInt(kSettingsSubkey, L"Audio_Option_Mic_Number", ClampOr(value, 1, 1999, 2000));
        break;
    case AUDIO_OPTION_SPEAKER_MODE:
        if (withSpeakerMode)
            WriteRegistryInt(kSettingsSubkey, L"Audio_Wizard_LISTEN_MODE", ClampOr(value, 0, 1, 0));
        break;
    case AUDIO_OPTION_BUFFER_MODE:
        WriteRegistryInt(kSettingsSubkey, L"Audio_Wizard_JITTER", ClampOr(value, 0, 10, 6));
        break;
    default:
        break;
    }
}

// Counterpart of MirrorOptionToRegistry with the same value names, so the two have to change
// together. The last argument of each read is the default for a value not stored yet. An unknown
// code leaves *value as the caller set it.
void ReadOptionFromRegistry(uint32_t code, int32_t* value)
{
    if (!value)
        return;
    switch (code) {
    case AUDIO_OPTION_DUPLEX_MODE:
        *value = ReadRegistryInt(kSettingsSubkey, L"Audio_Option_Mic_Number", 2);
        break;
    case AUDIO_OPTION_SPEAKER_MODE:
        *value = ReadRegistryInt(kSettingsSubkey, L"Audio_Wizard_LISTEN_MODE", 0);
        break;
    case AUDIO_OPTION_BUFFER_MODE:
        *value = ReadRegistryInt(kSettingsSubkey, L"Audio_Wizard_JITTER", 6);
        break;
    default:
        break;
    }
}

IAudioClient* MMAUDIOAPI MMNewAudioInstance(IMmAudioClientSink* sink)
{
    // Read before the first trace line, so that a level from the registry already applies to it. 0
    // and negative numbers leave the trace level alone.
    int threshold = ReadRegistryInt(kSettingsSubkey, L"trace", 0);
    if (threshold > 0)
        SetAudioTraceLevel(threshold);
    AudioTrace(0, L"KzNewInstance()");
    // A second call makes no second controller: the running one gets the new sink and is handed
    // out again, its session and guards untouched.
    if (m_pAudioClientCtrl) {
        m_pAudioClientCtrl->SetEventSink(sink);
        return m_pAudioClientCtrl->AsAudioClient();
    }
    // nothrow turns a failed allocation into null, so the global stays null and the host sees a
    // null return.
    CMMAudioClientCtrl* controller = new (std::nothrow) CMMAudioClientCtrl(sink);
    if (controller)
        m_pAudioClientCtrl = controller;
    AudioTrace(0, L"m_pAudioClientCtrl == %d ", m_pAudioClientCtrl ? 1 : 0);
    return controller ? controller->AsAudioClient() : nullptr;
}

void MMAUDIOAPI MMDeleteAudioInstance(uint32_t leaveReason)
{
    AudioTrace(0, L"MMDeleteAudioInstance(%d) , m_pAudioClientCtrl == %d ", static_cast<int>(leaveReason),
               m_pAudioClientCtrl ? 1 : 0);
    if (!m_pAudioClientCtrl)
        return;
    // Destroy gets the leave reason while the object is still whole, then it is deleted. Clearing
    // the pointer makes later calls return their fixed values and a repeated delete return early.
    m_pAudioClientCtrl->Destroy(leaveReason);
    delete m_pAudioClientCtrl;
    m_pAudioClientCtrl = nullptr;
    // Without this the next controller could be created but neither initialised nor started, as
    // both guards would still answer -1.
    m_bSessionInit = 0;
    m_bSessionStart = 0;
}

void MMAUDIOAPI MmSetSessionConnectOption(uint32_t value)
{
    if (m_pAudioClientCtrl)
        m_pAudioClientCtrl->SetSessionConnectOption(value);
}

void* MMAUDIOAPI MmGetMapHandle()
{
    AudioTrace(0, L"MmGetMapHandle()");
    return m_pAudioClientCtrl ? m_pAudioClientCtrl->GetMapFile() : nullptr;
}

// NOTES: a running controller of either family answers itself. The check
// builds a temporary controller only when none runs: it takes the process's
// one engine over, and its destructor stops and closes it.
int MMAUDIOAPI MmIsAudioEquipmentNormal()
{
    AudioTrace(0, L"MmIsAudioEquipmentNormal()");
    if (m_pAudioClientCtrl)
        return m_pAudioClientCtrl->MMIsAudioEquipmentNormal();
    if (m_pHybridClientCtrl)
        return m_pHybridClientCtrl->MMIsAudioEquipmentNormal();
    CMMAudioClientCtrl* temporary = new (std::nothrow) CMMAudioClientCtrl(nullptr);
    if (!temporary)
        return 0;
    // While the check runs, code that looks the controller up in the global finds the temporary
    // one. The pointer has to be cleared after the delete, or MMNewAudioInstance would hand out a
    // dead object.
    m_pAudioClientCtrl = temporary;
    int result = temporary->MMIsAudioEquipmentNormal();
    delete temporary;
    m_pAudioClientCtrl = nullptr;
    return result;
}

int MMAUDIOAPI MmInitAudio(HWND hostWnd, HWND notifyWnd, const uint8_t* ticket, uint32_t ticketLength,
                           const MmSessionUserInfo* userInfo, uint32_t encryption, const uint8_t* randomNumber,
                           uint32_t randomLength, uint32_t meetingKey, uint32_t siteId, uint32_t confId)
{
    AudioTrace(0, L"MmInitAudio()");
    // A missing controller and a repeated initialisation give the same -1. The guard is shared
    // with MmInitAudioEx, so after either form the other is refused too. It goes up before the
    // call and stays up whatever the call returns, until MMDeleteAudioInstance.
    if (!m_pAudioClientCtrl || m_bSessionInit)
        return -1;
    m_bSessionInit = 1;
    return m_pAudioClientCtrl->MMInitAudio(hostWnd, notifyWnd, ticket, ticketLength, userInfo, encryption,
                                           randomNumber, randomLength, meetingKey, siteId, confId);
}

int MMAUDIOAPI MmInitAudioEx(HWND hostWnd, HWND notifyWnd, const uint8_t* ticket, uint32_t ticketLength,
                             const MmSessionUserInfo* userInfo, uint32_t encryption, uint32_t meetingKey,
                             uint32_t siteId, uint32_t confId, uint32_t appEncryption, const uint8_t* sessionKey,
                             uint32_t sessionKeyLength)
{
    AudioTrace(0, L"MmInitAudioEx()");
    if (!m_pAudioClientCtrl || m_bSessionInit)
        return -1;
    m_bSessionInit = 1;
    return m_pAudioClientCtrl->MMInitAudioEx(hostWnd, notifyWnd, ticket, ticketLength, userInfo, encryption,
                                             meetingKey, siteId, confId, appEncryption, sessionKey,
                                             sessionKeyLength);
}

int MMAUDIOAPI MmSetLocationID(const wchar_t* locationId)
{
    return Forward([&](CMMAudioClientCtrl& c) { return c.MmHSetLocationID(locationId); });
}

int MMAUDIOAPI MmStartAudio(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port, uint32_t breakout)
{
    AudioTrace(0, L"MmStartAudio()");
    // The start has a guard of its own and does not consult m_bSessionInit; initialising first is
    // up to the host.
    if (!m_pAudioClientCtrl || m_bSessionStart)
        return -1;
    m_bSessionStart = 1;
    return m_pAudioClientCtrl->MMStartAudio(serverAddress, addressLength, port, breakout);
}

int MMAUDIOAPI MmGiveupMicrophone(uint32_t reserved)
{
    AudioTrace(0, L"MmGiveupMicrophone()");
    return Forward([&](CMMAudioClientCtrl& c) { return c.MMGiveupMicrophone(reserved); });
}

int MMAUDIOAPI MmGrabMicrophone(uint32_t reserved, uint32_t muteBeforeActive)
{
    return Forward([&](CMMAudioClientCtrl& c) { return c.MMGrabMicrophone(reserved, muteBeforeActive); });
}

int MMAUDIOAPI MmRequestMicrophone(uint32_t start)
{
    return Forward([&](CMMAudioClientCtrl& c) { return c.RequestMicrophone(start); });
}

int MMAUDIOAPI MmPassMicrophone(uint32_t* nodeIds, int32_t count, uint32_t muteBeforeActive)
{
    return Forward([&](CMMAudioClientCtrl& c) { return c.PassMicrophone(nodeIds, count, muteBeforeActive); });
}

int MMAUDIOAPI MmPassBackMicrophone(uint32_t* nodeIds, int32_t count)
{
    return Forward([&](CMMAudioClientCtrl& c) { return c.PassBackMicrophone(nodeIds, count); });
}

int MMAUDIOAPI MmPassBackAndGrabMicrophone(uint32_t passBackNodeId, uint32_t muteBeforeActive)
{
    return Forward(
        [&](CMMAudioClientCtrl& c) { return c.PassBackAndGrabMicrophone(passBackNodeId, muteBeforeActive); });
}

int MMAUDIOAPI MmDisableAllMicrophone(uint32_t mute)
{
    return Forward([&](CMMAudioClientCtrl& c) { return c.MMDisableAllMicrophone(mute); });
}

int MMAUDIOAPI MmDisableMicrophone(uint32_t* nodeIds, int32_t count, uint32_t mute)
{
    return Forward([&](CMMAudioClientCtrl& c) { return c.DisableMicrophone(nodeIds, count, mute); });
}

int MMAUDIOAPI MmDisableMicrophoneEx(uint32_t* nodeIds, int32_t count, uint32_t mute, uint32_t bySelf)
{
    return Forward([&](CMMAudioClientCtrl& c) { return c.MMDisableMicrophoneEx(nodeIds, count, mute, bySelf); });
}

int MMAUDIOAPI MmGetCurrentSpeaker(uint32_t* nodeIds, int32_t* count)
{
    // Without a controller neither the array nor the count is written, so the host has to look at
    // the -1 before it reads them.
    return Forward([&](CMMAudioClientCtrl& c) { return c.GetCurrentSpeaker(nodeIds, count); });
}

int MMAUDIOAPI MmSetPresenter(uint32_t presenter)
{
    return Forward([&](CMMAudioClientCtrl& c) { return c.MMSetPresenter(presenter); });
}

int MMAUDIOAPI MmSetHost(uint32_t host)
{
    return Forward([&](CMMAudioClientCtrl& c) { return c.MMSetHost(host); });
}

int MMAUDIOAPI MmShowVolumePanel(uint32_t show)
{
    return Forward([&](CMMAudioClientCtrl& c) { return c.MMShowVolumePanel(show); });
}

int MMAUDIOAPI MmDestroyPanelWhenEndConf()
{
    return Forward([&](CMMAudioClientCtrl& c) { return c.DestroyPanelWhenEndConf(); });
}

int MMAUDIOAPI MmSetOption(uint32_t code, int32_t* value)
{
    if (!value)
        return 0;
    // The registry is written before the controller is looked for, so a mirrored option set ahead
    // of MMNewAudioInstance is kept although the function returns 0.
    MirrorOptionToRegistry(code, *value, true);
    AudioTrace(2, L"AuSetOption() option_type=%ld ,*option_param =%ld", static_cast<long>(code),
               static_cast<long>(*value));
    return m_pAudioClientCtrl ? m_pAudioClientCtrl->MMSetOption(code, value) : 0;
}

int MMAUDIOAPI MmGetOption(uint32_t code, int32_t* value)
{
    // A running controller is the source; the registry answers only when there is none. The 0 then
    // comes back for known and unknown codes alike, so it does not tell whether *value was
    // written.
    if (m_pAudioClientCtrl)
        return m_pAudioClientCtrl->MMGetOption(code, value);
    ReadOptionFromRegistry(code, value);
    return 0;
}

const uint16_t* MMAUDIOAPI MmGetSessionInfo()
{
    return m_pAudioClientCtrl ? m_pAudioClientCtrl->GetSessionInfo() : nullptr;
}

int MMAUDIOAPI MmSetCanUnMuteSelfAnyTime(uint32_t canUnmute)
{
    return Forward([&](CMMAudioClientCtrl& c) { return c.MMSetCanUnMuteSelfAnyTime(canUnmute); });
}

int MMAUDIOAPI MmGetLastError()
{
    return Forward([&](CMMAudioClientCtrl& c) { return c.MMGetLastError(); });
}

int MMAUDIOAPI MmStartQDS(uint32_t, uint32_t recordingId, const wchar_t* address, uint32_t flag,
                         const wchar_t* location, uint32_t hasLocation)
{
    // The first argument is dropped and the flag is cut to its low byte: 0x101 arrives as 1, 0x100
    // as 0.
    if (m_pAudioClientCtrl)
        m_pAudioClientCtrl->MMStartQDS(recordingId, address, static_cast<uint8_t>(flag), location, hasLocation);
    // 1 comes back with or without a controller, here as in MmStopQDS and MmPauseQDS, so the host
    // cannot read success from it.
    return 1;
}

int MMAUDIOAPI MmStopQDS(uint32_t value)
{
    if (m_pAudioClientCtrl)
        m_pAudioClientCtrl->MMStopQDS(value);
    return 1;
}

int MMAUDIOAPI MmPauseQDS(uint32_t pause)
{
    if (m_pAudioClientCtrl)
        m_pAudioClientCtrl->MMPauseQDS(pause);
    return 1;
}

int MMAUDIOAPI MmSetSpeakerActive(uint32_t, uint32_t active)
{
    return m_pAudioClientCtrl ? m_pAudioClientCtrl->MMActiveSpeaker(active) : 0;
}

int MMAUDIOAPI MmRequestUserInfo(uint32_t nodeId)
{
    return m_pAudioClientCtrl ? m_pAudioClientCtrl->MMRequestUserInfo(nodeId) : 1;
}

int MMAUDIOAPI MmQDSStatus(uint32_t)
{
    return 1;
}

int MMAUDIOAPI MmRaiseHander(uint32_t)
{
    return -1;
}

void MMAUDIOAPI MmSetRecorderFlag(uint32_t)
{
}
