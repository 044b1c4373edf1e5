/*
 * Runs one client's session as a state machine: IDLE, JOINING, JOINED, LEAVING and back to IDLE,
 * with RECONNECT_WAIT after a broken link. Calls from the client are logged, checked against the
 * state under m_lock, then sent on the link or posted to the window. The window's thread takes the
 * posted events through OnEventsPosted and Handle, which open links, decode hub frames and call
 * the sink. m_lock is released before the sink is called or a link is opened, used or closed. Each
 * new link raises m_generation, so reports of earlier links are dropped.
 */
#include "MmClientSessionImpl.h"

#include "DrumvelSession.h"
#include "DvInProcessHub.h"
#include "DvTcpLink.h"
#include "DvTrace.h"
#include "MmChannelInfo.h"
#include "MmRosterInfo.h"

#include <cstdarg>
#include <cstdio>
#include <new>
#include <vector>

using namespace dv;

namespace {

constexpr size_t kMaxLogLines = 4096;
constexpr uint32_t kLoggedBytes = 32;

// Writes the full length, then at most kLoggedBytes bytes: 01 ab ff gives "[3: 01 ab ff]", while
// 40 bytes give "[40:", the first 32 and " ...]". A null data must come with length 0, which the
// callers see to.
std::string Hex(const uint8_t* data, uint32_t length)
{
    std::string text = "[" + std::to_string(length) + ":";
    // Room for a space, two hex digits and the terminating null.
    char digits[4];
    for (uint32_t i = 0; i < length && i < kLoggedBytes; ++i) {
        std::snprintf(digits, sizeof digits, " %02x", data[i]);
        text += digits;
    }
    if (length > kLoggedBytes)
        text += " ...";
    return text + "]";
}

Bytes Copy(const uint8_t* data, uint32_t length)
{
    // A null pointer gives an empty result whatever the length says.
    return data ? Bytes(data, data + length) : Bytes();
}

// Builds the frame as a link would have delivered it, by encoding msg and cutting off the header.
// The body stays empty when Encode yields nothing.
template <class Msg>
DvFrame FrameOf(const Msg& msg)
{
    Bytes bytes = Encode(msg);
    DvFrame frame;
    frame.type = Msg::kType;
    if (!bytes.empty())
        frame.body.assign(bytes.begin() + kFrameHeaderSize, bytes.end());
    return frame;
}

} // namespace

// The calling thread becomes the owner of the window and so the thread on which the sink is
// called. Returns null when either the memory or the window cannot be had.
CMmClientSessionImpl* CMmClientSessionImpl::Create(IMmClientSessionSink* sink, Mode mode, uint16_t portOverride)
{
    auto session = new (std::nothrow) CMmClientSessionImpl(sink, mode, portOverride);
    if (session && !session->m_window.Create(session)) {
        delete session;
        return nullptr;
    }
    return session;
}

CMmClientSessionImpl::CMmClientSessionImpl(IMmClientSessionSink* sink, Mode mode, uint16_t portOverride)
    : m_pSink(sink), m_mode(mode), m_portOverride(portOverride)
{
}

CMmClientSessionImpl::~CMmClientSessionImpl()
{
    // The link goes before the window, because it reports into m_window until its Close returns.
    CloseLink();
    m_window.Destroy();
    if (m_freed)
        SetEvent(m_freed);
}

void CMmClientSessionImpl::Destroy()
{
    // Events handled after this find no sink and make no call to it.
    m_pSink = nullptr;
    CloseLink();
    if (GetCurrentThreadId() != m_window.OwnerThread()) {
        DestroyFromAnotherThread();
        return;
    }
    // The call came from inside a sink call, so this object's methods are still on the stack.
    // Dispatch deletes it once the outermost of them has returned.
    if (m_dispatchDepth > 0) {
        m_destroyPending = true;
        return;
    }
    delete this;
}

// The window belongs to its thread: that thread deletes the object. A
// window that is gone went with its thread.
void CMmClientSessionImpl::DestroyFromAnotherThread()
{
    HANDLE freed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!freed)
        Trace(0, "cannot wait for the session's thread (%lu); it frees the object later", GetLastError());
    // Set before the post, since the window's thread may delete the object as soon as the event is
    // queued.
    m_freed = freed;
    if (!m_window.Post(DvEvent{DvEvent::DESTROY}))
        delete this;
    // From here on only the local handle is used: the object may already be gone, and its
    // destructor is what signals the event.
    if (!freed)
        return;
    WaitForSingleObject(freed, INFINITE);
    CloseHandle(freed);
}

