// Microphone floor of the audio controller. The floor operations are not
// built yet: they refuse (or do nothing) after their trace. The handlers that
// apply received floor, mute and presenter changes keep the state that the
// roster, the channels and the join read (who holds the floor with which
// speaker channel, the own speaker and mute flags, the presenter marks); the
// host is not told of these changes yet and the engine is not switched.
#include "MMAudioClientCtrl.h"
#include "AudioMedia.h"

// ---- Floor operations ----

int CMMAudioClientCtrl::MMGrabMicrophone(uint32_t, uint32_t muteBeforeActive)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMGrabMicrophone() MuteBeforeActive %d sessionID %d",
               static_cast<int>(muteBeforeActive), static_cast<int>(m_dwSessionID));
    return -1;
}

int CMMAudioClientCtrl::RequestMicrophone(uint32_t start)
{
    AudioTrace(0, L"CMMAudioClientCtrl::RequestMicrophone() bStart %d sessionID %d", static_cast<int>(start),
               static_cast<int>(m_dwSessionID));
    return -1;
}

int CMMAudioClientCtrl::MMGiveupMicrophone(uint32_t)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMGiveupMicrophone() sessionID: %d confID %d",
               static_cast<int>(m_dwSessionID), static_cast<int>(m_dwConfID));
    return -1;
}

int CMMAudioClientCtrl::PassMicrophone(uint32_t* nodeIds, int32_t count, uint32_t muteBeforeActive)
{
    return PassMicrophoneList(nodeIds, count, 1, muteBeforeActive);
}

int CMMAudioClientCtrl::PassMicrophoneList(uint32_t* nodeIds, int32_t count, uint32_t needMute,
                                           uint32_t muteBeforeActive)
{
    if (!nodeIds || count < 1)
        return 0;
    for (int32_t i = 0; i < count; ++i)
        MMPassMicrophone_1(nodeIds[i], needMute, muteBeforeActive);
    return 0;
}

int CMMAudioClientCtrl::MMPassMicrophone_1(uint32_t nodeId, uint32_t needMute, uint32_t muteBeforeActive)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMPassMicrophone_1(), nodeID %d, bNeedMute %d, MuteBeforeActive %d "
                  L"sessionID %d",
               static_cast<int>(nodeId), static_cast<int>(needMute), static_cast<int>(muteBeforeActive),
               static_cast<int>(m_dwSessionID));
    return -1;
}

int CMMAudioClientCtrl::PassBackMicrophone(uint32_t*, int32_t)
{
    return 0;
}

int CMMAudioClientCtrl::PassBackAndGrabMicrophone(uint32_t passBackNodeId, uint32_t muteBeforeActive)
{
    if (passBackNodeId == m_dwNodeID)
        return -1;
    if (passBackNodeId == 0)
        return MMGrabMicrophone(0, muteBeforeActive);
    return 0;
}

int CMMAudioClientCtrl::MMRaiseHander(uint32_t value)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMRaiseHander %d , is now disable", static_cast<int>(value));
    return 0;
}

int CMMAudioClientCtrl::MMDisableAllMicrophone(uint32_t)
{
    return 0;
}

int CMMAudioClientCtrl::DisableMicrophone(uint32_t* nodeIds, int32_t count, uint32_t mute)
{
    return MMDisableMicrophone(nodeIds, count, mute, 0);
}

int CMMAudioClientCtrl::MMDisableMicrophone(uint32_t* nodeIds, int32_t count, uint32_t mute, uint32_t bySelf)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMDisableMicrophone() id %d lNum %d  bMute %d BySelf %d sessionID %d",
               nodeIds && count > 0 ? static_cast<int>(nodeIds[0]) : 0, static_cast<int>(count),
               static_cast<int>(mute), static_cast<int>(bySelf), static_cast<int>(m_dwSessionID));
    return m_pSessionClientCtrl ? 0 : -1;
}

int CMMAudioClientCtrl::MMDisableMicrophoneEx(uint32_t*, int32_t, uint32_t, uint32_t)
{
    return m_pSessionClientCtrl ? 0 : -1;
}

