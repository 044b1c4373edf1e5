// Hybrid family of the C API. Each function forwards to the hybrid controller
// held in m_pHybridClientCtrl and returns its result; without one it returns
// the fixed value of its kind. The host's handle is the controller itself.
#include "MmAudioApi.h"
#include "AudioMedia.h"
#include "MMHybridClientCtrl.h"
#include "MmApiGlobals.h"

#include <new>

// Filled by MMHNewAudioInstance and emptied by MMHDeleteAudioInstance; MmHIsAudioEquipmentNormal
// also puts its temporary controller here for the length of one check. Every other function in
// this file tests it before use, so it must be null whenever no controller exists.
CMMHybridClientCtrl* m_pHybridClientCtrl = nullptr;
// Set when MmHInitAudioTypeEx is let through. In this file only MMHDeleteAudioInstance clears it,
// so an instance gets one initialisation.
int m_bHybridSessionInit = 0;
// Shared by MmHStartAudio and MmHStartAudioBo, so whichever is called first shuts out the other.
// It also blocks a later MmHInitAudioTypeEx.
int m_bHybridSessionStart = 0;

namespace {

// -1 without a controller, else what the operation returned.
template <typename Call>
int Forward(Call call)
{
    // The call runs before Forward returns, which is why the lambdas below may capture their
    // function's parameters by reference. An operation that itself returns -1 looks to the host
    // just like a missing controller.
    return m_pHybridClientCtrl ? call(*m_pHybridClientCtrl) : -1;
}

} // namespace

void* MMAUDIOAPI MMHNewAudioInstance(IMmHybridClientSink* sink)
{
    // Read again on each call, even when the instance already exists. A missing or zero setting
    // leaves the present trace level alone.
    int threshold = ReadRegistryInt(kSettingsSubkey, L"trace", 0);
    if (threshold > 0)
        SetAudioTraceLevel(threshold);
    AudioTrace(0, L"MMHNewAudioInstance()");
    // A second call creates nothing: it replaces the sink and hands back the same controller.
    // Calls are not counted, so a single MMHDeleteAudioInstance ends the instance for every holder
    // of the handle.
    if (m_pHybridClientCtrl) {
        m_pHybridClientCtrl->SetHybridEventSink(sink);
        return m_pHybridClientCtrl;
    }
    // The nothrow form makes a failed allocation a null handle for the host instead of an
    // exception crossing the C API.
    m_pHybridClientCtrl = new (std::nothrow) CMMHybridClientCtrl(sink);
    AudioTrace(0, L"m_pHybridClientCtrl == %d ", m_pHybridClientCtrl ? 1 : 0);
    return m_pHybridClientCtrl;
}

void MMAUDIOAPI MMHDeleteAudioInstance(uint32_t leaveReason)
{
    if (!m_pHybridClientCtrl)
        return;
    // Destroy receives the leave reason and has to run while the object is still whole, before the
    // delete. A repeated call returns above, as the pointer is null by then.
    m_pHybridClientCtrl->Destroy(leaveReason);
    delete m_pHybridClientCtrl;
    m_pHybridClientCtrl = nullptr;
    // The flags outlive the controller, so they are reset with it; otherwise the next instance
    // would be refused by MmHInitAudioTypeEx and both start functions.
    m_bHybridSessionStart = 0;
    m_bHybridSessionInit = 0;
}

void MMAUDIOAPI MmHSetSessionConnectOption(uint32_t value)
{
    // Without a controller the value is dropped, not kept for a later instance.
    if (m_pHybridClientCtrl)
        m_pHybridClientCtrl->SetSessionConnectOption(value);
}

