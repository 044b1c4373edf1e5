// The telephony side of a hybrid meeting, and the commands and roster
// changes as the hybrid applies them (no floor: everyone speaks). The call: after the VoIP join the host has
// the controller ask the telephony service for the call (PDU 174); the
// service's answer (PDU 253) either puts the user in the meeting for the host
// (call state 3: join, user and mute notifications, own user a speaker, the
// prober runs) or gives the session up.
//
// MMCallMediaServer runs on the host's UI thread; the answer arrives on the
// session library's command thread, inside its callback: the session object
// given up then is only taken out of reach here and destroyed on the host's
// thread (UnInitialize).
#include "MMHybridClientCtrl.h"
#include "AudioJitterProber.h"
#include "AudioMedia.h"
#include "MmAudioApi.h"
#include "MmPduDecoder.h"
#include "MmRosterInfo.h"
#include "SelectChangePdu2.h"

#include <climits>
#include <memory>

namespace {

// The call-in user id in the result's third text: optional blanks and a
// sign, then decimal digits up to the first other character; 0 without
// digits, and the nearest bound for a number outside 32 bits.
int32_t ParseCallInUserId(const std::string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    const long long limit = negative ? -static_cast<long long>(INT32_MIN) : INT32_MAX;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value >= limit) {
            value = limit;
            break;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

} // namespace

int CMMHybridClientCtrl::MMCallMediaServer(const MmHostMediaSessionInfo* info)
{
    AudioTrace(0, L"CMMHybridClientCtrl::MMCallMediaServer enter");
    if (!m_bEnrool || !m_pSessionClientCtrl || !info)
        return 0;
    AudioTrace(0, L"  info->dwHybridEnabled %d; \t\t\tinfo->dwTavrinConfId %ls; \t\t\tinfo->dwVersion %d; "
                  L"\t\t\tinfo->strAppSrvAddr %ls ",
               static_cast<int>(info->dwHybridEnabled), info->dwTavrinConfId ? info->dwTavrinConfId : L"",
               static_cast<int>(info->dwVersion), info->strAppSrvAddr ? info->strAppSrvAddr : L"");
    // The request always carries call model 0.
    std::unique_ptr<MmMediaSessionInfo> call(MakeMediaRecord(*info, false));
    if (!call)
        return 0;
    CMmPduTavrinCall pdu;
    if (pdu.Encode(call.get()))
        pdu.SendTo(m_pSessionClientCtrl, m_dwSessionID);
    return 0;
}

void CMMHybridClientCtrl::OnReceiveCommand(uint32_t, uint32_t length, const uint8_t* data)
{
    // A call result of a session given up would tell the host it is back.
    CSessionCallback callback(*this, L"command");
    if (!callback.Entered())
        return;
    std::unique_ptr<CMmPdu> pdu(MmDecodeCommand(length, data));
    if (!pdu) {
        AudioTrace(0, L"ERROR, Receive Command: no memory to decode a command of %d bytes", static_cast<int>(length));
        return;
    }
    switch (pdu->GetType()) {
    case MMMSG_TYPE_TAVRIN_CALL_RESULT:
        if (auto* result = dynamic_cast<CMmPduTavrinCallResult*>(pdu.get()))
            OnCallResult(*result);
        return;
    case MMMSG_TYPE_SELECT_CHANGE:
        if (auto* select = dynamic_cast<CSelectChangePdu2*>(pdu.get()))
            OnSelectChange(*select);
        return;
    case MMMSG_TYPE_AUDIO_SPEAKER:
        // No floor: everyone speaks from the call result or the roster add on.
        if (auto* speaker = dynamic_cast<CMmPduAudioSpeaker*>(pdu.get()))
            AudioTrace(0, L"Receive Command: MMMSG_TYPE_AUDIO_SPEAKER %d ", speaker->m_byCount);
        return;
    case MMMSG_TYPE_PROBER_REPORT:
        return;
    case MMMSG_TYPE_QDS_APP_PAUSE_REPORT:
        AudioTrace(0, L"Receive Command: unknow type %d", pdu->GetType());
        return;
    default:
        DispatchCommand(*pdu);
        return;
    }
}

void CMMHybridClientCtrl::OnSelectChange(const CSelectChangePdu2& pdu)
{
    m_MatchedUsers.dwCount = 0;
    for (uint32_t& node : m_MatchedUsers.dwNodeIds)
        node = 0;
    if (pdu.IsDecoded() && pdu.m_changeInfo) {
        for (const SelectChangeInfo& entry : *pdu.m_changeInfo) {
            if (entry.dwMark != 0)
                continue;
            PUserInfo info = m_UserInfoList.Find(static_cast<uint32_t>(entry.userId));
            if (!info)
                continue;
            if (m_MatchedUsers.dwCount < kMatchedUserNodes)
                m_MatchedUsers.dwNodeIds[m_MatchedUsers.dwCount++] = info->dwNodeID;
            m_MatchedUsers.dwValue = entry.dwValue;
            m_MatchedUsers.dwCallInUserID = m_dwCallInUserID;
        }
    }
    if (!m_bNotifyEnabled || m_nCallState != HYBRID_CALL_JOINED || !m_bASNEnabled)
        return;
    NotifyHost(MM_NOTIFY_SESSION_SELECT, reinterpret_cast<LPARAM>(&m_MatchedUsers));
    // The host reads its own copy: it may do so after the controller has gone.
    MmMatchedUserInfo matched = m_MatchedUsers;
    TellHybridSink([matched](IMmHybridClientSink& sink) { sink.OnSessionSelect(&matched); });
}

// ---- Roster ----

void CMMHybridClientCtrl::OnRosterChanged(int32_t action, CMmRosterInfo* items, uint32_t count)
{
    CSessionCallback callback(*this, L"roster change");
    if (!callback.Entered())
        return;
    ApplyRosterChange(action, items, count);
    // Everyone speaks, so a modem link's send rate follows the roster.
    if ((action == MM_SESSION_CHANGE_ADD || action == MM_SESSION_CHANGE_REMOVE) && m_bModem)
        AdjustModemBandwidth(m_bModem, &m_nModemSpeakerCount, GetOtherSpeakerCount(), ControllerKind());
}

// A departing speaker's channel is given back in the own speaker table
// only: every client applies the same roster change, so nothing is passed
// back or grabbed, which audio peers in a mixed meeting would apply.
void CMMHybridClientCtrl::OnRosterRemove(const CMmRosterInfo* items, uint32_t count)
{
    AudioTrace(0, L"Roster remove");
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t userId = items[i].GetUserId();
        PUserInfo info = FindDeparting(userId);
        if (!info)
            continue;
        uint8_t channel = SPEAKER_CHANNEL_NONE;
        if (info->bSpeaker && m_SpeakerInfoManager.GetValidChannelID(userId, 0, &channel))
            Onchanged_Speaker(info, 0, channel, 0);
        TellNodeLeaving(info->dwNodeID);
        FreePlayoutOf(userId);
        delete m_UserInfoList.Remove(userId);
    }
}

