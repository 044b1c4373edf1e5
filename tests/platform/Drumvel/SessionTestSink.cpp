/*
 * Records callbacks from a client session as events that a test can inspect afterwards, and drives
 * the calling thread's message loop while waiting for them. Each On... handler copies its
 * arguments into a SinkEvent and passes it to Record, which appends it to the shared events list
 * and notifies an optional observer. The query methods derive their answers from that list on
 * every call, so they reflect what has been recorded so far. The free functions format events,
 * load the library's entry points, read back the session's call log and build join data.
 */
#include "SessionTestSink.h"

#include "DrumvelTestHooks.h"

#include "MmChannelInfo.h"
#include "MmJoinPdu.h"
#include "MmRosterInfo.h"
#include "MmSID.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

std::string Describe(const SinkEvent& e)
{
    // Holds only the fixed-format pieces, which snprintf cuts to fit. Names, descriptions and byte
    // dumps of unbounded length are appended to the std::string instead.
    char head[160];
    std::string text;
    switch (e.kind) {
    case SinkEvent::USER_DATA:
        return "user-data";
    case SinkEvent::JOIN:
        std::snprintf(head, sizeof head, "join result=%d error=0x%X session=%u user=%u", e.result, e.error,
                      e.sessionId, e.userId);
        return head;
    case SinkEvent::LEAVE:
        std::snprintf(head, sizeof head, "leave result=%d error=0x%X reason=%u", e.result, e.error, e.reason);
        return head;
    case SinkEvent::ROSTER:
        std::snprintf(head, sizeof head, "roster action=%d count=%u", e.result, static_cast<unsigned>(e.roster.size()));
        text = head;
        for (const RosterRow& r : e.roster) {
            std::snprintf(head, sizeof head, " {user=%u node=%u site=%u role=0x%08X name=", r.userId, r.nodeId,
                          r.ticketSiteId, r.role);
            text += head + r.name + "}";
        }
        return text;
    case SinkEvent::CHANNEL:
        // For a channel event the error field carries the reason passed to OnChannelChanged, and
        // result carries the action.
        std::snprintf(head, sizeof head, "channel action=%d reason=%u count=%u", e.result, e.error,
                      static_cast<unsigned>(e.channels.size()));
        text = head;
        for (const ChannelRow& c : e.channels) {
            std::snprintf(head, sizeof head, " {id=%u session=%u owner=%u traffic=%u ", c.channelId, c.sessionId,
                          c.ownerId, c.trafficType);
            text += head + c.description + "}";
        }
        return text;
    case SinkEvent::COMMAND:
    case SinkEvent::DATA:
        std::snprintf(head, sizeof head, "%s channel=%u from=%u bytes=", e.kind == SinkEvent::COMMAND ? "command" : "data",
                      e.channelId, e.userId);
        text = head;
        // Two hex digits per byte with no separator: bytes 0x0A and 0xFF print as "0aff".
        for (uint8_t b : e.bytes) {
            std::snprintf(head, sizeof head, "%02x", b);
            text += head;
        }
        return text;
    case SinkEvent::OTHER:
        return "other";
    }
    // Reached only when kind holds a value outside the cases above.
    return "?";
}

RecordingSessionSink::~RecordingSessionSink()
{
    delete[] m_handedOut;
}

void RecordingSessionSink::Record(SinkEvent event)
{
    // Stamps the thread that delivered the callback, so a test can check where it ran.
    event.thread = GetCurrentThreadId();
    events.push_back(event);
    // The event is stored before the observer runs, so queries made from inside onEvent already
    // include it.
    if (onEvent)
        onEvent(events.back());
}

std::vector<SinkEvent> RecordingSessionSink::Of(SinkEvent::Kind kind) const
{
    std::vector<SinkEvent> found;
    std::copy_if(events.begin(), events.end(), std::back_inserter(found),
                 [kind](const SinkEvent& e) { return e.kind == kind; });
    return found;
}

namespace {

// Relies on userId holding the sender, which OnReceiveCommand puts there.
bool FromServer(const SinkEvent& e)
{
    return CMmSID(e.userId).GetType() == CMmSID::SID_TYPE_SERVER;
}

} // namespace

std::vector<SinkEvent> RecordingSessionSink::Commands() const
{
    std::vector<SinkEvent> found = Of(SinkEvent::COMMAND);
    found.erase(std::remove_if(found.begin(), found.end(), FromServer), found.end());
    return found;
}

