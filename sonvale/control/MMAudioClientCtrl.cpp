#include "MMAudioClientCtrl.h"
#include "AudioDeviceManager.h"
#include "AudioMedia.h"
#include "AudioUIPanel.h"
#include "MmAudioApi.h"
#include "PellarIds.h"

#include <cstring>
#include <new>

namespace {

const wchar_t kAudioCtrlName[] = L"CMMAudioClientCtrl";

// Tells the host's screen sharing to leave the "Volume" frame as it is.
const wchar_t kNotMinimizedProperty[] = L"VlmNotMinimizedAfterSharing";
constexpr int kVolumeTitleChars = 60;

// The volume panel: 278 x 210, taller by what a caption above 10 pixels adds.
SIZE VolumePanelSize()
{
    int caption = GetSystemMetrics(SM_CYCAPTION);
    return {278, 210 + (caption > 10 ? caption - 10 : 0)};
}

} // namespace

CMMAudioClientCtrl::CMMAudioClientCtrl(IMmAudioClientSink* sink)
    : CMMAudioClientCtrl(sink, kAudioCtrlName,
                         L"CMMAudioClientCtrl::CMMAudioClientCtrl() release Q31M, last update 2009-04-08")
{
    m_VADLevel = 0;
    m_bNRLevel = 2;
    LoadSettingInfo();
}

CMMAudioClientCtrl::CMMAudioClientCtrl(IMmAudioClientSink* sink, const wchar_t* ctrlName, const wchar_t* banner)
    : m_pszCtrlName(ctrlName)
{
    AudioTrace(0, L"%ls", banner);
    m_pDeviceManager = new (std::nothrow) CAudioDeviceManager;
    // The controller built last receives the engine's callbacks.
    m_pAudioGIPSChannel = CAudioGIPSChannel::Instance(this);
    m_nEngineRef = 1;
    m_pEventSink = sink;
    InitializeCriticalSection(&m_lock);
    CreateJitterProber();
}

