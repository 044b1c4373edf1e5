// The audio controller from a built object to a member of the meeting's audio
// session and back: initialisation, start, the session library's join and
// leave answers, and the teardown before deletion.
#include "MMAudioClientCtrl.h"
#include "AudioMedia.h"
#include "MmAudioApi.h"
#include "ModemProbe.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cwchar>
#include <new>

namespace {

const wchar_t kSessionLibrary[] = L"Drumvel";

constexpr size_t kMaxServerAddressChars = 255;
constexpr int kUtf8TextBytes = 512;
// Voice of a session given up comes many times a second.
constexpr int kGivenUpDataTraceEvery = 300;

// The session-information record: 1, 8 and the session id's low 16 bits;
// the third word is 0 until the first successful join.
constexpr uint16_t kSessionInfoFirstWord = 1;
constexpr uint16_t kSessionInfoSecondWord = 8;

// A media-session text in UTF-8; empty (traced) when it does not convert.
CCmString MediaText(const wchar_t* text)
{
    char utf8[kUtf8TextBytes] = "";
    if (WideToUtf8(text, utf8, sizeof utf8) <= 0) {
        AudioTrace(0, L"ERROR, W2A server address not success");
        return CCmString();
    }
    return CCmString(utf8);
}

// The registration PDU (250) written from the user record; empty when it
// could not be written.
std::vector<uint8_t> RegistrationBytes(const MmJoinUserInfo* info)
{
    CMmPduAudioRegister pdu;
    if (!pdu.Encode(info))
        return {};
    std::vector<uint8_t> bytes(pdu.GetLength());
    if (pdu.GetPDUData()->Read(bytes.data(), pdu.GetLength(), false) != CM_OK)
        return {};
    return bytes;
}

} // namespace

// ---- Initialisation ----

void CMMAudioClientCtrl::KeepBytes(const uint8_t* source, uint32_t length, uint8_t*& copy, uint32_t& copyLength)
{
    delete[] copy;
    copy = nullptr;
    copyLength = 0;
    if (length == 0 || !source)
        return;
    copy = new (std::nothrow) uint8_t[length + 1];
    if (!copy)
        return;
    std::memcpy(copy, source, length);
    copy[length] = 0;
    copyLength = length;
}

void CMMAudioClientCtrl::KeepUserName(const MmSessionUserInfo* userInfo)
{
    m_strUserNameW = userInfo->pUserName ? userInfo->pUserName : L"";
    char utf8[kUtf8TextBytes];
    m_strUserNameA = WideToUtf8(m_strUserNameW.c_str(), utf8, sizeof utf8) > 0 ? utf8 : "";
}

MmJoinUserInfo* CMMAudioClientCtrl::NewJoinUserRecord(const MmSessionUserInfo* userInfo) const
{
    MmJoinUserInfo* record = new (std::nothrow) MmJoinUserInfo;
    if (!record)
        return nullptr;
    record->strUserName = m_strUserNameA;
    record->dwNodeId = userInfo->dwNodeID;
    record->wUserWord = userInfo->wUserWord;
    record->dwPresenter = userInfo->dwPresenter;
    if (const uint16_t* words = userInfo->pMediaSessionInfo) {
        record->pSessionWords = new (std::nothrow) MmSessionWords;
        if (record->pSessionWords)
            *record->pSessionWords = {words[0], kSessionInfoSecondWord, words[2]};
    }
    return record;
}

void CMMAudioClientCtrl::KeepUserRecord(const MmSessionUserInfo* userInfo)
{
    KeepUserName(userInfo);
    m_dwNodeID = userInfo->dwNodeID;
    m_bHost = m_bPresenter = userInfo->dwPresenter ? 1 : 0;

    FreeJoinUserInfo();
    m_pJoinUserInfo = NewJoinUserRecord(userInfo);
    if (!m_pJoinUserInfo)
        return;
    if (const MmHostMediaSessionInfo* host = userInfo->pHostMediaInfo) {
        MmMediaSessionInfo* media = new (std::nothrow) MmMediaSessionInfo;
        m_pJoinUserInfo->pMediaSessionInfo = media;
        if (!media)
            return;
        media->dwVersion = host->dwVersion;
        media->dwHybridEnabled = host->dwHybridEnabled;
        media->dwCallModel = host->dwCallModel;
        media->strAppSrvAddr = MediaText(host->strAppSrvAddr);
        media->dwTavrinConfId = MediaText(host->dwTavrinConfId);
    }
}

void CMMAudioClientCtrl::FreeJoinUserInfo()
{
    delete m_pJoinUserInfo;
    m_pJoinUserInfo = nullptr;
}

void CMMAudioClientCtrl::FreeKeptSessionData()
{
    delete[] m_pTicket;
    m_pTicket = nullptr;
    m_dwTicketLen = 0;
    delete[] m_pRandomNum;
    m_pRandomNum = nullptr;
    m_dwRandomNumLen = 0;
    delete[] m_pSessionKey;
    m_pSessionKey = nullptr;
    m_dwSessionKeyLen = 0;
}

