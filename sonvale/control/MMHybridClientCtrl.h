// CMMHybridClientCtrl: the controller behind the hybrid family of the C API,
// for meetings that mix telephone call-in with VoIP. Its user joins the
// meeting's VoIP session as the audio controller's does, with join user data
// of its own (PDU 249, 248 for a breakout) carrying the telephony call
// parameters; the host then has it ask the telephony service for the call
// (PDU 174), and only the service's answer (PDU 253) puts the user in the
// meeting for the host (call state 3). Until then the host is told nothing
// of roster, floor or channel events.
//
// It is the audio controller with its own join, call and notification rules,
// and reuses the audio controller's roster, channel, floor, voice and timer
// steps. The host gets the object itself as its handle; the hybrid C
// functions call these operations directly.
//
// Threads and locks are the audio controller's: the host's UI thread calls
// the host operations, the session library's thread the sink operations and
// the call result. The call state and the flags are plain words. A session
// given up after a failed call is taken out of the send path's reach under
// m_lock and destroyed later, on the host's thread (UnInitialize, or the destructor).
//
// Files: MMHybridClientCtrl.cpp (construction, settings, devices, options,
// beep, unmute, window), ...Session.cpp (initialisation, start, join, leave,
// teardown), ...Call.cpp (the telephony call and its result, commands, roster),
// ...Voice.cpp (the voice path and the recorder feed), ...Floor.cpp (own mute, presenter,
// received speaker and mute changes), ...QDS.cpp (the recording service).
#pragma once

#include "MMAudioClientCtrl.h"
#include "MMSoundPlay.h"
#include "MmAudioApi.h"

class CMmPduTavrinCallResult;
class CSelectChangePdu2;

// Session types of MMInitAudioTypeEx: only the hybrid type joins.
enum : uint32_t {
    VOIP_SESSION_TYPE_NORMAL = 1001,
    VOIP_SESSION_TYPE_HYBRID = 1002,
};

// The users of a select change found in the roster, handed to the host by
// address (31026 and the host sink's select call).
constexpr unsigned kMatchedUserNodes = 10;
struct MmMatchedUserInfo {
    uint32_t dwCount;
    uint32_t dwNodeIds[kMatchedUserNodes];
    uint32_t dwValue;
    uint32_t dwCallInUserID;
};
static_assert(sizeof(MmMatchedUserInfo) == 52, "the host reads the record by these offsets");

// m_nCallState
enum : int {
    HYBRID_CALL_STARTED = 0,
    HYBRID_CALL_VOIP_JOINED = 1,
    HYBRID_CALL_LEFT = 2,
    HYBRID_CALL_JOINED = 3,
    HYBRID_CALL_FAILED = 4,
};

// Value of the host sink's notify call for a join given up by the
// telephony call, and for a left session.
enum : uint32_t {
    MM_HYBRID_SINK_CALL_FAILED = 3,
    MM_HYBRID_SINK_LEFT = 4,
};

class CMMHybridClientCtrl : public CMMAudioClientCtrl
{
public:
    explicit CMMHybridClientCtrl(IMmHybridClientSink* sink);
    ~CMMHybridClientCtrl() override;

    // ---- Initialisation, start, session (...Session.cpp) ----
    int MMInitAudioTypeEx(HWND hostWnd, HWND notifyWnd, const uint8_t* ticket, uint32_t ticketLength,
                          const MmSessionUserInfo* userInfo, uint32_t encryption, const uint8_t* randomNumber,
                          uint32_t randomLength, uint32_t meetingKey, uint32_t siteId, uint32_t confId,
                          uint32_t sessionType);
    // The fourth value is ignored.
    int MMStartAudio(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port, uint32_t) override;
    int MMStartAudioBo(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port,
                       const MmBoSessionInfo* boSessionInfo);
    // 0, or -1 when nothing could be asked of the session.
    int MMStartAudioEx(const wchar_t* serverAddress, uint32_t addressLength, uint32_t port,
                       const MmBoSessionInfo* boSessionInfo, int breakout);
    int UnInitialize(uint32_t leaveReason) override;
    // UnInitialize, then the panel (the audio controller does it the other way round).
    int Destroy(uint32_t leaveReason) override;
    int CreateSessionInstance() override;

