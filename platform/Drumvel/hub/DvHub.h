// CDvHub: the meeting logic of the hub, the same in DrumvelHub.exe and in the
// in-process hub. It takes the bytes each connection sends, keeps sessions,
// members, roster and channels, and hands frames to IDvHubOutput. It knows
// no socket and no thread: its owner calls it from one thread at a time (the
// server's loop, or under the in-process hub's lock).
//
// What the hub does, where the controllers leave it open:
// - A session is one conference id with one breakout id (the main session
//   has none); the first join makes it, with an "AUDIO_SPEAKER" and an
//   "AUDIO_LISTENER" channel (traffic type 1, no owner). It ends with its
//   last member. Later joins must give the first join's meeting key.
// - Each join makes a new member with a new user id (a rejoin too). The
//   member's name and node id come from the head of the join user data
//   (types 248, 249, 250: text name, u32 node); node id 0 or unreadable
//   data gets a node id of the hub's own. Ticket user id := node id, ticket
//   site id := the join's site id; the ticket itself is not read.
// - The joiner gets its join result, then a roster add of every member (itself
//   included, in join order), then the channel add, then who speaks, then a
//   running recording (both below); the others get a roster add of the
//   joiner. Leaves and vanished connections are announced as roster removes.
// - A member acts only for itself: channel joins, channel leaves and role
//   changes name its own user id, commands its own session; anything else
//   is refused with a trace.
// - Commands go to every member of the session, the sender included. Data
//   goes to the other members of the channel it was sent on; data sent on a
//   speaker channel also reaches the members of the session's listener
//   channel (listeners hear the speakers). Only members of a channel send
//   on it.
// - A role change is announced as a roster modify to every member.
// - The hub plays the meeting server's part in floor control
//   (DvSpeakerState.h): it follows the speaker PDUs of each session and
//   tells each joiner the session's speakers in speaker PDUs of its own,
//   sent to the joiner alone from kMeetingServerId, after the channel add.
// - The hub plays the network recording service (DvRecordingService.h): a
//   start, stop or pause request (PDUs 49, 50, 52) is relayed like any
//   command and answered, to the whole session, from
//   kRecordingServiceUserId. A joiner is told a running recording by the
//   service, to it alone, after who speaks.
// - The hub also plays the telephony conference service (DvCallService.h):
//   a call request (PDU 174) is relayed like any command and answered, to
//   its sender alone, by a call result (PDU 253) from the service's own user
//   id, kCallServiceUserId. A late answer waits in the hub until the owner's
//   RunDue finds it due; it is dropped when its member leaves first.
#pragma once

#include "DvCallService.h"
#include "DvFrame.h"
#include "DvMessages.h"
#include "DvRecordingService.h"
#include "DvSpeakerState.h"
#include "MmSID.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dv {

// The ids the hub's own PDUs come from; no member gets one.
constexpr unsigned long kHubServerId = 1;
inline const uint32_t kMeetingServerId = CMmSID(CMmSID::SID_TYPE_SERVER, kHubServerId, 0);
// Sequence 0, which no member's user id has.
inline const uint32_t kCallServiceUserId = CMmSID(CMmSID::SID_TYPE_USER, kHubServerId, 0);
// A server id of the service's own.
inline const uint32_t kRecordingServiceUserId = CMmSID(CMmSID::SID_TYPE_USER, kHubServerId + 1, 0);

class IDvHubOutput
{
public:
    // One whole frame for the connection. Called while the hub works; must
    // not call back into the hub.
    virtual void Send(uint32_t connection, const Bytes& frame) = 0;

protected:
    ~IDvHubOutput() = default;
};

class CDvHub
{
public:
    using Clock = std::chrono::steady_clock;

    explicit CDvHub(IDvHubOutput& output);

    // Bytes from a connection, in order. False when they broke its framing:
    // the owner then closes the connection and calls OnClosed.
    bool OnBytes(uint32_t connection, const uint8_t* data, size_t length);
    // The connection is gone: its member, if any, leaves without a leave
    // result.
    void OnClosed(uint32_t connection);