int CMMAudioClientCtrl::CreateSessionInstance()
{
    wchar_t path[MAX_PATH];
    GetModulePath(kSessionLibrary, L".dll", path);
    return BindSessionLibrary(path);
}

// While its module is held the library is not loaded again: a new session
// object comes from the module held, which the teardown frees once.
int CMMAudioClientCtrl::BindSessionLibrary(const wchar_t* path)
{
    if (!m_hSessionModule) {
        m_hSessionModule = LoadLibraryW(path);
        if (!m_hSessionModule) {
            AudioTrace(0, L"%ls::CreateSessionInstance() %ls can not load session dll ", m_pszCtrlName, path);
            return 0;
        }
        AudioTrace(0, L"%ls::CreateSessionInstance() %ls load session dll success", m_pszCtrlName, path);
    }
    auto create = reinterpret_cast<PFN_MMCreateClientSession>(
        reinterpret_cast<void*>(GetProcAddress(m_hSessionModule, "MMCreateClientSession")));
    if (!create)
        return 0;
    // The callbacks' gate reads the pointer on the library's threads.
    IMmClientSession* session = nullptr;
    int32_t created = create(kMmSessionVersion, this, &session);
    EnterControllerLock();
    m_pSessionClientCtrl = session;
    LeaveControllerLock();
    return created == 0 && session ? 1 : 0;
}

// The engine's sending thread reaches the session object under m_lock: the
// object leaves its reach there, and the library destroys it outside the
// lock (it may wait for threads of its own).
int CMMAudioClientCtrl::DestroySessionInstance(uint32_t)
{
    EnterControllerLock();
    IMmClientSession* session = m_pSessionClientCtrl;
    m_pSessionClientCtrl = nullptr;
    LeaveControllerLock();
    if (session)
        ReleaseSessionObject(session);
    if (m_hSessionModule)
        FreeLibrary(m_hSessionModule);
    m_hSessionModule = nullptr;
    return 1;
}

void CMMAudioClientCtrl::ReleaseSessionObject(IMmClientSession* session)
{
    if (!m_hSessionModule)
        return;
    AudioTrace(0, L"%ls::DestroySessionInstance() delete session", m_pszCtrlName);
    auto destroy = reinterpret_cast<PFN_MMDestroyClientSession>(
        reinterpret_cast<void*>(GetProcAddress(m_hSessionModule, "MMDestroyClientSession")));
    if (destroy) {
        destroy(kMmSessionVersion, &session);
        return;
    }
    // The library takes its objects back through that entry only. The object
    // lives on, its code and threads in the library: the library stays
    // loaded for the rest of the process (its module is no longer ours to free).
    AudioTrace(0, L"ERROR, %ls::DestroySessionInstance() the session library has no MMDestroyClientSession, "
                  L"its session is left to it and it stays loaded",
               m_pszCtrlName);
    m_hSessionModule = nullptr;
}

bool CMMAudioClientCtrl::HoldsSession() const
{
    EnterControllerLock();
    bool holds = m_pSessionClientCtrl != nullptr;
    LeaveControllerLock();
    return holds;
}

// The session library's callbacks name no session. Once the controller has
// given its session up (a refused call, the teardown) and holds none, what
// still comes, from an object that lives on in a library that cannot take
// it back or from a thread still delivering, changes nothing: the host has
// been told, and the roster emptied stays so. A session made since is the
// one the callbacks are taken from. Once teardown has begun nothing more is
// let in: teardown waits only for the callbacks already under way.
thread_local CMMAudioClientCtrl::CSessionCallback* CMMAudioClientCtrl::CSessionCallback::s_innermost = nullptr;

CMMAudioClientCtrl::CSessionCallback::CSessionCallback(CMMAudioClientCtrl& ctrl, const wchar_t* what)
    : m_ctrl(ctrl), m_what(what), m_enclosing(s_innermost)
{
    m_entered = OutermostOf(ctrl) != nullptr;
    if (!m_entered)
        Enter();
    if (m_entered)
        s_innermost = this;
}

void CMMAudioClientCtrl::CSessionCallback::Enter()
{
    m_ctrl.EnterControllerLock();
    bool holds = m_ctrl.m_pSessionClientCtrl != nullptr;
    bool tearingDown = m_ctrl.m_bTearingDown != 0;
    m_entered = m_outermost = holds && !tearingDown;
    if (m_entered) {
        m_ctrl.m_callbacks.push_back({GetCurrentThreadId(), m_what});
        m_line = m_ctrl.m_hostLine;
    }
    m_ctrl.LeaveControllerLock();
    if (m_entered)
        return;
    const wchar_t* why = holds ? L"during teardown" : L"of a session given up";
    if (m_what)
        AudioTrace(0, L"%ls: %ls %ls, ignored", m_ctrl.m_pszCtrlName, m_what, why);
    else if (AudioTraceThinned(m_ctrl.m_givenUpDataTraces, kGivenUpDataTraceEvery))
        AudioTrace(0, L"%ls: data %ls, ignored", m_ctrl.m_pszCtrlName, why);
}

