/*
 * Sets up and tears down the hybrid controller and holds the small operations around its session:
 * settings, engine opening, playback, options, beep and unmute rules. Events take two ways out,
 * the notification window and the host sink. Window messages raised through Notify are held back
 * until the telephony call is answered, while NotifyHost goes round that gate. Settings are read
 * at construction and stay fixed while the user is enrolled; OpenEngine later uses the VAD level
 * from them. Panel access goes through m_panelLock, and m_bInitFlag decides whether level and
 * status updates get through.
 */
#include "MMHybridClientCtrl.h"
#include "AudioMedia.h"
#include "AudioUIPanel.h"
#include "MmAudioApi.h"

namespace {

// Beep word: the type in bits 24-31, bit 30 replaced by the flag.
constexpr uint32_t kBeepTypeShift = 24;
constexpr uint32_t kBeepFlagBit = 0x40000000;

// The beep player's packets: PCMU, 20 ms of 8 kHz samples.
constexpr uint8_t kBeepPayloadType = 0;
constexpr int kBeepIntervalMs = 20;
constexpr int kBeepTimestampPerMs = 8;
// 20 ms at 8 timestamp units per ms is 160 samples, and PCMU takes one byte per sample, hence 160
// bytes. The three values must change together.
constexpr int kBeepBytesPerPacket = 160;
constexpr int kBeepPlaybackIndex = 8;
constexpr WORD kBeepResourceId = 223;

} // namespace

CMMHybridClientCtrl::CMMHybridClientCtrl(IMmHybridClientSink* sink)
    : CMMAudioClientCtrl(nullptr, L"CMMHybridClientCtrl",
                         L"CMMHybridClientCtrl::CMMHybridClientCtrl() hybrid release Q31M, last update 2009-03-04")
{
    m_pHybridSink = sink;
    m_VADLevel = 1;
    m_bNRLevel = 2;
    // Virtual dispatch inside a constructor stops at this class, so this runs the hybrid's own
    // version even for a derived object.
    LoadSettingInfo();
}

CMMHybridClientCtrl::~CMMHybridClientCtrl()
{
    AudioTrace(1, L"CMMHybridClientCtrl::~CMMHybridClientCtrl() ");
    // A join under way uses this controller's part too; no callback may
    // reach it once this part is gone.
    BeginTeardownAfterCallbacks();
    // A session parked by SessionFailure is still held here if UnInitialize has not destroyed it.
    ReleaseGivenUpSession();
    EndSessionAtDestruction();
    // Before the audio controller's destructor stops the engine.
    if (m_nBeepChannel != -1)
        m_BeepPlayer.Destroy();
    FreeHybridRecords();
}

// ---- Notifications ----

void CMMHybridClientCtrl::Notify(uint32_t id, LPARAM value)
{
    // Audio controller steps that call the virtual Notify land here, so their events are dropped,
    // not queued, before call state 3. m_bUngatedNotify lifts this for the leave steps.
    if (m_nCallState == HYBRID_CALL_JOINED || m_bUngatedNotify)
        CMMAudioClientCtrl::Notify(id, value);
}

void CMMHybridClientCtrl::NotifyHost(uint32_t id, LPARAM value)
{
    // The qualified call skips the override above. SessionInfoUpdate depends on that: it announces
    // the join before OnCallResult sets call state 3.
    CMMAudioClientCtrl::Notify(id, value);
}

void CMMHybridClientCtrl::SinkNotify(uint32_t id, uint32_t value)
{
    // The values are captured by copy, since the host may run the call after this method has
    // returned.
    TellHybridSink([id, value](IMmHybridClientSink& sink) { sink.OnNotify(id, value); });
}

void CMMHybridClientCtrl::SinkRoster(uint32_t nodeId, uint32_t id)
{
    TellHybridSink([nodeId, id](IMmHybridClientSink& sink) { sink.OnRosterNotify(nodeId, id); });
}