std::vector<SinkEvent> RecordingSessionSink::ServerCommands() const
{
    std::vector<SinkEvent> found = Of(SinkEvent::COMMAND);
    found.erase(std::remove_if(found.begin(), found.end(), [](const SinkEvent& e) { return !FromServer(e); }),
                found.end());
    return found;
}

// Replays the roster events in arrival order to get the current membership. Action 2 removes a
// user, and any other action inserts the row or replaces the earlier one. Adding user 7, updating
// it and then sending action 2 for it leaves no row for 7. The result is ordered by user id, not
// by arrival.
std::vector<RosterRow> RecordingSessionSink::Roster() const
{
    std::map<uint32_t, RosterRow> byUser;
    for (const SinkEvent& e : Of(SinkEvent::ROSTER)) {
        for (const RosterRow& row : e.roster) {
            if (e.result == 2)
                byUser.erase(row.userId);
            else
                byUser[row.userId] = row;
        }
    }
    std::vector<RosterRow> rows;
    for (auto& entry : byUser)
        rows.push_back(entry.second);
    return rows;
}

// Returns the row from the earliest event with this description, whatever that event's action was,
// or null if there is none. The pointer refers into events, so use it before another event is
// recorded or the list is changed.
const ChannelRow* RecordingSessionSink::Channel(const std::string& description) const
{
    for (const SinkEvent& e : events) {
        for (const ChannelRow& c : e.channels) {
            if (c.description == description)
                return &c;
        }
    }
    return nullptr;
}

void RecordingSessionSink::OnGetUserData(uint8_t** data, uint32_t* length)
{
    // The data argument is read as well as written: getting back the pointer handed out earlier
    // means the caller has finished with that buffer, so it is freed here. The last buffer not
    // returned is freed by the destructor.
    if (*data && *data == m_handedOut) {
        delete[] m_handedOut;
        m_handedOut = nullptr;
    }
    *data = nullptr;
    *length = 0;
    // With no user data configured, the caller gets a null pointer and length 0, and the event is
    // still recorded.
    if (!userData.empty()) {
        m_handedOut = new uint8_t[userData.size()];
        std::copy(userData.begin(), userData.end(), m_handedOut);
        *data = m_handedOut;
        *length = static_cast<uint32_t>(userData.size());
    }
    SinkEvent e;
    e.kind = SinkEvent::USER_DATA;
    Record(e);
}

void RecordingSessionSink::OnJoinSession(int32_t result, uint32_t errorCode, uint32_t sessionId, uint32_t userId)
{
    SinkEvent e;
    e.kind = SinkEvent::JOIN;
    e.result = result;
    e.error = errorCode;
    e.sessionId = sessionId;
    e.userId = userId;
    Record(e);
}

void RecordingSessionSink::OnLeaveSession(int32_t result, uint32_t errorCode, uint32_t reason)
{
    SinkEvent e;
    e.kind = SinkEvent::LEAVE;
    e.result = result;
    e.error = errorCode;
    e.reason = reason;
    Record(e);
}

void RecordingSessionSink::OnRosterChanged(int32_t action, CMmRosterInfo* roster, uint32_t count)
{
    SinkEvent e;
    e.kind = SinkEvent::ROSTER;
    e.result = action;
    for (uint32_t i = 0; i < count; ++i) {
        const CMmRosterInfo& r = roster[i];
        // The values are positional, so their order must match the field order of RosterRow.
        e.roster.push_back({static_cast<uint32_t>(r.GetNodeId()), static_cast<uint32_t>(r.GetTicketUserId()),
                            static_cast<uint32_t>(r.GetTicketSiteId()),
                            static_cast<uint32_t>(r.GetUserId().GetBuffer()), r.GetUserNameW(),
                            static_cast<uint32_t>(r.GetRole())});
    }
    Record(e);
}

void RecordingSessionSink::OnChannelChanged(int32_t action, CMmChannelInfo* channels, uint32_t count, uint32_t reason)
{
    SinkEvent e;
    e.kind = SinkEvent::CHANNEL;
    e.result = action;
    e.error = reason;
    for (uint32_t i = 0; i < count; ++i) {
        const CMmChannelInfo& c = channels[i];
        e.channels.push_back({static_cast<uint32_t>(c.GetSessionId().GetBuffer()),
                              static_cast<uint32_t>(c.GetChannalId().GetBuffer()),
                              static_cast<uint32_t>(c.GetUserOwnerId().GetBuffer()), c.GetDescription(),
                              c.GetTrafficType()});
    }
    Record(e);
}