CMMAudioClientCtrl::CSessionCallback::~CSessionCallback()
{
    if (!m_entered)
        return;
    s_innermost = m_enclosing;
    if (m_outermost)
        Leave();
}

// Once out of the controller's count, the controller may be torn down and
// deleted at any moment: the host hears the callback's news through the
// line and the gate's own copies only.
void CMMAudioClientCtrl::CSessionCallback::Leave()
{
    const DWORD self = GetCurrentThreadId();
    m_ctrl.EnterControllerLock();
    std::vector<CallbackUnderWay>& callbacks = m_ctrl.m_callbacks;
    auto own = std::find_if(callbacks.begin(), callbacks.end(),
                            [self](const CallbackUnderWay& callback) { return callback.thread == self; });
    if (own != callbacks.end())
        callbacks.erase(own);
    m_ctrl.LeaveControllerLock();
    m_line->Deliver(m_hostCalls);
}

CMMAudioClientCtrl::CSessionCallback* CMMAudioClientCtrl::CSessionCallback::OutermostOf(const CMMAudioClientCtrl& ctrl)
{
    CSessionCallback* outermost = nullptr;
    for (CSessionCallback* gate = s_innermost; gate; gate = gate->m_enclosing) {
        if (&gate->m_ctrl == &ctrl)
            outermost = gate;
    }
    return outermost;
}

void CMMAudioClientCtrl::TellHost(CHostLine::Call&& call)
{
    if (CSessionCallback* callback = CSessionCallback::OutermostOf(*this)) {
        callback->Defer(std::move(call));
        return;
    }
    call();
}

int CMMAudioClientCtrl::MMInitAudio(HWND hostWnd, HWND notifyWnd, const uint8_t* ticket, uint32_t ticketLength,
                                    const MmSessionUserInfo* userInfo, uint32_t encryption,
                                    const uint8_t* randomNumber, uint32_t randomLength, uint32_t meetingKey,
                                    uint32_t siteId, uint32_t confId)
{
    AudioTrace(1, L"begin to initialize audio module");
    // A controller torn down may be initialised for another session.
    EndTeardown();
    EnterControllerLock();
    m_iWaveOutID = GetWaveOutDeviceID();
    m_iWaveInID = GetWaveInDeviceID();
    LeaveControllerLock();
    AudioDeviceInfo();
    if (m_pAudioGIPSChannel) {
        m_pAudioGIPSChannel->SetPlaybackDeviceStatus(m_bPlaybackDeviceOK);
        m_pAudioGIPSChannel->SetRecordDeviceStatus(m_bRecordDeviceOK);
        m_pAudioGIPSChannel->SetSoundDevices(m_iWaveInID, m_iWaveOutID);
    }
    // Without a session library the start refuses later; an object that the
    // library handed out although it reported failure goes back to it unused.
    if (!CreateSessionInstance() && m_pSessionClientCtrl) {
        AudioTrace(0, L"CMMAudioClientCtrl::MMInitAudio() the session library failed, its session is dropped");
        DestroySessionInstance(0);
        return -1;
    }
    // The host is expected to give its user record; without one the
    // controller keeps no identity.
    if (userInfo)
        KeepUserRecord(userInfo);
    KeepBytes(ticket, ticketLength, m_pTicket, m_dwTicketLen);
    AudioTrace(0, L"MMInitAudio parameter: received session ticket, len: %d ", static_cast<int>(m_dwTicketLen));
    KeepBytes(randomNumber, randomLength, m_pRandomNum, m_dwRandomNumLen);
    AudioTrace(0, L"MMInitAudio parameter: Random Num len: %d ", static_cast<int>(m_dwRandomNumLen));
    m_SpeakerInfoManager.Reset();
    OpenEngine();
    m_bEncryption = static_cast<uint8_t>(encryption);
    m_dwMeetingKey = meetingKey;
    m_dwSiteID = siteId;
    m_dwConfID = confId;
    AudioTrace(0, L"MMInitAudio parameter: m_bEncryption: %d , m_dwMeetingKey: %d , m_dwSiteID: %d , m_dwConfID : %d ",
               m_bEncryption, static_cast<int>(m_dwMeetingKey), static_cast<int>(m_dwSiteID),
               static_cast<int>(m_dwConfID));
    m_hHostWnd = hostWnd;
    m_hNotifyWnd = notifyWnd;
    if (hostWnd)
        CParentFollowWnd::Create(hostWnd);
    m_bInitFlag = 1;
    return 0;
}

