// Wizard entry points of both C API families. The wizard runs modally on the
// caller's thread; only one runs in a process (g_pWizard, g_hWizardWnd).
#include "MmAudioApi.h"
#include "AudioDeviceManager.h"
#include "AudioMedia.h"
#include "MmApiGlobals.h"

namespace {

uint32_t RunWizard()
{
    g_dwWizardResult = WIZARD_RESULT_NOT_RUN;
    // The setup wizard window is not part of this build: nothing to run.
    return g_dwWizardResult;
}

// A completed wizard counts only while both devices it stored are chosen again.
bool StoredDevicesPresent()
{
    CAudioDeviceManager devices;
    int id = -1;
    bool recordStored = devices.GetWaveInDeviceID_I(&id) == 0;
    bool playbackStored = devices.GetWaveOutDeviceID_I(&id) == 0;
    return recordStored && playbackStored;
}

int CheckWizardStatus(uint32_t* result, const wchar_t* trace)
{
    if (g_pWizard) {
        if (result)
            *result = 0;
        return 0;
    }
    int runCount = ReadRegistryInt(kSettingsSubkey, L"Audio_Wizard", 0);
    uint32_t status = runCount != 0 && StoredDevicesPresent() ? 1 : 0;
    if (result)
        *result = status;
    AudioTrace(0, trace, static_cast<int>(status), runCount);
    return 0;
}

int ShowWizard(const wchar_t* trace)
{
    AudioTrace(0, trace, g_pWizard ? 1 : 0);
    if (g_pWizard && g_hWizardWnd && IsWindow(g_hWizardWnd))
        ShowWindow(g_hWizardWnd, SW_SHOW);
    return 0;
}

} // namespace

uint32_t MMAUDIOAPI MmRunWizardEx(HWND, uint32_t)
{
    return RunWizard();
}

uint32_t MMAUDIOAPI MmRunWizard(HWND parent)
{
    return MmRunWizardEx(parent, 0);
}

uint32_t MMAUDIOAPI MmHRunWizardEx(HWND, uint32_t)
{
    return RunWizard();
}

uint32_t MMAUDIOAPI MmHRunWizard(HWND parent)
{
    return MmHRunWizardEx(parent, 0);
}

int MMAUDIOAPI MmCheckWizardStatus(uint32_t* result)
{
    return CheckWizardStatus(result, L"MmCheckWizardStatus result %d , m_iRunWizardNum %d");
}

int MMAUDIOAPI MmHCheckWizardStatus(uint32_t* result)
{
    return CheckWizardStatus(result, L"MmHCheckWizardStatus result %d , m_iRunWizardNum %d");
}

int MMAUDIOAPI MmShowWizard()
{
    return ShowWizard(L"MmShowWizard g_pWizard == %d");
}

int MMAUDIOAPI MmHShowWizard()
{
    return ShowWizard(L"MmHShowWizard g_pWizard == %d");
}

int MMAUDIOAPI MmDestroyModalDialog()
{
    if (!g_pWizard)
        return 0;
    if (g_hWizardWnd && IsWindow(g_hWizardWnd))
        PostMessageW(g_hWizardWnd, WM_SYSCOMMAND, SC_CLOSE, 1);
    Sleep(600);
    AudioTrace(0, L"AuDestroyModalDialog - EndDialog(g_pWizard->m_hWnd)");
    return 0;
}
