// The hybrid controller from a built object to a member of the meeting's VoIP
// session and back: initialisation with the session type and the telephony
// call parameters, the start with the hybrid's join user data, the session
// library's join and leave answers, and the teardown. The host hears of the
// join only when the telephony call is answered (...Call.cpp).
#include "MMHybridClientCtrl.h"
#include "AudioMedia.h"
#include "AudioUIPanel.h"
#include "MmAudioApi.h"
#include "ModemProbe.h"

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <new>

namespace {

// Upper bound on the characters MMStartAudioEx reads from the host's address, whatever length the
// host passes.
constexpr size_t kMaxServerAddressChars = 255;
constexpr int kUtf8TextBytes = 512;
// What the session library is told for the host's leave reason 1.
constexpr uint32_t kLeaveReasonEndMeeting = 65016;

// A media-session text in UTF-8; empty (traced) when it does not convert.
CCmString HybridText(const wchar_t* text, const wchar_t* failure)
{
    // The failure text is used as a trace format and must hold exactly one %ls. A null text takes
    // the failure path too and is traced as an empty string.
    char utf8[kUtf8TextBytes] = "";
    if (!text || WideToUtf8(text, utf8, sizeof utf8) <= 0) {
        AudioTrace(0, failure, text ? text : L"");
        return CCmString();
    }
    return CCmString(utf8);
}

// The caller's Encode runs while the arguments are evaluated, so the PDU data exists by the time
// the body looks at it. An empty vector stands for any failure, and the start and breakout paths
// refuse to join on it.
template <class Pdu>
std::vector<uint8_t> PduBytes(Pdu& pdu, bool encoded)
{
    if (!encoded || !pdu.GetPDUData())
        return {};
    std::vector<uint8_t> bytes(pdu.GetLength());
    if (pdu.GetPDUData()->Read(bytes.data(), pdu.GetLength(), false) != CM_OK)
        return {};
    return bytes;
}

// PDU 249 from the join user record; the type byte alone without one.
std::vector<uint8_t> UserInfoBytes(const MmJoinUserInfo* info)
{
    // MMStartAudioEx turns a missing record away before it gets here, so the one-byte form arises
    // only when the session library asks through OnGetUserData.
    if (!info)
        return {static_cast<uint8_t>(MMMSG_TYPE_USER_INFO)};
    CMmPduUserInfo pdu;
    return PduBytes(pdu, pdu.Encode(*info));
}

std::vector<uint8_t> UserInfoExBytes(const MmJoinUserInfo* info)
{
    if (!info)
        return {};
    CMmPduUserInfoEx pdu;
    return PduBytes(pdu, pdu.Encode(*info));
}

} // namespace

// ---- Initialisation ----

MmMediaSessionInfo* CMMHybridClientCtrl::MakeMediaRecord(const MmHostMediaSessionInfo& host, bool keepCallModel)
{
    // The new record belongs to the caller, which hangs it on a join user record. Null means no
    // memory, and both texts are converted copies, so the host's strings are not needed
    // afterwards.
    MmMediaSessionInfo* media = new (std::nothrow) MmMediaSessionInfo;
    if (!media)
        return nullptr;
    media->dwVersion = host.dwVersion;
    media->dwHybridEnabled = host.dwHybridEnabled;
    media->dwCallModel = keepCallModel ? host.dwCallModel : 0;
    media->dwTavrinConfId = HybridText(host.dwTavrinConfId, L"ERROR, W2A tavrinConfID %ls");
    media->strAppSrvAddr = HybridText(host.strAppSrvAddr, L"ERROR, W2A strAppSrvAddr %ls");
    return media;
}

void CMMHybridClientCtrl::KeepHybridUserRecord(const MmSessionUserInfo* userInfo)
{
    KeepUserName(userInfo);
    m_pJoinUserInfo = NewJoinUserRecord(userInfo);
    // Without a record the call model and the node id stay as they were.
    if (!m_pJoinUserInfo)
        return;
    if (const MmHostMediaSessionInfo* host = userInfo->pHostMediaInfo) {
        MmMediaSessionInfo* media = MakeMediaRecord(*host, true);
        m_hybridCallModel = host->dwCallModel;
        // Models above 1 fall back to 0: a host value of 3 is traced and then treated as no call
        // model.
        if (m_hybridCallModel > 1) {
            AudioTrace(0, L"m_hybridCallModel %d , setting error value ", static_cast<int>(m_hybridCallModel));
            m_hybridCallModel = 0;
        }
        // MakeMediaRecord copied the host's raw model; it is replaced by the accepted one so that
        // the record encoded for the join agrees with what UsesCallModel goes by.
        if (media)
            media->dwCallModel = m_hybridCallModel;
        m_pJoinUserInfo->pMediaSessionInfo = media;
        AudioTrace(0, L"MMInitAudioTypeEx parameter: dwHybridEnabled %d,dwTavrinConfId %ls, dwVersion %d, "
                      L"strAppSrvAddr %ls,\tm_hybridCallModel %d",
                   static_cast<int>(host->dwHybridEnabled), host->dwTavrinConfId ? host->dwTavrinConfId : L"",
                   static_cast<int>(host->dwVersion), host->strAppSrvAddr ? host->strAppSrvAddr : L"",
                   static_cast<int>(m_hybridCallModel));
    }
    m_dwNodeID = userInfo->dwNodeID;
}