    void OnGetUserData(uint8_t** data, uint32_t* length) override;
    void OnJoinSession(int32_t result, uint32_t errorCode, uint32_t sessionId, uint32_t userId) override;
    void OnLeaveSession(int32_t result, uint32_t errorCode, uint32_t reason) override;

    // ---- Telephony call (...Call.cpp) ----
    // Asks the telephony service for the call: 0 whether or not it was sent.
    int MMCallMediaServer(const MmHostMediaSessionInfo* info);
    void OnReceiveCommand(uint32_t senderId, uint32_t length, const uint8_t* data) override;
    void OnCallResult(const CMmPduTavrinCallResult& result);
    // The host is told the user is in the meeting. 1.
    int SessionInfoUpdate();
    // The session is left and given up; the host is told. 1.
    int SessionFailure();
    int MMGetCallInUserID();
    // Roster users selected by the server (PDU 205), for the host.
    void OnSelectChange(const CSelectChangePdu2& pdu);
    const MmMatchedUserInfo& MatchedUsers() const { return m_MatchedUsers; }

    // ---- Recording service (...QDS.cpp): no host operations; the client
    // follows the service's reports, takes a running recording over when its
    // user becomes presenter (or joins as presenter) and answers the
    // service's question for the state ----
    void ResendQDSState() override;
    void OnQDSStatusReport(const CMmPduQdsAppStatusReport& pdu) override;
    void OnQDSAppInfo(const CMmPduQdsAppInfo& pdu) override;
    uint32_t QDSRequestState() const { return m_QDSPDUstatus; }

    // ---- Roster (...Call.cpp): everyone in a hybrid meeting speaks ----
    void OnRosterChanged(int32_t action, CMmRosterInfo* items, uint32_t count) override;
    void OnUserStateChanged(PUserInfo info, uint32_t oldRole, uint32_t newRole) override;
    void OnChanged_DataChannel(PUserInfo info, uint32_t bChanged);
    // 31001, 31000 or 31007 for the node's first roster record.
    int MMGetMuteStatus(uint32_t nodeId);
    // Counts the own user too: the bandwidth is shared with everyone who speaks.
    int GetOtherSpeakerCount() const override;

    // ---- Own microphone, presenter, received floor changes (...Floor.cpp) ----
    // Mutes or unmutes the own node only; other nodes are traced and skipped.
    int MMDisableMicrophone(uint32_t* nodeIds, int32_t count, uint32_t mute, uint32_t bySelf) override;
    int MMDisableMicrophoneEx(uint32_t* nodeIds, int32_t count, uint32_t mute, uint32_t bySelf) override;
    int MMSetPresenter(uint32_t presenter) override;
    void Onchanged_Speaker(PUserInfo info, uint32_t bSpeaker, uint32_t channelID, uint32_t muteBeforeActive) override;
    void OnChanged_Mute(PUserInfo info, uint32_t bMute, uint32_t bySelf) override;

    // ---- Channels (...Channels.cpp): in a hybrid session with call model 1
    // a speaker talks on the media channel its own client created ----
    void OnChannelChanged(int32_t action, CMmChannelInfo* channels, uint32_t count, uint32_t reason) override;
    void OnChannelSubscribe(uint32_t channelId, uint32_t result) override;
    int ChangeChannel(uint32_t bSpeaker) override;
    // The own user leaves its listener or speaker channel, and its media channel.
    void LeaveAllChannel();
    int MediaChannelCreated() const { return m_mediaChannelCreate; }
    uint32_t MediaChannelID() const { return m_MediaChannel.GetChannalId(); }

