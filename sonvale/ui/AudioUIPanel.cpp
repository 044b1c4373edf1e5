/*
 * Runs a panel with a slider, a mute box, an icon and a level meter for both speaker and
 * microphone, and keeps them in step with the Windows mixer. User input arrives as scroll and
 * command messages and goes on to the mixer control and the owner; mixer changes arrive as a
 * window message, pass through the mixer control and come back through the sink methods. The level
 * setters only store numbers, which a timer draws later. Creating the window saves the system's
 * volumes before applying the meeting's; destroying it stores the slider positions, then puts the
 * system's volumes back.
 */
#include "AudioUIPanel.h"
#include "AudioMedia.h"
#include "MMClientCtrlImpl.h"
#include "MixerControlVistaEmu.h"
#include "MmNotify.h"
#include "PellarIds.h"

#include <commctrl.h>
#include <cwchar>
#include <initializer_list>

namespace {

CWindowClassInfo g_panelClass = VLM_WINDOW_CLASS;

// The window property through which the hover timer finds the panel of its
// window: each panel's timer serves that panel alone, whatever other panels
// are made or deleted meanwhile.
constexpr wchar_t kPanelProperty[] = L"VlmAudioUIPanel";

// COLORREF holds blue, green and red from the high byte down, so 0x00FFFF is yellow and 0x0000FF
// is red.
constexpr COLORREF kPanelBackground = 0xE7E7E7;
constexpr COLORREF kUnlitColour = 0x007800;
constexpr COLORREF kGoodColour = 0x00FF00;
constexpr COLORREF kFairColour = 0x00FFFF;
constexpr COLORREF kBadColour = 0x0000FF;
constexpr int kMeterPenWidth = 2;

constexpr UINT kMixerControlChange = MM_MIXM_CONTROL_CHANGE; // 0x3D1
// This id has to differ from the meter timer's, because both timers belong to the same window and
// OnTimer tells them apart by id.
constexpr UINT_PTR kHoverTimerId = 0;
constexpr UINT kHoverPeriodMs = 1000;
constexpr UINT kMeterPeriodMs = 300;
// The highest level a meter shows: the setters cap at it and DrawMeter divides by it, so 9 fills
// the whole frame.
constexpr unsigned kTopLevel = 9;
constexpr int kDefaultVolume = 30;

// Sliders: child, visible, clip siblings, tab stop, TBS_BOTH and TBS_AUTOTICKS.
constexpr DWORD kSliderStyle = 0x54012009;
// Boxes: child, visible, tab stop, automatic check box, left-aligned text.
constexpr DWORD kBoxStyle = 0x50010103;
static_assert(kBoxStyle == (WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_LEFT | BS_AUTOCHECKBOX), "the boxes' style");

// Meters: frames from x 165 to the width less 30; strokes every 3 pixels
// from x 167, nine pixels high under the frame's top.
constexpr int kMeterLeft = 165;
constexpr int kMeterRightMargin = 30;
constexpr int kStrokeStep = 3;
constexpr int kSpeakerMeterTop = 78;
constexpr int kMicrophoneMeterTop = 158;
constexpr int kMeterHeight = 12;
constexpr int kIconLeft = 20;
constexpr int kSpeakerIconTop = 30;
constexpr int kMicrophoneIconTop = 110;
constexpr int kIconSize = 16;

void LoadPanelText(UINT id, wchar_t (&text)[64], const wchar_t* english)
{
    if (LoadResString(id, text, 64) <= 0)
        CopyWideString(text, english, 64);
}

bool IsChecked(HWND box)
{
    return SendMessageW(box, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void WriteVolumeSetting(int code, int value)
{
    wchar_t text[16];
    std::swprintf(text, 16, L"%d", value);
    WriteAudioSetting(code, text);
}

// The mixer device of a wave device, when it is found and opens.
bool FindMixer(IMixerApi& api, int waveDevice, DWORD flags, UINT& mixerId)
{
    if (api.GetID(static_cast<UINT>(waveDevice), &mixerId, flags) != MMSYSERR_NOERROR)
        return false;
    // The mixer is opened only to prove that it can be, and closed at once. By now mixerId may be
    // written although the result is still false, so callers use it only after true.
    HMIXER mixer = nullptr;
    if (api.Open(&mixer, mixerId, nullptr) != MMSYSERR_NOERROR)
        return false;
    api.Close(mixer);
    return static_cast<int>(mixerId) != -1;
}

// The record line: the selected multiplexer input, else the microphone.
DWORD RecordLine(const CMixerControl& mixer)
{
    return mixer.m_dwCurrentRecordLineID != MIXER_LINE_NONE ? mixer.m_dwCurrentRecordLineID
                                                              : mixer.m_dwMicrophone_ID;
}

// Returns the x of the first stroke not drawn, so a second call with another pen carries on in the
// same 3-pixel rhythm. From 167 to an end of 175 it draws at 167, 170 and 173 and returns 176.
int DrawStrokes(HDC dc, int x, int end, int top)
{
    for (; x < end; x += kStrokeStep) {
        MoveToEx(dc, x, top, nullptr);
        LineTo(dc, x, top + 9);
    }
    return x;
}

// A meter's black frame with every stroke unlit.
void PaintMeter(HDC dc, HPEN unlit, int right, int top)
{
    // The frame is filled with whatever brush the caller selected. The unlit pen is still selected
    // on return, so the caller has to select another before deleting it.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    Rectangle(dc, kMeterLeft, top, right, top + kMeterHeight);
    SelectObject(dc, unlit);
    DrawStrokes(dc, kMeterLeft + 2, right, top + 1);
}

void PaintIcon(HDC dc, int top, WORD id)
{
    HICON icon = LoadResIcon(id);
    if (!icon)
        return;
    DrawIconEx(dc, kIconLeft, top, icon, kIconSize, kIconSize, 0, nullptr, DI_NORMAL);
    DestroyIcon(icon);
}

bool OverIcon(POINT at, int top)
{
    // The comparisons are strict, so the icon's outermost left and top pixels do not count: with a
    // top of 30 the hit area is x 21 to 35 and y 31 to 45.
    return at.x > kIconLeft && at.x < kIconLeft + kIconSize && at.y > top && at.y < top + kIconSize;
}

// Shows the tip with text while the cursor is over its icon, else hides it.
void HoverIcon(CAudioToolTip& tip, POINT at, int top, const wchar_t* text)
{
    if (!OverIcon(at, top)) {
        tip.Hide();
        return;
    }
    // The text is set again on each hover tick, so a mute change shows while the tip is up. Show
    // runs only for a hidden tip, which therefore stays where it first appeared instead of
    // following the cursor.
    tip.SetText(text);
    if (!tip.IsVisible())
        tip.Show();
}

} // namespace

CAudioUIPanel::CAudioUIPanel(CMMClientCtrlImpl* owner) : CAudioUIPanel(owner, GetOSVersionCode(), nullptr)
{
}

// The skin helpers get the address of m_hWnd, not its value, because the window is made only later
// by Create. A null mixerApi selects the Windows mixer functions.
CAudioUIPanel::CAudioUIPanel(CMMClientCtrlImpl* owner, int osCode, IMixerApi* mixerApi)
    : CSkinBackgroundHelper(&m_hWnd, kPanelBackground),
      CSkinCtlColorHelper(&m_hWnd, kPanelBackground),
      m_pOwner(owner),
      m_nOSCode(osCode),
      m_mixerApi(mixerApi ? *mixerApi : WinmmMixerApi())
{
    LoadPanelText(IDS_VOIP_MICROPHONE, m_szMicrophoneText, L"VOIP Microphone");
    LoadPanelText(IDS_VOIP_SPEAKER, m_szSpeakerText, L"VOIP Speaker");
    LoadPanelText(IDS_VOIP_MICROPHONE_MUTED, m_szMicrophoneMutedText, L"VOIP Microphone Muted");
    LoadPanelText(IDS_VOIP_SPEAKER_MUTED, m_szSpeakerMutedText, L"VOIP Speaker Muted");
    m_pMixerControl = NewMixerControl(m_nOSCode, mixerApi);
}

CAudioUIPanel::~CAudioUIPanel()
{
    // Needed even though OnDestroy closes the mixer too: the object may be deleted without its
    // window ever having been destroyed through that handler.
    if (m_pMixerControl)
        m_pMixerControl->Close();
    delete m_pMixerControl;
    if (m_hFont)
        DeleteObject(m_hFont);
}

HWND CAudioUIPanel::Create(HWND parent, SIZE size)
{
    return CWindowBase::Create(g_panelClass, parent, RECT{0, 0, size.cx, size.cy}, nullptr, WS_CHILD | WS_VISIBLE);
}

bool CAudioUIPanel::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                         DWORD mapId)
{
    static const CMessageHandler<CAudioUIPanel> kMap[] = {
        {WM_ERASEBKGND, &CAudioUIPanel::OnEraseBkgnd},
        {WM_CTLCOLORBTN, &CAudioUIPanel::OnControlColour},
        {WM_CTLCOLORSTATIC, &CAudioUIPanel::OnControlColour},
        {WM_CREATE, &CAudioUIPanel::OnCreate},
        {WM_PAINT, &CAudioUIPanel::OnPaint},
        {WM_DESTROY, &CAudioUIPanel::OnDestroy},
        {kMixerControlChange, &CAudioUIPanel::OnMixerControlChange},
        {WM_TIMER, &CAudioUIPanel::OnTimer},
        {WM_HSCROLL, &CAudioUIPanel::OnHScroll},
        {WM_COMMAND, &CAudioUIPanel::OnCommand},
    };
    if (mapId != 0)
        return false;
    // The panel's own handlers come first; only what they leave unhandled is offered to the
    // reflection of control notifications.
    if (DispatchMessageMap(this, kMap, message, wParam, lParam, result))
        return true;
    return ReflectNotifications(window, message, wParam, lParam, result);
}

// ---- Operations of the controllers ----

int CAudioUIPanel::SetSpeakerLevel(unsigned level)
{
    // Only stores the level; the meter timer picks it up and draws it. Anything above 9 becomes 9,
    // which keeps the lit part of the meter inside its frame.
    m_uSpeakerLevel = level < kTopLevel ? level : kTopLevel;
    return 0;
}

int CAudioUIPanel::SetMicrophoneLevel(unsigned level)
{
    m_uMicLevel = level < kTopLevel ? level : kTopLevel;
    return 0;
}

void CAudioUIPanel::SetNetworkStatus(int status)
{
    m_nNetworkStatus = status;
}

int CAudioUIPanel::SetMicrophoneMute(int muted)
{
    // BM_SETCHECK sends no click notification, so OnMicrophoneBox does not run and the owner is
    // not told. The flag and the repaint of the icon are therefore handled here.
    SendMessageW(m_MicMuteBox.m_hWnd, BM_SETCHECK, static_cast<WPARAM>(muted), 0);
    m_bMicMuted = muted;
    if (m_hWnd)
        InvalidateRect(m_hWnd, nullptr, TRUE);
    return 0;
}

int CAudioUIPanel::SetMicrophoneMuteEx(int enable, int muted)
{
    SetMicrophoneMute(muted);
    // Disabling the box only stops the user from changing it; the mute state passed in has been
    // applied either way.
    m_MicMuteBox.EnableWindow(enable ? TRUE : FALSE);
    return 1;
}

int CAudioUIPanel::ResetMixerSettings()
{
    if (!m_pMixerControl)
        return 1;
    // The order matters: the old mixers are closed, the ids are looked up for the owner's current
    // devices, the sink is set again, and only then are the mixers opened with those ids.
    m_pMixerControl->Close();
    if (m_pOwner)
        SaveMixerSettings(m_pOwner->GetWaveInDeviceID(), m_pOwner->GetWaveOutDeviceID());
    // Closing forgot the sink; without it the panel would stop following the mixer.
    m_pMixerControl->SetSink(this, m_pOwner);
    m_pMixerControl->iniMixerOnRecord(static_cast<UINT>(m_recordMixerID), m_hWnd);
    m_pMixerControl->iniMixerOnPlayback(static_cast<UINT>(m_playMixerID), m_hWnd);
    AudioTrace(0, L"CAudioUIPanel::ResetMixerSettings m_recordMixerID %d, m_playMixerID %d", m_recordMixerID,
               m_playMixerID);
    return 1;
}

void CAudioUIPanel::SaveMixerSettings(int recordDevice, int playbackDevice)
{
    // Each side's id is replaced only when its mixer is found. After a failed lookup the earlier
    // id stays, which during window creation is -1, the mark of a side without a mixer.
    UINT id = 0;
    if (FindMixer(m_mixerApi, playbackDevice, MIXER_OBJECTF_WAVEOUT, id)) {
        m_playMixerID = static_cast<int>(id);
        AudioTrace(0, L"CAudioUIPanel::SaveMixerSettings() m_playMixerID is %d", m_playMixerID);
    } else {
        AudioTrace(0, L"ERROR,CAudioUIPanel::SaveMixerSettings() m_playMixerID is %d", m_playMixerID);
    }
    if (FindMixer(m_mixerApi, recordDevice, MIXER_OBJECTF_WAVEIN, id)) {
        m_recordMixerID = static_cast<int>(id);
        AudioTrace(0, L"CAudioUIPanel::SaveMixerSettings() m_recordMixerID is %d", m_recordMixerID);
    } else {
        AudioTrace(0, L"ERROR,CAudioUIPanel::SaveMixerSettings() m_recordMixerID is %d", m_recordMixerID);
    }
}

// ---- IMixerControlSink ----

int CAudioUIPanel::OnSpeakerMute(int muted)
{
    HWND box = m_SpeakerMuteBox.m_hWnd;
    if (!IsWindow(box))
        return 1;
    const bool checked = IsChecked(box);
    if (muted && !checked) {
        // The check has to be set before the call, because OnSpeakerBox acts on what the box
        // shows. The flag follows it and records that the mixer, not the user, made this check.
        SendMessageW(box, BM_SETCHECK, BST_CHECKED, 0);
        OnSpeakerBox();
        m_bSpeakerMutedByMixer = 1;
    } else if (!muted && checked && m_bSpeakerMutedByMixer) {
        // Only a check the mixer made is taken back; the user's stays.
        SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
        OnSpeakerBox();
        m_bSpeakerMutedByMixer = 0;
    }
    return 1;
}

int CAudioUIPanel::OnSpeakerVolume(int percent)
{
    // TBM_SETPOS sends no scroll message, so a volume reported by the mixer moves the slider
    // without being stored as a setting or sent back to the mixer.
    if (IsWindow(m_SpeakerSlider.m_hWnd))
        SendMessageW(m_SpeakerSlider.m_hWnd, TBM_SETPOS, TRUE, percent);
    return 1;
}

int CAudioUIPanel::OnMicrophoneVolume(int percent)
{
    if (IsWindow(m_MicSlider.m_hWnd))
        SendMessageW(m_MicSlider.m_hWnd, TBM_SETPOS, TRUE, percent);
    return 1;
}

// ---- Messages ----

LRESULT CAudioUIPanel::OnEraseBkgnd(UINT message, WPARAM wParam, LPARAM lParam, bool&)
{
    return CSkinBackgroundHelper::OnEraseBackground(message, wParam, lParam, TRUE);
}

LRESULT CAudioUIPanel::OnControlColour(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // The helper reports through a BOOL and the message map through a bool; the value is carried
    // over so that a message the helper declines is not marked as handled.
    BOOL answered = TRUE;
    LRESULT brush = CSkinCtlColorHelper::OnCtlColor(message, wParam, lParam, &answered);
    handled = answered != FALSE;
    return brush;
}

LRESULT CAudioUIPanel::OnCreate(UINT message, WPARAM wParam, LPARAM lParam, bool&)
{
    DefaultWindowProc(message, wParam, lParam);
    // Without a mixer control there are no child controls, pens, timers or window property.
    // OnDestroy makes the same test, so it undoes only what was set up here.
    if (!m_pMixerControl)
        return 0;
    // The font outlives the window: it is made once, reused if the window is created again, and
    // deleted in the destructor, unlike the pens, which go with each window.
    if (!m_hFont) {
        const bool japanese = GetSystemDefaultLangID() == 0x0411;
        m_hFont = CreateFontW(japanese ? 14 : 15, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE,
                              japanese ? SHIFTJIS_CHARSET : ANSI_CHARSET, 0, 0, 0, VARIABLE_PITCH | FF_SWISS,
                              L"Tahoma");
    }
    m_pMixerControl->m_nPlaybackDevice = m_pOwner ? m_pOwner->GetWaveOutDeviceID() : 0;
    m_pMixerControl->m_nRecordDevice = m_pOwner ? m_pOwner->GetWaveInDeviceID() : 0;
    // Both ids start at -1 for each new window, because SaveMixerSettings leaves them alone on
    // failure and an id from an earlier window would otherwise pass for a found mixer.
    m_recordMixerID = -1;
    m_playMixerID = -1;
    if (m_pOwner)
        SaveMixerSettings(m_pOwner->GetWaveInDeviceID(), m_pOwner->GetWaveOutDeviceID());
    m_pMixerControl->SetSink(this, m_pOwner);
    m_pMixerControl->iniMixerOnRecord(static_cast<UINT>(m_recordMixerID), m_hWnd);
    m_pMixerControl->iniMixerOnPlayback(static_cast<UINT>(m_playMixerID), m_hWnd);
    m_pMixerControl->InitLineStates();
    // The controls have to exist before the synchronisation: the sink methods ignore reports for a
    // slider or box that is not there, and the mixer's starting state would be lost.
    CreateComponents();
    SynchroniseFromMixer();

    // The microphone slider stops at 1, so the user cannot store a 0, which ApplyMeetingVolumes
    // would take for a missing setting and replace by 30.
    SendMessageW(m_MicSlider.m_hWnd, TBM_SETRANGEMIN, FALSE, 1);
    // The mute flags stay as the synchronisation left them: a speaker line
    // muted before the panel started has checked its box by now.
    m_uMicLevel = 0;
    m_uSpeakerLevel = 0;
    m_uMicLevelShown = 0;
    m_uSpeakerLevelShown = 0;
    SendMessageW(m_SpeakerSlider.m_hWnd, TBM_SETTICFREQ, 20, 0);
    SendMessageW(m_MicSlider.m_hWnd, TBM_SETTICFREQ, 20, 0);

    m_hUnlitPen = CreatePen(PS_SOLID, kMeterPenWidth, kUnlitColour);
    m_hGoodPen = CreatePen(PS_SOLID, kMeterPenWidth, kGoodColour);
    m_hFairPen = CreatePen(PS_SOLID, kMeterPenWidth, kFairColour);
    m_hBadPen = CreatePen(PS_SOLID, kMeterPenWidth, kBadColour);

    // The system's volumes have to be read before the meeting's are applied; the other way round,
    // OnDestroy would restore the meeting's values.
    RememberSystemVolumes();
    ApplyMeetingVolumes();
    // The property is set before the hover timer starts, since the callback finds its panel only
    // through it.
    SetPropW(m_hWnd, kPanelProperty, this);
    SetTimer(m_hWnd, kHoverTimerId, kHoverPeriodMs, HoverTimerProc);
    // With no callback, this timer's ticks arrive as WM_TIMER and reach OnTimer; the hover timer's
    // ticks go to HoverTimerProc instead.
    SetTimer(m_hWnd, m_uMeterTimer, kMeterPeriodMs, nullptr);
    return 0;
}

void CAudioUIPanel::CreateComponents()
{
    if (!m_hWnd)
        return;
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(m_hWnd, GWLP_HINSTANCE));
    if (!instance) {
        AudioTrace(1, L"[CreateComponents] - Can not Get the Handle of Instance");
        return;
    }
    // Registers the trackbar window class, without which the two sliders could not be created.
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    const int width = client.right;
    m_SpeakerSlider.Create(0, TRACKBAR_CLASSW, L"", kSliderStyle, RECT{40, 20, width - 20, 70}, m_hWnd,
                           PANEL_SPEAKER_SLIDER, instance, nullptr);
    m_MicSlider.Create(0, TRACKBAR_CLASSW, L"", kSliderStyle, RECT{40, 100, width - 20, 150}, m_hWnd,
                       PANEL_MICROPHONE_SLIDER, instance, nullptr);
    wchar_t mute[60];
    if (LoadResString(IDS_MUTE, mute, 60) <= 0)
        CopyWideString(mute, L"Mute", 60);
    m_SpeakerMuteBox.Create(0, L"BUTTON", mute, kBoxStyle, RECT{50, 70, 160, 100}, m_hWnd, PANEL_SPEAKER_MUTE,
                            instance, nullptr);
    m_SpeakerMuteBox.SetFont(m_hFont, TRUE);
    m_MicMuteBox.Create(0, L"BUTTON", mute, kBoxStyle, RECT{50, 150, 160, 180}, m_hWnd, PANEL_MICROPHONE_MUTE,
                        instance, nullptr);
    m_MicMuteBox.SetFont(m_hFont, TRUE);
    // On these two systems the tips get no window. The hover code needs no test of its own,
    // because a tip without a window ignores Show and Hide.
    if (m_nOSCode == OS_CODE_WIN98 || m_nOSCode == OS_CODE_NT4)
        return;
    m_SpeakerTip.Create();
    m_MicTip.Create();
}

