// Wizard entry points of both C API families. The wizard runs modally on the
// caller's thread; only one runs in a process (g_pWizard, g_hWizardWnd).
#include "MmAudioApi.h"
#include "AudioDeviceManager.h"
#include "AudioMedia.h"
#include "MMAudioClientCtrl.h"
#include "MMHybridClientCtrl.h"
#include "MmApiGlobals.h"
#include "WizardWnd.h"

#include <new>

namespace {

constexpr DWORD kWizardStyle = WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU;
static_assert(kWizardStyle == 0x90C80000, "the wizard window's style");
constexpr int kWizardLeft = 250;
constexpr int kWizardTop = 100;
constexpr int kWizardWidth = 458;
constexpr DWORD kDestroyGraceMs = 600;

enum class WizardFamily { Audio, Hybrid };

int WizardHeight()
{
    const int caption = GetSystemMetrics(SM_CYCAPTION);
    return caption <= 15 ? 325 : caption + 310;
}

// Makes the wizard's window; false (the object deleted) when that fails.
bool CreateWizardWindow(uint32_t shared, WizardFamily family)
{
    g_pWizard->EnableShared(static_cast<int>(shared));
    const RECT rect = {kWizardLeft, kWizardTop, kWizardLeft + kWizardWidth, kWizardTop + WizardHeight()};
    g_hWizardWnd = g_pWizard->Create(CWizardWnd::WindowClass(), nullptr, rect, g_pWizard->Title(), kWizardStyle);
    if (!g_hWizardWnd) {
        AudioTrace(0, L"[AuRunWizard] - Run Audio Wizard, create window failure ");
        delete g_pWizard;
        g_pWizard = nullptr;
        return false;
    }
    if (family == WizardFamily::Hybrid)
        g_pWizard->EnableListenModePage(0);
    SetWindowPos(g_hWizardWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    AudioTrace(0, family == WizardFamily::Hybrid ? L"[AuRunWizard] - Run Audio Wizard, Set m_bWizardRun = TRUE "
                                                  : L"[AuRunWizard] - Run Audio Wizard, Set m_bWizardRun = TRUE");
    return true;
}

// The wizard's loop: every message of the thread until the wizard's window
// is gone, the wizard was deleted from outside, or the thread is asked to
// quit (the quit message is put back for the host's own loop). Returns the
// quit message's code when one came.
bool RunWizardLoop(WPARAM& quitCode)
{
    MSG message;
    for (;;) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got == 0) {
            quitCode = message.wParam;
            return true;
        }
        if (got == -1)
            return false;
        if (!g_pWizard) {
            AudioTrace(0, L"[AuRunWizard] - g_pWizard = NULL ");
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
        if (!g_hWizardWnd || !IsWindow(g_hWizardWnd)) {
            AudioTrace(0, L"wizard window has been destroy");
            return false;
        }
    }
}

uint32_t RunWizard(uint32_t shared, WizardFamily family)
{
    g_dwWizardResult = WIZARD_RESULT_NOT_RUN;
    if (!g_pWizard)
        g_pWizard = new (std::nothrow) CWizardWnd;
    if (!g_pWizard)
        return g_dwWizardResult;
    if (g_hWizardWnd) {
        ShowWindow(g_hWizardWnd, SW_SHOWNA);
        AudioTrace(0, L"[AuRunWizard] - Run Audio Wizard, wizard is already here");
    } else if (!CreateWizardWindow(shared, family)) {
        return g_dwWizardResult;
    }
    WPARAM quitCode = 0;
    const bool quit = RunWizardLoop(quitCode);
    if (g_pWizard) {
        // A quit ends the loop with the window still up: it goes before the
        // object, so that its teardown runs on a whole wizard.
        if (g_hWizardWnd && IsWindow(g_hWizardWnd))
            DestroyWindow(g_hWizardWnd);
        if (g_pWizard->IsFinished()) {
            WriteRegistryString(kSettingsSubkey, L"Audio_Wizard", L"1");
            g_dwWizardResult = WIZARD_RESULT_FINISHED;
        } else {
            g_dwWizardResult = WIZARD_RESULT_CLOSED;
        }
        delete g_pWizard;
    }
    g_pWizard = nullptr;
    g_hWizardWnd = nullptr;
    if (quit)
        PostQuitMessage(static_cast<int>(quitCode));
    // The family's controller takes up what the wizard stored.
    CMMAudioClientCtrl* controller = family == WizardFamily::Audio ? m_pAudioClientCtrl : m_pHybridClientCtrl;
    if (controller) {
        controller->LoadSettingInfo();
        controller->AudioDeviceInfo();
    }
    AudioTrace(0, L"[AuRunWizard] - Exit AuRunWizard!");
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

uint32_t MMAUDIOAPI MmRunWizardEx(HWND, uint32_t shared)
{
    return RunWizard(shared, WizardFamily::Audio);
}

uint32_t MMAUDIOAPI MmRunWizard(HWND parent)
{
    return MmRunWizardEx(parent, 0);
}

uint32_t MMAUDIOAPI MmHRunWizardEx(HWND, uint32_t shared)
{
    return RunWizard(shared, WizardFamily::Hybrid);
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
    if (g_hWizardWnd && IsWindow(g_hWizardWnd)) {
        PostMessageW(g_hWizardWnd, WM_SYSCOMMAND, SC_CLOSE, 1);
    } else {
        // The window is gone but its run has not ended: the loop, seeing no
        // wizard, ends with "not run".
        delete g_pWizard;
        g_pWizard = nullptr;
    }
    Sleep(kDestroyGraceMs);
    AudioTrace(0, L"AuDestroyModalDialog - EndDialog(g_pWizard->m_hWnd)");
    return 0;
}