// Must run before a new user record is kept, since KeepHybridUserRecord overwrites the pointer
// without freeing what it held.
void CMMHybridClientCtrl::FreeHybridRecords()
{
    FreeJoinUserInfo();
    delete m_pBoJoinUserInfo;
    m_pBoJoinUserInfo = nullptr;
}

int CMMHybridClientCtrl::MMInitAudioTypeEx(HWND hostWnd, HWND notifyWnd, const uint8_t* ticket,
                                           uint32_t ticketLength, const MmSessionUserInfo* userInfo,
                                           uint32_t encryption, const uint8_t* randomNumber, uint32_t randomLength,
                                           uint32_t meetingKey, uint32_t siteId, uint32_t confId,
                                           uint32_t sessionType)
{
    AudioTrace(1, L"begin to initialize audio module Type EX ");
    // The audio controller's initialisation without the user record; its
    // result is not looked at: a missing session library refuses the start.
    MMInitAudio(hostWnd, notifyWnd, ticket, ticketLength, nullptr, encryption, randomNumber, randomLength,
                meetingKey, siteId, confId);
    m_bNotifyEnabled = notifyWnd ? 1 : 0;
    {
        CAudioAutoLock guard(m_panelLock);
        if (m_pAudioUIPanel)
            m_pAudioUIPanel->SetMicrophoneMuteEx(1, 0);
    }
    // The flag reflects this call's window only: it is 1 for a handle that is a window at this
    // moment, and 0 for null or a stale handle.
    m_bInitFlag = 0;
    if (hostWnd && IsWindow(hostWnd)) {
        AudioTrace(0, L"m_UIpanelWnd is Window");
        m_bInitFlag = 1;
    }

    FreeHybridRecords();
    if (userInfo)
        KeepHybridUserRecord(userInfo);
    // Host and presenter both start from the record's single presenter field. Without a record
    // both keep their earlier values.
    if (m_pJoinUserInfo)
        m_bHost = m_bPresenter = m_pJoinUserInfo->dwPresenter ? 1 : 0;
    m_VOIPSessionType = sessionType;
    AudioTrace(0, L"MMInitAudio parameter: m_VOIPSessionType == %d", static_cast<int>(sessionType));
    m_bTypeInitialised = 1;
    return 0;
}

// An existing session object is kept and reported as success, so a repeated call does not replace
// it.
int CMMHybridClientCtrl::CreateSessionInstance()
{
    if (m_pSessionClientCtrl)
        return 1;
    return CMMAudioClientCtrl::CreateSessionInstance();
}

// ---- Start ----

int CMMHybridClientCtrl::MMStartAudio(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port, uint32_t)
{
    return MMStartAudioEx(serverAddress, addressLength, port, nullptr, 0);
}

int CMMHybridClientCtrl::MMStartAudioBo(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port,
                                        const MmBoSessionInfo* boSessionInfo)
{
    return MMStartAudioEx(serverAddress, addressLength, port, boSessionInfo, 1);
}