void CMMHybridClientCtrl::SinkMute(uint32_t nodeId, uint32_t id)
{
    TellHybridSink([nodeId, id](IMmHybridClientSink& sink) { sink.OnMuteNotify(nodeId, id); });
}

// m_bMutedBySelf counts only while the microphone is muted; an unmuted microphone gives the same
// answer whoever muted it last.
uint32_t CMMHybridClientCtrl::OwnMuteNotification() const
{
    if (!m_bMicMuted)
        return MM_NOTIFY_MIC_UNMUTED;
    return m_bMutedBySelf ? MM_NOTIFY_MIC_MUTED_BY_SELF : MM_NOTIFY_MIC_MUTED_BY_HOST;
}

// ---- Settings and devices ----

void CMMHybridClientCtrl::LoadSettingInfo()
{
    if (m_bEnrool) {
        AudioTrace(0, L"CMMHybridClientCtrl::LoadSettingInfo() Can not reload setting for already join session");
        return;
    }
    // Comes first, so that the hybrid's assignments below replace whatever this leaves in the same
    // fields.
    ReadSharedSettings();
    // IndicateStatus reads this: 0 keeps the prober's status off the panel, and a missing registry
    // value counts as on.
    m_nNetworkIndication = ReadRegistryInt(kSettingsSubkey, L"Audio_Network_Indication", 1);
    // Always full duplex, always iLBC.
    m_bHalfSpeakMode = 0;
    m_byCodecMode = AUDIO_CODEC_ILBC;
    m_VADLevel = ReadRegistryInt(kSettingsSubkey, L"Audio_VAD_LEVEL", 1);
    m_bNRLevel = ReadRegistryInt(kSettingsSubkey, L"Audio_NR_LEVEL", 2);
    FinishSettings(L"meeting initial option: m_bVADLevel %d, m_bNRLevel %d");
}

// The engine gets one more playback channel, into which the beep player
// plays the mute and unmute sounds.
void CMMHybridClientCtrl::OpenEngine()
{
    if (!m_pAudioGIPSChannel)
        return;
    // If Open leaves this at -1, the beep player gets no owner and the destructor skips its
    // Destroy.
    int channel = -1;
    m_pAudioGIPSChannel->Open(m_VADLevel, 0, 1, &channel);
    m_nBeepChannel = channel;
    if (channel != -1)
        m_BeepPlayer.SetOwner(m_pAudioGIPSChannel, kBeepPlaybackIndex);
    // Format and sound are set even without a beep channel; a missing resource just leaves sound 0
    // unset.
    m_BeepPlayer.SetFormat(kBeepPayloadType, kBeepIntervalMs, kBeepTimestampPerMs, kBeepBytesPerPacket);
    const void* sound = nullptr;
    DWORD size = 0;
    if (FindModuleResource(L"PCM", kBeepResourceId, &sound, &size))
        m_BeepPlayer.SetSound(0, sound, size);
}