int CMMAudioClientCtrl::MMInitAudioEx(HWND hostWnd, HWND notifyWnd, const uint8_t* ticket, uint32_t ticketLength,
                                      const MmSessionUserInfo* userInfo, uint32_t encryption, uint32_t meetingKey,
                                      uint32_t siteId, uint32_t confId, uint32_t appEncryption,
                                      const uint8_t* sessionKey, uint32_t sessionKeyLength)
{
    AudioTrace(1, L"begin to initialize audio module EX ");
    if (MMInitAudio(hostWnd, notifyWnd, ticket, ticketLength, userInfo, encryption, nullptr, 0, meetingKey, siteId,
                    confId) != 0)
        return -1;
    AudioTrace(0, L"MMInitAudioEx parameter: byAppEncryption %d, dwSessionKeyLen %d", static_cast<int>(appEncryption),
               static_cast<int>(sessionKeyLength));
    // Whenever end-to-end encryption is asked for, the flag is kept: without
    // a key or the crypto library the voice path then sends nothing rather
    // than clear voice, and the host is told by the result. A key length
    // given without the key is refused as a missing key.
    if (sessionKeyLength == 0 || !sessionKey) {
        bool lengthWithoutKey = sessionKeyLength != 0;
        if (!appEncryption && !lengthWithoutKey)
            return 0;
        if (lengthWithoutKey)
            AudioTrace(0, L"ERROR, MMInitAudioEx session key length %d without the key",
                       static_cast<int>(sessionKeyLength));
        if (appEncryption)
            AudioTrace(0, L"ERROR, MMInitAudioEx encryption asked for without a session key, no voice is sent");
        m_byAppEncryption = static_cast<uint8_t>(appEncryption);
        return -1;
    }
    EnterControllerLock();
    KeepBytes(sessionKey, sessionKeyLength, m_pSessionKey, m_dwSessionKeyLen);
    m_byAppEncryption = static_cast<uint8_t>(appEncryption);
    int loaded = CreateE2ECrypt(&m_hCrypt, &m_pfnCryptDataEx, &m_pfnCryptFree);
    LeaveControllerLock();
    return loaded ? 0 : -1;
}