    // ---- Voice (...Voice.cpp) ----
    void OnReceiveData(uint32_t channelId, uint32_t senderId, uint32_t dataType, uint32_t flags, uint32_t sequence,
                       uint32_t timestamp, int32_t length, const uint8_t* data) override;
    // Reads a version-A or -B package or plain RTP into the received pair.
    bool SplitVoipPackage(VoipPackageForm form, const uint8_t* data, size_t length);
    void DeliverRtpPacket(PUserInfo entry, const uint8_t* packet, uint16_t length, uint8_t index);
    void SendVoIPData(const void* packet, int length, int codecId, int level) override;
    void OnMicrophoneActivity(int level) override;
    // The prober's network status shown on the panel.
    void IndicateStatus(int status) override;

    // ---- Devices, options, beep, unmute, window (MMHybridClientCtrl.cpp) ----
    void LoadSettingInfo() override;
    void SetHybridEventSink(IMmHybridClientSink* sink) { m_pHybridSink = sink; }
    int MMSetOption(uint32_t code, int32_t* value) override;
    int MMGetOption(uint32_t code, int32_t* value) override;
    // Received options are only remembered: the speaker limit for the next
    // audio meeting; the limit and codec of this controller stay.
    void OnChanged_Option(int32_t count, const MmOptionRecord* records) override;
    int MMSetCanUnMuteSelfAnyTime(uint32_t canUnmute) override;
    int MMSetBeepType(uint8_t beepType, uint32_t beepFlag);
    int MMEnableUnmute(uint32_t enable);
    int MMEnableASN(uint32_t enable);
    int MMDestroyPanelWhenEndConf();
    void SetPlayback(int on) override;
    int MuteSelf(int mute) override;
    void OnMicrophoneLevel(int level) override;
    void OnSpeakerLevel(int level) override;
    // Silence markers carry the send codec as their type, and are written
    // only while that codec is one the recorder can tell (G.723 or iLBC).
    int WriteRecorderMarker() override;
    unsigned RecorderMarkerType() const override { return CodecMode(); }
    bool ProcessWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;

    // The word that carries the beep type and flag in the join user data.
    uint32_t BeepWord() const;
    int CallState() const { return m_nCallState; }
    uint32_t SessionType() const { return m_VOIPSessionType; }
    uint32_t CallModel() const { return m_hybridCallModel; }
    int BeepChannel() const { return m_nBeepChannel; }
    int IsHalfDuplex() const { return m_bHalfSpeakMode; }
    HWND PanelWindow() const { return m_hPanelWnd; }

    // ---- Network indication (MMHybridClientCtrl.cpp) ----
    // The status the panel's meters show; -1 without a panel.
    int PanelNetworkStatus();

    // ---- Recorder feed and timers (...Voice.cpp) ----
    // The lone-packet check of the 60 ms tick, traced as the hybrid's.
    int SendBufferedFrame() override;
    // The idle check of the extra playback channels would stop the beep's
    // channel: it waits while the beep plays.
    int ResetUnusedChannel() override;

protected:
    // The recorder can tell G.723 and iLBC frames only: the own channel gets
    // voice and markers while the send codec is one of them.
    bool RecorderTakesCodec() const { return CodecMode() == AUDIO_CODEC_G723 || CodecMode() == AUDIO_CODEC_ILBC; }
    CMMSoundPlay& BeepPlayer() { return m_BeepPlayer; }

    // Roster, floor and channel notifications reach the host only in call state 3.
    void Notify(uint32_t id, LPARAM value) override;
    void OpenEngine() override;
    void CheckFailover(PUserInfo) override {}
    void FollowSpeakerTable(PUserInfo) override {}

    // ---- Roster steps of a hybrid meeting (...Call.cpp): no floor to pass
    // back or grab, so a departing user sends nothing to the peers ----
    void OnRosterRemove(const CMmRosterInfo* items, uint32_t count) override;
    // Each added user speaks before the next item of the change is handled.
    void AfterRosterAdd(PUserInfo added) override { MakeSpeaker(added); }
    // Everyone speaks, so a modem link's share per speaker is the hybrid's.
    int ControllerKind() const override { return CTRL_KIND_HYBRID; }