int32_t CMmClientSessionImpl::JoinSession(const char* serverAddress, uint16_t port, uint8_t encryption,
                                          const uint8_t* ticket, uint32_t ticketLength, const uint8_t* userData,
                                          uint32_t userDataLength, const uint8_t* randomNumber,
                                          uint32_t randomLength, uint32_t meetingKey, uint32_t siteId,
                                          uint32_t confId)
{
    JoinMsg request;
    return RequestJoin(serverAddress, port, encryption, ticket, ticketLength, userData, userDataLength, randomNumber,
                       randomLength, meetingKey, siteId, confId, std::move(request));
}

int32_t CMmClientSessionImpl::JoinBoSession(const char* serverAddress, uint16_t port, uint8_t encryption,
                                            const uint8_t* ticket, uint32_t ticketLength, const uint8_t* userData,
                                            uint32_t userDataLength, uint32_t joinFlag, uint16_t boSessionId,
                                            const uint8_t* randomNumber, uint32_t randomLength,
                                            uint32_t meetingKey, uint32_t siteId, uint32_t confId)
{
    JoinMsg request;
    request.breakout = 1;
    request.boSessionId = boSessionId;
    request.joinFlag = joinFlag;
    return RequestJoin(serverAddress, port, encryption, ticket, ticketLength, userData, userDataLength, randomNumber,
                       randomLength, meetingKey, siteId, confId, std::move(request));
}

// Common part of both joins; request arrives with just the breakout fields filled in. DV_OK means
// that the join was started, and its outcome comes later through the sink's OnJoinSession.
int32_t CMmClientSessionImpl::RequestJoin(const char* serverAddress, uint16_t port, uint8_t encryption,
                                          const uint8_t* ticket, uint32_t ticketLength, const uint8_t* userData,
                                          uint32_t userDataLength, const uint8_t* randomNumber,
                                          uint32_t randomLength, uint32_t meetingKey, uint32_t siteId,
                                          uint32_t confId, JoinMsg&& request)
{
    // A breakout join logs its two extra arguments between the user data and the random number, in
    // the order of the public call.
    std::string breakoutArguments;
    if (request.breakout)
        breakoutArguments = ", " + std::to_string(request.joinFlag) + ", " + std::to_string(request.boSessionId);
    // Logged before any check, so refused calls show up in the log too.
    Log("%s(%s, %u, %u, %s, %s%s, %s, %u, %u, %u)", request.breakout ? "JoinBoSession" : "JoinSession",
        serverAddress ? serverAddress : "(null)", port, encryption, Hex(ticket, ticket ? ticketLength : 0).c_str(),
        Hex(userData, userData ? userDataLength : 0).c_str(), breakoutArguments.c_str(),
        Hex(randomNumber, randomNumber ? randomLength : 0).c_str(), meetingKey, siteId, confId);
    request.confId = confId;
    request.siteId = siteId;
    request.meetingKey = meetingKey;
    request.encryption = encryption;
    request.ticket = Copy(ticket, ticketLength);
    request.userData = Copy(userData, userDataLength);
    request.random = Copy(randomNumber, randomLength);
    // The address is checked for null and logged but does not choose the hub: the link goes to the
    // loopback port or to the in-process hub.
    if (!serverAddress)
        return DV_ERROR_ARGUMENT;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Test and change happen under one lock, so of two joins made at once only one gets past
        // IDLE.
        if (m_state != State::IDLE)
            return DV_ERROR_STATE;
        m_state = State::JOINING;
        m_join = std::move(request);
        // An override of 0 keeps the caller's port.
        m_port = m_portOverride ? m_portOverride : port;
    }
    // The link is opened on the window's thread, where the sink can be asked for its user data.
    PostToSelf(DvEvent::START_JOIN);
    return DV_OK;
}