int CMMAudioClientCtrl::GetCurrentSpeaker(uint32_t*, int32_t* count)
{
    if (count)
        *count = 0;
    return 0;
}

int CMMAudioClientCtrl::MMSetPresenter(uint32_t)
{
    return -1;
}

// ---- Received changes ----

void CMMAudioClientCtrl::OnChanged_Host(PUserInfo info, uint32_t bHost)
{
    if (bHost && info && info->dwUserID == m_dwUserID)
        m_bHost = 1;
}

void CMMAudioClientCtrl::OnChanged_Presenter(PUserInfo info, uint32_t bSet)
{
    if (!info)
        return;
    AudioTrace(0, L"OnChanged_Presenter userID %d, %d", static_cast<int>(info->dwUserID), bSet ? 1 : 0);
    if (!bSet) {
        info->byPresenterMark = PRESENTER_MARK_OTHER;
        return;
    }
    for (PUserInfo user = m_UserInfoList.First(); user; user = m_UserInfoList.Next(user->dwUserID)) {
        if (user->byPresenterMark == PRESENTER_MARK_PRESENTER) {
            user->byPresenterMark = PRESENTER_MARK_OTHER;
            break;
        }
    }
    info->byPresenterMark = PRESENTER_MARK_PRESENTER;
}

void CMMAudioClientCtrl::Onchanged_Speaker(PUserInfo info, uint32_t bSpeaker, uint32_t channelID,
                                           uint32_t muteBeforeActive)
{
    if (!info)
        return;
    AudioTrace(0, L"Onchanged_Speaker: userID: %d, changed: %d , mutebeforeActive: %d ",
               static_cast<int>(info->dwUserID), static_cast<int>(bSpeaker), static_cast<int>(muteBeforeActive & 0xFF));
    bool own = info->dwUserID == m_dwUserID;
    if (bSpeaker) {
        m_SpeakerInfoManager.Add(info->dwUserID, info->dwNodeID, static_cast<uint8_t>(channelID), 1);
        info->bMicGranted = 1;
        info->bSpeaker = 1;
        info->byChannelID = static_cast<uint8_t>(channelID);
        if (own) {
            m_bWasSpeaker = 1;
            m_bSpeakerShown = 1;
            if (!m_bSpeaker) {
                m_bSpeaker = 1;
                ChangeChannel(1);
            }
        }
        return;
    }
    m_SpeakerInfoManager.Remove(info->dwNodeID);
    info->bMicGranted = 0;
    info->bSpeaker = 0;
    m_dwLastRemovedSpeaker = info->dwUserID;
    if (own) {
        m_bSpeakerShown = 0;
        if (m_bSpeaker) {
            m_bSpeaker = 0;
            ChangeChannel(0);
        }
    }
}

void CMMAudioClientCtrl::OnChanged_Mute(PUserInfo info, uint32_t bMute, uint32_t bySelf)
{
    if (!info)
        return;
    if (info->dwUserID == m_dwUserID) {
        m_bMicMuted = bMute ? 1 : 0;
        m_bMutedBySelf = bySelf ? 1 : 0;
    }
    if (!bMute)
        info->byMuteState = MUTE_STATE_UNMUTED;
    else
        info->byMuteState = bySelf ? MUTE_STATE_BY_SELF : MUTE_STATE_BY_HOST;
    m_SpeakerInfoManager.SetMuteFlag(info->dwNodeID, bMute ? 1 : 0, bySelf ? 1 : 0);
}

// After the records of a speaker PDU: the granted flags follow what the
// speaker PDUs established, and the session's speaker state is known.
void CMMAudioClientCtrl::AfterSpeakerPDU()
{
    for (PUserInfo info = m_UserInfoList.First(); info; info = m_UserInfoList.Next(info->dwUserID))
        info->bMicGranted = info->bSpeaker;
    AfterFloorChange();
    m_bSpeakerStateKnown = 1;
}
