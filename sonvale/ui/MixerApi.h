// IMixerApi: the Windows mixer calls the mixer-line control makes, behind one
// seam so that a scripted sound card can stand in for the real one. Each
// operation returns the MMRESULT of the winmm call it stands for; handles are
// open mixer handles. Called on the owner's UI thread only.
#pragma once

#include <windows.h>
#include <mmsystem.h>

class IMixerApi
{
public:
    // Opens mixer device mixerId; with a window, the system posts it
    // MM_MIXM_CONTROL_CHANGE (wParam the handle, lParam the control id).
    virtual MMRESULT Open(HMIXER* mixer, UINT mixerId, HWND callbackWindow) = 0;
    virtual MMRESULT Close(HMIXER mixer) = 0;
    virtual MMRESULT GetDevCaps(HMIXER mixer, MIXERCAPSW* caps) = 0;
    // flags: one MIXER_GETLINEINFOF_* query.
    virtual MMRESULT GetLineInfo(HMIXER mixer, MIXERLINEW* line, DWORD flags) = 0;
    // flags: one MIXER_GETLINECONTROLSF_* query.
    virtual MMRESULT GetLineControls(HMIXER mixer, MIXERLINECONTROLSW* controls, DWORD flags) = 0;
    // flags: MIXER_GETCONTROLDETAILSF_VALUE or MIXER_GETCONTROLDETAILSF_LISTTEXT.
    virtual MMRESULT GetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details, DWORD flags) = 0;
    virtual MMRESULT SetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details) = 0;
    // The mixer device of a wave device; flags MIXER_OBJECTF_WAVEOUT or
    // MIXER_OBJECTF_WAVEIN.
    virtual MMRESULT GetID(UINT waveDevice, UINT* mixerId, DWORD flags) = 0;

protected:
    ~IMixerApi() = default;
};

// The system's mixer (winmm); one for the process.
IMixerApi& WinmmMixerApi();