// Every volume and mute control the mixer names reports its state through
// the change handler, as if it had just changed.
void CAudioUIPanel::SynchroniseFromMixer()
{
    for (int kind = MIXER_CONTROL_SPEAKER; kind <= MIXER_CONTROL_WAVEIN; ++kind) {
        for (int mute = 0; mute <= 1; ++mute) {
            HMIXER mixer = nullptr;
            DWORD control = 0;
            // Sent rather than posted, so each report is fully handled before OnCreate goes on.
            // Controls the mixer does not have are skipped.
            if (m_pMixerControl->GetControl(kind, mute, &mixer, &control))
                SendMessageW(m_hWnd, kMixerControlChange, reinterpret_cast<WPARAM>(mixer), control);
        }
    }
}

CMixerControl_vista_emu* CAudioUIPanel::EmulatedMixer() const
{
    // The cast is unchecked: it holds only as long as NewMixerControl, given the same system code,
    // makes the emulated mixer from OS_CODE_WIN7 upwards. Change both together.
    return m_nOSCode >= OS_CODE_WIN7 ? static_cast<CMixerControl_vista_emu*>(m_pMixerControl) : nullptr;
}

void CAudioUIPanel::RememberSystemVolumes()
{
    // A volume is read only while its saved value is still -1, so one already remembered is not
    // overwritten by a later reading, which could be the meeting's own. A side without a mixer is
    // not read.
    const bool record = m_nSavedRecordVolume == -1 && m_recordMixerID != -1;
    const bool speaker = m_nSavedSpeakerVolume == -1 && m_playMixerID != -1;
    if (CMixerControl_vista_emu* emulated = EmulatedMixer()) {
        if (record)
            m_nSavedRecordVolume = emulated->GetMicVolume();
        if (speaker)
            m_nSavedSpeakerVolume = emulated->GetSpeakerVolume();
        return;
    }
    CMixerControl& mixer = *m_pMixerControl;
    if (record) {
        m_nSavedRecordVolume = mixer.GetLineVolume(mixer.m_hRecordMixer, RecordLine(mixer));
        // A record line that gives no volume leaves -1, and the wave-in line is tried instead.
        // RestoreSystemVolumes falls back in the same order.
        if (m_nSavedRecordVolume == -1)
            m_nSavedRecordVolume = mixer.GetLineVolume(mixer.m_hRecordMixer, mixer.m_dwWavein_ID);
    }
    if (speaker)
        m_nSavedSpeakerVolume = mixer.GetLineVolume(mixer.m_hPlaybackMixer, mixer.m_dwSpeaker_ID);
    if (m_nSavedWaveOutVolume == -1 && m_playMixerID != -1)
        m_nSavedWaveOutVolume = mixer.GetLineVolume(mixer.m_hPlaybackMixer, mixer.m_dwWaveout_ID);
}