// Checks, stores the address, sends the join for a hybrid session and then prepares modem and
// codec state. A return of 0 means only that the start went through; the outcome of the join
// arrives in OnJoinSession.
int CMMHybridClientCtrl::MMStartAudioEx(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port,
                                        const MmBoSessionInfo* boSessionInfo, int breakout)
{
    if (!serverAddress || addressLength == 0 || (breakout && !boSessionInfo))
        return -1;
    // The session id slot is emptied first and filled again in OnHybridJoinSucceeded, so it stays
    // 0 until a join is answered with success.
    if (uint16_t* info = SessionInfoRecord())
        info[2] = 0;
    if (!m_pSessionClientCtrl) {
        AudioTrace(0, L"session dll is error, can not start voip");
        return -1;
    }
    // A working playout device is required, a recording device is not: a user without a microphone
    // can still join and listen.
    if (!m_bPlaybackDeviceOK) {
        AudioTrace(0, L"some error for sound device, in: %d, out: %d", m_bRecordDeviceOK, 0);
        return -1;
    }
    if (!m_bRecordDeviceOK)
        AudioTrace(0, L"start audio, but m_bRecordDeviceOK=: %d", m_bRecordDeviceOK);

    // The address may lack a terminator within its stated length. With a length of 300 at most 255
    // characters are read, and a terminator after 20 ends the text at 20.
    size_t limit = std::min(static_cast<size_t>(addressLength), kMaxServerAddressChars);
    m_strSessionServerAddress.assign(serverAddress, wcsnlen(serverAddress, limit));
    m_dSessionServerPort = port;
    m_bBoSession = breakout ? 1 : 0;
    AudioTrace(1, L"CMMHybridClientCtrl::MMStartAudioEx() m_pSessionServerAddress %ls, m_dSessionServerPort %d, "
                  L"m_bBoSession %d",
               m_strSessionServerAddress.c_str(), static_cast<int>(port), m_bBoSession);

    // This type reports success but sends no join and leaves the call state alone; address, port
    // and breakout flag have already been stored.
    if (m_VOIPSessionType == VOIP_SESSION_TYPE_NORMAL) {
        AudioTrace(0, L"CMMHybridClientCtrl::MMStartAudioEx do not support VOIP_SESSION_TYPE_NORMAL");
        return 0;
    }
    if (m_VOIPSessionType == VOIP_SESSION_TYPE_HYBRID && !breakout && !m_pJoinUserInfo) {
        // Without the host's user record the join would name nobody.
        AudioTrace(0, L"CMMHybridClientCtrl::MMStartAudioEx(), no user record from the initialisation, can not join");
        return -1;
    }
    // The call state is the new session's before its join goes out: the
    // library may answer the join before the call returns.
    m_nCallState = HYBRID_CALL_STARTED;
    // For other session types the block is skipped: no join is sent, yet the modem and codec setup
    // below still runs.
    if (m_VOIPSessionType == VOIP_SESSION_TYPE_HYBRID) {
        uint8_t hybridOption = 1;
        m_pSessionClientCtrl->SetOption(MM_SESSION_OPTION_BYTE, &hybridOption);
        char text[kUtf8TextBytes];
        // The converted length counts the terminator, so an empty text gives 1 and only a result
        // above 1 is worth sending as an option.
        if (!m_strLocationID.empty() && WideToUtf8(m_strLocationID.c_str(), text, sizeof text) > 1)
            m_pSessionClientCtrl->SetOption(MM_SESSION_OPTION_LOCATION, text);
        if (m_strSessionServerAddress.empty() || WideToUtf8(m_strSessionServerAddress.c_str(), text, sizeof text) <= 0)
            return -1;
        uint32_t beepWord = BeepWord();
        if (breakout) {
            if (JoinBreakout(text, *boSessionInfo, beepWord) != 0)
                return -1;
        } else {
            // The beep word replaces the host's value in this field of the record. It has to be
            // written before the encoding below, or the join would carry the old value.
            if (m_pJoinUserInfo->pMediaSessionInfo)
                m_pJoinUserInfo->pMediaSessionInfo->dwHybridEnabled = beepWord;
            std::vector<uint8_t> userData = UserInfoBytes(m_pJoinUserInfo);
            if (userData.empty())
                return -1;
            // JoinUserData picks the record by this flag, and the library may ask for the data as
            // soon as the join is out, so it is set first.
            m_bBoJoin = 0;
            m_pSessionClientCtrl->JoinSession(text, static_cast<uint16_t>(m_dSessionServerPort), m_bEncryption,
                                              m_pTicket, m_dwTicketLen, userData.data(),
                                              static_cast<uint32_t>(userData.size()), m_pRandomNum,
                                              m_dwRandomNumLen, m_dwMeetingKey, m_dwSiteID, m_dwConfID);
        }
    }
    CreateArmInstance(m_dwConfID);
    m_bModem = IsModemConnection();
    if (m_bModem)
        GetModemBandwidth(&m_fModemBandwidth);
    m_nModemSpeakerCount = 0;
    ResetVoiceCounters();
    // The codec follows the session type alone: iLBC for a hybrid session, G.723 for all others,
    // whatever mode was set before.
    if (m_VOIPSessionType == VOIP_SESSION_TYPE_HYBRID)
        m_byCodecMode = AUDIO_CODEC_ILBC;
    else if (m_byCodecMode != AUDIO_CODEC_G723)
        m_byCodecMode = AUDIO_CODEC_G723;
    return 0;
}