    // How the telephony service answers the next call requests.
    void SetCallScript(std::vector<CallAnswer> script) { m_calls.SetScript(std::move(script)); }
    // Sends the late call results that are due by now.
    void RunDue(Clock::time_point now);
    // When the next late call result is due; false when none waits.
    bool NextDue(Clock::time_point* when) const;

    // For tests and the hub's status line.
    size_t SessionCount() const { return m_sessions.size(); }
    size_t MemberCount() const { return m_members.size(); }
    size_t WaitingAnswers() const { return m_lateAnswers.size(); }

private:
    struct Member {
        uint32_t connection = 0;
        uint32_t sessionId = 0;
        RosterEntry entry;
        uint32_t dataSequence = 0;
        uint32_t callModel = 0;  // from a hybrid client's join user data
    };
    struct LateAnswer {
        Clock::time_point due;
        uint32_t connection = 0;
        Bytes frame;
    };
    struct Channel {
        ChannelEntry info;
        std::map<uint32_t, uint8_t> members;  // user id -> joined as speaker
    };
    struct Session {
        uint32_t id = 0;
        uint32_t confId = 0;
        uint8_t breakout = 0;
        uint16_t boSessionId = 0;
        uint32_t meetingKey = 0;
        uint32_t speakerChannel = 0;
        uint32_t listenerChannel = 0;
        std::vector<uint32_t> members;  // connections, in join order
        CDvSpeakerState speakers;
        CDvRecordingService recording{kRecordingServiceUserId};
    };

    void OnFrame(uint32_t connection, const DvFrame& frame);
    // Decodes a member's request and hands it to its handler.
    template <class Msg>
    void Dispatch(Member& member, const DvFrame& frame, void (CDvHub::*handler)(Member&, const Msg&));
    void OnJoin(uint32_t connection, const JoinMsg& msg);
    void OnLeave(Member& member, const LeaveMsg& msg);
    void OnJoinChannel(Member& member, const JoinChannelMsg& msg);
    void OnLeaveChannel(Member& member, const LeaveChannelMsg& msg);
    void OnSendData(Member& member, const SendDataMsg& msg);
    void OnSendCommand(Member& member, const SendCommandMsg& msg);
    void OnModifyRole(Member& member, const ModifyRoleMsg& msg);
    void AnswerCall(const Member& member, const Bytes& request);
    void FollowSpeakers(const Member& member, Session& session, const Bytes& pdu);
    void AnswerRecording(const Member& member, Session& session, const Bytes& request);
    bool IsMemberOf(const Session& session, uint32_t userId) const;

    Session* FindSession(const JoinMsg& msg);
    Session& CreateSession(const JoinMsg& msg);
    uint32_t CreateChannel(Session& session, const char* description);
    Channel* FindChannel(const Member& member, uint32_t channelId);
    void RemoveMember(uint32_t connection);
    void SendRoster(uint32_t connection, uint8_t action, const std::vector<RosterEntry>& entries);
    void SendToSession(const Session& session, const Bytes& frame);
    static Bytes CommandFrame(uint32_t sender, const Bytes& pdu);
    bool ActsForItself(const Member& member, uint32_t userId, const char* request);
    uint32_t NextId(int kind);
    uint32_t Timestamp() const;

    IDvHubOutput& m_output;
    std::map<uint32_t, CDvFrameStream> m_streams;  // by connection
    std::map<uint32_t, Member> m_members;          // by connection, joined members only
    std::map<uint32_t, Session> m_sessions;        // by session id
    std::map<uint32_t, Channel> m_channels;        // by channel id
    CDvCallService m_calls;
    std::vector<LateAnswer> m_lateAnswers;         // in the order they were made
    uint32_t m_sequence[8] = {};                   // per id kind
    std::chrono::steady_clock::time_point m_start;
};

} // namespace dv