void CAudioUIPanel::RestoreSystemVolumes()
{
    // The mirror of RememberSystemVolumes: a side is written only if a volume was saved and it
    // still has a mixer, so -1 is never sent as a volume.
    const bool record = m_nSavedRecordVolume != -1 && m_recordMixerID != -1;
    const bool speaker = m_nSavedSpeakerVolume != -1 && m_playMixerID != -1;
    if (CMixerControl_vista_emu* emulated = EmulatedMixer()) {
        if (record)
            emulated->SetMicVolume(m_nSavedRecordVolume);
        if (speaker)
            emulated->SetSpeakerVolume(m_nSavedSpeakerVolume);
        return;
    }
    CMixerControl& mixer = *m_pMixerControl;
    // The selected record line is looked up afresh here; if it does not accept the volume, the
    // wave-in line gets it.
    if (record && !mixer.SetLineVolume(mixer.m_hRecordMixer, RecordLine(mixer), m_nSavedRecordVolume))
        mixer.SetLineVolume(mixer.m_hRecordMixer, mixer.m_dwWavein_ID, m_nSavedRecordVolume);
    if (speaker)
        mixer.SetLineVolume(mixer.m_hPlaybackMixer, mixer.m_dwSpeaker_ID, m_nSavedSpeakerVolume);
    if (m_nSavedWaveOutVolume != -1 && m_playMixerID != -1)
        mixer.SetLineVolume(mixer.m_hPlaybackMixer, mixer.m_dwWaveout_ID, m_nSavedWaveOutVolume);
}

