// CAudioUIPanel: the volume panel inside the "Volume" frame: a speaker row
// and a microphone row, each with an icon, a volume slider, a "Mute" box and
// a level meter. The sliders drive the mixer lines (or the engine's volumes)
// through a mixer-line control it owns; the boxes switch playout and the own
// microphone through the owning controller.
//
// Owned by its controller, which makes its window as a child of the
// controller's window and deletes it; the panel never outlives its owner.
// Threads: the window, its timers, the mixer's reports and the controller's
// posted commands run on the host's UI thread. The level and network-status
// setters come from the engine's and the prober's threads and only store a
// word that the meter timer reads.
#pragma once

#include "AudioToolTip.h"
#include "Fornix.h"
#include "MixerControl.h"
#include "SimpleWnd.h"
#include "WindowSupport.h"

#include <atomic>

class CMMClientCtrlImpl;
class CMixerControl_vista_emu;

// Control ids of the panel's children.
enum : UINT {
    PANEL_SPEAKER_SLIDER = 73,
    PANEL_MICROPHONE_SLIDER = 77,
    PANEL_SPEAKER_MUTE = 81,
    PANEL_MICROPHONE_MUTE = 85,
};

// Network status of the meters' lit colour (hybrid controller only).
enum : int {
    NETWORK_STATUS_GOOD = 0,
    NETWORK_STATUS_FAIR = 10,
    NETWORK_STATUS_BAD = 20,
};

class CAudioUIPanel : public CWindowBase,
                      public CSkinBackgroundHelper,
                      public CSkinCtlColorHelper,
                      public IMixerControlSink
{
public:
    // The panel's width; the meters are laid out for it.
    static constexpr int kWidth = 278;

    // owner may be null: every owner call is then skipped.
    explicit CAudioUIPanel(CMMClientCtrlImpl* owner);
    // The same on a given operating-system code, over a given mixer seam
    // (null: the system's).
    CAudioUIPanel(CMMClientCtrlImpl* owner, int osCode, IMixerApi* mixerApi);
    ~CAudioUIPanel() override;

    using CWindowBase::Create;
    // The panel's window: a visible child of parent at (0, 0); null on failure.
    HWND Create(HWND parent, SIZE size);

    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    // The latest level (0 to 9; more counts as 9) for the next meter tick. 0.
    int SetSpeakerLevel(unsigned level);
    int SetMicrophoneLevel(unsigned level);
    // The meters' lit colour from the next drawing: green, yellow from 10, red from 20.
    void SetNetworkStatus(int status);
    int NetworkStatus() const { return m_nNetworkStatus; }
    // Checks or clears the microphone box (from any thread). 0.
    int SetMicrophoneMute(int muted);
    // The same, and enables or disables the box. 1.
    int SetMicrophoneMuteEx(int enable, int muted);
    // The playback device changed: the mixer is opened again on the devices
    // the owner now names. 1.
    int ResetMixerSettings();
    // Finds the mixers of the two wave devices; a side whose mixer cannot be
    // found keeps its mixer id.
    void SaveMixerSettings(int recordDevice, int playbackDevice);

    // IMixerControlSink
    int OnRecordLineType(int) override { return 1; }
    int OnSpeakerMute(int muted) override;
    int OnSpeakerVolume(int percent) override;
    int OnMicrophoneVolume(int percent) override;

protected:
    LRESULT OnEraseBkgnd(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnControlColour(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnCreate(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnPaint(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnMixerControlChange(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnTimer(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnHScroll(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnCommand(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

    void CreateComponents();
    void SynchroniseFromMixer();
    void RememberSystemVolumes();
    void RestoreSystemVolumes();
    void ApplyMeetingVolumes();
    void ShowMicrophoneVolume(unsigned level);
    void ShowSpeakerVolume(unsigned level);
    void DrawMeter(const wchar_t* name, unsigned level, int strokeTop);
    void OnSpeakerBox();
    void OnMicrophoneBox();
    void CheckHover();
    static void CALLBACK HoverTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
    // The emulated mixer, or null when the panel uses the system's.
    CMixerControl_vista_emu* EmulatedMixer() const;

    CMMClientCtrlImpl* m_pOwner;
    CMixerControl* m_pMixerControl = nullptr; // owned
    CSimpleWnd m_SpeakerMuteBox;
    CSimpleWnd m_MicMuteBox;
    CSimpleWnd m_SpeakerSlider;
    CSimpleWnd m_MicSlider;
    CAudioToolTip m_SpeakerTip;
    CAudioToolTip m_MicTip;
    int m_bMicMuted = 0;
    int m_bSpeakerMuted = 0;
    UINT m_uMeterTimer = 13;
    std::atomic<unsigned> m_uMicLevel{0};
    std::atomic<unsigned> m_uSpeakerLevel{0};
    unsigned m_uMicLevelShown = 0;
    unsigned m_uSpeakerLevelShown = 0;
    HPEN m_hUnlitPen = nullptr;
    HPEN m_hGoodPen = nullptr;
    HPEN m_hFairPen = nullptr;
    HPEN m_hBadPen = nullptr;
    std::atomic<int> m_nNetworkStatus{NETWORK_STATUS_GOOD};
    int m_nRecordVolume = 0;
    int m_nPlaybackVolume = 0;
    int m_playMixerID = -1;
    int m_recordMixerID = -1;
    HFONT m_hFont = nullptr;
    wchar_t m_szMicrophoneText[64] = {};
    wchar_t m_szSpeakerText[64] = {};
    wchar_t m_szMicrophoneMutedText[64] = {};
    wchar_t m_szSpeakerMutedText[64] = {};
    int m_bSpeakerMutedByMixer = 0;
    int m_nSavedSpeakerVolume = -1;
    int m_nSavedWaveOutVolume = -1;
    int m_nSavedRecordVolume = -1;
    int m_nOSCode;
    IMixerApi& m_mixerApi;
};