void CMMHybridClientCtrl::SetPlayback(int on)
{
    if (on) {
        CMMAudioClientCtrl::SetPlayback(1);
        m_BeepPlayer.Reset();
        return;
    }
    // Switching off does not go through the audio controller's SetPlayback. The beep player is
    // stopped before the engine's playback under it.
    m_bPlayback = 0;
    m_PlaybackChannelTable.Reset();
    m_BeepPlayer.Stop();
    if (m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->StopPlayBack();
}

void CMMHybridClientCtrl::OnMicrophoneLevel(int level)
{
    if (m_bInitFlag)
        CMMAudioClientCtrl::OnMicrophoneLevel(level);
}

void CMMHybridClientCtrl::OnSpeakerLevel(int level)
{
    if (m_bInitFlag)
        CMMAudioClientCtrl::OnSpeakerLevel(level);
}

// The panel's mute button: the hybrid posts no 31030 for it.
int CMMHybridClientCtrl::MuteSelf(int mute)
{
    // The operation takes an array of node ids, so the own id is passed as a one-element list,
    // marked as muted by self.
    uint32_t node = m_dwNodeID;
    MMDisableMicrophone(&node, 1, static_cast<uint32_t>(mute), 1);
    return 0;
}

// The prober's network status colours the panel's meters, unless the user
// turned the indication off.
void CMMHybridClientCtrl::IndicateStatus(int status)
{
    // Held from the null test to the last use, so code that changes the panel under this lock
    // cannot remove it in between.
    CAudioAutoLock guard(m_panelLock);
    if (!m_pAudioUIPanel) {
        AudioTrace(0, L"IndicateStatus error,m_pAudioUIPanel=0\n");
        return;
    }
    if (!m_bInitFlag) {
        AudioTrace(0, L"IndicateStatus error,m_bInitFlag=0\n");
        return;
    }
    if (!m_nNetworkIndication) {
        AudioTrace(0, L"IndicateStatus error,m_bEnableIndication=0\n");
        return;
    }
    m_pAudioUIPanel->SetNetworkStatus(status);
}

int CMMHybridClientCtrl::PanelNetworkStatus()
{
    CAudioAutoLock guard(m_panelLock);
    return m_pAudioUIPanel ? m_pAudioUIPanel->NetworkStatus() : -1;
}

// ---- Host options ----

int CMMHybridClientCtrl::MMSetOption(uint32_t code, int32_t* value)
{
    if (!value)
        return 0;
    // Speaker mode is traced and dropped, because the hybrid is fixed to full duplex; MMGetOption
    // accordingly reports 0 whatever was set.
    if (code != AUDIO_OPTION_SPEAKER_MODE)
        return CMMAudioClientCtrl::MMSetOption(code, value);
    AudioTrace(0, L"CMMHybridClientCtrl::MMSetOption() option_type %d , value :%d", static_cast<int>(code),
               static_cast<int>(*value));
    AudioTrace(0, L"SetOption - AUDIO_OPTION_SPEAKER_MODE == %d", static_cast<int>(*value));
    return 0;
}

int CMMHybridClientCtrl::MMGetOption(uint32_t code, int32_t* value)
{
    if (!value)
        return 0;
    switch (code) {
    case AUDIO_OPTION_SPEAKER_MODE:
        *value = 0;
        return 0;
    case AUDIO_OPTION_AUDIO_CODEC:
        *value = AUDIO_CODEC_ILBC;
        return 0;
    default:
        return CMMAudioClientCtrl::MMGetOption(code, value);
    }
}

int CMMHybridClientCtrl::WriteRecorderMarker()
{
    // With a codec the recorder cannot tell, no marker is written and the caller gets 1.
    if (!RecorderTakesCodec())
        return 1;
    return CMMAudioClientCtrl::WriteRecorderMarker();
}

void CMMHybridClientCtrl::OnChanged_Option(int32_t count, const MmOptionRecord* records)
{
    if (!records || count < 1)
        return;
    // Records are applied in order, so of two speaker limits in one change the later stays in the
    // registry. A codec record is only traced.
    for (int32_t i = 0; i < count; ++i) {
        const MmOptionRecord& record = records[i];
        if (record.wCode == MM_OPTION_SPEAKER_NUM_MODE) {
            AudioTrace(0, L"change SPEAKER_NUM_MODE to %d ", record.wValue);
            WriteRegistryInt(kSettingsSubkey, L"Audio_Option_Mic_Number", record.wValue);
        } else if (record.wCode == MM_OPTION_AUDIO_CODEC_MODE) {
            AudioTrace(0, L"change AUDIO_CODEC_MODE to %d ", record.wValue);
        }
    }
}

int CMMHybridClientCtrl::MMDestroyPanelWhenEndConf()
{
    AudioTrace(0, L"CMMHybridClientCtrl::MMDestroyPanelWhenEndConf() ");
    return DestroyPanelWhenEndConf();
}

int CMMHybridClientCtrl::MMSetCanUnMuteSelfAnyTime(uint32_t canUnmute)
{
    AudioTrace(0, L"CMMHybridClientCtrl::MMSetCanUnMuteSelfAnyTime %d", static_cast<int>(canUnmute));
    return CMMAudioClientCtrl::MMSetCanUnMuteSelfAnyTime(canUnmute);
}

int CMMHybridClientCtrl::MMSetBeepType(uint8_t beepType, uint32_t beepFlag)
{
    AudioTrace(0, L"CMMHybridClientCtrl::MMSetBeepType %d, %d", beepType, static_cast<int>(beepFlag));
    // Nothing is sent from here; both values wait until BeepWord packs them.
    m_byBeepType = beepType;
    m_dwBeepFlag = beepFlag;
    return 0;
}

uint32_t CMMHybridClientCtrl::BeepWord() const
{
    // Widened before the shift, so a type of 0x80 or more cannot run into the sign bit of an int.
    uint32_t word = static_cast<uint32_t>(m_byBeepType) << kBeepTypeShift;
    // Bit 30 is also bit 6 of the type, and the flag wins: type 0x41 with flag 0 gives 0x01000000,
    // type 1 with any nonzero flag gives 0x41000000.
    return m_dwBeepFlag ? word | kBeepFlagBit : word & ~kBeepFlagBit;
}

int CMMHybridClientCtrl::MMEnableUnmute(uint32_t enable)
{
    AudioTrace(0, L"CMMHybridClientCtrl::MMEnableUnmute %d", static_cast<int>(enable));
    m_bUnmuteEnabled = static_cast<int>(enable);
    // Passing false means that turning unmuting off leaves the box of an unmuted user untouched;
    // only a muted box is disabled at once.
    RefreshPanelMuteBox(false);
    return 0;
}

// The panel's mute box as the unmute rules allow it. An unmuted box is
// enabled at a join; while unmuting is off it is otherwise left as it is.
void CMMHybridClientCtrl::RefreshPanelMuteBox(bool atJoin)
{
    CAudioAutoLock guard(m_panelLock);
    if (!m_pAudioUIPanel)
        return;
    if (!m_bMicMuted) {
        if (m_bUnmuteEnabled || atJoin)
            m_pAudioUIPanel->SetMicrophoneMuteEx(1, 0);
        return;
    }
    // Example: muted by the host with m_bCanUnMuteSelfAnyTime 0 gives a disabled, ticked box;
    // muted by self gives an enabled one, provided unmuting is on.
    bool mayUnmute = m_bUnmuteEnabled && (m_bMutedBySelf || m_bCanUnMuteSelfAnyTime);
    m_pAudioUIPanel->SetMicrophoneMuteEx(mayUnmute ? 1 : 0, 1);
}

int CMMHybridClientCtrl::MMEnableASN(uint32_t enable)
{
    AudioTrace(0, L"CMMHybridClientCtrl::MMEnableASN %d", static_cast<int>(enable));
    // OnSelectChange checks this: at 0 it still fills the matched-user record but does not tell
    // the host.
    m_bASNEnabled = static_cast<int>(enable);
    return 1;
}

// ---- Controller window ----

// The audio controller's window, and while the host window lives the
// controller stays initialised after its own window is gone.
bool CMMHybridClientCtrl::ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                               LRESULT& result, DWORD mapId)
{
    bool handled = CMMAudioClientCtrl::ProcessWindowMessage(window, message, wParam, lParam, result, mapId);
    // Only the main message map's WM_DESTROY touches the flag; the audio controller has already
    // handled the message by then.
    if (mapId != 0 || message != WM_DESTROY)
        return handled;
    m_bInitFlag = 0;
    if (m_hHostWnd && IsWindow(m_hHostWnd)) {
        AudioTrace(0, L"CMMHybridClientCtrl::OnDestroy m_UIpanelWnd is Window");
        m_bInitFlag = 1;
    }
    return handled;
}