// The meeting's volumes (settings 102 and 202) onto the sliders and the
// mixer; a side without a mixer shows 30 and is disabled.
void CAudioUIPanel::ApplyMeetingVolumes()
{
    m_nRecordVolume = m_pOwner ? m_pOwner->GetRecordVolumeSetting() : kDefaultVolume;
    m_nPlaybackVolume = m_pOwner ? m_pOwner->GetPlaybackVolumeSetting() : kDefaultVolume;
    // The speaker slider's maximum serves as the limit for both volumes and as the range passed to
    // the mixer for both sides.
    const int range = static_cast<int>(SendMessageW(m_SpeakerSlider.m_hWnd, TBM_GETRANGEMAX, 0, 0));
    // A stored volume beyond the slider is no volume the panel wrote.
    for (int* volume : {&m_nRecordVolume, &m_nPlaybackVolume}) {
        if (*volume > range) {
            AudioTrace(0, L"ERROR,CAudioUIPanel volume setting %d beyond %d, %d used", *volume, range,
                       kDefaultVolume);
            *volume = kDefaultVolume;
        }
        // Zero and negative values count as no setting. With a maximum of 100, stored values of
        // 150, 0 and -1 all become 30, while 45 stays.
        if (*volume <= 0)
            *volume = kDefaultVolume;
    }
    // Holds a reference to the slider, so the loop works on the panel's own controls, while the id
    // and volume are copies taken after the corrections above.
    struct Side {
        CSimpleWnd& slider;
        int mixerId;
        int volume;
        int kind;
    } sides[] = {
        {m_MicSlider, m_recordMixerID, m_nRecordVolume, MIXER_VOLUME_RECORD},
        {m_SpeakerSlider, m_playMixerID, m_nPlaybackVolume, MIXER_VOLUME_SPEAKER},
    };
    for (Side& side : sides) {
        if (side.mixerId == -1) {
            SendMessageW(side.slider.m_hWnd, TBM_SETPOS, TRUE, kDefaultVolume);
            side.slider.EnableWindow(FALSE);
            continue;
        }
        SendMessageW(side.slider.m_hWnd, TBM_SETPOS, TRUE, side.volume);
        m_pMixerControl->SetVolume(side.kind, range, side.volume);
    }
}