CMMAudioClientCtrl::~CMMAudioClientCtrl()
{
    // The audio controller's own line only (its constructor gives this very
    // name): a derived controller traced its own before its part went.
    if (m_pszCtrlName == kAudioCtrlName)
        AudioTrace(1, L"CMMAudioClientCtrl::~CMMAudioClientCtrl() ");
    // First: a join or callback under way on the session's thread ends, and
    // a prober tick in flight, which calls back into this controller; then
    // the session, so that no callback comes after.
    BeginTeardownAfterCallbacks();
    DeleteJitterProber();
    EndSessionAtDestruction();
    delete DetachPanel();
    delete[] m_pSessionInfo;
    FreeKeptSessionData();
    if (m_pAudioGIPSChannel) {
        m_pAudioGIPSChannel->StopPlayBack();
        m_pAudioGIPSChannel->StopRecord();
        m_pAudioGIPSChannel->CloseMediaDevice();
    }
    EndMapConfigure();
    EnterControllerLock();
    delete m_pDeviceManager;
    m_pDeviceManager = nullptr;
    LeaveControllerLock();
    // The wrapper outlives this controller: it must not call it any more.
    if (m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->ReleaseSink(this);
    m_nEngineRef = 0;
    m_pAudioGIPSChannel = nullptr;
    FreeJoinUserInfo();
    delete[] m_pUserData;
    DeleteCriticalSection(&m_lock);
}

// The prober's timer uses the session object: it stops before the object goes.
void CMMAudioClientCtrl::EndSessionAtDestruction()
{
    if (HoldsSession()) {
        AudioTrace(0, L"%ls: deleted without UnInitialize, its session ends first", m_pszCtrlName);
        if (m_pJitterProber)
            StopJitterProber();
    }
    DestroySessionInstance(0);
}

void CMMAudioClientCtrl::Notify(uint32_t id, LPARAM value)
{
    if (!m_bNotifyEnabled)
        return;
    HWND window = m_hNotifyWnd;
    TellHost([window, id, value] { PostMmNotification(window, id, value); });
}

// ---- Settings and devices ----

void CMMAudioClientCtrl::LoadSettingInfo()
{
    if (m_bEnrool) {
        AudioTrace(0, L"CMMAudioClientCtrl::LoadSettingInfo() Can not reload setting for already join session");
        return;
    }
    ReadSharedSettings();
    m_VADLevel = ReadRegistryInt(kSettingsSubkey, L"Audio_LEGACY_VAD_LEVEL", 0);
    m_bNRLevel = ReadRegistryInt(kSettingsSubkey, L"Audio_LEGACY_NR_LEVEL", 2);
    if (m_byCodecMode != AUDIO_CODEC_G723 && m_byCodecMode != AUDIO_CODEC_ILBC)
        m_byCodecMode = AUDIO_CODEC_G723;
    FinishSettings(L"meeting initial option: m_VADLevel %d, m_bNRLevel %d");
}

void CMMAudioClientCtrl::ReadSharedSettings()
{
    m_nJitterLevel = ReadRegistryInt(kSettingsSubkey, L"Audio_Wizard_JITTER", 5);
    if (m_nJitterLevel < 1 || m_nJitterLevel > 9)
        m_nJitterLevel = 5;
    int speakNumber = ReadRegistryInt(kSettingsSubkey, L"Audio_Option_Mic_Number", 2000);
    m_dwSpeakNumber = speakNumber >= 1 && speakNumber <= 1999 ? speakNumber : 2000;
    m_bAGCEnable = ReadRegistryInt(kSettingsSubkey, L"Audio_AGC_EX_Q31M_SP7", 1);
    m_bAECEnable = ReadRegistryInt(kSettingsSubkey, L"Audio_AEC_EX", 1);
    m_bNREnable = ReadRegistryInt(kSettingsSubkey, L"Audio_NR_EX", 1);
    m_byCodecMode = static_cast<uint8_t>(ReadRegistryInt(kSettingsSubkey, L"Audio_Wizard_CODEC_MODE", 1));
    m_bHalfSpeakMode = ReadRegistryInt(kSettingsSubkey, L"Audio_Wizard_LISTEN_MODE", 0) ? 1 : 0;
}

void CMMAudioClientCtrl::FinishSettings(const wchar_t* levelsFormat)
{
    AudioTrace(0, L"meeting initial option: m_dwSpeakNumber %d, m_bAGCEnable %d m_bAECEnable %d m_bNREnable %d m_bHalfSpeakMode %d",
               static_cast<int>(m_dwSpeakNumber), m_bAGCEnable, m_bAECEnable, m_bNREnable, m_bHalfSpeakMode);
    AudioTrace(0, levelsFormat, m_VADLevel, m_bNRLevel);
    m_nOSCode = GetOSVersionCode();
    AudioTrace(0, L"GetSystemInfo() == %d", m_nOSCode);
}

void CMMAudioClientCtrl::AudioDeviceInfo()
{
    AudioTrace(2, L"%ls::AudioDeviceInfo()", m_pszCtrlName);
    if (!m_pAudioGIPSChannel) {
        m_bPlaybackDeviceOK = 0;
        m_bRecordDeviceOK = 0;
        return;
    }
    EnterControllerLock();
    m_bPlaybackDeviceOK = 0;
    m_bRecordDeviceOK = 0;
    if (m_pDeviceManager) {
        m_bPlaybackDeviceOK = m_pDeviceManager->CheckPlaybackDevice(m_pDeviceManager->GetWaveOutDeviceID()) ? 1 : 0;
        m_bRecordDeviceOK = m_pDeviceManager->CheckRecordDevice(m_pDeviceManager->GetWaveInDeviceID()) ? 1 : 0;
    }
    LeaveControllerLock();
    if (m_bRecordDeviceOK)
        return;
    // An outside recorder that runs may hold the device, and tells which one.
    AudioTrace(0, L"can not open Record Device, try to find mapfile info");
    unsigned device = 0;
    if (CheckRecorderRunning(&device))
        m_bRecordDeviceOK = device ? 1 : 0;
}

int CMMAudioClientCtrl::MMIsAudioEquipmentNormal()
{
    AudioDeviceInfo();
    if (m_bPlaybackDeviceOK && m_bRecordDeviceOK) {
        AudioTrace(0, L"%ls::MMIsAudioEquipmentNormal() audio device is normal", m_pszCtrlName);
        return 0;
    }
    if (m_bPlaybackDeviceOK) {
        AudioTrace(0, L"CMMAudioClientCtrl::MMIsAudioEquipmentNormal(): Microphone is not ready");
        return 1;
    }
    if (m_bRecordDeviceOK) {
        AudioTrace(0, L"CMMAudioClientCtrl::MMIsAudioEquipmentNormal(): Speaker is not ready");
        return 2;
    }
    AudioTrace(0, L"%ls::MMIsAudioEquipmentNormal() auido device not normal, Recorder %d, playback %d,",
               m_pszCtrlName, m_bRecordDeviceOK, m_bPlaybackDeviceOK);
    return -1;
}

int CMMAudioClientCtrl::GetWaveInDeviceID()
{
    EnterControllerLock();
    int id = m_pDeviceManager ? m_pDeviceManager->GetWaveInDeviceID() : -1;
    LeaveControllerLock();
    return id;
}

int CMMAudioClientCtrl::GetWaveOutDeviceID()
{
    EnterControllerLock();
    int id = m_pDeviceManager ? m_pDeviceManager->GetWaveOutDeviceID() : -1;
    LeaveControllerLock();
    return id;
}

// Runs on the timer thread: it only tells the panel, whose thread then
// switches the device (ActiveDeviceDetect_I). Systems before Vista keep
// their devices while a meeting runs.
int CMMAudioClientCtrl::CheckPlaybackDeviceActivity()
{
    if (m_nOSCode < OS_CODE_VISTA)
        return 0;
    EnterControllerLock();
    int present = m_pDeviceManager && m_pDeviceManager->CheckPlaybackDevice(false) ? 1 : 0;
    LeaveControllerLock();
    if (present != (m_bPlaybackDeviceOK ? 1 : 0))
        PostToPanel(MM_PANEL_DEVICE_STATE, MM_DEVICE_PLAYBACK_REPORT | (present ? MM_DEVICE_PLAYBACK_PRESENT : 0));
    return 0;
}

// bits: 8 marks a playback report whose new state is bit 2 (0 or 4); 0x80
// marks a record-device report, which changes nothing.
int CMMAudioClientCtrl::ActiveDeviceDetect_I(uint32_t deviceBits)
{
    if (!(deviceBits & 8) || (deviceBits & 0x80) || !m_pDeviceManager || !m_pAudioGIPSChannel)
        return 0;
    int state = static_cast<int>(deviceBits & 4);
    if ((state != 0) == (m_bPlaybackDeviceOK != 0))
        return 0;
    int waveIn = GetWaveInDeviceID();
    int waveOut = GetWaveOutDeviceID();
    AudioTrace(0, L"ActiveDeviceDetect_I:-------%d,%d", waveIn, waveOut);
    m_pAudioGIPSChannel->SetSoundDevices(waveIn, waveOut);
    m_pAudioGIPSChannel->SetPlaybackDeviceStatus(state);
    m_bPlaybackDeviceOK = state;
    // The device is back: the panel's mixer follows it.
    if (state && m_pAudioUIPanel)
        m_pAudioUIPanel->ResetMixerSettings();
    return 0;
}

// ---- Sending rule and engine sink ----

// Sends while the user is an unmuted speaker allowed to talk (full duplex,
// or holding the push-to-talk request), or while the outside recorder listens.
void CMMAudioClientCtrl::SetRecord(int on)
{
    AudioTrace(0, L"%ls::SetRecord() %d ", m_pszCtrlName, on);
    if (!m_pAudioGIPSChannel)
        return;
    bool sendWanted = (m_bSpeaker && !m_bMicMuted && (!m_bHalfSpeakMode || m_bCtrlRequest)) || m_bRecorderFeed;
    if (on) {
        if (!sendWanted)
            return;
        m_nSendState[0] = 1;
        m_nSendState[1] = 0;
        m_pAudioGIPSChannel->StartRecord();
        if (m_bHalfSpeakMode && m_bPlayback) {
            m_pAudioGIPSChannel->StopPlayBack();
            m_pAudioGIPSChannel->StartPlayBack();
        }
        return;
    }
    if (sendWanted)
        return;
    m_nSendState[0] = 0;
    m_nSendState[1] = 0;
    m_pAudioGIPSChannel->StopRecord();
}

void CMMAudioClientCtrl::StopSendingNow()
{
    m_nSendState[0] = 0;
    m_nSendState[1] = 0;
    if (m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->StopRecord();
}

void CMMAudioClientCtrl::SetPlayback(int on)
{
    m_bPlayback = on;
    if (on) {
        if (m_pAudioGIPSChannel)
            m_pAudioGIPSChannel->StartPlayBack();
        return;
    }
    m_PlaybackChannelTable.Reset();
    if (m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->StopPlayBack();
}

// The engine's threads: the meter shows the own voice only while it is sent.
void CMMAudioClientCtrl::OnMicrophoneLevel(int level)
{
    if (!m_bEnrool || !m_bSpeaker || m_bMicMuted || (m_bHalfSpeakMode && !m_bCtrlRequest))
        return;
    CAudioAutoLock guard(m_panelLock);
    if (m_pAudioUIPanel)
        m_pAudioUIPanel->SetMicrophoneLevel(static_cast<unsigned>(level));
}

void CMMAudioClientCtrl::OnSpeakerLevel(int level)
{
    if (!m_bEnrool)
        return;
    CAudioAutoLock guard(m_panelLock);
    if (m_pAudioUIPanel)
        m_pAudioUIPanel->SetSpeakerLevel(static_cast<unsigned>(level));
}

// ---- Host operations ----

void CMMAudioClientCtrl::SetEventSink(IMmAudioClientSink* sink)
{
    m_pEventSink = sink;
}

int CMMAudioClientCtrl::MMSetHost(uint32_t host)
{
    AudioTrace(1, L"CMMAudioClientCtrl::MMSetHost() bIsHoster=%d", static_cast<int>(host));
    if (!m_pSessionClientCtrl || !m_bEnrool)
        return -1;
    if (static_cast<int>(host) == m_bHost)
        AudioTrace(1, L"host status is same");
    return 0;
}

int CMMAudioClientCtrl::SetPassMuteFlag(uint32_t flag)
{
    m_bPassMute = static_cast<int>(flag);
    return 1;
}

int CMMAudioClientCtrl::MMSetCanUnMuteSelfAnyTime(uint32_t canUnmute)
{
    m_bCanUnMuteSelfAnyTime = static_cast<int>(canUnmute);
    return 0;
}

int CMMAudioClientCtrl::MMActiveSpeaker(uint32_t active)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMActiveSpeaker %d sessionID %d", static_cast<int>(active),
               static_cast<int>(m_dwSessionID));
    if (!m_bSpeaker)
        return 0;
    m_bWasSpeaker = 1;
    uint32_t node = m_dwNodeID;
    DisableMicrophone(&node, 1, active ? 0 : 1);
    return 1;
}

int CMMAudioClientCtrl::MMShowVolumePanel(uint32_t show)
{
    AudioTrace(0, L"%ls::MMShowVolumePanel %d", m_pszCtrlName, static_cast<int>(show));
    // After the conference ended the host window is the host's own again.
    if (!HasPanel() || !m_hHostWnd || !IsWindow(m_hHostWnd))
        return 0;
    if (show == 1) {
        if (!IsWindowVisible(m_hHostWnd))
            ShowWindow(m_hHostWnd, SW_SHOW);
    } else {
        ShowWindow(m_hHostWnd, SW_HIDE);
    }
    return 0;
}

int CMMAudioClientCtrl::DestroyPanelWhenEndConf()
{
    AudioTrace(0, L"DestroyPanelWhenEndConf");
    m_bInitFlag = 0;
    CAudioUIPanel* panel = DetachPanel();
    // The panel's window goes with the controller's: it writes its volumes
    // and gives the system mixer back before the object is deleted. A window
    // that could make no panel goes too, and the host has its window back.
    if (m_hWnd && IsWindow(m_hWnd))
        DestroyWindow(m_hWnd);
    delete panel;
    return 0;
}

bool CMMAudioClientCtrl::HasPanel()
{
    CAudioAutoLock guard(m_panelLock);
    return m_pAudioUIPanel != nullptr;
}

CAudioUIPanel* CMMAudioClientCtrl::DetachPanel()
{
    CAudioAutoLock guard(m_panelLock);
    CAudioUIPanel* panel = m_pAudioUIPanel;
    m_pAudioUIPanel = nullptr;
    m_hPanelWnd = nullptr;
    return panel;
}

int CMMAudioClientCtrl::GetWizardStatus(uint32_t* status)
{
    if (status)
        *status = static_cast<uint32_t>(ReadRegistryInt(kSettingsSubkey, L"Audio_Wizard", 0));
    return 0;
}

const uint16_t* CMMAudioClientCtrl::GetSessionInfo()
{
    return m_pSessionInfo;
}

int CMMAudioClientCtrl::MMGetLastError()
{
    AudioTrace(1, L"%ls::MMGetLastError() :%d ", m_pszCtrlName, static_cast<int>(m_dwLastError));
    return static_cast<int>(m_dwLastError);
}

int CMMAudioClientCtrl::SetSessionConnectOption(uint32_t value)
{
    if (m_pSessionClientCtrl)
        m_pSessionClientCtrl->SetOption(MM_SESSION_OPTION_CONNECT, &value);
    return 0;
}

int CMMAudioClientCtrl::MmHSetLocationID(const wchar_t* locationId)
{
    m_strLocationID.clear();
    if (!locationId || !*locationId)
        return -1;
    m_strLocationID = locationId;
    return 0;
}

int CMMAudioClientCtrl::MuteSelf(int mute)
{
    Notify(MM_NOTIFY_MUTE_BUTTON, mute);
    uint32_t node = m_dwNodeID;
    DisableMicrophone(&node, 1, static_cast<uint32_t>(mute));
    return 0;
}

int CMMAudioClientCtrl::MMSetOption(uint32_t code, int32_t* value)
{
    if (!value)
        return 0;
    AudioTrace(0, L"%ls::MMSetOption() option_type %d , value :%d", m_pszCtrlName, static_cast<int>(code),
               static_cast<int>(*value));
    switch (code) {
    case AUDIO_OPTION_DUPLEX_MODE:
        AudioTrace(0, L"SetOption - AUDIO_OPTION_DUPLEX_MODE == %d", static_cast<int>(*value));
        // A joined presenter tells the meeting; the limit changes when the option PDU comes back.
        if (m_bPresenter && CanSendCommand()) {
            if (static_cast<uint32_t>(*value) != m_dwSpeakNumber || !m_bOptionSent)
                SendOptionPDU(static_cast<uint16_t>(*value), m_byCodecMode);
            break;
        }
        m_dwSpeakNumber = static_cast<uint32_t>(*value);
        m_bOptionSent = 0;
        break;
    case AUDIO_OPTION_SPEAKER_MODE: {
        AudioTrace(0, L"SetOption - AUDIO_OPTION_SPEAKER_MODE == %d", static_cast<int>(*value));
        int halfDuplex = *value == 1 ? 1 : 0;
        if (halfDuplex == m_bHalfSpeakMode)
            break;
        m_bHalfSpeakMode = halfDuplex;
        NotifySpeakerMode(halfDuplex);
        if (m_bEnrool && m_bSpeaker)
            SetRecord(halfDuplex ? 0 : 1);
        break;
    }
    case AUDIO_OPTION_BUFFER_MODE:
        AudioTrace(0, L"SetOption - AUDIO_OPTION_BUFFER_MODE == %d", static_cast<int>(*value));
        m_nJitterLevel = *value;
        break;
    case AUDIO_OPTION_ATTENDEE_IDLE:
        AudioTrace(0, L"SetOption - AUDIO_OPTION_ATTENDEE_IDLE == %d", static_cast<int>(*value));
        m_bAttendeeIdle = *value == 1 ? 1 : 0;
        break;
    case AUDIO_OPTION_AUDIO_CODEC:
        AudioTrace(0, L"SetOption - AUDIO_OPTION_AUDIO_CODEC == %d", static_cast<int>(*value));
        break;
    default:
        AudioTrace(0, L"SetOption - unknow type == %d", static_cast<int>(*value));
        break;
    }
    return 0;
}

int CMMAudioClientCtrl::MMGetOption(uint32_t code, int32_t* value)
{
    if (!value)
        return 0;
    switch (code) {
    case AUDIO_OPTION_DUPLEX_MODE:
        *value = static_cast<int32_t>(m_dwSpeakNumber);
        break;
    case AUDIO_OPTION_SPEAKER_MODE:
        *value = m_bHalfSpeakMode;
        break;
    case AUDIO_OPTION_BUFFER_MODE:
        *value = m_nJitterLevel;
        break;
    case AUDIO_OPTION_AUDIO_CODEC:
        *value = m_byCodecMode;
        break;
    default:
        break;
    }
    return 0;
}

// ---- Controller window and rate manager ----

bool CMMAudioClientCtrl::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                              DWORD mapId)
{
    static const CMessageHandler<CMMAudioClientCtrl> kMap[] = {
        {WM_CREATE, &CMMAudioClientCtrl::OnCreate},
        {WM_SIZE, &CMMAudioClientCtrl::OnSize},
        {WM_DESTROY, &CMMAudioClientCtrl::OnDestroy},
    };
    return mapId == 0 && DispatchMessageMap(this, kMap, message, wParam, lParam, result);
}