void RecordingSessionSink::OnReceiveCommand(uint32_t senderId, uint32_t length, const uint8_t* data)
{
    SinkEvent e;
    e.kind = SinkEvent::COMMAND;
    e.userId = senderId;
    // Copies the bytes, so the event does not depend on the caller's buffer after the callback
    // returns.
    e.bytes.assign(data, data + length);
    Record(e);
}

void RecordingSessionSink::OnReceiveData(uint32_t channelId, uint32_t senderId, uint32_t dataType, uint32_t flags,
                                         uint32_t sequence, uint32_t, int32_t length, const uint8_t* data)
{
    SinkEvent e;
    e.kind = SinkEvent::DATA;
    e.channelId = channelId;
    e.userId = senderId;
    e.dataType = dataType;
    e.flags = flags;
    e.sequence = sequence;
    e.bytes.assign(data, data + length);
    Record(e);
}

// Leaves the entries as default-constructed if the library cannot be loaded; an export that is not
// found gives a null pointer. The module is not released here, which keeps the returned function
// pointers usable.
DrumvelEntries DrumvelEntries::Find()
{
    DrumvelEntries entries;
    HMODULE module = LoadLibraryW(L"Drumvel.dll");
    if (!module)
        return entries;
    entries.create = reinterpret_cast<PFN_MMCreateClientSession>(
        reinterpret_cast<void*>(GetProcAddress(module, "MMCreateClientSession")));
    entries.destroy = reinterpret_cast<PFN_MMDestroyClientSession>(
        reinterpret_cast<void*>(GetProcAddress(module, "MMDestroyClientSession")));
    return entries;
}

std::string CallLog(IMmClientSession* session)
{
    // The first call passes no buffer and only asks for the length. A length of 12 gives a 13-byte
    // buffer, with room for the terminator that the resize below drops. A negative length counts
    // as 0 and yields an empty string.
    int length = DrumvelTest_GetCallLog(session, nullptr, 0);
    std::string text(static_cast<size_t>(length < 0 ? 0 : length) + 1, '\0');
    DrumvelTest_GetCallLog(session, &text[0], static_cast<int>(text.size()));
    text.resize(text.size() - 1);
    return text;
}

// Replays the call log line by line, so a channel joined and later left is absent from the result.
// Channels are tracked by id alone, ignoring the user and flag. Lines that do not yield all three
// numbers are skipped.
std::set<uint32_t> JoinedChannels(IMmClientSession* session)
{
    std::set<uint32_t> joined;
    std::istringstream lines(CallLog(session));
    for (std::string line; std::getline(lines, line);) {
        unsigned user = 0, channel = 0, flag = 0;
        if (std::sscanf(line.c_str(), "JoinChannel(%u, %u, %u)", &user, &channel, &flag) == 3)
            joined.insert(channel);
        else if (std::sscanf(line.c_str(), "LeaveChannel(%u, %u, %u)", &user, &channel, &flag) == 3)
            joined.erase(channel);
    }
    return joined;
}

// Returns an empty vector if encoding fails.
std::vector<uint8_t> JoinUserData(const std::string& name, uint32_t nodeId)
{
    MmJoinUserInfo info;
    info.strUserName = name;
    info.dwNodeId = nodeId;
    CMmPduAudioRegister pdu;
    if (!pdu.Encode(&info))
        return {};
    std::vector<uint8_t> bytes(pdu.GetLength());
    pdu.GetPDUData()->Read(bytes.data(), pdu.GetLength(), false);
    return bytes;
}

// Dispatches pending messages before each test of done, so callbacks delivered through the message
// queue can run on this thread. The condition is tested at least once, even with a timeout of 0.
bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds)
{
    DWORD start = GetTickCount();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done())
            return true;
        // Unsigned subtraction stays correct when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        if (GetTickCount() - start > milliseconds)
            return done();
        // Wakes early for new input, and otherwise after about 10 ms, so a condition changed
        // without a message is still noticed.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

void PumpFor(DWORD milliseconds)
{
    // The condition is never true, so this pumps for the whole period.
    PumpUntil([] { return false; }, milliseconds);
}