LRESULT CAudioUIPanel::OnDestroy(UINT, WPARAM, LPARAM, bool&)
{
    if (!m_pMixerControl)
        return 0;
    // The timers stop before the property and the pens go, since their handlers use both.
    KillTimer(m_hWnd, m_uMeterTimer);
    KillTimer(m_hWnd, kHoverTimerId);
    RemovePropW(m_hWnd, kPanelProperty);
    // The tips are pop-ups without an owner, not children, so Windows does not destroy them
    // together with the panel.
    for (CAudioToolTip* tip : {&m_SpeakerTip, &m_MicTip}) {
        if (tip->m_hWnd)
            DestroyWindow(tip->m_hWnd);
    }
    // Cleared after deletion so that no handle to a deleted pen is kept; OnCreate makes a new set
    // for the next window.
    for (HPEN* pen : {&m_hUnlitPen, &m_hGoodPen, &m_hFairPen, &m_hBadPen}) {
        if (*pen)
            DeleteObject(*pen);
        *pen = nullptr;
    }
    // A side without a mixer shows a disabled default the user never set:
    // its stored volume stays as it was.
    if (m_recordMixerID != -1) {
        // The sliders can still be read here, because a parent receives WM_DESTROY before its
        // children are destroyed.
        m_nRecordVolume = static_cast<int>(SendMessageW(m_MicSlider.m_hWnd, TBM_GETPOS, 0, 0));
        WriteVolumeSetting(SETTING_RECORD_VOLUME, m_nRecordVolume);
    }
    if (m_playMixerID != -1) {
        m_nPlaybackVolume = static_cast<int>(SendMessageW(m_SpeakerSlider.m_hWnd, TBM_GETPOS, 0, 0));
        WriteVolumeSetting(SETTING_PLAYBACK_VOLUME, m_nPlaybackVolume);
    }
    // Has to come before Close, as it writes through the mixer handles that Close gives up.
    RestoreSystemVolumes();
    m_pMixerControl->Close();
    return 0;
}