int32_t CMmClientSessionImpl::LeaveSession(uint32_t sessionId, uint32_t reason)
{
    Log("LeaveSession(%u, %u)", sessionId, reason);
    std::shared_ptr<IDvLink> link;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state != State::JOINED)
            return DV_ERROR_STATE;
        if (sessionId != m_sessionId)
            return DV_ERROR_ARGUMENT;
        // Set before the frame is sent, so that a link that ends from now on counts as a finished
        // leave and not as a break to reconnect from.
        m_state = State::LEAVING;
        // Kept for OnLinkClosed, which reports it when the link ends without a leave result from
        // the hub.
        m_leaveReason = reason;
        // The shared pointer keeps the link alive for the send below, even if CloseLink drops
        // m_link meanwhile.
        link = m_link;
    }
    LeaveMsg leave;
    leave.sessionId = sessionId;
    leave.reason = reason;
    // A link that fails here (or was dropped) ends, and its end completes
    // the leave.
    if (link)
        link->Send(Encode(leave));
    return DV_OK;
}

int32_t CMmClientSessionImpl::JoinChannel(uint32_t userId, uint32_t channelId, uint32_t asSpeaker)
{
    Log("JoinChannel(%u, %u, %u)", userId, channelId, asSpeaker);
    JoinChannelMsg msg;
    msg.userId = userId;
    msg.channelId = channelId;
    // Any nonzero value is sent as 1.
    msg.asSpeaker = asSpeaker ? 1 : 0;
    return SendWhileJoined(Encode(msg));
}

int32_t CMmClientSessionImpl::LeaveChannel(uint32_t userId, uint32_t channelId, uint32_t reason)
{
    Log("LeaveChannel(%u, %u, %u)", userId, channelId, reason);
    LeaveChannelMsg msg;
    msg.userId = userId;
    msg.channelId = channelId;
    msg.reason = reason;
    return SendWhileJoined(Encode(msg));
}

int32_t CMmClientSessionImpl::SendData(uint32_t channelId, uint32_t dataType, uint32_t reliable, uint32_t ordered,
                                       uint32_t priority, uint32_t length, const uint8_t* data, uint32_t flags,
                                       uint8_t level)
{
    Log("SendData(%u, %u, %u, %u, %u, %s, %u, %u)", channelId, dataType, reliable, ordered, priority,
        Hex(data, data ? length : 0).c_str(), flags, level);
    // Null data is accepted only with length 0. A payload of exactly kMaxPayload bytes still
    // passes.
    if ((!data && length) || length > kMaxPayload)
        return DV_ERROR_ARGUMENT;
    // The values reliable, ordered and priority appear in the log but are not part of the message.
    SendDataMsg msg;
    msg.channelId = channelId;
    msg.dataType = dataType;
    msg.flags = flags;
    msg.level = level;
    msg.data = Copy(data, length);
    return SendWhileJoined(Encode(msg));
}

int32_t CMmClientSessionImpl::SubscribeChannel(uint32_t channelId, uint32_t subscribe)
{
    Log("SubscribeChannel(%u, %u)", channelId, subscribe);
    return DV_ERROR_NOT_SUPPORTED;
}

int32_t CMmClientSessionImpl::SendCommand(uint32_t sessionId, uint32_t commandType, uint32_t length,
                                          const uint8_t* data, uint32_t flags)
{
    Log("SendCommand(%u, %u, %s, %u)", sessionId, commandType, Hex(data, data ? length : 0).c_str(), flags);
    if ((!data && length) || length > kMaxPayload)
        return DV_ERROR_ARGUMENT;
    SendCommandMsg msg;
    msg.sessionId = sessionId;
    msg.commandType = commandType;
    msg.flags = flags;
    msg.data = Copy(data, length);
    return SendWhileJoined(Encode(msg));
}

// Gives 1 only while joined and for the current session's id. Another id or state gives 0 and
// still returns DV_OK; only a null status is an error.
int32_t CMmClientSessionImpl::GetSessionStatus(uint32_t sessionId, uint32_t* status)
{
    Log("GetSessionStatus(%u)", sessionId);
    if (!status)
        return DV_ERROR_ARGUMENT;
    std::lock_guard<std::mutex> guard(m_lock);
    *status = (m_state == State::JOINED && sessionId == m_sessionId) ? 1 : 0;
    return DV_OK;
}

int32_t CMmClientSessionImpl::ModifyUserRole(uint32_t userId, uint32_t role)
{
    Log("ModifyUserRole(%u, 0x%08X)", userId, role);
    ModifyRoleMsg msg;
    msg.userId = userId;
    msg.role = role;
    return SendWhileJoined(Encode(msg));
}