// The breakout join: its own user record with the breakout record (PDU 248).
int CMMHybridClientCtrl::JoinBreakout(const char* address, const MmBoSessionInfo& boSessionInfo, uint32_t beepWord)
{
    // The breakout record is built from the meeting's user record, so the initialisation must have
    // supplied one.
    if (!m_pJoinUserInfo) {
        AudioTrace(0, L"join bo session error, need to provide m_pSessionUserInfo and "
                      L"m_pSessionUserInfo->pMediaSessionInfo");
        return -1;
    }
    AudioTrace(0, L"Bo session info, dwMeetingSubConfID %d, strTavrinSubConfID %ls",
               static_cast<int>(boSessionInfo.dwMeetingSubConfID),
               boSessionInfo.strTavrinSubConfID ? boSessionInfo.strTavrinSubConfID : L"");
    // The count includes the terminator: an empty id converts to 1.
    char subConf[kUtf8TextBytes];
    if (!boSessionInfo.strTavrinSubConfID || WideToUtf8(boSessionInfo.strTavrinSubConfID, subConf, sizeof subConf) <= 1)
        return -1;
    auto* bo = new (std::nothrow) MmJoinUserInfo;
    if (!bo)
        return -1;
    bo->strUserName = m_pJoinUserInfo->strUserName;
    bo->dwNodeId = m_pJoinUserInfo->dwNodeId;
    bo->wUserWord = m_pJoinUserInfo->wUserWord;
    bo->dwPresenter = m_pJoinUserInfo->dwPresenter;
    bo->pBoSessionRecord = new (std::nothrow) MmBoSessionRecord;
    if (bo->pBoSessionRecord) {
        bo->pBoSessionRecord->strTavrinSubConfID = CCmString(subConf);
        bo->pBoSessionRecord->dwMeetingSubConfID = boSessionInfo.dwMeetingSubConfID;
    }
    // Each record owns its media-session record: the breakout one is a copy.
    if (MmMediaSessionInfo* media = m_pJoinUserInfo->pMediaSessionInfo) {
        // Written to the meeting's record first and then copied, so both records carry the same
        // beep word. The separate copy lets each be freed without touching the other.
        media->dwHybridEnabled = beepWord;
        bo->pMediaSessionInfo = new (std::nothrow) MmMediaSessionInfo(*media);
    }
    // The earlier breakout record is freed only once its successor is filled. Pointer and flag are
    // both in place before the join goes out, ready for a user data request from the library.
    delete m_pBoJoinUserInfo;
    m_pBoJoinUserInfo = bo;
    m_bBoJoin = 1;
    std::vector<uint8_t> userData = UserInfoExBytes(bo);
    if (userData.empty())
        return -1;
    // The full 32-bit id travels as an option, while the join call takes only its low 16 bits:
    // 70000 goes out as 70000 in the option and as 4464 in the call.
    uint32_t subConfId = boSessionInfo.dwMeetingSubConfID;
    m_pSessionClientCtrl->SetOption(MM_SESSION_OPTION_DWORD, &subConfId);
    m_pSessionClientCtrl->JoinBoSession(address, static_cast<uint16_t>(m_dSessionServerPort), m_bEncryption, m_pTicket,
                                        m_dwTicketLen, userData.data(), static_cast<uint32_t>(userData.size()),
                                        bo->dwPresenter, static_cast<uint16_t>(subConfId), m_pRandomNum,
                                        m_dwRandomNumLen, m_dwMeetingKey, m_dwSiteID, m_dwConfID);
    return 0;
}

std::vector<uint8_t> CMMHybridClientCtrl::JoinUserData()
{
    if (m_VOIPSessionType != VOIP_SESSION_TYPE_HYBRID)
        return {};
    // The presenter may have changed since the record was made, so the meeting's record is brought
    // up to date before it is encoded.
    if (m_pJoinUserInfo)
        m_pJoinUserInfo->dwPresenter = m_bPresenter ? 1 : 0;
    return m_bBoJoin ? UserInfoExBytes(m_pBoJoinUserInfo) : UserInfoBytes(m_pJoinUserInfo);
}