LRESULT CAudioUIPanel::OnPaint(UINT, WPARAM, LPARAM, bool&)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    const int right = client.right - kMeterRightMargin;
    HPEN unlit = CreatePen(PS_SOLID, kMeterPenWidth, kUnlitColour);
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    // PaintMeter fills its frame with the selected brush, so this one gives both meters their
    // black ground.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    PaintMeter(dc, unlit, right, kSpeakerMeterTop);
    PaintMeter(dc, unlit, right, kMicrophoneMeterTop);
    // PaintMeter leaves the unlit pen selected, and a pen should not be deleted while a device
    // context holds it, so the old one goes back first.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(unlit);
    PaintIcon(dc, kMicrophoneIconTop, m_bMicMuted ? IDI_MICROPHONE_MUTED : IDI_MICROPHONE);
    PaintIcon(dc, kSpeakerIconTop, m_bSpeakerMuted ? IDI_SPEAKER_MUTED : IDI_SPEAKER);
    EndPaint(m_hWnd, &paint);
    return 0;
}

LRESULT CAudioUIPanel::OnTimer(UINT, WPARAM wParam, LPARAM, bool&)
{
    if (wParam != m_uMeterTimer)
        return 0;
    // Reading and clearing are one step, so a level stored at the same moment is either taken now
    // or kept for the next tick. If none arrives within a period, the meter drops to 0.
    const unsigned microphone = m_uMicLevel.exchange(0);
    if (microphone != m_uMicLevelShown)
        ShowMicrophoneVolume(microphone);
    // The owner hears of each tick, also when the level is 0 or unchanged; only the drawing
    // depends on a change.
    if (m_pOwner)
        m_pOwner->OnMicrophoneActivity(static_cast<int>(microphone));
    m_uMicLevelShown = microphone;
    const unsigned speaker = m_uSpeakerLevel.exchange(0);
    if (speaker != m_uSpeakerLevelShown)
        ShowSpeakerVolume(speaker);
    m_uSpeakerLevelShown = speaker;
    return 0;
}