// The code tells what value points to: one byte, a 32-bit number or a string. The options are
// logged and not stored, so they change nothing in the session.
int32_t CMmClientSessionImpl::SetOption(uint32_t code, const void* value)
{
    if (!value) {
        Log("SetOption(%u, null)", code);
        return DV_ERROR_ARGUMENT;
    }
    switch (code) {
    case MM_SESSION_OPTION_BYTE:
        Log("SetOption(%u, %u)", code, *static_cast<const uint8_t*>(value));
        return DV_OK;
    case MM_SESSION_OPTION_CONNECT:
    case MM_SESSION_OPTION_DWORD:
        Log("SetOption(%u, %u)", code, *static_cast<const uint32_t*>(value));
        return DV_OK;
    case MM_SESSION_OPTION_LOCATION:
        // At most 200 characters of the string are read; a shorter one must end in a null.
        Log("SetOption(%u, %.200s)", code, static_cast<const char*>(value));
        return DV_OK;
    default:
        Log("SetOption(%u, ?)", code);
        return DV_ERROR_ARGUMENT;
    }
}

int32_t CMmClientSessionImpl::GetOption(uint32_t code, void*)
{
    Log("GetOption(%u)", code);
    return DV_ERROR_NOT_SUPPORTED;
}

// Shared end of the calls that need a session. The state is checked first, so a call made while
// not joined gets DV_ERROR_STATE even if its frame is empty. DV_OK does not say that the frame
// reached the hub.
int32_t CMmClientSessionImpl::SendWhileJoined(const Bytes& frame)
{
    std::shared_ptr<IDvLink> link;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state != State::JOINED)
            return DV_ERROR_STATE;
        link = m_link;
    }
    // Encode yields an empty frame for a message it cannot encode.
    if (frame.empty())
        return DV_ERROR_ARGUMENT;
    // A frame a broken (or dropped) link cannot take is lost with the link,
    // whose end the sink learns of.
    if (link)
        link->Send(frame);
    return DV_OK;
}

// Takes m_lock itself, so it must not be called with the lock held. A line is cut at 511
// characters, which leaves room for the terminating null.
void CMmClientSessionImpl::Log(const char* format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::lock_guard<std::mutex> guard(m_lock);
    // At the limit the oldest line makes way for the new one, so the log holds the latest 4096
    // calls.
    if (m_log.size() == kMaxLogLines)
        m_log.pop_front();
    m_log.emplace_back(line);
}

// Queues an event as if the current link had reported it. Handle drops it if another link has been
// opened by then, except for START_JOIN and DESTROY, which it takes whatever their generation.
// Must be called without m_lock.
void CMmClientSessionImpl::PostToSelf(DvEvent::Kind kind, DvFrame&& frame)
{
    DvEvent event;
    event.kind = kind;
    event.frame = std::move(frame);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        event.generation = m_generation;
    }
    m_window.Post(std::move(event));
}

std::string CMmClientSessionImpl::CallLog()
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::string text;
    for (const std::string& line : m_log)
        text += line + "\n";
    return text;
}

void CMmClientSessionImpl::ClearCallLog()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_log.clear();
}

int32_t CMmClientSessionImpl::InjectLeave(int32_t result, uint32_t errorCode, uint32_t reason)
{
    if (GetState() != State::JOINED)
        return DV_ERROR_STATE;
    LeaveResultMsg msg;
    msg.result = result;
    msg.error = errorCode;
    msg.reason = reason;
    // Goes through the queue as a frame, so it is decoded and handled on the window's thread just
    // like an answer from the hub.
    PostToSelf(DvEvent::FRAME, FrameOf(msg));
    return DV_OK;
}

int32_t CMmClientSessionImpl::DropConnection(uint32_t failedAttempts)
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_state != State::JOINED)
            return DV_ERROR_STATE;
        // Reconnect counts this down and treats that many attempts as failed without opening a
        // link.
        m_failConnects = failedAttempts;
    }
    CloseLink();
    // A link closed from this side does not report its end, so the event that starts the reconnect
    // is posted here. The state stays JOINED until it is handled.
    PostToSelf(DvEvent::LINK_CLOSED);
    return DV_OK;
}