void CMMHybridClientCtrl::OnGetUserData(uint8_t** data, uint32_t* length)
{
    if (!data || !length)
        return;
    CSessionCallback callback(*this, L"user data request");
    // During a refused callback the length is set to 0, so the library does not read data that was
    // not handed out.
    if (!callback.Entered()) {
        *length = 0;
        return;
    }
    std::vector<uint8_t> bytes = JoinUserData();
    if (!bytes.empty())
        HandOutUserData(bytes, data, length);
}

// ---- Join ----

void CMMHybridClientCtrl::OnJoinSession(int32_t result, uint32_t errorCode, uint32_t sessionId, uint32_t userId)
{
    CSessionCallback callback(*this, L"join");
    if (!callback.Entered())
        return;
    // Done for success and failure alike, before the result is looked at: nothing queued earlier
    // survives the answer.
    ClearSendQueue();
    if (result != 0) {
        OnHybridJoinFailed(result, errorCode);
        return;
    }
    if (sessionId == 0) {
        AudioTrace(0, L"join session parameter error, SessionID==0");
        return;
    }
    OnHybridJoinSucceeded(sessionId, userId);
}

void CMMHybridClientCtrl::OnHybridJoinFailed(int32_t result, uint32_t errorCode)
{
    // Set before NoteJoinFailure can end the handling, so the call state is right even for a
    // failure that is not reported.
    m_nCallState = HYBRID_CALL_LEFT;
    if (!NoteJoinFailure(result, errorCode))
        return;
    bool retrying = errorCode == MM_ERROR_SESSION_RECONNECTING;
    TraceJoinRetry(retrying);
    // The two choices are independent: the id tells whether a join ever succeeded, the value
    // whether the library is still trying. A first join that is being retried gives
    // MM_NOTIFY_FIRST_JOIN with MM_JOIN_RETRYING.
    uint32_t id = m_bJoinedBefore ? MM_NOTIFY_REJOIN : MM_NOTIFY_FIRST_JOIN;
    uint32_t value = retrying ? MM_JOIN_RETRYING : MM_JOIN_GIVEN_UP;
    NotifyHost(id, value);
    SinkNotify(id, value);
}

// The own role bits for the session: presenter, host, the own mute state,
// and the data-channel bit of a hybrid session.
uint32_t CMMHybridClientCtrl::HybridStateBits(const UserInfo& own) const
{
    // Presenter, host and mute bits are rebuilt from the members and all other role bits are kept.
    // A presenter who is not host and muted himself gets MM_ROLE_PRESENTER and MM_ROLE_MUTE_BITS;
    // muted by the host he gets MM_ROLE_MIC_MUTED instead.
    uint32_t bits = own.dwRole & ~(MM_ROLE_PRESENTER | MM_ROLE_HOST | MM_ROLE_MUTE_BITS);
    if (m_bPresenter)
        bits |= MM_ROLE_PRESENTER;
    if (m_bHost)
        bits |= MM_ROLE_HOST;
    if (m_bMicMuted)
        bits |= m_bMutedBySelf ? MM_ROLE_MUTE_BITS : MM_ROLE_MIC_MUTED;
    if (m_bTypeInitialised && m_VOIPSessionType == VOIP_SESSION_TYPE_HYBRID)
        bits |= MM_ROLE_DATA_CHANNEL;
    return bits;
}

void CMMHybridClientCtrl::OnHybridJoinSucceeded(uint32_t sessionId, uint32_t userId)
{
    m_nCallState = HYBRID_CALL_VOIP_JOINED;
    PUserInfo own = EnterJoinedSession(sessionId, userId);
    if (!own)
        return;
    uint32_t stateBits = HybridStateBits(*own);
    RefreshPanelMuteBox(true);
    SendOptionsOnce();
    // From here on a failed join is reported as a rejoin, and a leave with the reconnecting error
    // counts as a retry.
    m_bJoinedBefore = 1;
    // The slot holds 16 bits, so only the low part of the session id is kept: 65537 would be
    // stored as 1.
    if (uint16_t* sessionInfo = SessionInfoRecord())
        sessionInfo[2] = static_cast<uint16_t>(sessionId);
    ApplyOwnStateBits(own, stateBits);
    ResetVoiceCounters();
    // Playback assignments and speaker list entries belong to the earlier session's users and are
    // emptied before the new session fills them.
    m_PlaybackChannelTable.Reset();
    for (SpeakerListEntry& entry : m_SpeakerList) {
        entry.dwNodeID = 0;
        entry.dwUserID = 0;
    }
    // Comes last because it may send recording PDUs, which need the session entered and the own
    // role applied.
    ResendQDSState();
}

