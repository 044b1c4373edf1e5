// The hybrid controller's microphone: its user mutes and unmutes only his own
// node, hears a beep when his microphone changes while playout is on, and
// becoming presenter unmutes him without taking a floor (everyone speaks).
// Received speaker and mute changes are applied as the audio controller does,
// without the host sink, and reach the host only once the call is answered.
//
// No lock, as for the audio controller's floor: the host's thread runs the
// operations and the session library's callback thread the handlers.
#include "MMHybridClientCtrl.h"
#include "AudioMedia.h"
#include "AudioUIPanel.h"

#include <vector>

namespace {

int Int(uint32_t value)
{
    return static_cast<int>(value);
}

} // namespace

// ---- Own microphone ----

int CMMHybridClientCtrl::MMDisableMicrophoneEx(uint32_t* nodeIds, int32_t count, uint32_t mute, uint32_t bySelf)
{
    return MMDisableMicrophone(nodeIds, count, mute, bySelf);
}

int CMMHybridClientCtrl::MMDisableMicrophone(uint32_t* nodeIds, int32_t count, uint32_t mute, uint32_t bySelf)
{
    AudioTrace(0, L"CMMHybridClientCtrl::MMDisableMicrophone() id %d lNum %d  bMute %d BySelf %d sessionID %d",
               nodeIds && count > 0 ? Int(nodeIds[0]) : 0, Int(count), Int(mute), Int(bySelf), Int(m_dwSessionID));
    if (!m_pSessionClientCtrl)
        return -1;
    if (!nodeIds || count < 1)
        return 0;
    std::vector<MmMuteRecord> records;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t node = nodeIds[i];
        if (node != m_dwNodeID) {
            AudioTrace(0, L"CMMHybridClientCtrl::MMDisableMicrophone(%d) error, do not support mute other", Int(node));
            continue;
        }
        if (ApplyOwnDisable(mute, bySelf))
            AppendMuteRecords(records, node, mute, bySelf != 0);
    }
    SendMutePDU(records);
    return 0;
}

// The own node's part of MMDisableMicrophone: false when the unmute is not
// allowed (unmuting switched off, or the host muted this user and he may not
// lift it himself), and then no record goes out. The panel's box shows the
// result as a join does: enabled when unmuted, else as the unmute rules allow.
bool CMMHybridClientCtrl::ApplyOwnDisable(uint32_t mute, uint32_t bySelf)
{
    if (mute) {
        if (!m_bMicMuted)
            BeepWhilePlaying();
        m_bMicMuted = 1;
        m_bMutedBySelf = bySelf ? 1 : 0;
        SetRecord(0);
        if (m_bSpeaker)
            SendKeepAlive(4);
        TellOwnMute(bySelf ? MM_NOTIFY_MIC_MUTED_BY_SELF : MM_NOTIFY_MIC_MUTED_BY_HOST);
        RefreshPanelMuteBox(true);
        return true;
    }
    if (!m_bUnmuteEnabled) {
        AudioTrace(0, L"CMMHybridClientCtrl::MMDisableMicrophone() unmute is disabled");
        return false;
    }
    if (!m_bCanUnMuteSelfAnyTime && bySelf && !m_bPresenter && !m_bMutedBySelf && m_bMicMuted) {
        RefreshPanelMuteBox(true);
        return false;
    }
    if (m_bMicMuted)
        BeepWhilePlaying();
    m_bMicMuted = 0;
    SetRecord(1);
    m_bMutedBySelf = 0;
    TellOwnMute(MM_NOTIFY_MIC_UNMUTED);
    RefreshPanelMuteBox(true);
    return true;
}

// The own mute state reaches the host (window and sink) only in the meeting.
void CMMHybridClientCtrl::TellOwnMute(uint32_t id)
{
    if (m_nCallState != HYBRID_CALL_JOINED)
        return;
    Notify(id, m_dwNodeID);
    SinkMute(m_dwNodeID, id);
}

void CMMHybridClientCtrl::BeepWhilePlaying()
{
    if (m_bPlayback)
        m_BeepPlayer.StartPlay(0);
}

// ---- Presenter ----

// Becoming presenter lifts the own mute; no floor is taken, everyone speaks.
int CMMHybridClientCtrl::MMSetPresenter(uint32_t presenter)
{
    AudioTrace(0, L"CMMHybridClientCtrl::MMSetPresenter() bIsPresent %d", Int(presenter));
    m_bPresenter = presenter ? 1 : 0;
    if (!CanSendCommand())
        return -1;
    PUserInfo own = OwnRecord();
    if (!presenter) {
        if (!own)
            return 0;
        own->byPresenterMark = PRESENTER_MARK_OTHER;
        SendPresenterPDU(0);
        return 0;
    }
    ClearPresenterMark();
    if (!own)
        return 0;
    own->byPresenterMark = PRESENTER_MARK_PRESENTER;
    own->byMuteState = MUTE_STATE_UNMUTED;
    TellOwnMute(MM_NOTIFY_MIC_UNMUTED);
    m_bMutedBySelf = 0;
    m_bMicMuted = 0;
    if (m_bSpeaker)
        SetRecord(1);
    {
        CAudioAutoLock guard(m_panelLock);
        if (m_pAudioUIPanel) {
            m_pAudioUIPanel->SetMicrophoneMute(0);
            m_pAudioUIPanel->SetMicrophoneMuteEx(1, 0);
        }
    }
    SendPresenterPDU(1);
    return 0;
}

