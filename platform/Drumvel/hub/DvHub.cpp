/*
 * Splits each connection's bytes into frames, routes each frame to a handler, and sends the
 * resulting frames through m_output. OnFrame lets a connection that has not joined do nothing but
 * join; OnJoin then enters it in m_members and in its session's member list, and RemoveMember
 * undoes both, whether the member leaves or its connection closes. Members are keyed by connection
 * but channels list user ids, so delivery walks the session's connections and looks up each user
 * id. Delayed call results wait in m_lateAnswers until the owner calls RunDue, with NextDue giving
 * the time of the earliest.
 */
#include "DvHub.h"

#include "DrumvelSession.h"
#include "DvTrace.h"
#include "MmSID.h"

#include <algorithm>

namespace dv {

namespace {

constexpr uint8_t kAudioTraffic = 1;
constexpr const char* kSpeakerChannel = "AUDIO_SPEAKER";
constexpr const char* kListenerChannel = "AUDIO_LISTENER";
// A roster frame carries at most this many bytes of entries; bigger rosters
// go out in several frames of the same action.
constexpr size_t kRosterChunkBytes = 64 * 1024;

// The head shared by the join user data of both controllers (types 248,
// 249 and 250): the user name as a text, then the u32 node id.
bool ReadJoinHead(const Bytes& userData, std::string* name, uint32_t* nodeId)
{
    if (userData.empty() || userData[0] < 248 || userData[0] > 250)
        return false;
    CDvReader reader(userData.data() + 1, static_cast<uint32_t>(userData.size() - 1));
    std::string text = reader.Text();
    uint32_t node = reader.U32();
    if (!reader.Good())
        return false;
    *name = std::move(text);
    *nodeId = node;
    return true;
}

} // namespace

CDvHub::CDvHub(IDvHubOutput& output) : m_output(output), m_start(std::chrono::steady_clock::now())
{
}

bool CDvHub::OnBytes(uint32_t connection, const uint8_t* data, size_t length)
{
    // The first bytes of a connection make its stream, which keeps a partial frame for the next
    // call. The handlers never touch m_streams, so the reference holds through the loop.
    CDvFrameStream& stream = m_streams[connection];
    stream.Feed(data, length);
    DvFrame frame;
    // One read may hold several frames or only part of one, so frames are taken until the stream
    // runs dry or breaks.
    for (;;) {
        switch (stream.Next(&frame)) {
        case CDvFrameStream::FRAME:
            OnFrame(connection, frame);
            break;
        case CDvFrameStream::NEED_MORE:
            return true;
        case CDvFrameStream::BROKEN:
            Trace(0, "hub: connection %u sent a broken frame header; closing it", connection);
            return false;
        }
    }
}

void CDvHub::OnClosed(uint32_t connection)
{
    m_streams.erase(connection);
    // After an orderly leave the member is already gone, so the others are not told of it twice.
    if (m_members.count(connection)) {
        Trace(1, "hub: member on connection %u vanished", connection);
        RemoveMember(connection);
    }
}

void CDvHub::OnFrame(uint32_t connection, const DvFrame& frame)
{
    // Handled ahead of the member lookup, since a joining connection has no entry there yet.
    if (frame.type == MSG_JOIN) {
        JoinMsg msg;
        if (DecodeReceived(frame, "hub", &msg))
            OnJoin(connection, msg);
        return;
    }
    auto found = m_members.find(connection);
    if (found == m_members.end()) {
        Trace(0, "hub: message type %u from connection %u, which has not joined; dropped", frame.type, connection);
        return;
    }
    // OnLeave destroys the member this refers to, so nothing may use it after the dispatch.
    Member& member = found->second;
    switch (frame.type) {
    case MSG_LEAVE:
        return Dispatch(member, frame, &CDvHub::OnLeave);
    case MSG_JOIN_CHANNEL:
        return Dispatch(member, frame, &CDvHub::OnJoinChannel);
    case MSG_LEAVE_CHANNEL:
        return Dispatch(member, frame, &CDvHub::OnLeaveChannel);
    case MSG_SEND_DATA:
        return Dispatch(member, frame, &CDvHub::OnSendData);
    case MSG_SEND_COMMAND:
        return Dispatch(member, frame, &CDvHub::OnSendCommand);
    case MSG_MODIFY_ROLE:
        return Dispatch(member, frame, &CDvHub::OnModifyRole);
    default:
        Trace(0, "hub: unknown message type %u from connection %u dropped", frame.type, connection);
    }
}

// Msg is deduced from the handler's parameter, so the handler alone decides how the frame is
// decoded. When decoding fails the handler is not called.
template <class Msg>
void CDvHub::Dispatch(Member& member, const DvFrame& frame, void (CDvHub::*handler)(Member&, const Msg&))
{
    Msg msg;
    if (DecodeReceived(frame, "hub", &msg))
        (this->*handler)(member, msg);
}

void CDvHub::OnJoin(uint32_t connection, const JoinMsg& msg)
{
    if (m_members.count(connection)) {
        Trace(0, "hub: second join on connection %u dropped", connection);
        return;
    }
    Session* session = FindSession(msg);
    // Only an existing session has a key to compare; the first joiner's key becomes the session's.
    // The refusal returns before a member or an id is made.
    if (session && session->meetingKey != msg.meetingKey) {
        Trace(0, "hub: join to conference %u with a wrong meeting key refused", msg.confId);
        JoinResultMsg refused;
        refused.result = -1;
        refused.error = DV_SESSION_REFUSED;
        m_output.Send(connection, Encode(refused));
        return;
    }
    if (!session)
        session = &CreateSession(msg);

    Member member;
    member.connection = connection;
    member.sessionId = session->id;
    if (!ReadJoinHead(msg.userData, &member.entry.name, &member.entry.nodeId))
        Trace(0, "hub: join user data of connection %u has no name and node id", connection);
    if (member.entry.nodeId == 0)
        member.entry.nodeId = NextId(CMmSID::SID_TYPE_NODE);
    member.entry.userId = NextId(CMmSID::SID_TYPE_USER);
    member.entry.ticketUserId = member.entry.nodeId;
    member.entry.ticketSiteId = msg.siteId;
    member.callModel = CDvCallService::CallModelOf(msg.userData);
    // The joiner must be in both places before the roster is built below: m_members[other] would
    // quietly make a blank member for a connection missing from the map.
    m_members[connection] = member;
    session->members.push_back(connection);
    Trace(1, "hub: %s (node %u) joined session %u as user %u", member.entry.name.c_str(), member.entry.nodeId,
          session->id, member.entry.userId);

    JoinResultMsg joined;
    joined.sessionId = session->id;
    joined.userId = member.entry.userId;
    m_output.Send(connection, Encode(joined));

    // Read from the session's list and not from the map, which is sorted by connection number and
    // would lose the join order.
    std::vector<RosterEntry> everyone;
    for (uint32_t other : session->members)
        everyone.push_back(m_members[other].entry);
    SendRoster(connection, ACTION_ADD, everyone);

    ChannelMsg channels;
    channels.action = ACTION_ADD;
    channels.entries = {m_channels[session->speakerChannel].info, m_channels[session->listenerChannel].info};
    m_output.Send(connection, Encode(channels));

    // Last: the joiner applies a speaker record only for a user in its
    // roster.
    for (const Bytes& pdu : session->speakers.Announcement())
        m_output.Send(connection, CommandFrame(kMeetingServerId, pdu));
    Trace(1, "hub: user %u told of %u speakers", member.entry.userId,
          static_cast<unsigned>(session->speakers.Speakers().size()));

    // A person must know from the join on that they are being recorded.
    std::vector<Bytes> recording = session->recording.Announcement();
    for (const Bytes& pdu : recording)
        m_output.Send(connection, CommandFrame(kRecordingServiceUserId, pdu));
    if (!recording.empty())
        Trace(1, "hub: user %u told of the running recording", member.entry.userId);

    // Members who were here already need only the new entry, not the whole roster.
    for (uint32_t other : session->members) {
        if (other != connection)
            SendRoster(other, ACTION_ADD, {member.entry});
    }
}

void CDvHub::OnLeave(Member& member, const LeaveMsg& msg)
{
    if (msg.sessionId != member.sessionId) {
        Trace(0, "hub: user %u asked to leave session %u, which is not its own; refused", member.entry.userId,
              msg.sessionId);
        return;
    }
    // Copied because RemoveMember destroys the member, and the leave result still has to be
    // addressed.
    uint32_t connection = member.connection;
    Trace(1, "hub: user %u left session %u, reason %u", member.entry.userId, msg.sessionId, msg.reason);
    RemoveMember(connection);
    LeaveResultMsg left;
    left.reason = msg.reason;
    m_output.Send(connection, Encode(left));
}

void CDvHub::OnJoinChannel(Member& member, const JoinChannelMsg& msg)
{
    if (!ActsForItself(member, msg.userId, "join a channel"))
        return;
    Channel* channel = FindChannel(member, msg.channelId);
    if (!channel)
        return;
    // Assigning means that a second join of the same channel replaces the speaker flag and makes
    // no second entry.
    channel->members[member.entry.userId] = msg.asSpeaker;
    Trace(1, "hub: user %u joined channel %u (%s) as %s", member.entry.userId, msg.channelId,
          channel->info.description.c_str(), msg.asSpeaker ? "speaker" : "listener");
}

void CDvHub::OnLeaveChannel(Member& member, const LeaveChannelMsg& msg)
{
    if (!ActsForItself(member, msg.userId, "leave a channel"))
        return;
    Channel* channel = FindChannel(member, msg.channelId);
    if (!channel)
        return;
    // Erasing a user who is not in the channel does nothing.
    channel->members.erase(member.entry.userId);
    Trace(1, "hub: user %u left channel %u", member.entry.userId, msg.channelId);
}

void CDvHub::OnSendData(Member& member, const SendDataMsg& msg)
{
    Channel* channel = FindChannel(member, msg.channelId);
    if (!channel)
        return;
    uint32_t sender = member.entry.userId;
    if (!channel->members.count(sender)) {
        Trace(0, "hub: user %u sent data on channel %u without being a member; dropped", sender, msg.channelId);
        return;
    }
    DataMsg data;
    data.channelId = msg.channelId;
    data.senderId = sender;
    data.dataType = msg.dataType;
    data.flags = msg.flags;
    // Counted per member over all its channels, from 1: data on one channel and then on another
    // gets 1 and 2. Dropped data uses up no number.
    data.sequence = ++member.dataSequence;
    data.timestamp = Timestamp();
    data.data = msg.data;
    // Encoded once, as every receiver gets the same bytes.
    Bytes frame = Encode(data);
    const Session& session = m_sessions[member.sessionId];
    // The reach goes one way: data sent on the listener channel does not go to those who joined
    // only the speaker channel.
    std::vector<const Channel*> reached = {channel};
    if (msg.channelId == session.speakerChannel)
        reached.push_back(&m_channels[session.listenerChannel]);
    Trace(20, "hub: data of %u bytes from user %u on channel %u", static_cast<unsigned>(msg.data.size()), sender,
          msg.channelId);
    // Walking the session and not the channels gives a user who is in both channels one copy, and
    // yields the connection that Send needs.
    for (uint32_t connection : session.members) {
        const Member& other = m_members[connection];
        if (other.entry.userId == sender)
            continue;
        bool inReach = std::any_of(reached.begin(), reached.end(), [&](const Channel* c) {
            return c->members.count(other.entry.userId) != 0;
        });
        if (inReach)
            m_output.Send(connection, frame);
    }
}

void CDvHub::OnSendCommand(Member& member, const SendCommandMsg& msg)
{
    // Sessions are entered by joining only, so a foreign session id is never looked up.
    if (msg.sessionId != member.sessionId) {
        Trace(0, "hub: user %u sent a command to session %u, which is not its own; dropped", member.entry.userId,
              msg.sessionId);
        return;
    }
    Trace(20, "hub: command of %u bytes from user %u", static_cast<unsigned>(msg.data.size()), member.entry.userId);
    Session& session = m_sessions[member.sessionId];
    // Relayed before any service looks at it, so the session sees a request ahead of its answer.
    SendToSession(session, CommandFrame(member.entry.userId, msg.data));
    // An empty command is relayed too, but has no type byte to read below.
    if (msg.data.empty())
        return;
    if (msg.data[0] == kSpeakerPduType)
        FollowSpeakers(member, session, msg.data);
    else if (CDvRecordingService::IsRequest(msg.data))
        AnswerRecording(member, session, msg.data);
    else if (msg.data[0] == kCallRequestType)
        AnswerCall(member, msg.data);
}

void CDvHub::FollowSpeakers(const Member& member, Session& session, const Bytes& pdu)
{
    // The state knows user ids but not the session's members, so it is handed a membership test.
    // By now the PDU has been relayed, whatever Follow makes of it.
    if (!session.speakers.Follow(pdu, [&](uint32_t user) { return IsMemberOf(session, user); }))
        Trace(0, "hub: speaker PDU of %u bytes from user %u is not whole; relayed, not followed",
              static_cast<unsigned>(pdu.size()), member.entry.userId);
}

void CDvHub::AnswerRecording(const Member& member, Session& session, const Bytes& request)
{
    Bytes answer = session.recording.Answer(request, member.entry.userId);
    // An empty answer means there is nothing to send.
    if (!answer.empty())
        SendToSession(session, CommandFrame(kRecordingServiceUserId, answer));
}

bool CDvHub::IsMemberOf(const Session& session, uint32_t userId) const
{
    // The session lists connections, so each is turned into its user id by way of m_members. find
    // is used because operator[] could insert and is not available in a const method.
    return std::any_of(session.members.begin(), session.members.end(), [&](uint32_t connection) {
        auto found = m_members.find(connection);
        return found != m_members.end() && found->second.entry.userId == userId;
    });
}

void CDvHub::AnswerCall(const Member& member, const Bytes& request)
{
    uint32_t user = member.entry.userId;
    CallRecord record;
    if (!CDvCallService::ReadRequest(request, &record)) {
        Trace(0, "hub: call request of %u bytes from user %u is not whole; not answered",
              static_cast<unsigned>(request.size()), user);
        return;
    }
    // Drawn only after the request proved whole, so a broken one uses up no script entry. An entry
    // of kind NO_ANSWER is used up like the others.
    CallAnswer answer = m_calls.NextAnswer();
    if (answer.kind == CallAnswer::NO_ANSWER) {
        Trace(1, "hub: call request of user %u left unanswered", user);
        return;
    }
    // Replaces the model in the request by the one from the join. XOR with 1 swaps 0 and 1, so a
    // client that gave no model counts as 0 and gets 1 as the wrong one.
    record.callModel = answer.kind == CallAnswer::WRONG_MODEL ? member.callModel ^ 1 : member.callModel;
    record.callInText = answer.hasCallInText ? answer.callInText : std::to_string(member.entry.nodeId);
    Bytes result = CommandFrame(kCallServiceUserId, CDvCallService::WriteResult(record, answer.result));
    Trace(1, "hub: call request of user %u answered in %u ms: result %d, call model %u, call-in \"%s\"", user,
          answer.delayMs, answer.result, record.callModel, record.callInText.c_str());
    // An answer without delay goes out at once, even past earlier ones that still wait.
    if (answer.delayMs == 0) {
        m_output.Send(member.connection, result);
        return;
    }
    LateAnswer late;
    late.due = Clock::now() + std::chrono::milliseconds(answer.delayMs);
    late.connection = member.connection;
    late.frame = std::move(result);
    m_lateAnswers.push_back(std::move(late));
}

// Sends in the order the answers were made, not by due time: if the first is due at 300 and the
// second at 200, a call at 400 sends the first one first. An answer due exactly now is sent.
void CDvHub::RunDue(Clock::time_point now)
{
    std::vector<LateAnswer> waiting;
    for (LateAnswer& late : m_lateAnswers) {
        if (late.due > now) {
            waiting.push_back(std::move(late));
            continue;
        }
        m_output.Send(late.connection, late.frame);
    }
    // Keeps only the answers still waiting, in their old order; the sent and moved-from entries go
    // away with the local vector.
    m_lateAnswers.swap(waiting);
}

bool CDvHub::NextDue(Clock::time_point* when) const
{
    // The caller's time is left untouched when nothing waits.
    if (m_lateAnswers.empty())
        return false;
    *when = m_lateAnswers.front().due;
    // Script delays differ, so the list is not sorted by due time and the earliest has to be
    // searched for.
    for (const LateAnswer& late : m_lateAnswers)
        *when = std::min(*when, late.due);
    return true;
}

void CDvHub::OnModifyRole(Member& member, const ModifyRoleMsg& msg)
{
    if (!ActsForItself(member, msg.userId, "change a role"))
        return;
    // Setting the role a member already has is not announced.
    if (member.entry.role == msg.role)
        return;
    member.entry.role = msg.role;
    Trace(1, "hub: user %u role 0x%08X", member.entry.userId, msg.role);
    const Session& session = m_sessions[member.sessionId];
    for (uint32_t connection : session.members)
        SendRoster(connection, ACTION_MODIFY, {member.entry});
}

CDvHub::Session* CDvHub::FindSession(const JoinMsg& msg)
{
    for (auto& [id, session] : m_sessions) {
        // The breakout id counts only when the breakout flag is set. A join with flag 0 and
        // breakout id 3 is compared as 0 and so finds the main session, which CreateSession stored
        // with 0.
        if (session.confId == msg.confId && session.breakout == (msg.breakout ? 1 : 0) &&
            session.boSessionId == (msg.breakout ? msg.boSessionId : 0))
            return &session;
    }
    return nullptr;
}

CDvHub::Session& CDvHub::CreateSession(const JoinMsg& msg)
{
    Session session;
    session.id = NextId(CMmSID::SID_TYPE_SESSION);
    session.confId = msg.confId;
    session.breakout = msg.breakout ? 1 : 0;
    session.boSessionId = msg.breakout ? msg.boSessionId : 0;
    session.meetingKey = msg.meetingKey;
    // Stored before its channels are made, and filled in through the reference from here on: the
    // local copy would not keep the channel ids. Later inserts into the map leave the reference
    // valid.
    Session& made = m_sessions[session.id] = session;
    made.speakerChannel = CreateChannel(made, kSpeakerChannel);
    made.listenerChannel = CreateChannel(made, kListenerChannel);
    Trace(1, "hub: session %u made for conference %u%s", made.id, msg.confId, msg.breakout ? " (breakout)" : "");
    return made;
}

uint32_t CDvHub::CreateChannel(Session& session, const char* description)
{
    Channel channel;
    // This id ties the channel to its session; FindChannel compares it with the member's.
    channel.info.sessionId = session.id;
    channel.info.channelId = NextId(CMmSID::SID_TYPE_CHANNEL);
    channel.info.description = description;
    channel.info.trafficType = kAudioTraffic;
    m_channels[channel.info.channelId] = channel;
    return channel.info.channelId;
}

CDvHub::Channel* CDvHub::FindChannel(const Member& member, uint32_t channelId)
{
    auto found = m_channels.find(channelId);
    // A channel of another session is treated just like one that does not exist.
    if (found == m_channels.end() || found->second.info.sessionId != member.sessionId) {
        Trace(0, "hub: user %u named channel %u, which is not in its session; dropped", member.entry.userId,
              channelId);
        return nullptr;
    }
    return &found->second;
}

void CDvHub::RemoveMember(uint32_t connection)
{
    // A copy, since the next line destroys the entry and the rest still needs the user id and
    // roster entry. The connection must have a member, which both callers make sure of; otherwise
    // operator[] would make a blank one.
    Member member = m_members[connection];
    m_members.erase(connection);
    // Dropped now, or a result meant for this member could reach a later member that joins on the
    // same connection.
    m_lateAnswers.erase(std::remove_if(m_lateAnswers.begin(), m_lateAnswers.end(),
                                       [&](const LateAnswer& late) { return late.connection == connection; }),
                        m_lateAnswers.end());
    Session& session = m_sessions[member.sessionId];
    session.members.erase(std::remove(session.members.begin(), session.members.end(), connection),
                          session.members.end());
    session.speakers.Remove(member.entry.userId);
    m_channels[session.speakerChannel].members.erase(member.entry.userId);
    m_channels[session.listenerChannel].members.erase(member.entry.userId);
    // The leaver is off the list by now, so only those who stay get the remove.
    for (uint32_t other : session.members)
        SendRoster(other, ACTION_REMOVE, {member.entry});
    if (!session.members.empty())
        return;
    Trace(1, "hub: session %u ended with its last member", session.id);
    // The channels go first because their ids are read from the session, which the last line
    // destroys.
    m_channels.erase(session.speakerChannel);
    m_channels.erase(session.listenerChannel);
    m_sessions.erase(member.sessionId);
}

void CDvHub::SendRoster(uint32_t connection, uint8_t action, const std::vector<RosterEntry>& entries)
{
    RosterMsg roster;
    roster.action = action;
    size_t bytes = 0;
    for (const RosterEntry& entry : entries) {
        size_t size = RosterEntry::kFixedSize + entry.name.size();
        // With entries of 30000 bytes, two make 60000 and a third would make 90000, over 65536, so
        // the two are sent and the third starts a new frame. An entry too big for the limit still
        // goes out, alone, because an empty frame is never flushed. The count stays at 65535 or
        // below.
        if (!roster.entries.empty() && (bytes + size > kRosterChunkBytes || roster.entries.size() == 0xFFFF)) {
            m_output.Send(connection, Encode(roster));
            roster.entries.clear();
            bytes = 0;
        }
        roster.entries.push_back(entry);
        bytes += size;
    }
    // Sends the rest; an empty list sends no frame at all.
    if (!roster.entries.empty())
        m_output.Send(connection, Encode(roster));
}

void CDvHub::SendToSession(const Session& session, const Bytes& frame)
{
    for (uint32_t connection : session.members)
        m_output.Send(connection, frame);
}

// The sender id comes from the hub's own records or constants, never from the client's message.
Bytes CDvHub::CommandFrame(uint32_t sender, const Bytes& pdu)
{
    CommandMsg command;
    command.senderId = sender;
    command.data = pdu;
    return Encode(command);
}

// The request text is used only to word the trace; the caller has to stop when this returns false.
bool CDvHub::ActsForItself(const Member& member, uint32_t userId, const char* request)
{
    if (userId == member.entry.userId)
        return true;
    Trace(0, "hub: user %u tried to %s for user %u; refused", member.entry.userId, request, userId);
    return false;
}

uint32_t CDvHub::NextId(int kind)
{
    // Each kind counts on its own. The kind indexes an array of eight, so it must be from 0 to 7.
    uint32_t& sequence = m_sequence[kind];
    // Keeps 20 bits: after 0xFFFFF the sum masks to 0 and is moved on to 1. Sequence 0 has to stay
    // unused because kCallServiceUserId is built from it.
    sequence = (sequence + 1) & 0xFFFFF;
    if (sequence == 0)
        sequence = 1;
    return CMmSID(static_cast<CMmSID::IType>(kind), kHubServerId, sequence);
}

uint32_t CDvHub::Timestamp() const
{
    auto elapsed = std::chrono::steady_clock::now() - m_start;
    // Milliseconds since the hub was made, from a clock that does not jump when the system time is
    // set. The 32 bits wrap to 0 after about 49.7 days.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

} // namespace dv
