// What the wizard's tests share: a system seam with devices of the test's
// choosing that answers every message box at once (and logs it), a wizard
// made on the test's own thread in a hidden window, and a run of the C API's
// wizard entry on a host thread of its own.
#pragma once

#include "MmApiGlobals.h"
#include "MmAudioApi.h"
#include "WizardWnd.h"

#include <commctrl.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A system without mixers: the wizard's volume steps find none and leave
// the machine's volumes alone (other tests' sound depends on them).
class NoMixerApi : public IMixerApi
{
public:
    MMRESULT Open(HMIXER*, UINT, HWND) override { return MMSYSERR_NODRIVER; }
    MMRESULT Close(HMIXER) override { return MMSYSERR_INVALHANDLE; }
    MMRESULT GetDevCaps(HMIXER, MIXERCAPSW*) override { return MMSYSERR_INVALHANDLE; }
    MMRESULT GetLineInfo(HMIXER, MIXERLINEW*, DWORD) override { return MMSYSERR_INVALHANDLE; }
    MMRESULT GetLineControls(HMIXER, MIXERLINECONTROLSW*, DWORD) override { return MMSYSERR_INVALHANDLE; }
    MMRESULT GetControlDetails(HMIXER, MIXERCONTROLDETAILS*, DWORD) override { return MMSYSERR_INVALHANDLE; }
    MMRESULT SetControlDetails(HMIXER, MIXERCONTROLDETAILS*) override { return MMSYSERR_INVALHANDLE; }
    MMRESULT GetID(UINT, UINT*, DWORD) override { return MMSYSERR_NODRIVER; }
};

struct FakeDevice {
    std::wstring name;
    bool opens = true;
    bool readable = true; // capabilities can be read
};

class FakeWizardSystem : public IWizardSystem
{
public:
    // Without a script, each side passes through to the system's devices.
    UINT WaveDeviceCount(WaveSide side) override
    {
        if (!scripted)
            return DefaultWizardSystem().WaveDeviceCount(side);
        return static_cast<UINT>(Devices(side).size());
    }
    bool WaveDeviceName(WaveSide side, UINT id, wchar_t* name, int size) override
    {
        if (!scripted)
            return DefaultWizardSystem().WaveDeviceName(side, id, name, size);
        if (id >= Devices(side).size() || !Devices(side)[id].readable)
            return false;
        lstrcpynW(name, Devices(side)[id].name.c_str(), size);
        return true;
    }
    bool WaveDeviceOpens(WaveSide side, UINT id) override
    {
        if (!scripted)
            return DefaultWizardSystem().WaveDeviceOpens(side, id);
        return id < Devices(side).size() && Devices(side)[id].opens;
    }
    LANGID SystemLanguage() override { return language; }
    IMixerApi& Mixer() override { return mixer ? *mixer : noMixer; }
    int ShowMessageBox(HWND owner, const wchar_t* text, const wchar_t* caption, UINT style, bool skinned) override
    {
        {
            std::lock_guard<std::mutex> guard(lock);
            boxes.push_back(std::wstring(skinned ? L"skin:" : L"") + text);
        }
        if (realBoxes)
            return DefaultWizardSystem().ShowMessageBox(owner, text, caption, style, skinned);
        if (boxGate)
            WaitForSingleObject(boxGate, INFINITE);
        return IDOK;
    }

    std::vector<std::wstring> Boxes()
    {
        std::lock_guard<std::mutex> guard(lock);
        return boxes;
    }
    std::vector<FakeDevice>& Devices(WaveSide side) { return side == WAVE_SIDE_RECORD ? record : playback; }

    bool scripted = true;
    bool realBoxes = false; // show the boxes for real (someone must end them)
    std::vector<FakeDevice> record{{L"Test Microphone"}};
    std::vector<FakeDevice> playback{{L"Test Speakers"}};
    LANGID language = 0x0409;
    IMixerApi* mixer = nullptr; // null: no mixer at all
    HANDLE boxGate = nullptr;   // set: a box is answered only once this event is

private:
    NoMixerApi noMixer;
    std::mutex lock;
    std::vector<std::wstring> boxes;
};

// A wizard in a hidden window of the test's thread, driven by sent messages.
class HiddenWizard : public CWizardWnd
{
public:
    explicit HiddenWizard(IWizardSystem* system) : CWizardWnd(system) {}

    HWND Open()
    {
        return Create(WindowClass(), nullptr, RECT{0, 0, 458, 325}, Title(), WS_POPUP | WS_CAPTION | WS_SYSMENU);
    }
    void Click(Control control)
    {
        SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(0, BN_CLICKED), reinterpret_cast<LPARAM>(ControlWindow(control)));
    }
    void Key(WPARAM key) { SendMessageW(m_hWnd, WM_KEYDOWN, key, 0); }
    void SelectDevice(Control combo, int position)
    {
        HWND box = ControlWindow(combo);
        SendMessageW(box, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
        SendMessageW(m_hWnd, WM_COMMAND, MAKEWPARAM(0, CBN_SELCHANGE), reinterpret_cast<LPARAM>(box));
    }
    int FocusIndex() const { return m_nFocusButton; }
    LONG RecordedBytes() const { return m_nDataBytes; }
    // A user's drag of a slider, ended.
    void MoveSlider(Control slider, int position)
    {
        HWND window = ControlWindow(slider);
        SendMessageW(window, TBM_SETPOS, TRUE, position);
        SendMessageW(m_hWnd, WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(window));
    }
    const wchar_t* RecordDeviceName() const { return m_szRecordDevice; }
    const wchar_t* PlaybackDeviceName() const { return m_szPlaybackDevice; }

    using CWizardWnd::DrawLevelMeter;
    using CWizardWnd::UpdateComboTip;
    const wchar_t* ComboTipText() const { return m_ComboTip.Text(); }
    int ComboTipVisible() const { return m_ComboTip.IsVisible(); }
    HWND MeterTip() const { return m_hWndToolTipMeter; }
};

// A child window's rectangle in its parent's client coordinates.
inline RECT RectOf(HWND window, HWND parent)
{
    RECT rect = {};
    GetWindowRect(window, &rect);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// Runs messages of this thread until done() or the time is up.
template <class Done>
bool PumpUntil(Done done, DWORD timeoutMs = 10000)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs)
            return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    }
    return true;
}

// A wizard shown at a fixed place, for tests that need the focus or read its
// pixels (showing costs about two seconds at the end without a window manager).
class ShownWizard : public HiddenWizard
{
public:
    using HiddenWizard::HiddenWizard;
    HWND Show()
    {
        HWND window = Create(WindowClass(), nullptr, RECT{40, 40, 498, 365}, Title(),
                             WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE);
        SetForegroundWindow(window);
        PumpUntil([] { return false; }, 100);
        return window;
    }
};
