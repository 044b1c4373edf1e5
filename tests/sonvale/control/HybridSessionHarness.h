// The hybrid controller over the scripted session and the scripted voice
// engine of the audio controller's tests: the session records the calls,
// the test plays the session library's callbacks, a recording sink shows the
// host sink's calls and a hidden window collects the notifications.
#pragma once

#include "ControllerSessionHarness.h"
#include "MMHybridClientCtrl.h"

// The host sink's calls: "notify id value", "roster node id", "mute node id".
class RecordingHybridSink : public IMmHybridClientSink
{
public:
    Lines calls;

    void OnNotify(uint32_t id, uint32_t value) override { calls.push_back(Line("notify", {id, value})); }
    void OnRosterNotify(uint32_t nodeId, uint32_t id) override { calls.push_back(Line("roster", {nodeId, id})); }
    void OnMuteNotify(uint32_t nodeId, uint32_t id) override { calls.push_back(Line("mute", {nodeId, id})); }
    void OnSessionSelect(const void*) override { calls.push_back("select"); }
    void OnTalking(uint32_t nodeId) override { calls.push_back(Line("talking", {nodeId})); }
};

class HybridSessionCtrl : public CMMHybridClientCtrl
{
public:
    explicit HybridSessionCtrl(IMmHybridClientSink* sink) : CMMHybridClientCtrl(sink) {}

    ScriptedSession session;
    bool sessionLibraryPresent = true;

    using CMMAudioClientCtrl::m_bMicMuted;
    using CMMAudioClientCtrl::m_bMutedBySelf;
    using CMMAudioClientCtrl::m_bPresenter;
    using CMMAudioClientCtrl::m_bRecorderFeed;
    using CMMAudioClientCtrl::IsDetectTimerRunning;
    using CMMAudioClientCtrl::IsRecorderTimerRunning;
    using CMMAudioClientCtrl::m_QDSStatus;
    using CMMAudioClientCtrl::m_bPlaybackDeviceOK;
    using CMMAudioClientCtrl::m_bRecordDeviceOK;
    using CMMAudioClientCtrl::m_bSpeaker;
    using CMMAudioClientCtrl::m_UserInfoList;
    using CMMHybridClientCtrl::m_bJoinDataChannel;
    using CMMAudioClientCtrl::m_bModem;
    using CMMAudioClientCtrl::m_nModemSpeakerCount;
    using CMMClientCtrlImpl::m_fModemBandwidth;

    int CreateSessionInstance() override
    {
        if (sessionLibraryPresent)
            m_pSessionClientCtrl = &session;
        return sessionLibraryPresent ? 1 : 0;
    }
    int DestroySessionInstance(uint32_t) override
    {
        if (m_pSessionClientCtrl)
            session.calls.push_back("Destroy");
        m_pSessionClientCtrl = nullptr;
        return 1;
    }
    void AudioDeviceInfo() override {}
    bool HasSession() const { return m_pSessionClientCtrl != nullptr; }

    void Command(const std::vector<uint8_t>& bytes)
    {
        OnReceiveCommand(0, static_cast<uint32_t>(bytes.size()), bytes.data());
    }
    void Channels(int32_t kind, std::vector<CMmChannelInfo> items)
    {
        OnChannelChanged(kind, items.data(), static_cast<uint32_t>(items.size()), 0);
    }
    void Roster(int32_t kind, std::vector<CMmRosterInfo> items)
    {
        OnRosterChanged(kind, items.data(), static_cast<uint32_t>(items.size()));
    }
};

// A call result (PDU 253) with a media-session record of the call model and
// third text, or without a record.
inline std::vector<uint8_t> CallResultCommand(uint32_t result, const MmMediaSessionInfo* media)
{
    CMmPduTavrinCallResult pdu;
    pdu.Encode(media, result, nullptr);
    return Encoded(pdu);
}

inline std::vector<uint8_t> CallResultCommand(uint32_t result, uint32_t callModel, const char* text)
{
    MmMediaSessionInfo media;
    media.dwCallModel = callModel;
    media.strThirdText = text;
    return CallResultCommand(result, &media);
}

class HybridSessionTest : public RegistryFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // MmHInitAudioTypeEx's operation with the own user record (node kOwnNode,
    // name "Ann") carrying the call parameters with the call model.
    void Init(uint32_t sessionType = VOIP_SESSION_TYPE_HYBRID, uint32_t callModel = 0, bool presenter = false);
    int Start();
    // Init, start and a successful VoIP join, reports cleared.
    void Joined(uint32_t callModel = 0, bool presenter = false);
    // Joined, and the telephony call answered (call state 3).
    void InMeeting();
    void ClearReports();
    // The join user data of the last join, decoded as PDU 249.
    std::unique_ptr<CMmPdu> JoinPdu() const;
    FakeVoiceEngine* Engine() { return FakeVoiceEngine::current; }

    NotificationWindow notify;
    RecordingHybridSink host;
    std::unique_ptr<HybridSessionCtrl> ctrl;
};