// Turns the host window into the "Volume" frame, hidden until the host shows it.
LRESULT CMMAudioClientCtrl::OnCreate(UINT message, WPARAM wParam, LPARAM lParam, bool&)
{
    LRESULT result = DefaultWindowProc(message, wParam, lParam);
    HWND host = GetParent(m_hWnd);
    m_hParentWnd = host;
    LONG_PTR style = GetWindowLongPtrW(host, GWL_STYLE);
    SetWindowLongPtrW(host, GWL_STYLE, style & ~static_cast<LONG_PTR>(WS_MAXIMIZEBOX | WS_MINIMIZEBOX));
    m_HostIcon.Set(host, LoadResIcon(IDI_VOLUME_FRAME));
    m_VolumeFrame.SubclassWindow(host);
    PostMessageW(host, WM_SIZE, 0, 0);
    MoveWindow(host, 10, 10, 280, 220, TRUE);
    wchar_t title[kVolumeTitleChars + 1];
    if (LoadResString(IDS_VOLUME_TITLE, title, kVolumeTitleChars + 1) <= 0)
        CopyWideString(title, L"Volume", kVolumeTitleChars + 1);
    SetWindowTextW(host, title);
    CAudioUIPanel* created = NewVolumePanel();
    if (created)
        AudioTrace(1, L"Create AudioUI Panel,p= %lx.", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(created)));
    // The engine's threads hand levels to the panel under m_panelLock.
    {
        CAudioAutoLock guard(m_panelLock);
        m_pAudioUIPanel = created;
    }
    SIZE panel = VolumePanelSize();
    if (created && m_hWnd) {
        HWND panelWnd = created->Create(m_hWnd, panel);
        CAudioAutoLock guard(m_panelLock);
        m_hPanelWnd = panelWnd;
    }
    SetWindowPos(host, HWND_TOPMOST, 0, 0, panel.cx, panel.cy, SWP_HIDEWINDOW);
    SetPropW(host, kNotMinimizedProperty, reinterpret_cast<HANDLE>(1));
    return result;
}

CAudioUIPanel* CMMAudioClientCtrl::NewVolumePanel()
{
    return new (std::nothrow) CAudioUIPanel(this);
}

LRESULT CMMAudioClientCtrl::OnSize(UINT, WPARAM, LPARAM, bool&)
{
    HWND panel = m_hPanelWnd;
    if (panel) {
        SIZE size = VolumePanelSize();
        MoveWindow(panel, 0, 0, size.cx, size.cy, TRUE);
    }
    return 0;
}

// The host window stops being the "Volume" frame, unless another procedure
// was put over the frame's since (the host then keeps what it has). The host
// gets its own icon back and ours is freed: a host runs many meetings.
LRESULT CMMAudioClientCtrl::OnDestroy(UINT, WPARAM, LPARAM, bool&)
{
    AudioTrace(1, L"%ls::OnDestroy()", m_pszCtrlName);
    RemovePropW(m_hParentWnd, kNotMinimizedProperty);
    m_HostIcon.Restore();
    m_VolumeFrame.UnsubclassWindow();
    return 0;
}

int CMMAudioClientCtrl::OnReleased(IQuandleInstance*, uint32_t)
{
    ForgetArmInstance();
    return 0;
}

