/*
 * Answers the wizard's questions with the waveIn and waveOut calls, the library's audio channels
 * and one of two message boxes. A single object without state serves the whole process, and a
 * pointer set through UseWizardSystem takes its place until null is set again. CurrentWizardSystem
 * looks at that pointer on each call, so a change reaches only callers that ask afterwards.
 */
#include "WizardSystem.h"
#include "Fornix.h"
#include "KzAudioChannel.h"

#include <mmsystem.h>

namespace {

// The library's message box style: exclamation, in the skin's own box.
constexpr DWORD kSkinBoxLanguage = 0x412;

class CSystemWizardSystem final : public IWizardSystem
{
public:
    UINT WaveDeviceCount(WaveSide side) override
    {
        return side == WAVE_SIDE_RECORD ? waveInGetNumDevs() : waveOutGetNumDevs();
    }

    bool WaveDeviceName(WaveSide side, UINT id, wchar_t* name, int size) override
    {
        if (side == WAVE_SIDE_RECORD) {
            WAVEINCAPSW caps = {};
            if (waveInGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR)
                return false;
            lstrcpynW(name, caps.szPname, size);
            return true;
        }
        WAVEOUTCAPSW caps = {};
        if (waveOutGetDevCapsW(id, &caps, sizeof caps) != MMSYSERR_NOERROR)
            return false;
        lstrcpynW(name, caps.szPname, size);
        return true;
    }

    // Tries the device with the channel classes and the 8000 Hz mono 16-bit format the wizard's
    // own tests use, so a device that is merely listed does not pass.
    bool WaveDeviceOpens(WaveSide side, UINT id) override
    {
        if (side == WAVE_SIDE_RECORD) {
            CKzAudioRecordChannel channel;
            channel.SetFormat(1, 8000, 16);
            bool opened = channel.OpenDevice(static_cast<int>(id)) == MMSYSERR_NOERROR;
            channel.CloseDevice();
            return opened;
        }
        CKzAudioPlayChannel channel;
        channel.SetFormat(1, 8000, 16);
        bool opened = channel.OpenDevice(static_cast<int>(id)) == MMSYSERR_NOERROR;
        channel.CloseDevice();
        return opened;
    }

    LANGID SystemLanguage() override { return GetSystemDefaultLangID(); }
    IMixerApi& Mixer() override { return WinmmMixerApi(); }

    int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style, bool skinned) override
    {
        if (skinned)
            return FornixMessageBox(owner, text, caption, style, GetModuleHandleW(nullptr), 0, kSkinBoxLanguage, -1);
        return ::MessageBoxW(owner, text, caption, style);
    }
};

IWizardSystem* g_pWizardSystem = nullptr;

} // namespace

IWizardSystem& DefaultWizardSystem()
{
    static CSystemWizardSystem system;
    return system;
}

void UseWizardSystem(IWizardSystem* system)
{
    // The pointer is only stored, not owned: the object must outlive each wizard built on it, as a
    // wizard keeps a reference.
    g_pWizardSystem = system;
}

IWizardSystem& CurrentWizardSystem()
{
    return g_pWizardSystem ? *g_pWizardSystem : DefaultWizardSystem();
}