void CMMAudioClientCtrl::OpenEngine()
{
    if (m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->Open(m_VADLevel, 0, 0, nullptr);
}

// ---- Start ----

uint16_t* CMMAudioClientCtrl::SessionInfoRecord()
{
    if (!m_pSessionInfo) {
        m_pSessionInfo = new (std::nothrow) uint16_t[3];
        if (m_pSessionInfo) {
            m_pSessionInfo[0] = kSessionInfoFirstWord;
            m_pSessionInfo[1] = kSessionInfoSecondWord;
            m_pSessionInfo[2] = 0;
        }
    }
    return m_pSessionInfo;
}

// The join request itself; its result is not read, the answer comes
// through OnJoinSession. -1 when a breakout join lacks its session id.
int CMMAudioClientCtrl::JoinServer(const char* address)
{
    uint16_t port = static_cast<uint16_t>(m_dSessionServerPort);
    uint32_t dataLength = static_cast<uint32_t>(m_JoinUserData.size());
    if (!m_bBoSession) {
        m_pSessionClientCtrl->JoinSession(address, port, m_bEncryption, m_pTicket, m_dwTicketLen,
                                          m_JoinUserData.data(), dataLength, m_pRandomNum, m_dwRandomNumLen,
                                          m_dwMeetingKey, m_dwSiteID, m_dwConfID);
        return 0;
    }
    if (!m_pJoinUserInfo || !m_pJoinUserInfo->pSessionWords) {
        AudioTrace(0, L"join bo session error, need to provide m_pSessionUserInfo and "
                      L"m_pSessionUserInfo->pMediaSessionInfo");
        return -1;
    }
    uint16_t boSessionId = m_pJoinUserInfo->pSessionWords->w2;
    AudioTrace(0, L"BO session ID : %d ", boSessionId);
    m_pSessionClientCtrl->JoinBoSession(address, port, m_bEncryption, m_pTicket, m_dwTicketLen,
                                        m_JoinUserData.data(), dataLength, m_pJoinUserInfo->dwPresenter,
                                        boSessionId, m_pRandomNum, m_dwRandomNumLen, m_dwMeetingKey, m_dwSiteID,
                                        m_dwConfID);
    return 0;
}

int CMMAudioClientCtrl::MMStartAudio(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port,
                                     uint32_t breakout)
{
    SessionInfoRecord();
    if (!m_pSessionClientCtrl) {
        AudioTrace(0, L"CMMAudioClientCtrl::MMStartAudio(),session dll is error, can not start voip");
        return -1;
    }
    if (!m_bPlaybackDeviceOK) {
        AudioTrace(0, L"CMMAudioClientCtrl::MMStartAudio(),some error for sound device, in: %d, out: %d",
                   m_bRecordDeviceOK, 0);
        return -1;
    }
    if (!m_bRecordDeviceOK)
        AudioTrace(0, L"start audio, but m_bRecordDeviceOK=: %d", m_bRecordDeviceOK);

    // No more than the host said the text holds, nor more than the text holds.
    size_t limit = std::min(static_cast<size_t>(addressLength), kMaxServerAddressChars);
    size_t chars = serverAddress ? wcsnlen(serverAddress, limit) : 0;
    m_strSessionServerAddress.assign(serverAddress ? serverAddress : L"", chars);
    m_dSessionServerPort = port;
    m_bBoSession = breakout ? 1 : 0;
    AudioTrace(1, L"CMMAudioClientCtrl::MMStartAudio() m_pSessionServerAddress %ls, m_dSessionServerPort %d, "
                  L"m_bBoSession %d",
               m_strSessionServerAddress.c_str(), static_cast<int>(port), m_bBoSession);

    // Without the host's user record the registration would name nobody.
    if (!m_pJoinUserInfo) {
        AudioTrace(0, L"CMMAudioClientCtrl::MMStartAudio(), no user record from the initialisation, can not join");
        return -1;
    }
    // Without its registration PDU the client could not join: the start fails.
    m_JoinUserData = RegistrationBytes(m_pJoinUserInfo);
    if (m_JoinUserData.empty()) {
        AudioTrace(0, L"CMMAudioClientCtrl::MMStartAudio(), no registration PDU, can not join");
        return -1;
    }
    char text[kUtf8TextBytes];
    if (!m_strLocationID.empty() && WideToUtf8(m_strLocationID.c_str(), text, sizeof text) > 1)
        m_pSessionClientCtrl->SetOption(MM_SESSION_OPTION_LOCATION, text);
    if (m_strSessionServerAddress.empty() || WideToUtf8(m_strSessionServerAddress.c_str(), text, sizeof text) <= 0)
        return -1;
    if (JoinServer(text) != 0)
        return -1;
    CreateArmInstance(m_dwConfID);
    m_bModem = IsModemConnection();
    if (m_bModem)
        GetModemBandwidth(&m_fModemBandwidth);
    m_nModemSpeakerCount = 0;
    return 0;
}

void CMMAudioClientCtrl::OnGetUserData(uint8_t** data, uint32_t* length)
{
    if (!data || !length)
        return;
    CSessionCallback callback(*this, L"user data request");
    if (!callback.Entered()) {
        *length = 0;
        return;
    }
    if (m_pJoinUserInfo)
        m_pJoinUserInfo->dwPresenter = m_bPresenter ? 1 : 0;
    HandOutUserData(RegistrationBytes(m_pJoinUserInfo), data, length);
}

void CMMAudioClientCtrl::HandOutUserData(const std::vector<uint8_t>& bytes, uint8_t** data, uint32_t* length)
{
    // Only the buffer this controller handed out before is freed; any other
    // pointer the caller passes in is not ours.
    if (*data && *data == m_pUserData) {
        delete[] m_pUserData;
        m_pUserData = nullptr;
        *data = nullptr;
    }
    *length = 0;
    if (bytes.empty())
        return;
    uint8_t* copy = new (std::nothrow) uint8_t[bytes.size()];
    if (!copy)
        return;
    std::memcpy(copy, bytes.data(), bytes.size());
    delete[] m_pUserData;
    m_pUserData = copy;
    *data = copy;
    *length = static_cast<uint32_t>(bytes.size());
}

// ---- Join ----

void CMMAudioClientCtrl::OnJoinSession(int32_t result, uint32_t errorCode, uint32_t sessionId, uint32_t userId)
{
    CSessionCallback callback(*this, L"join");
    if (!callback.Entered())
        return;
    ClearSendQueue();
    if (result != 0) {
        OnJoinFailed(result, errorCode);
        return;
    }
    if (sessionId == 0) {
        AudioTrace(0, L"join session parameter error, SessionID==0");
        return;
    }
    OnJoinSucceeded(sessionId, userId);
}

void CMMAudioClientCtrl::OnJoinFailed(int32_t result, uint32_t errorCode)
{
    if (!NoteJoinFailure(result, errorCode))
        return;
    TellEventSink([](IMmAudioClientSink& sink) { sink.OnSessionJoin(MM_EVENT_JOIN_FAILED, nullptr); });
    bool retrying = errorCode == MM_ERROR_SESSION_RECONNECTING;
    TraceJoinRetry(retrying);
    Notify(m_bJoinedBefore ? MM_NOTIFY_REJOIN : MM_NOTIFY_FIRST_JOIN, retrying ? MM_JOIN_RETRYING : MM_JOIN_GIVEN_UP);
}

bool CMMAudioClientCtrl::NoteJoinFailure(int32_t result, uint32_t errorCode)
{
    m_bEnrool = 0;
    AudioTrace(1, L"join audio session failed, result : %d, errorcode :%d ", static_cast<int>(result),
               static_cast<int>(errorCode));
    m_dwLastError = errorCode;
    if (errorCode == MM_ERROR_SESSION_USER_JOIN_PENDING) {
        AudioTrace(0, L"join session failed error, MM_ERROR_SESSION_USER_JOIN_PENDING ");
        return false;
    }
    // The library stops trying: a microphone a reconnecting leave kept open
    // for the rejoin closes, as at a successful leave, and the recorder's
    // feed ends with the session.
    if (errorCode != MM_ERROR_SESSION_RECONNECTING)
        StopRecorderFeed();
    return true;
}

void CMMAudioClientCtrl::TraceJoinRetry(bool retrying) const
{
    if (m_bJoinedBefore)
        AudioTrace(0, retrying ? L"reconnect session failed error, and session retry to connect"
                               : L"reconnect session failed error, and session stop to try");
    else
        AudioTrace(0, retrying ? L"join session failed error, and session retry to connect "
                               : L"join session failed error, and session stop to try");
}

// The steps both controllers take on a joined session: the ids, the own
// roster record and, with it, playout, the recorder feed and the timers.
// A teardown that began meanwhile waits for this join: the join stops here,
// and neither the host hears of it nor is the own record read again.
PUserInfo CMMAudioClientCtrl::EnterJoinedSession(uint32_t sessionId, uint32_t userId)
{
    AudioTrace(0, L"join session success, sessionID: %d, confID %d, userID: %d , userName %ls",
               static_cast<int>(sessionId), static_cast<int>(m_dwConfID), static_cast<int>(userId),
               m_strUserNameW.c_str());
    m_bEnrool = 1;
    m_dwSessionID = sessionId;
    m_dwUserID = userId;
    // No push-to-talk request outlives the session it was made in.
    m_bCtrlRequest = 0;
    ForgetRecordingState();
    m_PlaybackChannelTable.Reset();
    m_nModemSpeakerCount = 0;

    PUserInfo own = MakeOwnRosterRecord(userId);
    if (!own)
        return nullptr;

    StartSessionPlayout();
    // Bounded: gives up with a trace when sending will not start.
    StartRecorderFeedAtJoin();
    if (TeardownBegun()) {
        AudioTrace(0, L"%ls: teardown has begun, the join goes no further", m_pszCtrlName);
        return nullptr;
    }
    StartDetectTimer();
    StartSendTimer();
    return own;
}

// The presenter's first join tells the meeting its options.
void CMMAudioClientCtrl::SendOptionsOnce()
{
    if (m_bOptionSent || !m_bPresenter)
        return;
    m_bOptionSent = 1;
    SendOptionPDU(static_cast<uint16_t>(m_dwSpeakNumber), m_byCodecMode);
}

// The own role word as the controller holds it, told to the session and
// applied, when it differs from the record's.
void CMMAudioClientCtrl::ApplyOwnStateBits(PUserInfo own, uint32_t stateBits)
{
    if (stateBits == 0 || stateBits == own->dwRole)
        return;
    uint32_t oldBits = own->dwRole;
    own->dwRole = stateBits;
    if (m_pSessionClientCtrl)
        m_pSessionClientCtrl->ModifyUserRole(own->dwUserID, stateBits);
    OnUserStateChanged(own, oldBits, stateBits);
}

void CMMAudioClientCtrl::OnJoinSucceeded(uint32_t sessionId, uint32_t userId)
{
    m_bSpeakerStateKnown = 0;
    PUserInfo own = EnterJoinedSession(sessionId, userId);
    if (!own)
        return;
    uint32_t stateBits = OwnStateBits(*own);
    SendOptionsOnce();

    // The record's third word cannot tell a first join: a session id may
    // have 0 in its low 16 bits.
    uint16_t* sessionInfo = SessionInfoRecord();
    bool firstJoin = !m_bJoinedBefore;
    m_bJoinedBefore = 1;
    if (sessionInfo) {
        sessionInfo[0] = kSessionInfoFirstWord;
        sessionInfo[1] = kSessionInfoSecondWord;
        sessionInfo[2] = static_cast<uint16_t>(sessionId);
    }
    TellJoined(sessionInfo);
    Notify(firstJoin ? MM_NOTIFY_FIRST_JOIN : MM_NOTIFY_REJOIN, MM_JOIN_OK);
    Notify(MM_NOTIFY_USER_PRESENT, m_dwNodeID);
    uint32_t node = m_dwNodeID;
    TellEventSink([node](IMmAudioClientSink& sink) { sink.OnUsersChanged(&node, 1, MM_EVENT_USERS_JOINED); });

    ApplyOwnStateBits(own, stateBits);
    ResetVoiceCounters();
    m_PlaybackChannelTable.Reset();
    if (m_bSpeakerShown)
        TellSpeakerLost();
    PassBackOldPresenterMic(userId);
    bool passOwnMic = m_dwSpeakNumber > 1 || (m_dwSpeakNumber == 1 && m_bSpeakerShown);
    if (m_bPresenter && passOwnMic) {
        uint32_t node = m_dwNodeID;
        PassMicrophoneList(&node, 1, 0, static_cast<uint32_t>(m_bPassMute));
    }
    for (SpeakerListEntry& entry : m_SpeakerList) {
        entry.dwNodeID = 0;
        entry.dwUserID = 0;
    }
    ResendQDSState();
    StartJitterProber();
}

// The roster is rebuilt from the session's roster around the own record;
// null (traced) when the record cannot be made.
PUserInfo CMMAudioClientCtrl::MakeOwnRosterRecord(uint32_t userId)
{
    PUserInfo own = new (std::nothrow) UserInfo(m_dwNodeID, userId, 0);
    if (!own) {
        AudioTrace(1, L"No memory can be newed for PUserInfo!");
        return nullptr;
    }
    own->strName = m_strUserNameA;
    own->wstrName = m_strUserNameW;
    m_UserInfoList.DeleteAll();
    AudioTrace(0, L"write default codec for Record");
    WriteAudioSetting(SETTING_RECORDER_CODEC, L" G.723 (default)");
    WriteAudioSetting(SETTING_RECORDER_CURRENT_CODEC, L" G.723 (default)");
    WriteAudioSetting(SETTING_RECORDER_RATE, L"   8 KHz (default)");
    if (m_bPresenter) {
        AudioTrace(0, L"%d(%d) is presenter now", static_cast<int>(m_dwNodeID), static_cast<int>(userId));
        own->byPresenterMark = PRESENTER_MARK_PRESENTER;
    }
    m_UserInfoList.Insert(userId, own);
    return own;
}

void CMMAudioClientCtrl::StartSessionPlayout()
{
    if (!m_pAudioGIPSChannel)
        return;
    m_pAudioGIPSChannel->EchoCancellation(!m_bHalfSpeakMode && m_bAECEnable ? 1 : 0);
    m_pAudioGIPSChannel->SetAGCEnable(m_bAGCEnable);
    AudioTrace(0, L"SetSoundDevices , m_iWaveInID %d m_iWaveOutID %d", m_iWaveInID, m_iWaveOutID);
    m_pAudioGIPSChannel->SetSoundDevices(m_iWaveInID, m_iWaveOutID);
    m_pAudioGIPSChannel->SetAudioCodec(m_byCodecMode);
    m_pAudioGIPSChannel->StartPlayBack();
    if (!m_bPlayback)
        m_pAudioGIPSChannel->StopPlayBack();
}

// The own role as the session should see it now: presenter and host, and a
// mute the user chose survives the rejoin; a mute by the host does not.
uint32_t CMMAudioClientCtrl::OwnStateBits(const UserInfo& own)
{
    uint32_t bits = m_bPresenter ? own.dwRole | MM_ROLE_PRESENTER : 0;
    if (m_bHost)
        bits |= MM_ROLE_HOST;
    if (m_bMicMuted && m_bMutedBySelf) {
        SetPanelMute(1);
        return bits | MM_ROLE_MUTE_BITS;
    }
    m_bMicMuted = 0;
    SetPanelMute(0);
    return bits & ~MM_ROLE_MUTE_BITS;
}

void CMMAudioClientCtrl::TellJoined(const uint16_t* sessionInfo)
{
    if (!sessionInfo) {
        TellEventSink([](IMmAudioClientSink& sink) { sink.OnSessionJoin(MM_EVENT_JOINED, nullptr); });
        return;
    }
    std::array<uint16_t, 3> words = {sessionInfo[0], sessionInfo[1], sessionInfo[2]};
    TellEventSink([words](IMmAudioClientSink& sink) { sink.OnSessionJoin(MM_EVENT_JOINED, words.data()); });
}

// The own user spoke before the session was lost and no longer does.
void CMMAudioClientCtrl::TellSpeakerLost()
{
    uint32_t node = m_dwNodeID;
    Notify(MM_NOTIFY_SPEAKER_LOST, node);
    TellEventSink([node](IMmAudioClientSink& sink) {
        sink.OnSpeakerChanged(node, MM_EVENT_SPEAKER_REMOVED);
        sink.OnSpeakerRestored(node, 0);
    });
}

// A presenter that came back under a new user id takes the floor back from
// its old one.
void CMMAudioClientCtrl::PassBackOldPresenterMic(uint32_t userId)
{
    if (!m_bPresenter || m_dwLastUserID == 0 || m_dwLastUserID == userId)
        return;
    AudioTrace(0, L"passback old presenter's userID %d mic to new userID %d", static_cast<int>(m_dwLastUserID),
               static_cast<int>(userId));
    MmSpeakerRecord passBack = {m_dwLastUserID, 0, MM_SPEAKER_REMOVE, 0};
    SendSpeakerPDU(&passBack, 1);
}

// ---- Leave and teardown ----

void CMMAudioClientCtrl::OnLeaveSession(int32_t result, uint32_t errorCode, uint32_t)
{
    CSessionCallback callback(*this, L"leave");
    if (!callback.Entered())
        return;
    StopAllTimers();
    ClearSendQueue();
    m_dwLastUserID = m_dwUserID;
    m_bSpeakerShown = m_bSpeaker;
    m_Channels.Forget();
    m_bEnrool = 0;
    m_bSpeaker = 0;
    m_bCtrlRequest = 0;
    StopJitterProber();
    m_SpeakerInfoManager.ClearAllChannelIDs();
    for (PUserInfo info = m_UserInfoList.First(); info; info = m_UserInfoList.Next(info->dwUserID)) {
        if (info->dwNodeID == m_dwNodeID)
            continue;
        if (info->bSpeaker)
            Notify(MM_NOTIFY_SPEAKER_REMOVED, info->dwNodeID);
        Notify(MM_NOTIFY_USER_GONE, info->dwNodeID);
    }
    if (result == 0) {
        AudioTrace(1, L"leave audio session successfully");
        TellEventSink([](IMmAudioClientSink& sink) { sink.OnSessionLeave(MM_EVENT_LEFT); });
        if (m_pAudioGIPSChannel)
            m_pAudioGIPSChannel->StopPlayBack();
        // The session is over: an outside recorder hears no more of it, so
        // its feed no longer holds the microphone open. The block stays for
        // the next join, which switches the feed on again.
        StopRecorderFeed();
        m_UserInfoList.DeleteAll();
        Notify(MM_NOTIFY_USER_GONE, m_dwNodeID);
        return;
    }
    AudioTrace(1, L"leave audio session failed, result code : %d ,errorcode :%d ", static_cast<int>(result),
               static_cast<int>(errorCode));
    m_dwLastError = errorCode;
    m_bOptionSent = 0;
    if (m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->StopPlayBack();
    // While the library reconnects the engine stays as it is for the rejoin;
    // a leave nobody brings back ends the feed and closes the microphone as
    // a successful one.
    if (errorCode != MM_ERROR_SESSION_RECONNECTING || !m_bJoinedBefore) {
        StopRecorderFeed();
        return;
    }
    AudioTrace(0, L"leave session cause by NetWork error, maybe retry to connect");
    TellEventSink([](IMmAudioClientSink& sink) { sink.OnSessionLeave(MM_EVENT_LEFT_BY_NETWORK); });
    Notify(MM_NOTIFY_REJOIN, MM_JOIN_RETRYING);
}

int CMMAudioClientCtrl::UnInitialize(uint32_t leaveReason)
{
    AudioTrace(0, L"begin to unInitialize audio module, %d", static_cast<int>(leaveReason));
    BeginTeardownAfterCallbacks();
    SetPlayback(1);
    // Whether the start had a user record decides the channel leave below;
    // it is looked at before the record is freed.
    bool keptUserInfo = m_pJoinUserInfo != nullptr;
    // The engine's send thread seals packages with the session key under
    // m_lock: sending stops first (the recorder's feed with it), and the key
    // goes under the lock.
    StopRecorderFeed();
    StopSendingNow();
    EnterControllerLock();
    FreeKeptSessionData();
    LeaveControllerLock();
    FreeJoinUserInfo();
    m_strSessionServerAddress.clear();
    MMGiveupMicrophone(0);
    if (m_bEnrool && m_pSessionClientCtrl && m_dwSessionID && keptUserInfo) {
        if (m_bSpeaker)
            LeaveChannel(m_Channels.SpeakerID(), leaveReason);
        else
            LeaveChannel(m_Channels.ListenerID(), leaveReason);
        m_bSpeaker = 0;
    }
    if (m_pSessionClientCtrl && m_dwSessionID && m_bEnrool)
        m_pSessionClientCtrl->LeaveSession(m_dwSessionID, leaveReason);
    m_bEnrool = 0;
    StopAllTimers();
    StopJitterProber();
    DestroySessionInstance(0);
    m_UserInfoList.DeleteAll();
    m_Channels.Clear();
    DestroyArmInstance();
    EnterControllerLock();
    DestroyE2ECrypt(&m_hCrypt, &m_pfnCryptDataEx, &m_pfnCryptFree);
    LeaveControllerLock();
    return 0;
}

int CMMAudioClientCtrl::Destroy(uint32_t leaveReason)
{
    DestroyPanelWhenEndConf();
    UnInitialize(leaveReason);
    return 0;
}