int32_t CMmClientSessionImpl::InjectRoster(int32_t action, const DrumvelTestRosterEntry* entries, uint32_t count)
{
    // Null entries are accepted only with a count of 0, which makes an empty roster.
    if ((!entries && count) || count > 0xFFFF)
        return DV_ERROR_ARGUMENT;
    if (GetState() != State::JOINED)
        return DV_ERROR_STATE;
    RosterMsg msg;
    msg.action = static_cast<uint8_t>(action);
    for (uint32_t i = 0; i < count; ++i) {
        RosterEntry entry;
        entry.nodeId = entries[i].nodeId;
        entry.ticketUserId = entries[i].ticketUserId;
        entry.ticketSiteId = entries[i].ticketSiteId;
        entry.userId = entries[i].userId;
        // A null name becomes an empty one, since a std::string cannot be built from null.
        entry.name = entries[i].name ? entries[i].name : "";
        entry.role = entries[i].role;
        msg.entries.push_back(entry);
    }
    DvFrame frame = FrameOf(msg);
    // The roster could not be encoded, so it is refused here and not posted as an empty frame.
    if (frame.body.empty())
        return DV_ERROR_ARGUMENT;
    PostToSelf(DvEvent::FRAME, std::move(frame));
    return DV_OK;
}

// Wraps the work started by a window message. The sink may run a message loop of its own and so
// enter here again; the depth makes sure that only the outermost call deletes the object. Nothing
// may touch the object after this returns.
template <class Work>
void CMmClientSessionImpl::Dispatch(Work work)
{
    ++m_dispatchDepth;
    work();
    --m_dispatchDepth;
    if (m_destroyPending && m_dispatchDepth == 0)
        delete this;
}

void CMmClientSessionImpl::OnEventsPosted()
{
    Dispatch([this] {
        for (DvEvent& event : m_window.Take()) {
            // A sink call or a DESTROY event has asked for the end; the remaining events are
            // dropped with the object.
            if (m_destroyPending)
                break;
            Handle(event);
        }
    });
}

void CMmClientSessionImpl::OnTimer()
{
    Dispatch([this] { Reconnect(); });
}

void CMmClientSessionImpl::Reconnect()
{
    // A window timer repeats until it is killed, so it is stopped here and started again by
    // RetryLater if another wait is needed.
    m_window.StopTimer();
    // A tick that arrives in another state does nothing.
    if (GetState() != State::RECONNECT_WAIT)
        return;
    bool fail;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // With m_failConnects at 2, two ticks count it down to 1 and 0 and go to RetryLater, and
        // the third opens a link, unless the attempt limit is reached first.
        fail = m_failConnects > 0;
        if (fail)
            --m_failConnects;
    }
    if (fail) {
        RetryLater();
        return;
    }
    // m_reconnecting is still true here, which lets OnLinkClosed tell this attempt from a first
    // join.
    SetState(State::JOINING);
    OpenLink();
}

void CMmClientSessionImpl::Handle(DvEvent& event)
{
    if (event.kind == DvEvent::DESTROY) {
        // Only marked here: the loop in OnEventsPosted stops at the mark, and Dispatch deletes the
        // object.
        m_destroyPending = true;
        return;
    }
    // Handled before the generation check, because a requested join belongs to no link yet and
    // opens one itself.
    if (event.kind == DvEvent::START_JOIN) {
        m_reconnecting = false;
        OpenLink();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // If link 2 has replaced link 1, m_generation is 2, and a late frame or end of link 1 must
        // not affect the new connection.
        if (event.generation != m_generation)
            return;
    }
    if (event.kind == DvEvent::LINK_CLOSED)
        OnLinkClosed();
    else
        OnHubFrame(event.frame);
}