void CMMHybridClientCtrl::OnUserStateChanged(PUserInfo info, uint32_t oldRole, uint32_t newRole)
{
    CMMAudioClientCtrl::OnUserStateChanged(info, oldRole, newRole);
    if (info && ((oldRole ^ newRole) & MM_ROLE_DATA_CHANNEL))
        OnChanged_DataChannel(info, newRole & MM_ROLE_DATA_CHANNEL);
}

void CMMHybridClientCtrl::OnChanged_DataChannel(PUserInfo info, uint32_t bChanged)
{
    AudioTrace(0, L"CMMHybridClientCtrl::OnChanged_DataChannel(), bChanged %d, nodeID %d,  userID : %d , sessionID %d, userName %hs",
               static_cast<int>(bChanged), static_cast<int>(info->dwNodeID), static_cast<int>(info->dwUserID),
               static_cast<int>(m_dwSessionID), info->strName.c_str());
    if (m_VOIPSessionType != VOIP_SESSION_TYPE_HYBRID)
        return;
    Notify(bChanged ? MM_NOTIFY_DATA_CHANNEL_ON : MM_NOTIFY_DATA_CHANNEL_OFF, info->dwNodeID);
}

void CMMHybridClientCtrl::OnCallResult(const CMmPduTavrinCallResult& result)
{
    AudioTrace(0, L"Call Tavrin server result %d, m_hybridCallModel %d", static_cast<int>(result.m_dwResult),
               static_cast<int>(m_hybridCallModel));
    if (result.m_dwResult != 0) {
        // The session is given up, as at a leave: the timers stop (the detect
        // tick would ask the panel, every 120 ms, for a feed there is no
        // session for) and the recorder's feed ends with it.
        StopAllTimers();
        StopRecorderFeed();
        StopJitterProber();
        m_dwLastError = result.m_dwResult;
        SessionFailure();
        return;
    }
    // An answer without the record cannot say which call it answers.
    const MmMediaSessionInfo* media = result.m_pMediaSessionInfo;
    if (!media || media->dwCallModel != m_hybridCallModel) {
        AudioTrace(0, L"Call Tavrin result not mached %hs", media ? media->strThirdText.c_str() : "");
        return;
    }
    m_dwCallInUserID = static_cast<uint32_t>(ParseCallInUserId(media->strThirdText));
    SessionInfoUpdate();
    m_nCallState = HYBRID_CALL_JOINED;
    MakeOwnUserSpeaker();
    // A repeated answer restarts the prober: its timer stops before its
    // records are made anew.
    StopJitterProber();
    StartJitterProber();
}

