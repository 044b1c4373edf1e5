// IWizardSystem: what the setup wizard asks of the system beyond its own
// windows: the wave devices (count, name, whether one opens) and their
// mixers, the system's default language, and the message boxes it shows. One seam, so that a test
// or a demo can list devices of its own and answer the boxes without a
// person in front of the screen. The system's implementation is the default.
//
// Called from the wizard's window thread and its test threads (message
// boxes); implementations keep no state that needs a lock, or take their own.
#pragma once

#include "MixerApi.h"

#include <windows.h>

enum WaveSide : int {
    WAVE_SIDE_RECORD = 0,  // waveIn
    WAVE_SIDE_PLAYBACK = 1 // waveOut
};

class IWizardSystem
{
public:
    virtual UINT WaveDeviceCount(WaveSide side) = 0;
    // The device's name (capabilities' product name); false when its
    // capabilities cannot be read.
    virtual bool WaveDeviceName(WaveSide side, UINT id, wchar_t* name, int size) = 0;
    // True when the device opens for 8 kHz 16-bit mono (it is closed again at once).
    virtual bool WaveDeviceOpens(WaveSide side, UINT id) = 0;
    virtual LANGID SystemLanguage() = 0;
    // The mixers behind the wave devices, for the volumes.
    virtual IMixerApi& Mixer() = 0;
    // A modal message box; skinned: the UI library's box, else the system's.
    // The button pressed (IDOK ...), 0 on failure.
    virtual int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style, bool skinned) = 0;

protected:
    ~IWizardSystem() = default;
};

// The system's devices, language and boxes; one for the process.
IWizardSystem& DefaultWizardSystem();

// The seam the next wizard is built on: null brings back the default. For
// hosts that drive the wizard unattended (tests, the demo); not thread-safe,
// set it before the wizard runs.
void UseWizardSystem(IWizardSystem* system);
IWizardSystem& CurrentWizardSystem();
