// CMMAudioClientCtrl: the audio controller behind the audio family of the C
// API. One object is at once the session library's sink, the host's audio
// client, the jitter prober's sink, the controller base (engine sink, panel
// callbacks) and the mixed-playout sink.
//
// Threads: the host's UI thread constructs it and calls the host operations;
// the session library calls the sink operations on a thread of its choosing;
// the engine calls the level and send operations on its own threads.
// m_lock guards the devices, the send queue and the recording block, and the
// session object against the engine's sending thread; it is always taken
// through EnterControllerLock and LeaveControllerLock. The roster, the
// channels and the floor state take no lock: the session's callbacks and the
// host's calls are assumed not to overlap, and teardown, which may come on
// another thread, waits for the session callbacks under way (CSessionCallback).
//
// One class, its areas in files of their own: MMAudioClientCtrl.cpp
// (construction, settings, devices, host operations, window),
// ...Session.cpp (initialisation, start, join, leave), ...Command.cpp
// (received commands), ...Roster.cpp, ...Channels.cpp, ...Floor.cpp,
// ...Options.cpp, ...QDS.cpp, ...Voice.cpp (the voice data path) and
// ...Recorder.cpp (the recorder feed and the three multimedia timers).
#pragma once

#include "AudioClient.h"
#include "AudioCriticalSection.h"
#include "AudioGIPSChannel.h"
#include "AudioJitterProberSink.h"
#include "HostLine.h"
#include "KzAudioCodec.h"
#include "KzMapFile.h"
#include "MMClientCtrlImpl.h"
#include "MmAudioPdu.h"
#include "MmClientSession.h"
#include "MmJoinPdu.h"
#include "MmNotify.h"
#include "MmQdsAppPdu.h"
#include "PlaybackChannelTable.h"
#include "RTPFrameBuffer.h"
#include "SessionChannelTable.h"
#include "SpeakerInfoManager.h"
#include "UserInfoList.h"
#include "VolumeFrameWnd.h"
#include "VoipPackage.h"

#include <windows.h>
#include <mmsystem.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CAudioDeviceManager;
class CAudioJitterProber;
class CAudioUIPanel;

// Codec modes (the send codec): 1 G.723, 11 iLBC.
enum : uint8_t {
    AUDIO_CODEC_G723 = 1,
    AUDIO_CODEC_ILBC = 11,
};

// Join and leave error codes of the session library.
enum : uint32_t {
    MM_ERROR_SESSION_RECONNECTING = 0xFDEA,
    MM_ERROR_SESSION_USER_JOIN_PENDING = 0xFDEC,
};

// State of the network recording service as last reported.
enum : uint32_t {
    QDS_RECORDING = 0,
    QDS_PAUSED = 1,
    QDS_IDLE = 2,
};

// The last request this client made of the recording service. The service
// state value is tested by the pause request and the resend but never set by
// a request; a controller that made no request yet holds NONE.
enum : uint32_t {
    QDS_REQUEST_START = 0,
    QDS_REQUEST_STOP = 1,
    QDS_REQUEST_PAUSE = 2,
    QDS_REQUEST_RESUME = 3,
    QDS_REQUEST_SERVICE_STATE = 4,
    QDS_REQUEST_NONE = 5,
};

// Passes made before the session's speaker state is known; an entry with
// node id 0 is free.
constexpr unsigned kSavedPasses = 2001;
struct SavedPass {
    uint32_t nodeID;
    uint32_t MuteBeforeActive;
};

// The speaker-limit choice and the replay of kept passes work on lists of this size.
constexpr uint32_t kMaxPassList = 2000;

// The flags byte of a speaker record: 0 takes the floor away, 0x01 gives it,
// 0x11 gives it with the microphone to start muted.
uint8_t MakeSpeakerPduFlags(uint32_t on, uint32_t muteBeforeActive);

// The speaker-list table: microphone holders as the presenter last sent them.
constexpr unsigned kSpeakerListRecords = 2001;
struct SpeakerListEntry {
    uint32_t dwNodeID;
    uint32_t dwUserID;
    uint32_t muted;
};