// ---- Leave and teardown ----

void CMMHybridClientCtrl::OnLeaveSession(int32_t result, uint32_t errorCode, uint32_t reason)
{
    CSessionCallback callback(*this, L"leave");
    if (!callback.Entered())
        return;
    m_nCallState = HYBRID_CALL_LEFT;
    // Decided before the audio controller's handler runs, since that handler works on the same
    // object. A reconnecting error without an earlier successful join does not count here.
    bool reconnecting = result != 0 && errorCode == MM_ERROR_SESSION_RECONNECTING && m_bJoinedBefore;
    // The leave's own notifications reach the host whatever the call state.
    m_bUngatedNotify = 1;
    CMMAudioClientCtrl::OnLeaveSession(result, errorCode, reason);
    m_bUngatedNotify = 0;
    m_dwLastUserID = 0;
    // A failure that is not a reconnect adds no sink call at this point; only a clean leave and a
    // retry do.
    if (result == 0) {
        SinkRoster(m_dwNodeID, MM_NOTIFY_USER_GONE);
        SinkNotify(MM_NOTIFY_FIRST_JOIN, MM_HYBRID_SINK_LEFT);
    } else if (reconnecting) {
        SinkNotify(MM_NOTIFY_REJOIN, MM_JOIN_RETRYING);
    }
}

// Out of every thread's reach since SessionFailure. The library that made
// it stays loaded for DestroySessionInstance, which frees it after: a
// session made since may come from the same module.
void CMMHybridClientCtrl::ReleaseGivenUpSession()
{
    // The member is cleared before the release, so a second call finds null and does nothing.
    IMmClientSession* session = m_pGivenUpSession;
    m_pGivenUpSession = nullptr;
    if (session)
        ReleaseSessionObject(session);
}

// The order matters: leave commands go out while the session object still exists, then everything
// that uses the object stops, then it is destroyed, and only after that are the kept data and
// state reset and the host told.
int CMMHybridClientCtrl::UnInitialize(uint32_t leaveReason)
{
    AudioTrace(0, L"begin to unInitialize audio module, %d", static_cast<int>(leaveReason));
    BeginTeardownAfterCallbacks();
    LeaveAllChannel();
    // Leave reason 1 is sent as 65016; any other reason, 2 for instance, goes out unchanged. The
    // enrolment flag is read here, so it may be cleared only afterwards.
    if (m_pSessionClientCtrl && m_dwSessionID && m_bEnrool)
        m_pSessionClientCtrl->LeaveSession(m_dwSessionID, leaveReason == 1 ? kLeaveReasonEndMeeting : leaveReason);
    // The engine's sending thread and the prober's timer use the session
    // object: both stop before it goes, the recorder's feed with the sending.
    StopRecorderFeed();
    StopSendingNow();
    m_bEnrool = 0;
    StopAllTimers();
    StopJitterProber();
    // A session given up after a refused call was reported to the host then.
    bool hadSession = m_pSessionClientCtrl != nullptr;
    ReleaseGivenUpSession();
    DestroySessionInstance(0);
    // The call state was that session's: the next one starts without a call.
    m_nCallState = HYBRID_CALL_STARTED;
    FreeKeptSessionData();
    FreeHybridRecords();
    m_strSessionServerAddress.clear();
    m_dwSessionID = 0;
    m_UserInfoList.DeleteAll();
    // The session's channels, its own media channel among them, go with it.
    m_Channels.Clear();
    // A flag left at 1 would make the next session's first media channel look like a replacement
    // and send a leave for a channel of the old session.
    m_mediaChannelCreate = 0;
    m_MediaChannel = CMmChannelInfo();
    DestroyArmInstance();
    // The node id is not reset by this teardown code before this point, so these last
    // notifications can still name the own user.
    NotifyHost(MM_NOTIFY_USER_GONE, m_dwNodeID);
    SinkRoster(m_dwNodeID, MM_NOTIFY_USER_GONE);
    if (hadSession)
        SinkNotify(MM_NOTIFY_FIRST_JOIN, MM_HYBRID_SINK_LEFT);
    return 0;
}

// The panel goes after the session teardown, which sends the host its last notifications first.
// UnInitialize has 0 as its only result, so ignoring it loses nothing.
int CMMHybridClientCtrl::Destroy(uint32_t leaveReason)
{
    UnInitialize(leaveReason);
    MMDestroyPanelWhenEndConf();
    return 0;
}