// ---- Received changes ----

void CMMHybridClientCtrl::Onchanged_Speaker(PUserInfo info, uint32_t bSpeaker, uint32_t channelID,
                                            uint32_t muteBeforeActive)
{
    if (!info)
        return;
    AudioTrace(0, L"Onchanged_Speaker: userID: %d, changed: %d , mutebeforeActive: %d ", Int(info->dwUserID),
               Int(bSpeaker), Int(muteBeforeActive & 0xFF));
    if (IsDuplicateOwnSpeaker(*info, bSpeaker))
        return;
    bool own = info->dwUserID == m_dwUserID;
    if (bSpeaker) {
        AddHybridSpeaker(info, channelID);
        if (own)
            StartOwnSpeaker();
        return;
    }
    RemoveHybridSpeaker(info);
    if (own)
        StopOwnSpeaker();
}

void CMMHybridClientCtrl::AddHybridSpeaker(PUserInfo info, uint32_t channelID)
{
    uint32_t node = info->dwNodeID;
    AudioTrace(0, L"add new speaker %hs NodeId: %d UserID: %d, channel id: %d", info->strName.c_str(), Int(node),
               Int(info->dwUserID), Int(channelID));
    m_SpeakerInfoManager.Add(info->dwUserID, node, static_cast<uint8_t>(channelID), 1);
    info->bMicGranted = 1;
    info->bSpeaker = 1;
    info->byChannelID = static_cast<uint8_t>(channelID);
    Notify(node == m_dwNodeID && m_bSpeakerShown ? MM_NOTIFY_OWN_SPEAKER : MM_NOTIFY_SPEAKER_ADDED, node);
}

void CMMHybridClientCtrl::RemoveHybridSpeaker(PUserInfo info)
{
    uint32_t node = info->dwNodeID;
    AudioTrace(0, L"remove speaker %hs nodeId: %d userID: %d, channel id: %d", info->strName.c_str(), Int(node),
               Int(info->dwUserID), info->byChannelID);
    m_SpeakerInfoManager.Remove(node);
    info->bMicGranted = 0;
    info->bSpeaker = 0;
    m_dwLastRemovedSpeaker = info->dwUserID;
    Notify(MM_NOTIFY_SPEAKER_REMOVED, node);
    FreePlayoutOf(info->dwUserID);
}

// The user's playback channel is given up before its playout stops, so the
// receive path cannot start it again for this user in between.
void CMMHybridClientCtrl::FreePlayoutOf(uint32_t userId)
{
    uint8_t index = PLAYBACK_INDEX_NONE;
    if (!m_PlaybackChannelTable.Touch(userId, &index))
        return;
    m_PlaybackChannelTable.Remove(userId);
    if (index < MAX_SPEAKER_NUM && m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->StopPlayBack_Ex(index);
}

// Applied to the roster and the speaker table; the host learns of other
// users' mute changes only through MMGetMuteStatus.
void CMMHybridClientCtrl::OnChanged_Mute(PUserInfo info, uint32_t bMute, uint32_t bySelf)
{
    if (!info)
        return;
    uint32_t node = info->dwNodeID;
    if (info->dwUserID == m_dwUserID)
        ApplyReceivedHybridOwnMute(bMute, bySelf);
    RecordMuteState(*info, bMute, bySelf);
    if (bMute)
        FreePlayoutOf(info->dwUserID);
    m_SpeakerInfoManager.SetMuteFlag(node, bMute ? 1 : 0, bySelf ? 1 : 0);
}

void CMMHybridClientCtrl::ApplyReceivedHybridOwnMute(uint32_t bMute, uint32_t bySelf)
{
    if ((m_bMicMuted != 0) != (bMute != 0))
        BeepWhilePlaying();
    m_bMicMuted = bMute ? 1 : 0;
    m_bMutedBySelf = bySelf ? 1 : 0;
    if (m_pAudioGIPSChannel && m_bSpeaker)
        SetRecord(bMute ? 0 : 1);
    RefreshPanelMuteBox(true);
    uint32_t set = !bMute ? 0 : bySelf ? MM_ROLE_MUTE_BITS : MM_ROLE_MIC_MUTED;
    ChangeOwnRole(set, MM_ROLE_MUTE_BITS & ~set);
}