// NOTES: a running controller of either family answers itself. The check
// builds a temporary controller only when none runs: its destructor stops
// and closes the process's one engine and takes its callbacks away.
int MMAUDIOAPI MmHIsAudioEquipmentNormal()
{
    AudioTrace(0, L"MmHIsAudioEquipmentNormal()");
    if (m_pHybridClientCtrl)
        return m_pHybridClientCtrl->MMIsAudioEquipmentNormal();
    if (m_pAudioClientCtrl)
        return m_pAudioClientCtrl->MMIsAudioEquipmentNormal();
    // The temporary has no sink, so it has no host object to report to.
    CMMHybridClientCtrl* temporary = new (std::nothrow) CMMHybridClientCtrl(nullptr);
    if (!temporary)
        return 0;
    // Published for the duration of the check, so code that reads the global meanwhile finds the
    // temporary. It is set back to null below, and a later MMHNewAudioInstance then builds a real
    // controller.
    m_pHybridClientCtrl = temporary;
    int result = temporary->MMIsAudioEquipmentNormal();
    delete temporary;
    m_pHybridClientCtrl = nullptr;
    return result;
}

int MMAUDIOAPI MmHInitAudioTypeEx(HWND hostWnd, HWND notifyWnd, const uint8_t* ticket, uint32_t ticketLength,
                                  const MmSessionUserInfo* userInfo, uint32_t encryption,
                                  const uint8_t* randomNumber, uint32_t randomLength, uint32_t meetingKey,
                                  uint32_t siteId, uint32_t confId, uint32_t sessionType)
{
    // Initialisation comes before the start and happens once: after MmHStartAudio or
    // MmHStartAudioBo has been let through, this returns -1 even if no initialisation was made.
    if (!m_pHybridClientCtrl || m_bHybridSessionInit || m_bHybridSessionStart) {
        AudioTrace(0, L"MmHInitAudioTypeEx ERROR, m_pHybridClientCtrl %d, m_bHybridSessionInit %d, m_bHybridSessionStart %d",
                   m_pHybridClientCtrl ? 1 : 0, m_bHybridSessionInit, m_bHybridSessionStart);
        return -1;
    }
    // Set before the controller is called, so a call arriving during the initialisation is already
    // refused.
    m_bHybridSessionInit = 1;
    return m_pHybridClientCtrl->MMInitAudioTypeEx(hostWnd, notifyWnd, ticket, ticketLength, userInfo, encryption,
                                                  randomNumber, randomLength, meetingKey, siteId, confId,
                                                  sessionType);
}

int MMAUDIOAPI MmHSetLocationID(const wchar_t* locationId)
{
    return Forward([&](CMMHybridClientCtrl& c) { return c.MmHSetLocationID(locationId); });
}

int MMAUDIOAPI MmHStartAudio(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port, uint32_t ignored)
{
    AudioTrace(0, L"MmHStartAudio()");
    // The session-init flag is traced below but not tested; a refusal means that there is no
    // controller or that a start was already let through. For example, new, init, start passes,
    // and a second start returns -1.
    if (!m_pHybridClientCtrl || m_bHybridSessionStart) {
        AudioTrace(0, L"MmHStartAudio ERROR, m_pHybridClientCtrl %d, m_bHybridSessionInit %d, m_bHybridSessionStart %d",
                   m_pHybridClientCtrl ? 1 : 0, m_bHybridSessionInit, m_bHybridSessionStart);
        return -1;
    }
    m_bHybridSessionStart = 1;
    return m_pHybridClientCtrl->MMStartAudio(serverAddress, addressLength, port, ignored);
}

int MMAUDIOAPI MmHStartAudioBo(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port,
                               const MmBoSessionInfo* boSessionInfo)
{
    AudioTrace(0, L"MmHStartAudioBo()");
    if (!m_pHybridClientCtrl || m_bHybridSessionStart)
        return -1;
    // The same flag as in MmHStartAudio: after a start through either function, the other returns
    // -1 until the instance is deleted.
    m_bHybridSessionStart = 1;
    return m_pHybridClientCtrl->MMStartAudioBo(serverAddress, addressLength, port, boSessionInfo);
}

int MMAUDIOAPI MmHRequestMicrophone(uint32_t start)
{
    return Forward([&](CMMHybridClientCtrl& c) { return c.RequestMicrophone(start); });
}

int MMAUDIOAPI MmHCallMediaServer(const MmHostMediaSessionInfo* callInfo)
{
    AudioTrace(0, L"MmHCallMediaServer");
    return Forward([&](CMMHybridClientCtrl& c) { return c.MMCallMediaServer(callInfo); });
}