void CAudioUIPanel::ShowMicrophoneVolume(unsigned level)
{
    DrawMeter(L"ShowMicrophoneVolume", level, kMicrophoneMeterTop + 1);
}

void CAudioUIPanel::ShowSpeakerVolume(unsigned level)
{
    DrawMeter(L"ShowSpeakerVolume", level, kSpeakerMeterTop + 1);
}

// Draws the meter on the window now, outside painting: the first strokes lit
// in the network status's colour up to the level's share, the rest unlit.
void CAudioUIPanel::DrawMeter(const wchar_t* name, unsigned level, int strokeTop)
{
    if (!IsWindow(m_hWnd)) {
        AudioTrace(0, L"CAudioUIPanel::%ls %d IsNotWindow", name, static_cast<int>(level));
        return;
    }
    HDC dc = GetDC(m_hWnd);
    RECT client = {};
    if (!GetClientRect(m_hWnd, &client)) {
        AudioTrace(0, L"CAudioUIPanel::%ls GetClientRect error", name);
        ReleaseDC(m_hWnd, dc);
        return;
    }
    // Read once, so both comparisons see the same status even if it is set meanwhile. The worse
    // limit is tested first, as a bad status also passes the test for fair.
    const int status = m_nNetworkStatus;
    HPEN lit = status >= NETWORK_STATUS_BAD ? m_hBadPen : status >= NETWORK_STATUS_FAIR ? m_hFairPen : m_hGoodPen;
    const int right = client.right - kMeterRightMargin;
    // Multiplying before dividing keeps the precision. With a client width of 315, right is 285,
    // and level 3 gives 165 + 120 * 3 / 9 = 205: strokes from 167 to 203 are lit and the unlit
    // ones go on at 206. Level 0 gives 165, so no stroke is lit.
    const int litEnd = kMeterLeft + (right - kMeterLeft) * static_cast<int>(level) / static_cast<int>(kTopLevel);
    HGDIOBJ oldPen = SelectObject(dc, lit);
    int x = DrawStrokes(dc, kMeterLeft + 2, litEnd, strokeTop);
    SelectObject(dc, m_hUnlitPen);
    DrawStrokes(dc, x, right, strokeTop);
    // The pens belong to the panel and are deleted in OnDestroy, so none may stay selected in the
    // returned device context.
    SelectObject(dc, oldPen);
    ReleaseDC(m_hWnd, dc);
}

LRESULT CAudioUIPanel::OnHScroll(UINT message, WPARAM wParam, LPARAM lParam, bool&)
{
    // A scroll message from a control carries its handle in lParam. The null tests below keep a
    // message without one from matching a slider that was not created.
    HWND slider = reinterpret_cast<HWND>(lParam);
    const bool microphone = slider && slider == m_MicSlider.m_hWnd;
    const bool speaker = slider && slider == m_SpeakerSlider.m_hWnd;
    if (!microphone && !speaker)
        return DefaultWindowProc(message, wParam, lParam);
    // Only the end of a scroll counts: while the thumb is dragged, neither the setting nor the
    // system volume changes.
    if (LOWORD(wParam) != SB_ENDSCROLL || !m_pMixerControl)
        return 0;
    const int range = static_cast<int>(SendMessageW(slider, TBM_GETRANGEMAX, 0, 0));
    int value = static_cast<int>(SendMessageW(slider, TBM_GETPOS, 0, 0));
    if (value > range)
        value = range;
    SendMessageW(slider, TBM_SETPOS, TRUE, value);
    WriteVolumeSetting(microphone ? SETTING_RECORD_VOLUME : SETTING_PLAYBACK_VOLUME, value);
    m_pMixerControl->SetVolume(microphone ? MIXER_VOLUME_RECORD : MIXER_VOLUME_SPEAKER, range, value);
    return 0;
}