    int m_nCallState = HYBRID_CALL_STARTED;
    uint32_t m_dwCallInUserID = 0;
    int m_bUnmuteEnabled = 1;
    int m_bASNEnabled = 1;
    // The own user joins the session's data channels at all; nothing in the
    // start-up clears it.
    int m_bJoinDataChannel = 1;

private:
    // Posts to the notification window whatever the call state (the join,
    // call and leave notifications of this controller).
    void NotifyHost(uint32_t id, LPARAM value);
    void SinkNotify(uint32_t id, uint32_t value);
    void SinkRoster(uint32_t nodeId, uint32_t id);
    void SinkMute(uint32_t nodeId, uint32_t id);
    // The host sink's call, with the sink set now (TellHost); nothing without one.
    template <class SinkCall>
    void TellHybridSink(SinkCall sinkCall)
    {
        if (IMmHybridClientSink* sink = m_pHybridSink)
            TellHost([sink, sinkCall] { sinkCall(*sink); });
    }
    uint32_t OwnMuteNotification() const;

    void KeepHybridUserRecord(const MmSessionUserInfo* userInfo);
    MmMediaSessionInfo* MakeMediaRecord(const MmHostMediaSessionInfo& host, bool keepCallModel);
    void FreeHybridRecords();
    std::vector<uint8_t> JoinUserData();
    int JoinBreakout(const char* address, const MmBoSessionInfo& boSessionInfo, uint32_t beepWord);
    void OnHybridJoinSucceeded(uint32_t sessionId, uint32_t userId);
    void OnHybridJoinFailed(int32_t result, uint32_t errorCode);
    uint32_t HybridStateBits(const UserInfo& own) const;
    void RefreshPanelMuteBox(bool atJoin);
    void OnMediaChannelAdd(const CMmChannelInfo& item);
    void OnMediaChannelRemove(const CMmChannelInfo& item);
    void JoinMediaChannelAfterAdd(int hadMedia, const CMmChannelInfo& oldMedia);
    // Session type 1002 with call model 1 (the start-up keeps it to 0 or 1):
    // the speaker side is the media channel.
    bool UsesCallModel() const;
    void ReleaseGivenUpSession();
    void MakeOwnUserSpeaker();
    void MakeSpeaker(PUserInfo info);
    bool ApplyOwnDisable(uint32_t mute, uint32_t bySelf);
    void ApplyReceivedHybridOwnMute(uint32_t bMute, uint32_t bySelf);
    void TellOwnMute(uint32_t id);
    void BeepWhilePlaying();
    void AddHybridSpeaker(PUserInfo info, uint32_t channelID);
    void RemoveHybridSpeaker(PUserInfo info);
    void FreePlayoutOf(uint32_t userId);
    void DeliverReceived();
    // Under m_lock: the waiting packet and this one leave as one version-A package.
    void SendPair(const RTPFrameRecord& waiting, const uint8_t* packet, int length, int level) override;

    IMmHybridClientSink* m_pHybridSink = nullptr;
    uint32_t m_VOIPSessionType = VOIP_SESSION_TYPE_NORMAL;
    int m_bTypeInitialised = 0;
    uint32_t m_hybridCallModel = 0;
    CMmChannelInfo m_MediaChannel;
    uint32_t m_mediaChannelCreate = 0;  // the media channel exists and is the own user's
    MmJoinUserInfo* m_pBoJoinUserInfo = nullptr;  // the breakout join's user record (PDU 248)
    int m_bBoJoin = 0;
    uint8_t m_byBeepType = 1;
    uint32_t m_dwBeepFlag = 0;
    int m_nNetworkIndication = 1;
    CMMSoundPlay m_BeepPlayer;
    int m_nBeepChannel = -1;
    // Set while the audio controller's leave steps post their notifications:
    // those of the leave are not gated by the call state.
    int m_bUngatedNotify = 0;
    // A session given up by SessionFailure, destroyed by UnInitialize.
    IMmClientSession* m_pGivenUpSession = nullptr;
    MmMatchedUserInfo m_MatchedUsers = {};
    uint8_t m_byReceivedPayloadType = 0;
};