// Everyone in a hybrid meeting speaks: the own user gets a speaker channel
// once the call is answered, the others when they join.
void CMMHybridClientCtrl::MakeOwnUserSpeaker()
{
    MakeSpeaker(m_UserInfoList.Find(m_dwUserID));
}

void CMMHybridClientCtrl::MakeSpeaker(PUserInfo info)
{
    if (!info)
        return;
    uint8_t channel = 0;
    if (m_SpeakerInfoManager.GetValidChannelID(info->dwUserID, 1, &channel))
        Onchanged_Speaker(info, 1, channel, 0);
}

int CMMHybridClientCtrl::SessionInfoUpdate()
{
    AudioTrace(0, L"CMMHybridClientCtrl::SessionInfoUpdate ");
    uint32_t joinId = m_nCallState == HYBRID_CALL_VOIP_JOINED ? MM_NOTIFY_FIRST_JOIN : MM_NOTIFY_REJOIN;
    NotifyHost(joinId, MM_JOIN_OK);
    SinkNotify(joinId, MM_JOIN_OK);
    NotifyHost(MM_NOTIFY_USER_PRESENT, m_dwNodeID);
    SinkRoster(m_dwNodeID, MM_NOTIFY_USER_PRESENT);
    uint32_t muteId = OwnMuteNotification();
    NotifyHost(muteId, m_dwNodeID);
    SinkMute(m_dwNodeID, muteId);
    return 1;
}

int CMMHybridClientCtrl::SessionFailure()
{
    AudioTrace(0, L"CMMHybridClientCtrl::SessionFailure ");
    LeaveAllChannel();
    if (m_pSessionClientCtrl && m_dwSessionID && m_bEnrool)
        m_pSessionClientCtrl->LeaveSession(m_dwSessionID, 0);
    // This runs inside the session's own callback while the engine's send
    // thread may be in SendData: sending stops, the session leaves the send
    // path's reach under m_lock, and the object is destroyed later on the
    // host's thread.
    StopSendingNow();
    EnterControllerLock();
    if (m_pSessionClientCtrl)
        m_pGivenUpSession = m_pSessionClientCtrl;
    m_pSessionClientCtrl = nullptr;
    LeaveControllerLock();
    m_dwSessionID = 0;
    if (m_nCallState == HYBRID_CALL_VOIP_JOINED) {
        NotifyHost(MM_NOTIFY_FIRST_JOIN, MM_JOIN_GIVEN_UP);
        SinkNotify(MM_NOTIFY_FIRST_JOIN, MM_HYBRID_SINK_CALL_FAILED);
    } else {
        NotifyHost(MM_NOTIFY_USER_GONE, m_dwNodeID);
        NotifyHost(MM_NOTIFY_REJOIN, MM_JOIN_GIVEN_UP);
        SinkRoster(m_dwNodeID, MM_NOTIFY_USER_GONE);
        SinkNotify(MM_NOTIFY_REJOIN, MM_HYBRID_SINK_CALL_FAILED);
    }
    m_nCallState = HYBRID_CALL_FAILED;
    return 1;
}

int CMMHybridClientCtrl::MMGetCallInUserID()
{
    if (m_nCallState != HYBRID_CALL_JOINED) {
        AudioTrace(0, L"CMMHybridClientCtrl::MMGetCallInUserID == 0");
        return 0;
    }
    AudioTrace(0, L"CMMHybridClientCtrl::MMGetCallInUserID == %d", static_cast<int>(m_dwCallInUserID));
    return static_cast<int>(m_dwCallInUserID);
}

int CMMHybridClientCtrl::MMGetMuteStatus(uint32_t nodeId)
{
    AudioTrace(0, L"CMMHybridClientCtrl::MMGetMuteStatus %d", static_cast<int>(nodeId));
    for (PUserInfo info = m_UserInfoList.First(); info; info = m_UserInfoList.Next(info->dwUserID)) {
        if (info->dwNodeID != nodeId)
            continue;
        if (info->byMuteState == MUTE_STATE_UNMUTED)
            return MM_NOTIFY_MIC_UNMUTED;
        return info->byMuteState == MUTE_STATE_BY_HOST ? MM_NOTIFY_MIC_MUTED_BY_HOST : MM_NOTIFY_MIC_MUTED_BY_SELF;
    }
    return MM_NOTIFY_MIC_UNMUTED;
}

int CMMHybridClientCtrl::GetOtherSpeakerCount() const
{
    return CMMAudioClientCtrl::GetOtherSpeakerCount() + 1;
}