LRESULT CAudioUIPanel::OnMixerControlChange(UINT, WPARAM wParam, LPARAM lParam, bool&)
{
    if (!m_pMixerControl)
        return 0;
    DWORD type = 0;
    DWORD component = 0;
    int value = 0;
    int companion = 0;
    // The panel reads none of the returned values; its slider and box follow through the sink
    // methods the mixer control was given.
    m_pMixerControl->OnControlChange(reinterpret_cast<HMIXER>(wParam), static_cast<DWORD>(lParam), &type,
                                     &component, &value, &companion, nullptr);
    return 0;
}

LRESULT CAudioUIPanel::OnCommand(UINT, WPARAM wParam, LPARAM lParam, bool&)
{
    HWND from = reinterpret_cast<HWND>(lParam);
    // The null test matters: commands that are not from a control may carry 0 in lParam, which
    // would equal the handle of a box not yet created.
    if (from && from == m_SpeakerMuteBox.m_hWnd) {
        OnSpeakerBox();
        return 0;
    }
    if (from && from == m_MicMuteBox.m_hWnd) {
        OnMicrophoneBox();
        return 0;
    }
    if (!m_pOwner)
        return 0;
    // The whole wParam is compared, not just its low word, so a control notification with a code
    // in the high word does not pass for a panel command. In these commands lParam is the
    // argument, not a window.
    switch (wParam) {
    case MM_PANEL_DEVICE_STATE:
        m_pOwner->ActiveDeviceDetect_I(static_cast<uint32_t>(lParam));
        break;
    case MM_PANEL_RESET_CHANNELS:
        m_pOwner->ResetUnusedChannel();
        break;
    case MM_PANEL_RECORDER_STATUS:
        m_pOwner->SetRecorderActive(static_cast<int>(lParam));
        break;
    default:
        break;
    }
    return 0;
}

// The speaker box as it stands now: cleared turns playout and the system's
// speaker and wave-out lines on; checked turns only playout off.
void CAudioUIPanel::OnSpeakerBox()
{
    HWND box = m_SpeakerMuteBox.m_hWnd;
    const int checked = IsChecked(box) ? 1 : 0;
    if (!checked) {
        if (m_pOwner)
            m_pOwner->SetPlayback(1);
        if (m_pMixerControl) {
            m_pMixerControl->SetMute(MIXER_LINE_SPEAKER, 0);
            m_pMixerControl->SetMute(MIXER_LINE_WAVEOUT, 0);
        }
        // Clearing the box also forgets that the mixer had checked it, so a check the user makes
        // later is not taken back when the mixer reports the line unmuted.
        m_bSpeakerMutedByMixer = 0;
    } else if (m_pOwner) {
        m_pOwner->SetPlayback(0);
    }
    SendMessageW(box, BM_SETCHECK, static_cast<WPARAM>(checked), 0);
    m_bSpeakerMuted = checked;
    // Repaints the panel so that the icon matches the new flag, which has to be set first.
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CAudioUIPanel::OnMicrophoneBox()
{
    HWND box = m_MicMuteBox.m_hWnd;
    const int checked = IsChecked(box) ? 1 : 0;
    SendMessageW(box, BM_SETCHECK, static_cast<WPARAM>(checked), 0);
    m_bMicMuted = checked;
    // Only the user's click takes this path and tells the owner; SetMicrophoneMute changes the
    // same box and flag without calling back.
    if (m_pOwner)
        m_pOwner->MuteSelf(checked);
    InvalidateRect(m_hWnd, nullptr, TRUE);
}

void CALLBACK CAudioUIPanel::HoverTimerProc(HWND window, UINT, UINT_PTR, DWORD)
{
    // A timer callback has no object of its own. Once OnDestroy has removed the property the
    // lookup gives null, and a late tick does nothing.
    if (auto* panel = static_cast<CAudioUIPanel*>(GetPropW(window, kPanelProperty)))
        panel->CheckHover();
}

void CAudioUIPanel::CheckHover()
{
    POINT cursor = {};
    GetCursorPos(&cursor);
    // WindowFromPoint names the window actually visible at the cursor, so a slider or another
    // program's window on top counts as outside, and both tips are hidden.
    if (!m_hWnd || WindowFromPoint(cursor) != m_hWnd) {
        m_SpeakerTip.Hide();
        m_MicTip.Hide();
        return;
    }
    // The icon positions are client coordinates, so the screen position is converted before the
    // hit tests.
    ScreenToClient(m_hWnd, &cursor);
    HoverIcon(m_SpeakerTip, cursor, kSpeakerIconTop, m_bSpeakerMuted ? m_szSpeakerMutedText : m_szSpeakerText);
    HoverIcon(m_MicTip, cursor, kMicrophoneIconTop, m_bMicMuted ? m_szMicrophoneMutedText : m_szMicrophoneText);
}
