// Forwarding family for older hosts: each forwards to one audio export and
// returns its result, dropping a leading instance argument where it has one.
#include "MmAudioApi.h"

// Takes no instance, being the call that yields one; the pointer from MMNewAudioInstance goes back
// unchanged, null included.
IAudioClient* MMAUDIOAPI KzNewInstance(IMmAudioClientSink* sink)
{
    return MMNewAudioInstance(sink);
}

// The instance pointer is unnamed and never read: only leaveReason goes on, so a different pointer
// does not select a different instance.
void MMAUDIOAPI KzDeleteInstance(void*, uint32_t leaveReason)
{
    MMDeleteAudioInstance(leaveReason);
}

int MMAUDIOAPI AuIsAudioEquipmentNormal()
{
    // The one result here that is not handed on as it came: 0 turns into 1 and anything else into
    // 0. So 2 and -1 both give 0, and the caller cannot tell them apart.
    return MmIsAudioEquipmentNormal() == 0 ? 1 : 0;
}

int MMAUDIOAPI AuInitAudioModule(void*, HWND hostWnd, HWND notifyWnd, const uint8_t* ticket, uint32_t ticketLength,
                                 const MmSessionUserInfo* userInfo, uint32_t encryption, const uint8_t* randomNumber,
                                 uint32_t randomLength, uint32_t meetingKey, uint32_t siteId, uint32_t confId)
{
    // The eleven arguments after the instance keep their order. meetingKey, siteId and confId
    // share one type, so swapping them would still compile.
    return MmInitAudio(hostWnd, notifyWnd, ticket, ticketLength, userInfo, encryption, randomNumber, randomLength,
                       meetingKey, siteId, confId);
}

int MMAUDIOAPI AuStartAudio(void*, const wchar_t* serverAddress, uint32_t addressLength, uint32_t port,
                            uint32_t breakout)
{
    return MmStartAudio(serverAddress, addressLength, port, breakout);
}

int MMAUDIOAPI AuGiveupMicrophone(void*, uint32_t reserved)
{
    return MmGiveupMicrophone(reserved);
}

int MMAUDIOAPI AuGrabMicrophone(void*, uint32_t reserved, uint32_t muteBeforeActive)
{
    return MmGrabMicrophone(reserved, muteBeforeActive);
}

int MMAUDIOAPI AuRequestMicrophone(void*, uint32_t start)
{
    return MmRequestMicrophone(start);
}

int MMAUDIOAPI AuPassMicrophone(void*, uint32_t* nodeIds, int32_t count, uint32_t muteBeforeActive)
{
    // The caller's own array and signed count go on, neither copied nor checked here.
    return MmPassMicrophone(nodeIds, count, muteBeforeActive);
}

int MMAUDIOAPI AuPassBackMicrophone(void*, uint32_t* nodeIds, int32_t count)
{
    return MmPassBackMicrophone(nodeIds, count);
}

// Has no leading instance argument, unlike AuPassBackMicrophone; adding one would shift the
// arguments of hosts built against this signature.
int MMAUDIOAPI AuPassBackAndGrabMicrophone(uint32_t passBackNodeId, uint32_t muteBeforeActive)
{
    return MmPassBackAndGrabMicrophone(passBackNodeId, muteBeforeActive);
}

int MMAUDIOAPI AuRaiseHander(void*, uint32_t value)
{
    return MmRaiseHander(value);
}

int MMAUDIOAPI AuDisableAllMicrophone(void*, uint32_t mute)
{
    return MmDisableAllMicrophone(mute);
}

int MMAUDIOAPI AuDisableMicrophone(void*, uint32_t* nodeIds, int32_t count, uint32_t mute)
{
    return MmDisableMicrophone(nodeIds, count, mute);
}

int MMAUDIOAPI AuGetCurrentSpeaker(void*, uint32_t* nodeIds, int32_t* count)
{
    // Both pointers go on as given, so whatever the export writes lands directly in the caller's
    // memory.
    return MmGetCurrentSpeaker(nodeIds, count);
}

int MMAUDIOAPI AuSetPresenter(void*, uint32_t presenter)
{
    return MmSetPresenter(presenter);
}

int MMAUDIOAPI AuSetHost(void*, uint32_t host)
{
    return MmSetHost(host);
}

int MMAUDIOAPI AuShowVolumePanel(void*, uint32_t show)
{
    return MmShowVolumePanel(show);
}

int MMAUDIOAPI AuDestroyModalDialog()
{
    return MmDestroyModalDialog();
}

int MMAUDIOAPI AuDestroyPanelWhenEndConf(void*)
{
    return MmDestroyPanelWhenEndConf();
}

uint32_t MMAUDIOAPI AuRunWizard(HWND parent)
{
    return MmRunWizard(parent);
}

int MMAUDIOAPI AuCheckWizardStatus(uint32_t* result)
{
    return MmCheckWizardStatus(result);
}

int MMAUDIOAPI AuSetOption(void*, uint32_t code, int32_t* value)
{
    return MmSetOption(code, value);
}

int MMAUDIOAPI AuGetOption(void*, uint32_t code, int32_t* value)
{
    return MmGetOption(code, value);
}

const uint16_t* MMAUDIOAPI AuGetSessionInfo()
{
    // No copy is made: the caller holds the very pointer the export returned.
    return MmGetSessionInfo();
}

int MMAUDIOAPI AuSetCanUnMuteSelfAnyTime(uint32_t canUnmute)
{
    return MmSetCanUnMuteSelfAnyTime(canUnmute);
}

int MMAUDIOAPI AuGetLastError(void*)
{
    // The instance is ignored, so the code returned does not depend on which one is passed.
    return MmGetLastError();
}