// Used for first joins and reconnects alike; both start from the request kept in m_join. Runs on
// the window's thread, with the state already JOINING.
void CMmClientSessionImpl::OpenLink()
{
    JoinMsg join;
    uint16_t port;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        join = m_join;
        port = m_port;
    }
    // Starts at 0 on each call, so a pointer left in m_pUserData by an earlier call is ignored
    // unless the sink gives a length again.
    uint32_t length = 0;
    if (IMmClientSessionSink* sink = m_pSink)
        sink->OnGetUserData(&m_pUserData, &length);
    // The sink's bytes replace the join's user data in this copy only; m_join keeps the caller's.
    if (m_pUserData && length)
        join.userData.assign(m_pUserData, m_pUserData + length);
    Bytes frame = Encode(join);

    std::shared_ptr<IDvLink> link;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Raised before the link opens, so its first report already matches.
        uint32_t generation = ++m_generation;
        if (m_mode == Mode::TCP)
            link = std::make_shared<CDvTcpLink>(m_window, generation, port);
        else
            link = std::make_shared<CDvInProcessLink>(m_window, generation);
        m_link = link;
    }
    // No connection is tried. The posted event carries the new generation and makes OnLinkClosed
    // fail the join as it would for a link that ended.
    if (frame.empty()) {
        Trace(0, "the join request does not fit a frame");
        link->Close();
        PostToSelf(DvEvent::LINK_CLOSED);
        return;
    }
    Trace(1, "joining conference %u through the %s hub", join.confId, m_mode == Mode::TCP ? "loopback" : "in-process");
    // The in-process hub may deliver its answer before this returns; the window only queues it, so
    // it is handled after the current work.
    link->Open(frame);
}

// The swap under m_lock lets just one caller get the link, so repeated calls do nothing. Close
// runs without m_lock, as it may wait for the reader thread or for the in-process hub's lock.
void CMmClientSessionImpl::CloseLink()
{
    std::shared_ptr<IDvLink> link;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        link.swap(m_link);
    }
    if (link)
        link->Close();
}

void CMmClientSessionImpl::OnHubFrame(const DvFrame& frame)
{
    IMmClientSessionSink* sink = m_pSink;
    if (!sink)
        return;
    // Join and leave results come first because they are what changes the state, and their
    // handlers check it themselves. The other messages count only while joined.
    switch (frame.type) {
    case MSG_JOIN_RESULT: {
        JoinResultMsg msg;
        if (DecodeReceived(frame, "session", &msg))
            OnJoinResult(msg);
        return;
    }
    case MSG_LEAVE_RESULT: {
        LeaveResultMsg msg;
        if (DecodeReceived(frame, "session", &msg))
            OnLeaveResult(msg);
        return;
    }
    default:
        break;
    }
    if (GetState() != State::JOINED) {
        Trace(0, "message type %u from the hub while not joined dropped", frame.type);
        return;
    }
    switch (frame.type) {
    case MSG_ROSTER: {
        RosterMsg msg;
        if (!DecodeReceived(frame, "session", &msg))
            return;
        // The array lives only until the sink returns, so the sink must copy what it wants to
        // keep.
        std::vector<CMmRosterInfo> roster;
        for (const RosterEntry& e : msg.entries) {
            roster.emplace_back(e.nodeId, e.ticketUserId, e.ticketSiteId, CCmString(e.name), e.role);
            roster.back().SetUserId(CMmSID(e.userId));
        }
        sink->OnRosterChanged(msg.action, roster.data(), static_cast<uint32_t>(roster.size()));
        return;
    }
    case MSG_CHANNEL: {
        ChannelMsg msg;
        if (!DecodeReceived(frame, "session", &msg))
            return;
        // As with the roster, these records are valid only during the sink call.
        std::vector<CMmChannelInfo> channels;
        for (const ChannelEntry& e : msg.entries)
            channels.emplace_back(CMmSID(e.sessionId), CMmSID(e.channelId), CMmSID(e.ownerId),
                                  CCmString(e.description), e.trafficType);
        sink->OnChannelChanged(msg.action, channels.data(), static_cast<uint32_t>(channels.size()), msg.reason);
        return;
    }
    case MSG_COMMAND: {
        CommandMsg msg;
        if (DecodeReceived(frame, "session", &msg))
            sink->OnReceiveCommand(msg.senderId, static_cast<uint32_t>(msg.data.size()), msg.data.data());
        return;
    }
    case MSG_DATA: {
        DataMsg msg;
        if (DecodeReceived(frame, "session", &msg))
            sink->OnReceiveData(msg.channelId, msg.senderId, msg.dataType, msg.flags, msg.sequence, msg.timestamp,
                                static_cast<int32_t>(msg.data.size()), msg.data.data());
        return;
    }
    default:
        Trace(0, "unknown message type %u from the hub dropped", frame.type);
    }
}

