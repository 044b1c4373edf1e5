// Hybrid family of the C API. Each function forwards to the hybrid controller
// held in m_pHybridClientCtrl; without one it returns the fixed value of its
// kind. The hybrid controller is not part of this build, so no instance can
// exist yet: MMHNewAudioInstance reports that none could be made.
#include "MmAudioApi.h"
#include "AudioMedia.h"
#include "MmApiGlobals.h"

CMMHybridClientCtrl* m_pHybridClientCtrl = nullptr;
int m_bHybridSessionInit = 0;
int m_bHybridSessionStart = 0;

void* MMAUDIOAPI MMHNewAudioInstance(IMmHybridClientSink*)
{
    int threshold = ReadRegistryInt(kSettingsSubkey, L"trace", 0);
    if (threshold > 0)
        SetAudioTraceLevel(threshold);
    AudioTrace(0, L"MMHNewAudioInstance()");
    AudioTrace(0, L"m_pHybridClientCtrl == %d ", m_pHybridClientCtrl ? 1 : 0);
    return m_pHybridClientCtrl;
}

void MMAUDIOAPI MMHDeleteAudioInstance(uint32_t)
{
    m_pHybridClientCtrl = nullptr;
    m_bHybridSessionStart = 0;
    m_bHybridSessionInit = 0;
}

void MMAUDIOAPI MmHSetSessionConnectOption(uint32_t)
{
}

int MMAUDIOAPI MmHIsAudioEquipmentNormal()
{
    AudioTrace(0, L"MmHIsAudioEquipmentNormal()");
    return 0;
}

int MMAUDIOAPI MmHInitAudioTypeEx(HWND, HWND, const uint8_t*, uint32_t, const MmSessionUserInfo*, uint32_t,
                                  const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    AudioTrace(0, L"MmHInitAudioTypeEx ERROR, m_pHybridClientCtrl %d, m_bHybridSessionInit %d, m_bHybridSessionStart %d",
               m_pHybridClientCtrl ? 1 : 0, m_bHybridSessionInit, m_bHybridSessionStart);
    return -1;
}

int MMAUDIOAPI MmHSetLocationID(const wchar_t*)
{
    return -1;
}

int MMAUDIOAPI MmHStartAudio(const wchar_t*, uint32_t, uint32_t, uint32_t)
{
    AudioTrace(0, L"MmHStartAudio()");
    return -1;
}

int MMAUDIOAPI MmHStartAudioBo(const wchar_t*, uint32_t, uint32_t, const MmBoSessionInfo*)
{
    AudioTrace(0, L"MmHStartAudioBo()");
    return -1;
}

int MMAUDIOAPI MmHRequestMicrophone(uint32_t)
{
    return -1;
}

int MMAUDIOAPI MmHCallMediaServer(const MmHostMediaSessionInfo*)
{
    AudioTrace(0, L"MmHCallMediaServer");
    return -1;
}

int MMAUDIOAPI MmHDisableMicrophoneEx(uint32_t*, int32_t, uint32_t, uint32_t)
{
    return -1;
}

int MMAUDIOAPI MmHGetMuteStatus(uint32_t)
{
    return -1;
}

int MMAUDIOAPI MmHSetPresenter(uint32_t)
{
    return -1;
}

int MMAUDIOAPI MmHShowVolumePanel(uint32_t)
{
    return -1;
}

int MMAUDIOAPI MmHDestroyPanelWhenEndConf()
{
    return -1;
}

int MMAUDIOAPI MmHSetOption(uint32_t code, int32_t* value)
{
    if (!value)
        return 0;
    MirrorOptionToRegistry(code, *value, false);
    AudioTrace(2, L"AuSetOption() option_type=%ld ,*option_param =%ld", static_cast<long>(code),
               static_cast<long>(*value));
    return 0;
}

int MMAUDIOAPI MmHGetOption(uint32_t code, int32_t* value)
{
    ReadOptionFromRegistry(code, value);
    return 0;
}

int MMAUDIOAPI MmHSetBeepType(uint32_t, uint32_t)
{
    return 0;
}

const uint16_t* MMAUDIOAPI MmHGetSessionInfo()
{
    return nullptr;
}

int MMAUDIOAPI MmHSetCanUnMuteSelfAnyTime(uint32_t)
{
    return -1;
}

int MMAUDIOAPI MmHEnableUnmute(uint32_t)
{
    return -1;
}

int MMAUDIOAPI MmHEnableASN(uint32_t)
{
    return -1;
}

int MMAUDIOAPI MmHGetLastError()
{
    return -1;
}

int MMAUDIOAPI MmHGetCallInUserID()
{
    return -1;
}