int MMAUDIOAPI MmHDisableMicrophoneEx(uint32_t* nodeIds, int32_t count, uint32_t mute, uint32_t bySelf)
{
    return Forward([&](CMMHybridClientCtrl& c) { return c.MMDisableMicrophoneEx(nodeIds, count, mute, bySelf); });
}

int MMAUDIOAPI MmHGetMuteStatus(uint32_t nodeId)
{
    return Forward([&](CMMHybridClientCtrl& c) { return c.MMGetMuteStatus(nodeId); });
}

int MMAUDIOAPI MmHSetPresenter(uint32_t presenter)
{
    return Forward([&](CMMHybridClientCtrl& c) { return c.MMSetPresenter(presenter); });
}

int MMAUDIOAPI MmHShowVolumePanel(uint32_t show)
{
    return Forward([&](CMMHybridClientCtrl& c) { return c.MMShowVolumePanel(show); });
}

int MMAUDIOAPI MmHDestroyPanelWhenEndConf()
{
    return Forward([&](CMMHybridClientCtrl& c) { return c.MMDestroyPanelWhenEndConf(); });
}

// NOTES: the speaker mode (0x20002) is not mirrored: the hybrid is always in full duplex.
int MMAUDIOAPI MmHSetOption(uint32_t code, int32_t* value)
{
    if (!value)
        return 0;
    // Done before the controller is looked at, so an option set without one still reaches the
    // mirror, from which MmHGetOption answers when no controller runs.
    MirrorOptionToRegistry(code, *value, false);
    AudioTrace(2, L"AuSetOption() option_type=%ld ,*option_param =%ld", static_cast<long>(code),
               static_cast<long>(*value));
    return m_pHybridClientCtrl ? m_pHybridClientCtrl->MMSetOption(code, value) : 0;
}

int MMAUDIOAPI MmHGetOption(uint32_t code, int32_t* value)
{
    // A running controller is asked first; the registry answers only in its absence, and the
    // result is then 0 whatever was read.
    if (m_pHybridClientCtrl)
        return m_pHybridClientCtrl->MMGetOption(code, value);
    ReadOptionFromRegistry(code, value);
    return 0;
}

int MMAUDIOAPI MmHSetBeepType(uint32_t beepType, uint32_t beepFlag)
{
    // The beep type is cut to its low eight bits: 0x102 arrives as 2. Without a controller the
    // result is 0, not the -1 of the forwarded calls.
    return m_pHybridClientCtrl ? m_pHybridClientCtrl->MMSetBeepType(static_cast<uint8_t>(beepType), beepFlag) : 0;
}

const uint16_t* MMAUDIOAPI MmHGetSessionInfo()
{
    // Null stands for "no controller" here, so the host has to test the pointer before reading
    // through it.
    return m_pHybridClientCtrl ? m_pHybridClientCtrl->GetSessionInfo() : nullptr;
}

int MMAUDIOAPI MmHSetCanUnMuteSelfAnyTime(uint32_t canUnmute)
{
    return Forward([&](CMMHybridClientCtrl& c) { return c.MMSetCanUnMuteSelfAnyTime(canUnmute); });
}

int MMAUDIOAPI MmHEnableUnmute(uint32_t enable)
{
    return Forward([&](CMMHybridClientCtrl& c) { return c.MMEnableUnmute(enable); });
}

int MMAUDIOAPI MmHEnableASN(uint32_t enable)
{
    return Forward([&](CMMHybridClientCtrl& c) { return c.MMEnableASN(enable); });
}

int MMAUDIOAPI MmHGetLastError()
{
    // Needs a live controller: once the instance is deleted, the answer is -1, not the last error
    // it had.
    return Forward([&](CMMHybridClientCtrl& c) { return c.MMGetLastError(); });
}

int MMAUDIOAPI MmHGetCallInUserID()
{
    return Forward([&](CMMHybridClientCtrl& c) { return c.MMGetCallInUserID(); });
}