class CMMAudioClientCtrl : public IMmClientSessionSink,
                           public IAudioClient,
                           public IAudioJitterProberSink,
                           public CMMClientCtrlImpl
{
    // The hybrid controller is this controller with its own join, call and
    // notification rules; it reuses the private steps it shares.
    friend class CMMHybridClientCtrl;

public:
    explicit CMMAudioClientCtrl(IMmAudioClientSink* sink);

protected:
    // Everything but the settings, which the most derived controller loads
    // by its own rules; the banner names the controller's release.
    CMMAudioClientCtrl(IMmAudioClientSink* sink, const wchar_t* ctrlName, const wchar_t* banner);

public:
    // IMmClientSessionSink
    void OnGetUserData(uint8_t** data, uint32_t* length) override;
    void OnJoinSession(int32_t result, uint32_t errorCode, uint32_t sessionId, uint32_t userId) override;
    void OnLeaveSession(int32_t result, uint32_t errorCode, uint32_t reason) override;
    void OnRosterChanged(int32_t action, CMmRosterInfo* roster, uint32_t count) override;
    void OnUserDataChanged(uint32_t, uint32_t) override {}
    void OnSessionOption(uint32_t, uint32_t) override {}
    void OnChannelChanged(int32_t action, CMmChannelInfo* channels, uint32_t count, uint32_t reason) override;
    void OnChannelSubscribe(uint32_t channelId, uint32_t result) override;
    void OnReceiveCommand(uint32_t senderId, uint32_t length, const uint8_t* data) override;
    void OnReceiveData(uint32_t channelId, uint32_t senderId, uint32_t dataType, uint32_t flags,
                       uint32_t sequence, uint32_t timestamp, int32_t length, const uint8_t* data) override;
    void OnChannelData(uint32_t, uint32_t, uint32_t, const uint8_t*) override {}
    void OnSessionStatus(uint32_t sessionId, uint32_t status) override;
    void OnSendRateCheck(uint32_t count) override;

    // The controller's own operations, in the order of the primary table's
    // slots 18 to 84 (after the session sink's 0 to 17); every one is virtual
    // so that the table has the layout the host's side expects.
    virtual int MMInitAudioEx(HWND hostWnd, HWND notifyWnd, const uint8_t* ticket, uint32_t ticketLength,
                              const MmSessionUserInfo* userInfo, uint32_t encryption, uint32_t meetingKey,
                              uint32_t siteId, uint32_t confId, uint32_t appEncryption,
                              const uint8_t* sessionKey, uint32_t sessionKeyLength);
    virtual int PassMicrophoneList(uint32_t* nodeIds, int32_t count, uint32_t needMute, uint32_t muteBeforeActive);
    virtual int MMPassMicrophone_1(uint32_t nodeId, uint32_t needMute, uint32_t muteBeforeActive);
    virtual int MMDisableMicrophone(uint32_t* nodeIds, int32_t count, uint32_t mute, uint32_t bySelf);
    virtual int MMDisableMicrophoneEx(uint32_t* nodeIds, int32_t count, uint32_t mute, uint32_t bySelf);
    virtual int MMSetHost(uint32_t host);
    virtual int GetWizardStatus(uint32_t* status);
    virtual int MMSetCanUnMuteSelfAnyTime(uint32_t canUnmute);
    virtual int PassBackAndGrabMicrophone(uint32_t passBackNodeId, uint32_t muteBeforeActive);
    virtual int MMRequestUserInfo(uint32_t nodeId);
    virtual int MMGetLastError();
    virtual int SetPassMuteFlag(uint32_t flag);
    virtual int MMActiveSpeaker(uint32_t active);
    virtual int SetSessionConnectOption(uint32_t value);
    virtual const uint16_t* GetSessionInfo();
    virtual int MMStartQDS(uint32_t recordingID, const wchar_t* chCBIP, uint8_t byFlag, const wchar_t* lpRcdLocation,
                           uint32_t bHasLocation);
    virtual int MMStopQDS(uint32_t reason);
    virtual int MMPauseQDS(uint32_t bPaused);
    virtual int MmHSetLocationID(const wchar_t* locationId);
    virtual void SetEventSink(IMmAudioClientSink* sink);
    virtual void StartRecorderFeed();
    virtual void StopRecorderFeed();
    virtual void* GetMapFile();
    // Sends n keep-alive messages on the speaker channel (self-mute sends 4).
    virtual int SendKeepAlive(int n);
    virtual int UnInitialize(uint32_t leaveReason);
    virtual void AudioDeviceInfo();
    virtual int CheckPlaybackDeviceActivity();
    virtual void LoadSettingInfo();
    // The settings both controllers read alike; then the options trace (the
    // levels line in the controller's own words) and the system's version.
    void ReadSharedSettings();
    void FinishSettings(const wchar_t* levelsFormat);
    virtual int CreateSessionInstance();
    virtual int DestroySessionInstance(uint32_t unused);
    // 1 with *device set when an outside recorder's block exists, else 0.
    virtual int CheckRecorderRunning(unsigned* device);
    // The shared recording block of the session: made at join, released at
    // teardown (EndMapConfigure also stops the three timers).
    virtual void InitMapConfigure();
    virtual void EndMapConfigure();
    // The table's second entry for GetMapFile.
    virtual void* GetMapFileEntry() { return GetMapFile(); }
    void IndicateStatus(int) override {}
    virtual void SetRecorderSessionFlag(unsigned value);
    virtual int GetMapRecorderStatus();
    // The three winmm timers (120 ms detect, 30 ms recorder marker, 60 ms
    // send): 1 when running, 0 when no timer could be set up.
    virtual int StartDetectTimer();
    virtual int StopDetectTimer();
    virtual int StartRecorderTimer();
    virtual int StopRecorderTimer();
    virtual int StartSendTimer();
    virtual int StopSendTimer();
    virtual int DetectRecorderStatus();
    virtual int WriteRecorderMarker();
    // The 60 ms timer's work: drops a packet that found no partner. 1.
    virtual int SendBufferedFrame();
    // Applying what the session reports: role bits of a roster user, and the
    // floor, mute, presenter, host and option changes of received commands.
    virtual void OnChanged_Host(PUserInfo info, uint32_t bHost);
    virtual void OnChanged_Presenter(PUserInfo info, uint32_t bSet);
    virtual void Onchanged_Speaker(PUserInfo info, uint32_t bSpeaker, uint32_t channelID, uint32_t muteBeforeActive);
    virtual void OnChanged_Mute(PUserInfo info, uint32_t bMute, uint32_t bySelf);
    virtual void OnChanged_Option(int32_t count, const MmOptionRecord* records);
    virtual void OnUserStateChanged(PUserInfo info, uint32_t oldRole, uint32_t newRole);
    // Tells the host who talks and plays a received packet at a playback index.
    virtual void PlayReceivedPacket(PUserInfo entry, const uint8_t* packet, uint16_t length, uint8_t index);
    // Posts the network quality (c / (b + c + d), as a percentage) to the host.
    virtual void OnNetworkQuality(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    // Moves the own user between the listener channel (0) and the speaker
    // channel: the result of the last session call, 0 when nothing was done.
    virtual int ChangeChannel(uint32_t bSpeaker);
    int SwapSpeakerListener(uint32_t bSpeaker);
    virtual int GetRecorderdeviceInfoFromMap();
    // The speaker-limit rule: 0 when passUserID already holds the floor,
    // else 1 with the holders to pass back in passBackUserIDs (room for
    // kMaxPassList) and their number in passBackCount.
    virtual int DoPassbackMicrophone(uint8_t* holders, uint32_t passUserID, uint32_t* passBackUserIDs,
                                     uint8_t* passBackCount);
    virtual int GetSpeakerNumber(uint32_t* rosters, uint32_t* speakers);
    virtual int SetSendCodec(uint8_t codec);
    // An entry of the table that nothing calls.
    virtual int UnusedOperation(uint32_t) { return 0; }
    virtual void SendOptionPDU(uint16_t speakNumber, uint16_t codecMode);
    virtual void SendSpeakerListPDU();
    virtual void SendQDSStartPDU();
    virtual void SendQDSPausePDU(uint32_t bPause);
    virtual void SendQDSStopPDU(uint32_t reason);
    // The microphone holders into list (kSpeakerListRecords entries, ended by
    // node id 0); changed is 1 when there is any.
    virtual void CollectSpeakerList(SpeakerListEntry* list, uint8_t* count, uint32_t* changed);
    virtual void ResendQDSState();
    // The destructor's two entries (complete and deleting, as this compiler
    // gives them) come after the last numbered slot: declared earlier, they
    // would push every operation above two slots on.
    ~CMMAudioClientCtrl() override;

    // Posts 31009: 1 half duplex, 0 full duplex.
    void NotifySpeakerMode(uint32_t bHalf);
    // Other roster users who hold the microphone unmuted.
    virtual int GetOtherSpeakerCount() const;
    // Type of the silence marker in the own recorder channel (after the
    // numbered slots above).
    virtual unsigned RecorderMarkerType() const;
    // Which row of the modem bandwidth table this controller's share follows.
    virtual int ControllerKind() const { return CTRL_KIND_AUDIO; }

    // IAudioClient
    int Destroy(uint32_t leaveReason) override;
    int MMIsAudioEquipmentNormal() override;
    int MMInitAudio(HWND hostWnd, HWND notifyWnd, const uint8_t* ticket, uint32_t ticketLength,
                    const MmSessionUserInfo* userInfo, uint32_t encryption, const uint8_t* randomNumber,
                    uint32_t randomLength, uint32_t meetingKey, uint32_t siteId, uint32_t confId) override;
    int MMStartAudio(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port,
                     uint32_t breakout) override;
    int MMGiveupMicrophone(uint32_t reserved) override;
    int MMGrabMicrophone(uint32_t reserved, uint32_t muteBeforeActive) override;
    int RequestMicrophone(uint32_t start) override;
    int PassMicrophone(uint32_t* nodeIds, int32_t count, uint32_t muteBeforeActive) override;
    int PassBackMicrophone(uint32_t* nodeIds, int32_t count) override;
    int MMRaiseHander(uint32_t value) override;
    int MMDisableAllMicrophone(uint32_t mute) override;
    int DisableMicrophone(uint32_t* nodeIds, int32_t count, uint32_t mute) override;
    int GetCurrentSpeaker(uint32_t* nodeIds, int32_t* count) override;
    int MMSetPresenter(uint32_t presenter) override;
    int MMShowVolumePanel(uint32_t show) override;
    int DestroyPanelWhenEndConf() override;
    int MMSetOption(uint32_t code, int32_t* value) override;
    int MMGetOption(uint32_t code, int32_t* value) override;

    // IAudioJitterProberSink (IndicateStatus has its place among the own operations)
    int Ping(CPingInfo* pingInfo) override;
    int Report(CJitterInfo* jitterInfo) override;

    // CMMClientCtrlImpl
    int GetWaveInDeviceID() override;
    int GetWaveOutDeviceID() override;
    int ActiveDeviceDetect_I(uint32_t deviceBits) override;
    int ResetUnusedChannel() override;
    int SetRecorderActive(int on) override;
    void SetPlayback(int on) override;
    void SetRecord(int on) override;
    int MuteSelf(int mute) override;
    void OnMicrophoneActivity(int level) override;
    void OnMicrophoneLevel(int level) override;
    void OnSpeakerLevel(int level) override;
    int GetMicVolume() override;
    int GetSpeakerVolume() override;
    void SetMicVolume(int volume) override;
    void SetSpeakerVolume(int volume) override;
    void SendVoIPData(const void* packet, int length, int codecId, int level) override;

    // IRecordDataSink
    void OnMixedPlayout(int channel, const short* samples, int count, int sampleRate) override;

    // The controller window's message map: create, destroy.
    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    // ICtrlCallbackSink
    int OnReleased(IQuandleInstance* instance, uint32_t reason) override;

    IAudioClient* AsAudioClient() { return this; }
    CAudioGIPSChannel* EngineWrapper() const { return m_pAudioGIPSChannel; }
    IMmAudioClientSink* EventSink() const { return m_pEventSink; }
    int IsJoined() const { return m_bEnrool; }
    // 1 while the controller has the engine sending the microphone.
    int IsSending() const { return m_nSendState[0]; }
    int IsInitialised() const override { return m_bInitFlag; }
    uint8_t CodecMode() const { return m_byCodecMode; }
    CAudioJitterProber* JitterProber() const { return m_pJitterProber; }

protected:
    // Binds the session library at path as CreateSessionInstance binds
    // Drumvel: 1 when a session object was made.
    int BindSessionLibrary(const wchar_t* path);
    // The send queue and the lock that guards it with the session object
    // against the engine's sending thread; derived classes (tests) watch them.
    CRTPFrameBuffer& SendQueue() { return m_RTPFrameBuffer; }
    CRITICAL_SECTION& ControllerLock() { return m_lock; }
    // Every step takes m_lock through this pair. A derived class (tests)
    // sees each step come to the lock before it waits.
    virtual void EnterControllerLock() const;
    void LeaveControllerLock() const;
    // Teardown: the engine stops sending whatever the floor says, and the
    // controller's sending state (IsSending) reads 0 from then on.
    void StopSendingNow();

    // The state below is what the session callbacks change; derived classes
    // (tests) read it.
    IMmClientSession* m_pSessionClientCtrl = nullptr;
    uint32_t m_dwSessionID = 0;
    uint32_t m_dwUserID = 0;  // own user id in the session
    CUserInfoList m_UserInfoList;
    CSessionChannelTable m_Channels;
    CSpeakerInfoManager m_SpeakerInfoManager;
    int m_bHost = 0;
    int m_bPresenter = 0;
    int m_bSpeaker = 0;
    int m_bSpeakerShown = 0;
    int m_bWasSpeaker = 0;
    uint32_t m_dwLastRemovedSpeaker = 0;
    int m_bMutedBySelf = 0;
    int m_bMicMuted = 0;
    int m_bSpeakerStateKnown = 0;
    int m_bRecorderFeed = 0;
    int m_bModem = 0;
    int m_nModemSpeakerCount = 0;  // other speakers at the last bandwidth adjustment
    uint32_t m_QDSStatus = QDS_IDLE;
    int m_bPlaybackDeviceOK = 1;  // results of the device checks
    int m_bRecordDeviceOK = 1;

private:
    LRESULT OnCreate(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnDestroy(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    LRESULT OnSize(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);
    // Takes the panel out of reach of the level calls; the caller deletes it.
    CAudioUIPanel* DetachPanel();
    bool HasPanel();
    void ClearPresenterMark();

    // Posts to the host's notification window; the hybrid gates it by its call state.
    virtual void Notify(uint32_t id, LPARAM value);
    // Opens the engine wrapper at initialisation; the hybrid reserves its beep channel here.
    virtual void OpenEngine();
    void KeepBytes(const uint8_t* source, uint32_t length, uint8_t*& copy, uint32_t& copyLength);
    void KeepUserRecord(const MmSessionUserInfo* userInfo);
    void KeepUserName(const MmSessionUserInfo* userInfo);
    // The join record of the host's user record, without its media part.
    MmJoinUserInfo* NewJoinUserRecord(const MmSessionUserInfo* userInfo) const;
    void FreeJoinUserInfo();
    void FreeKeptSessionData();
    uint16_t* SessionInfoRecord();
    // Hands one session object back to the library that made it.
    void ReleaseSessionObject(IMmClientSession* session);
    // A session callback under way, from its gate to its return: teardown
    // waits for its work on the controller. Not entered (traced) while the
    // controller holds no session object, its session given up, or once
    // teardown has begun. A gate inside a callback of the same controller
    // on the same thread is part of that callback: it is entered whatever
    // teardown did since, so that a callback is done whole or not at all.
    // What the callback tells the host (TellHost) waits in its outermost
    // gate and goes out through the host line once that gate is left.
    // what names the callback in the traces; the data callback passes null
    // and its lines are thinned.
    class CSessionCallback
    {
    public:
        CSessionCallback(CMMAudioClientCtrl& ctrl, const wchar_t* what);
        ~CSessionCallback();
        CSessionCallback(const CSessionCallback&) = delete;
        CSessionCallback& operator=(const CSessionCallback&) = delete;
        bool Entered() const { return m_entered; }
        // The outermost callback of ctrl under way on this thread, or null.
        static CSessionCallback* OutermostOf(const CMMAudioClientCtrl& ctrl);
        void Defer(CHostLine::Call&& call) { m_hostCalls.push_back(std::move(call)); }

    private:
        void Enter();
        void Leave();

        CMMAudioClientCtrl& m_ctrl;
        const wchar_t* const m_what;
        CSessionCallback* const m_enclosing;  // the next gate out on this thread, of any controller
        bool m_entered = false;
        bool m_outermost = false;  // counted among the controller's callbacks under way
        std::shared_ptr<CHostLine> m_line;
        std::vector<CHostLine::Call> m_hostCalls;
        // The innermost gate entered on this thread.
        static thread_local CSessionCallback* s_innermost;
    };
    // What a session callback tells the host goes out once the callback is
    // done with the controller; anywhere else it goes out at once.
    void TellHost(CHostLine::Call&& call);
    // The host sink's call, with the sink set now; nothing without one.
    template <class SinkCall>
    void TellEventSink(SinkCall sinkCall)
    {
        if (IMmAudioClientSink* sink = m_pEventSink)
            TellHost([sink, sinkCall] { sinkCall(*sink); });
    }
    // Whether the controller holds a session object, read under m_lock as
    // every thread writes it.
    bool HoldsSession() const;
    int JoinServer(const char* address);

    // Join and leave.
    void OnJoinSucceeded(uint32_t sessionId, uint32_t userId);
    // The own record, or null when it could not be made or teardown began
    // meanwhile (the join then goes no further).
    PUserInfo EnterJoinedSession(uint32_t sessionId, uint32_t userId);
    void SendOptionsOnce();
    void ApplyOwnStateBits(PUserInfo own, uint32_t stateBits);
    PUserInfo MakeOwnRosterRecord(uint32_t userId);
    // The join user data handed to the session library in a buffer of ours.
    void HandOutUserData(const std::vector<uint8_t>& bytes, uint8_t** data, uint32_t* length);
    void OnJoinFailed(int32_t result, uint32_t errorCode);
    // The steps both controllers take on a failed join: false while the
    // session library still tries on its own (the join is pending).
    bool NoteJoinFailure(int32_t result, uint32_t errorCode);
    void TraceJoinRetry(bool retrying) const;
    void StartSessionPlayout();
    uint32_t OwnStateBits(const UserInfo& own);
    void TellSpeakerLost();
    // The host gets a copy of the session-information record: it may read
    // it after the controller has gone.
    void TellJoined(const uint16_t* sessionInfo);
    void PassBackOldPresenterMic(uint32_t userId);

    // Roster. A change of the session held, past the callback's gate.
    void ApplyRosterChange(int32_t action, const CMmRosterInfo* items, uint32_t count);
    void OnRosterAdd(const CMmRosterInfo* items, uint32_t count);
    // The hybrid, which has no floor to take back, removes users its own way.
    virtual void OnRosterRemove(const CMmRosterInfo* items, uint32_t count);
    void OnRosterModify(const CMmRosterInfo* items, uint32_t count);
    // The floor steps of a roster add; the hybrid, where everyone speaks, has none.
    virtual void CheckFailover(PUserInfo added);
    virtual void FollowSpeakerTable(PUserInfo added);
    // The last step for each added user, once its role reached the handlers.
    virtual void AfterRosterAdd(PUserInfo) {}
    void PassBackFor(PUserInfo info);
    PUserInfo FindDeparting(uint32_t userId);
    void TellNodeLeaving(uint32_t nodeId);

    // Channels.
    void OnChannelAdd(const CMmChannelInfo* items, uint32_t count);
    // The own user moves to the channel of its kind just announced, leaving
    // the one of that kind it knew before.
    void MoveToAnnouncedListener(const CSessionChannelTable::Before& before);
    void MoveToAnnouncedSpeaker(const CSessionChannelTable::Before& before);
    // With mayJoin clear the channel in use is replaced but nothing is joined.
    void OnChannelRemove(const CMmChannelInfo* items, uint32_t count, bool mayJoin = true);
    void OnChannelModify(const CMmChannelInfo* items, uint32_t count);
    int JoinChannel(uint32_t channelId, uint32_t asSpeaker);
    int LeaveChannel(uint32_t channelId, uint32_t reason);

    // Commands.
    void DispatchCommand(CMmPdu& pdu);
    void ApplySpeakerRecords(const CMmPduAudioSpeaker& pdu);
    void ApplyMuteRecords(const CMmPduAudioMuteMic& pdu);
    void AfterSpeakerPDU();
    void AfterFloorChange();
    virtual void OnQDSStatusReport(const CMmPduQdsAppStatusReport& pdu);
    virtual void OnQDSAppInfo(const CMmPduQdsAppInfo& pdu);
    // The steps both controllers take: a status report of a stop (any reason
    // but 2), and an application information of status 0 or 1.
    void ApplyQDSStopReport(uint32_t reason);
    void ApplyQDSStartStopResult(const CMmPduQdsAppInfo& pdu);
    void OnQDSPauseReport(const CMmPduQdsAppPauseReport& pdu);
    // At a join: the service's state is news of the session joined.
    void ForgetRecordingState();
    bool CanSendCommand() const { return m_pSessionClientCtrl && m_bEnrool; }
    bool CanStartFloorChange() const;
    // Sends a speaker PDU with the records and tail 0; true when it went out.
    bool SendSpeakerPDU(const MmSpeakerRecord* records, uint8_t count);

    // Jitter prober (null when it could not be made).
    void CreateJitterProber();
    void DeleteJitterProber();
    // Probing runs while joined; stopping waits for a tick still using the session.
    void StartJitterProber();
    void StopJitterProber();

    HMODULE m_hSessionModule = nullptr;
    IMmAudioClientSink* m_pEventSink = nullptr;
    uint16_t* m_pSessionInfo = nullptr;  // three words: 1, 8, session id (low 16 bits)
    int m_bJoinedBefore = 0;             // a join of this controller has succeeded
    uint8_t* m_pTicket = nullptr;
    uint32_t m_dwTicketLen = 0;
    uint8_t* m_pRandomNum = nullptr;
    uint32_t m_dwRandomNumLen = 0;
    uint8_t m_bEncryption = 0;
    uint32_t m_dwMeetingKey = 0;
    uint32_t m_dwSiteID = 0;
    uint32_t m_dwConfID = 0;
    uint8_t m_byAppEncryption = 0;
    uint8_t* m_pSessionKey = nullptr;
    uint32_t m_dwSessionKeyLen = 0;
    std::wstring m_strLocationID;
    // The user record of the registration PDU, and the last copy of that
    // PDU handed to the session library as join user data.
    MmJoinUserInfo* m_pJoinUserInfo = nullptr;
    uint8_t* m_pUserData = nullptr;
    std::vector<uint8_t> m_JoinUserData;  // the registration PDU the start joined with
    std::wstring m_strSessionServerAddress;  // at most 255 characters
    uint32_t m_dSessionServerPort = 0;
    int m_bBoSession = 0;

    // Devices.
    CAudioDeviceManager* m_pDeviceManager = nullptr;
    int m_iWaveInID = -1;
    int m_iWaveOutID = -1;

    // Identity and session state.
    // The class named in the traces both controllers share, given by each
    // controller's constructor; the teardown in this destructor still sees it.
    const wchar_t* m_pszCtrlName;
    uint32_t m_dwNodeID = 0;
    uint32_t m_dwLastError = 0;
    uint32_t m_dwLastUserID = 0;  // own user id before the last leave
    std::wstring m_strUserNameW;
    std::string m_strUserNameA;
    HWND m_hHostWnd = nullptr;
    HWND m_hNotifyWnd = nullptr;
    int m_bNotifyEnabled = 1;
    int m_bEnrool = 0;
    int m_bInitFlag = 0;

    // Floor and role state besides the protected part.
    int m_bCtrlRequest = 0;
    int m_bCanUnMuteSelfAnyTime = 0;
    int m_bPassMute = 0;
    SavedPass m_savedPasses[kSavedPasses] = {};

    // Floor (...Floor.cpp).
    PUserInfo OwnRecord() const;
    void KeepPass(uint32_t nodeId, uint32_t muteBeforeActive);
    int PassSingleSpeaker(PUserInfo candidate, uint32_t muteBeforeActive);
    void PassWithinLimit(PUserInfo candidate, uint32_t muteBeforeActive);
    int ChoosePassBack(const std::vector<PUserInfo>& holders, const std::vector<bool>& taken) const;
    bool ApplyOwnMuteRequest(uint32_t mute);
    bool ApplyOwnMuteEx(uint32_t mute, uint32_t bySelf);
    void ApplyReceivedOwnMute(uint32_t bMute, uint32_t bySelf);
    // Traces a received mute change into the user's record; the notification
    // that tells the host of it.
    uint32_t RecordMuteState(UserInfo& info, uint32_t bMute, uint32_t bySelf);
    // Mute records go out in as many PDUs as their one-byte count needs.
    bool SendMutePDU(const std::vector<MmMuteRecord>& records);
    void AppendMuteRecords(std::vector<MmMuteRecord>& records, uint32_t nodeId, uint32_t mute, bool bySelf) const;
    bool SendPresenterPDU(uint32_t set);
    void TellHostMute(uint32_t nodeId, uint32_t muted, uint32_t bySelf);
    void SetPanelMute(int muted);
    void ChangeOwnRole(uint32_t set, uint32_t clear);
    bool IsDuplicateOwnSpeaker(const UserInfo& info, uint32_t bSpeaker) const;
    void AddSpeaker(PUserInfo info, uint32_t channelID);
    void RemoveSpeaker(PUserInfo info);
    void StopPlayoutOf(uint32_t userId);
    void MuteBeforeActive();
    void StartOwnSpeaker();
    void StopOwnSpeaker();
    // The kept passes that the floor has room for; all are cleared. The number replayed.
    uint32_t ReplaySavedPasses();

    // Options (...Options.cpp).
    bool ApplySpeakerLimit(uint32_t limit);
    void ApplyCodecMode(uint32_t mode);

    // Recording service (...QDS.cpp).
    // Sends the encoded PDU while the own user is presenter and joined.
    void SendQDSPDU(const CMmPdu& pdu);
    uint32_t m_QDSPDUstatus = QDS_REQUEST_NONE;
    uint32_t m_dwQDSStopReason = 0;
    uint32_t m_dwQDSRecordingID = 0;
    std::string m_strQDSAddress;  // UTF-8
    uint8_t m_QDSbyFlag = 0;
    std::string m_QDSlpRcdLocation;  // UTF-8
    uint32_t m_dwQDSLocationLength = 0;

    // Settings.
    uint8_t m_byCodecMode = AUDIO_CODEC_G723;
    uint32_t m_dwSpeakNumber = 2000;
    int m_bAGCEnable = 1;
    int m_bAECEnable = 1;
    int m_bNREnable = 1;
    int m_bHalfSpeakMode = 0;
    int m_nJitterLevel = 5;
    int m_VADLevel = 0;
    int m_bNRLevel = 2;
    int m_bOptionSent = 0;
    int m_nOSCode = 0;
    int m_bAttendeeIdle = 0;
    int m_bPlayback = 1;
    int m_nSendState[2] = {0, 0};
    HWND m_hPanelWnd = nullptr;  // the volume panel's window, once it has one
    // The "Volume" frame over the host window and the panel inside the
    // controller's window. m_panelLock guards the panel pointer against its
    // deletion while the engine's threads hand it levels.
    CVolumeFrameWnd m_VolumeFrame{this};
    CWindowIcon m_HostIcon;  // the frame's icon, while the controller window lives
    CAudioUIPanel* m_pAudioUIPanel = nullptr;
    CAudioCriticalSection m_panelLock;

    // The process's engine wrapper, held from construction to destruction.
    CAudioGIPSChannel* m_pAudioGIPSChannel = nullptr;
    int m_nEngineRef = 0;
    CPlaybackChannelTable m_PlaybackChannelTable;
    CRTPFrameBuffer m_RTPFrameBuffer;
    SpeakerListEntry m_SpeakerList[kSpeakerListRecords] = {};

    mutable CRITICAL_SECTION m_lock;
    CAudioJitterProber* m_pJitterProber = nullptr;

    // ---- Voice data path (...Voice.cpp), recorder feed and timers (...Recorder.cpp) ----
    // Their operations are declared with the other own operations above.
public:
    static void CALLBACK DetectTimerProc(UINT id, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    static void CALLBACK RecorderTimerProc(UINT id, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
    static void CALLBACK SendTimerProc(UINT id, UINT message, DWORD_PTR user, DWORD_PTR, DWORD_PTR);

protected:
    // Work the timer thread hands to the volume panel's thread (31050-31052);
    // nothing while there is no panel.
    virtual void PostToPanel(uint32_t id, LPARAM value);
    int IsRecorderFeedOn() const { return m_bRecorderFeed; }
    int IsRecorderTimerRunning() const { return m_recorderTimer.running; }
    int IsDetectTimerRunning() const { return m_detectTimer.running; }
    int SilenceFlag() const { return m_bSilence; }
    // The recorder's coder of the mixed playout, made at the first join (a
    // derived class may hand in its own); null without memory.
    virtual CKzILBCCodec* NewRecordCoder();
    // The volume panel the controller window makes when it is created (a
    // derived class may hand in its own); null without memory.
    virtual CAudioUIPanel* NewVolumePanel();
    // The pause before each retry of the engine's send start at join (a
    // derived class, tests, may take its place).
    virtual void WaitBeforeSendRetry();

private:
    struct MMTimerRecord {
        UINT delay;       // ms
        UINT resolution;  // ms
        UINT id;
        int running;
    };
    int StartTimer(MMTimerRecord& timer, UINT period, LPTIMECALLBACK proc);
    // Teardown (UnInitialize, the block's release) begins under m_lock: from
    // then on neither the feed nor a timer starts, whatever thread a late
    // join comes on, and no session callback is let in. A new initialisation
    // ends it.
    void BeginTeardown();
    void EndTeardown();
    bool TeardownBegun();
    // UnInitialize and destruction: teardown begins, then the session
    // callbacks already under way on other threads end (a join among them),
    // before anything they use is freed. A wait of more than a few seconds
    // is traced with the callbacks it waits for.
    void BeginTeardownAfterCallbacks();
    // Destruction: a controller deleted without UnInitialize gives its
    // session back to the library, which calls it no more after that.
    void EndSessionAtDestruction();
    bool OtherCallbacksUnderWay();
    void TraceCallbacksWaitedFor();
    // Teardown inside a message another thread sent lets that thread go on
    // first: it may be a callback telling the host, which teardown would
    // otherwise wait for while it waits for teardown.
    void ReleaseWaitingSender();
    // The join's feed, at each retry of the send start: still wanted, and
    // no teardown begun.
    bool FeedStillWanted();
    void StopTimer(MMTimerRecord& timer);
    void StopAllTimers();
    // Join: counters cleared, the block set up, the feed switched on when the
    // recorder already records.
    void ResetVoiceCounters();
    void StartRecorderFeedAtJoin();
    // The recorder's status word read under m_lock; 0 without a block.
    int RecorderStatus();
    void ReleaseMapFile();
    // The block as it is now, read under m_lock (null without one).
    CKzMapFile* HeldBlock();
    void CodeMixedBlock(const short* samples);

    // Send side: the engine's warm-up, the recorder copy of an engine packet
    // and the pairing.
    bool SkipWarmUpPacket();
    // The payload goes to the own-voice channel with the type when it has at
    // least minPayloadBytes; a shorter one marks a silent gap.
    void CopyToRecorder(const uint8_t* packet, int length, unsigned type, int minPayloadBytes, int level);
    bool MaySend();
    // Under m_lock: pairs the packet with the waiting one, or queues it.
    void PairOrQueue(const uint8_t* packet, int length, int level);
    void ClearSendQueue();
    void QueuePacket(const uint8_t* packet, int length, int level);
    // The lone-packet check of the 60 ms tick, tracing a drop with dropTrace.
    int CheckLonePacket(const wchar_t* dropTrace);
    // Playback indexes silent for long are given back and their playout stopped.
    void StopAgedPlayouts();
    virtual void SendPair(const RTPFrameRecord& waiting, const uint8_t* packet, int length, int level);
    void SendPackage(const uint8_t* package, size_t length, uint8_t levelByte);
    // Receive side: the package of a data message, decrypted when needed.
    bool ReadPackage(const uint8_t* data, size_t length);
    void DropReceived(int length);
    size_t CryptPackage(const uint8_t* package, size_t length, int mode, uint8_t* out);
    void TellTalking(uint32_t nodeId);

    static constexpr size_t kVoipCryptBufferBytes = 1024;
    uint8_t m_sendPackage[kVoipSendBufferBytes] = {};
    VoipPacketPair m_received = {};
    uint8_t m_encryptedPackage[kVoipCryptBufferBytes] = {};  // send side, under m_lock
    uint8_t m_decryptedPackage[kVoipCryptBufferBytes] = {};  // receive side
    VoipPackageHeader m_lastPackageHeader = {};
    uint16_t m_wKeepAliveCounter = 0;
    int m_nReceivedPackages = 0;
    int m_nComparedRate = 0;
    int m_bSilence = 1;
    // The lone-packet check: the oldest sequence number seen at the last
    // tick and the ticks it has waited since.
    uint16_t m_wLoneSequence = 0;
    int m_nLoneTicks = 0;
    std::atomic<int> m_givenUpDataTraces{0};  // thins the data callback's gate lines

    int m_bTearingDown = 0;  // under m_lock
    // Under m_lock: each session callback under way (its outermost gate),
    // with its thread and name for the teardown's wait.
    struct CallbackUnderWay {
        DWORD thread;
        const wchar_t* what;  // null for the data callback
    };
    std::vector<CallbackUnderWay> m_callbacks;
    // Under m_lock: the line the callbacks entered from now on tell the host
    // through; teardown closes it, a new initialisation lays a new one.
    std::shared_ptr<CHostLine> m_hostLine = std::make_shared<CHostLine>();
    MMTimerRecord m_detectTimer = {};
    MMTimerRecord m_recorderTimer = {};
    MMTimerRecord m_sendTimer = {};
    uint32_t m_dwDetectClock = 0;  // ms, + 120 per detect tick
    CKzMapFile* m_pMapfile = nullptr;
    CKzILBCCodec* m_pRecordCoder = nullptr;
    unsigned m_dwClientValue = 0;
    short m_decimated[3 * 80] = {};
    int m_nDecimatedBlocks = 0;
};