// Ends a join, whether asked for by the client or made by a reconnect. A refusal also stops
// reconnecting, because no timer is started again.
void CMmClientSessionImpl::OnJoinResult(const JoinResultMsg& msg)
{
    if (GetState() != State::JOINING) {
        Trace(0, "join result while not joining dropped");
        return;
    }
    IMmClientSessionSink* sink = m_pSink;
    if (msg.result != 0) {
        CloseLink();
        // The state is IDLE before the sink hears of the refusal, so the sink can start a new join
        // from within the call.
        SetState(State::IDLE);
        Trace(1, "the hub refused the join: %d, 0x%X", msg.result, msg.error);
        sink->OnJoinSession(msg.result, msg.error, 0, 0);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // State and ids change under one lock, so that a thread that sees JOINED also sees this
        // session's id.
        m_state = State::JOINED;
        m_sessionId = msg.sessionId;
        m_userId = msg.userId;
    }
    m_reconnectAttempts = 0;
    Trace(1, "joined session %u as user %u", msg.sessionId, msg.userId);
    sink->OnJoinSession(0, 0, msg.sessionId, msg.userId);
}

void CMmClientSessionImpl::OnLeaveResult(const LeaveResultMsg& msg)
{
    State state = GetState();
    // JOINED is accepted as well, since the session can be ended without a LeaveSession from this
    // side.
    if (state != State::LEAVING && state != State::JOINED) {
        Trace(0, "leave result while not joined dropped");
        return;
    }
    CloseLink();
    SetState(State::IDLE);
    Trace(1, "left the session: %d, 0x%X", msg.result, msg.error);
    m_pSink.load()->OnLeaveSession(msg.result, msg.error, msg.reason);
}

// What the end of a link means depends on the state: a failed retry, a failed first join, a
// finished leave, or a break that starts reconnecting. In IDLE and RECONNECT_WAIT it is ignored.
void CMmClientSessionImpl::OnLinkClosed()
{
    IMmClientSessionSink* sink = m_pSink;
    State state = GetState();
    // Must be tested before the plain JOINING case, which would give up at the first failed retry.
    if (state == State::JOINING && m_reconnecting) {
        CloseLink();
        RetryLater();
        return;
    }
    if (state == State::JOINING) {
        CloseLink();
        SetState(State::IDLE);
        if (sink)
            sink->OnJoinSession(-1, DV_SESSION_HUB_UNREACHABLE, 0, 0);
        return;
    }
    if (state == State::LEAVING) {
        CloseLink();
        uint32_t reason;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            reason = m_leaveReason;
            m_state = State::IDLE;
        }
        // The leave counts as successful although the hub did not answer, and the sink gets the
        // reason the client gave.
        if (sink)
            sink->OnLeaveSession(0, 0, reason);
        return;
    }
    if (state != State::JOINED)
        return;
    CloseLink();
    Trace(1, "the link to the hub broke; reconnecting");
    SetState(State::RECONNECT_WAIT);
    m_reconnecting = true;
    m_reconnectAttempts = 0;
    // State and timer are set before the sink is told, so whatever the sink does in the call meets
    // a complete waiting state.
    m_window.StartTimer(kDrumvelReconnectDelayMs);
    if (sink)
        sink->OnLeaveSession(-1, DV_SESSION_RECONNECTING, 0);
}

// Counts a failed attempt and either waits for the next or gives up. Were the limit 3, the first
// two failures would start the timer and report DV_SESSION_RECONNECTING, and the third would
// return to IDLE with DV_SESSION_GAVE_UP.
void CMmClientSessionImpl::RetryLater()
{
    IMmClientSessionSink* sink = m_pSink;
    if (++m_reconnectAttempts >= kDrumvelReconnectAttempts) {
        SetState(State::IDLE);
        Trace(1, "reconnecting failed %u times; given up", m_reconnectAttempts);
        if (sink)
            sink->OnJoinSession(-1, DV_SESSION_GAVE_UP, 0, 0);
        return;
    }
    SetState(State::RECONNECT_WAIT);
    m_window.StartTimer(kDrumvelReconnectDelayMs);
    if (sink)
        sink->OnJoinSession(-1, DV_SESSION_RECONNECTING, 0, 0);
}

// Takes m_lock itself, so code that already holds the lock sets m_state directly.
void CMmClientSessionImpl::SetState(State state)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_state = state;
}

// The result is a snapshot: another thread may change the state as soon as the lock is released.
CMmClientSessionImpl::State CMmClientSessionImpl::GetState()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_state;
}
