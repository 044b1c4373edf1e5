/*
 * Forwards each mixer call of the seam to its winmm function and hands back the MMRESULT
 * untouched. The forwarding object holds no state, so one function-local static, built on first
 * use, serves all callers. The calls on lines and controls add the flag that tells winmm the
 * object is an open mixer handle.
 */
#include "MixerApi.h"

namespace {

HMIXEROBJ Object(HMIXER mixer)
{
    return reinterpret_cast<HMIXEROBJ>(mixer);
}

class CWinmmMixerApi final : public IMixerApi
{
public:
    MMRESULT Open(HMIXER* mixer, UINT mixerId, HWND callbackWindow) override
    {
        const DWORD callback = callbackWindow ? CALLBACK_WINDOW : 0;
        return mixerOpen(mixer, mixerId, reinterpret_cast<DWORD_PTR>(callbackWindow), 0,
                         callback | MIXER_OBJECTF_MIXER);
    }
    MMRESULT Close(HMIXER mixer) override { return mixerClose(mixer); }
    MMRESULT GetDevCaps(HMIXER mixer, MIXERCAPSW* caps) override
    {
        // winmm accepts an open mixer handle where it expects a device id, so these are the
        // capabilities of the mixer that was opened.
        return mixerGetDevCapsW(reinterpret_cast<UINT_PTR>(mixer), caps, sizeof *caps);
    }
    MMRESULT GetLineInfo(HMIXER mixer, MIXERLINEW* line, DWORD flags) override
    {
        return mixerGetLineInfoW(Object(mixer), line, MIXER_OBJECTF_HMIXER | flags);
    }
    MMRESULT GetLineControls(HMIXER mixer, MIXERLINECONTROLSW* controls, DWORD flags) override
    {
        return mixerGetLineControlsW(Object(mixer), controls, MIXER_OBJECTF_HMIXER | flags);
    }
    MMRESULT GetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details, DWORD flags) override
    {
        return mixerGetControlDetailsW(Object(mixer), details, MIXER_OBJECTF_HMIXER | flags);
    }
    MMRESULT SetControlDetails(HMIXER mixer, MIXERCONTROLDETAILS* details) override
    {
        return mixerSetControlDetails(Object(mixer), details, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE);
    }
    MMRESULT GetID(UINT waveDevice, UINT* mixerId, DWORD flags) override
    {
        return mixerGetID(reinterpret_cast<HMIXEROBJ>(static_cast<UINT_PTR>(waveDevice)), mixerId, flags);
    }
};

} // namespace

IMixerApi& WinmmMixerApi()
{
    static CWinmmMixerApi api;
    return api;
}
