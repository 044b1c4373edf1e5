// The audio controller over a scripted session: the session object records
// every call the controller makes and the test plays the session library's
// callbacks; the host sink records what the host is told, a hidden window
// collects the notifications, and the voice engine is the scripted one.
#pragma once

#include "AudioGIPSChannel.h"
#include "FakeVoiceEngine.h"
#include "KzMapFile.h"
#include "MMAudioClientCtrl.h"
#include "MmAudioApi.h"
#include "MmChannelInfo.h"
#include "MmPduDecoder.h"
#include "MmRosterInfo.h"
#include "NotificationWindow.h"
#include "RecordingSession.h"
#include "RegistryFixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using Lines = std::vector<std::string>;

inline std::string Line(const std::string& name, std::initializer_list<long long> values)
{
    std::string line = name;
    for (long long value : values)
        line += " " + std::to_string(value);
    return line;
}

// A test name made of a table row's description.
inline std::string RowName(const char* what)
{
    std::string name;
    for (const char* c = what; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
}

// What the host is told through its sink, one line per call.
class RecordingHostSink : public IMmAudioClientSink
{
public:
    Lines calls;

    void OnSessionJoin(uint32_t event, const uint16_t* info) override
    {
        calls.push_back(info ? Line("join", {event, info[0], info[1], info[2]}) : Line("join", {event}));
    }
    void OnSessionLeave(uint32_t event) override { calls.push_back(Line("leave", {event})); }
    void OnUsersChanged(const uint32_t* nodeIds, uint32_t count, uint32_t event) override
    {
        std::string line = Line("users", {event});
        for (uint32_t i = 0; i < count; ++i)
            line += " " + std::to_string(nodeIds[i]);
        calls.push_back(line);
    }
    void OnSpeakerChanged(uint32_t nodeId, uint32_t event) override { calls.push_back(Line("speaker", {nodeId, event})); }
    void OnMuteChanged(uint32_t nodeId, uint32_t muted, uint32_t bySelf) override
    {
        calls.push_back(Line("mute", {nodeId, muted, bySelf}));
    }
    void OnReserved() override { calls.push_back("reserved"); }
    void OnSessionStatus(uint32_t status) override { calls.push_back(Line("status", {status})); }
    void OnNetworkQuality(double) override { calls.push_back("quality"); }
    void OnSpeakerRestored(uint32_t nodeId, uint32_t value) override { calls.push_back(Line("restored", {nodeId, value})); }
    void OnTalking(const uint32_t*, uint32_t) override { calls.push_back("talking"); }
};

// The outside recorder's side of the shared recording block, recording
// from the start: a join finds the block and turns the feed on.
class RecordingRecorder
{
public:
    RecordingRecorder()
    {
        if (m_map.Create())
            m_block = m_map.MapView(2, 0);
        if (m_block)
            m_block->header.recorderStatus = 1;
    }
    ~RecordingRecorder() { m_map.Close(); }
    bool Records() const { return m_block != nullptr; }

private:
    CKzMapFile m_map;
    RecordingBlock* m_block = nullptr;
};

// For a row run both ways: the recorder recording, or none, and the row's
// name for its trace.
inline std::unique_ptr<RecordingRecorder> RecorderIf(bool recording)
{
    return recording ? std::make_unique<RecordingRecorder>() : nullptr;
}
inline std::string WithRecorder(const char* what, bool recording)
{
    return std::string(what) + (recording ? ", the recorder recording" : "");
}

// The session object: every call but SendCommand is a line of calls (the
// commands are kept whole in sent); the join parameters are kept as given.
class ScriptedSession : public RecordingSession
{
public:
    struct JoinRequest {
        bool breakout;
        std::string address;
        uint16_t port;
        uint8_t encryption;
        std::vector<uint8_t> ticket, userData, random;
        uint32_t joinFlag;
        uint16_t boSessionId;
        uint32_t meetingKey, siteId, confId;
    };
    // One data message handed to SendData.
    struct SentData {
        uint32_t channelId, dataType, reliable, ordered, priority, flags;
        uint8_t level;
        std::vector<uint8_t> bytes;
    };
    Lines calls;
    std::vector<JoinRequest> joins;
    std::vector<SentData> data;
    // Runs inside each join call, as a library that answers at once.
    std::function<void()> atJoin;

    int32_t JoinSession(const char* address, uint16_t port, uint8_t encryption, const uint8_t* ticket,
                        uint32_t ticketLength, const uint8_t* userData, uint32_t userDataLength,
                        const uint8_t* random, uint32_t randomLength, uint32_t meetingKey, uint32_t siteId,
                        uint32_t confId) override
    {
        calls.push_back("JoinSession");
        joins.push_back({false, address, port, encryption, Bytes(ticket, ticketLength), Bytes(userData, userDataLength),
                         Bytes(random, randomLength), 0, 0, meetingKey, siteId, confId});
        if (atJoin)
            atJoin();
        return 0;
    }
    int32_t JoinBoSession(const char* address, uint16_t port, uint8_t encryption, const uint8_t* ticket,
                          uint32_t ticketLength, const uint8_t* userData, uint32_t userDataLength, uint32_t joinFlag,
                          uint16_t boSessionId, const uint8_t* random, uint32_t randomLength, uint32_t meetingKey,
                          uint32_t siteId, uint32_t confId) override
    {
        calls.push_back("JoinBoSession");
        joins.push_back({true, address, port, encryption, Bytes(ticket, ticketLength), Bytes(userData, userDataLength),
                         Bytes(random, randomLength), joinFlag, boSessionId, meetingKey, siteId, confId});
        if (atJoin)
            atJoin();
        return 0;
    }
    int32_t SendData(uint32_t channelId, uint32_t dataType, uint32_t reliable, uint32_t ordered, uint32_t priority,
                     uint32_t length, const uint8_t* bytes, uint32_t flags, uint8_t level) override
    {
        data.push_back({channelId, dataType, reliable, ordered, priority, flags, level, Bytes(bytes, length)});
        return 0;
    }
    int32_t LeaveSession(uint32_t sessionId, uint32_t reason) override
    {
        return Log(Line("LeaveSession", {sessionId, reason}));
    }
    int32_t JoinChannel(uint32_t userId, uint32_t channelId, uint32_t asSpeaker) override
    {
        return Log(Line("JoinChannel", {userId, channelId, asSpeaker}));
    }
    int32_t LeaveChannel(uint32_t userId, uint32_t channelId, uint32_t reason) override
    {
        return Log(Line("LeaveChannel", {userId, channelId, reason}));
    }
    int32_t ModifyUserRole(uint32_t userId, uint32_t role) override
    {
        return Log(Line("ModifyUserRole", {userId, role}));
    }
    int32_t SetOption(uint32_t code, const void* value) override
    {
        if (code == MM_SESSION_OPTION_LOCATION)
            return Log("SetOption 16 " + std::string(static_cast<const char*>(value)));
        if (code == MM_SESSION_OPTION_BYTE)
            return Log(Line("SetOption", {code, *static_cast<const uint8_t*>(value)}));
        return Log(Line("SetOption", {code, *static_cast<const uint32_t*>(value)}));
    }

    // The commands sent, each as Describe renders it.
    Lines Commands() const;

private:
    static std::vector<uint8_t> Bytes(const uint8_t* data, uint32_t length)
    {
        return data ? std::vector<uint8_t>(data, data + length) : std::vector<uint8_t>();
    }
    int32_t Log(const std::string& line)
    {
        calls.push_back(line);
        return 0;
    }
};

// A command as a line: "speaker 301/0/1/0 302/5/0/0" lists the speaker
// records as user/channel/flags/grab, "mute" user/mute/bySelf, "option"
// code/value, "speakers" user/node/muted; "presenter user set", the recording
// service's "qds-start user id address location flag", "qds-stop user
// reason", "qds-pause user status"; other types show their type byte.
std::string Describe(const std::vector<uint8_t>& bytes);

// The encoded bytes of a PDU.
std::vector<uint8_t> Encoded(const CMmPdu& pdu);
std::vector<uint8_t> SpeakerCommand(std::initializer_list<MmSpeakerRecord> records);
std::vector<uint8_t> MuteCommand(std::initializer_list<MmMuteRecord> records);

// The recording service's status report (51), application information
// (53: recording 77 at "D:/rec/7" on "10.0.0.9") and pause report (54).
std::vector<uint8_t> QdsReport(uint32_t reason);
std::vector<uint8_t> QdsInfo(uint8_t status);
std::vector<uint8_t> QdsPauseReport(uint8_t status);

CMmRosterInfo RosterEntry(uint32_t nodeId, uint32_t userId, const char* name = "", uint32_t role = 0);
CMmChannelInfo ChannelEntry(uint32_t channelId, const char* description);

// The audio controller bound to a scripted session instead of the session
// library, with its session state in reach.
class SessionCtrl : public CMMAudioClientCtrl
{
public:
    explicit SessionCtrl(IMmAudioClientSink* sink) : CMMAudioClientCtrl(sink) {}

    ScriptedSession session;
    bool sessionLibraryPresent = true;
    // The library reports failure although it hands out its object.
    bool sessionReportsFailure = false;
    // The floor's pass operation as the join and the roster call it.
    Lines passes;
    // The steps that came to the controller lock where a teardown may hold
    // it, counted as they come, before they wait: only those of the thread
    // the test watches, since a timer tick on another thread comes too.
    mutable std::atomic<int> lockArrivals{0};
    std::atomic<DWORD> watchedThread{0};
    void WatchThisThread() { watchedThread = GetCurrentThreadId(); }

    using CMMAudioClientCtrl::ControllerLock;
    using CMMAudioClientCtrl::m_bMicMuted;
    using CMMAudioClientCtrl::m_bPresenter;
    using CMMAudioClientCtrl::m_bRecorderFeed;
    using CMMAudioClientCtrl::IsDetectTimerRunning;
    using CMMAudioClientCtrl::IsRecorderTimerRunning;
    using CMMAudioClientCtrl::m_QDSStatus;
    using CMMAudioClientCtrl::m_bModem;
    using CMMAudioClientCtrl::m_bMutedBySelf;
    using CMMAudioClientCtrl::m_bPlaybackDeviceOK;
    using CMMAudioClientCtrl::m_bRecordDeviceOK;
    using CMMAudioClientCtrl::m_bSpeaker;
    using CMMAudioClientCtrl::m_bSpeakerShown;
    using CMMAudioClientCtrl::m_bSpeakerStateKnown;
    using CMMAudioClientCtrl::m_bHost;
    using CMMAudioClientCtrl::m_Channels;
    using CMMAudioClientCtrl::m_SpeakerInfoManager;
    using CMMAudioClientCtrl::m_UserInfoList;
    using CMMClientCtrlImpl::m_fModemBandwidth;

    int CreateSessionInstance() override
    {
        if (sessionLibraryPresent)
            m_pSessionClientCtrl = &session;
        return sessionLibraryPresent && !sessionReportsFailure ? 1 : 0;
    }
    int DestroySessionInstance(uint32_t) override
    {
        if (m_pSessionClientCtrl)
            session.calls.push_back("Destroy");
        m_pSessionClientCtrl = nullptr;
        return 1;
    }
    // Devices stay as the test sets them.
    void AudioDeviceInfo() override {}
    void EnterControllerLock() const override
    {
        if (GetCurrentThreadId() == watchedThread)
            ++lockArrivals;
        CMMAudioClientCtrl::EnterControllerLock();
    }
    int PassMicrophoneList(uint32_t* nodeIds, int32_t count, uint32_t needMute, uint32_t muteBeforeActive) override
    {
        passes.push_back(Line("PassMicrophoneList", {nodeIds[0], count, needMute, muteBeforeActive}));
        return CMMAudioClientCtrl::PassMicrophoneList(nodeIds, count, needMute, muteBeforeActive);
    }
    int MMPassMicrophone_1(uint32_t nodeId, uint32_t needMute, uint32_t muteBeforeActive) override
    {
        passes.push_back(Line("MMPassMicrophone_1", {nodeId, needMute, muteBeforeActive}));
        return CMMAudioClientCtrl::MMPassMicrophone_1(nodeId, needMute, muteBeforeActive);
    }
    int MMGrabMicrophone(uint32_t reserved, uint32_t muteBeforeActive) override
    {
        passes.push_back(Line("MMGrabMicrophone", {reserved, muteBeforeActive}));
        return CMMAudioClientCtrl::MMGrabMicrophone(reserved, muteBeforeActive);
    }
    int MMDisableMicrophone(uint32_t* nodeIds, int32_t count, uint32_t mute, uint32_t bySelf) override
    {
        passes.push_back(Line("MMDisableMicrophone", {nodeIds[0], count, mute, bySelf}));
        return CMMAudioClientCtrl::MMDisableMicrophone(nodeIds, count, mute, bySelf);
    }

    // The session library's callbacks.
    void Roster(int32_t kind, std::vector<CMmRosterInfo> items)
    {
        OnRosterChanged(kind, items.data(), static_cast<uint32_t>(items.size()));
    }
    void Channels(int32_t kind, std::vector<CMmChannelInfo> items)
    {
        OnChannelChanged(kind, items.data(), static_cast<uint32_t>(items.size()), 0);
    }
    void Command(const std::vector<uint8_t>& bytes)
    {
        OnReceiveCommand(0, static_cast<uint32_t>(bytes.size()), bytes.data());
    }
    // Delivers what this controller sent back to itself, as the session does.
    void EchoSent();

    // "user/node/granted/speaker/mute/channel/mark" of each roster record in walk order.
    Lines RosterState() const;
};

constexpr uint32_t kOwnNode = 41;
constexpr uint32_t kOwnUser = 301;
constexpr uint32_t kSessionId = 0x10000007;
constexpr uint32_t kConfId = 7071;

// The presenter PDU that makes the own user presenter.
std::vector<uint8_t> OwnPresenterCommand();

// A controller over the scripted session and the scripted engine, in a
// registry of its own.
class ControllerSessionTest : public RegistryFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    // MMInitAudio with the own user record (node kOwnNode, name "Ann").
    void Init(bool presenter = false, const uint16_t* sessionWords = nullptr);
    int Start(uint32_t breakout = 0);
    // Init, start and a successful join, with everything they reported cleared.
    void Joined(bool presenter = false);
    void ClearReports();
    CAudioGIPSChannel* Wrapper() { return ctrl->EngineWrapper(); }
    FakeVoiceEngine* Engine() { return FakeVoiceEngine::current; }

    NotificationWindow notify;
    RecordingHostSink host;
    std::unique_ptr<SessionCtrl> ctrl;
};
