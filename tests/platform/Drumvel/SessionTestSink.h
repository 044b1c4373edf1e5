// What the session library's tests share: a sink that records every call it
// gets (with the thread it came on), the library's entry points found by
// name as a host finds them, a message pump, and join user data made by the
// controllers' own encoder.
#pragma once

#include "MmClientSession.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

struct RosterRow {
    uint32_t nodeId, ticketUserId, ticketSiteId, userId;
    std::string name;
    uint32_t role;
};

struct ChannelRow {
    uint32_t sessionId, channelId, ownerId;
    std::string description;
    uint8_t trafficType;
};

struct SinkEvent {
    enum Kind { USER_DATA, JOIN, LEAVE, ROSTER, CHANNEL, COMMAND, DATA, OTHER };
    Kind kind = OTHER;
    DWORD thread = 0;
    int32_t result = 0;            // JOIN, LEAVE; ROSTER and CHANNEL: the action
    uint32_t error = 0;            // JOIN, LEAVE; CHANNEL: the reason word
    uint32_t sessionId = 0;        // JOIN
    uint32_t userId = 0;           // JOIN; COMMAND, DATA: the sender
    uint32_t reason = 0;           // LEAVE
    uint32_t channelId = 0;        // DATA
    uint32_t dataType = 0, flags = 0, sequence = 0;
    std::vector<RosterRow> roster;
    std::vector<ChannelRow> channels;
    std::vector<uint8_t> bytes;    // COMMAND, DATA
};

// One line per event, for logs and failure messages.
std::string Describe(const SinkEvent& event);

class RecordingSessionSink : public IMmClientSessionSink
{
public:
    ~RecordingSessionSink();

    // The join user data handed out by OnGetUserData; as a controller
    // does, each call frees the buffer it handed out before.
    std::vector<uint8_t> userData;
    std::vector<SinkEvent> events;
    // Called after each event is recorded, on the thread the event came on.
    std::function<void(const SinkEvent&)> onEvent;

    std::vector<SinkEvent> Of(SinkEvent::Kind kind) const;
    size_t Count(SinkEvent::Kind kind) const { return Of(kind).size(); }
    // The commands of members and of the hub's services, without the
    // speakers the meeting server tells each joiner (sent from an id of the
    // server kind).
    std::vector<SinkEvent> Commands() const;
    // Those the meeting server sent.
    std::vector<SinkEvent> ServerCommands() const;
    // The roster as the changes so far make it, by user id.
    std::vector<RosterRow> Roster() const;
    const ChannelRow* Channel(const std::string& description) const;

    void OnGetUserData(uint8_t** data, uint32_t* length) override;
    void OnJoinSession(int32_t result, uint32_t errorCode, uint32_t sessionId, uint32_t userId) override;
    void OnLeaveSession(int32_t result, uint32_t errorCode, uint32_t reason) override;
    void OnRosterChanged(int32_t action, CMmRosterInfo* roster, uint32_t count) override;
    void OnUserDataChanged(uint32_t, uint32_t) override { Record(SinkEvent()); }
    void OnSessionOption(uint32_t, uint32_t) override { Record(SinkEvent()); }
    void OnChannelChanged(int32_t action, CMmChannelInfo* channels, uint32_t count, uint32_t reason) override;
    void OnChannelSubscribe(uint32_t, uint32_t) override { Record(SinkEvent()); }
    void OnReceiveCommand(uint32_t senderId, uint32_t length, const uint8_t* data) override;
    void OnReceiveData(uint32_t channelId, uint32_t senderId, uint32_t dataType, uint32_t flags, uint32_t sequence,
                       uint32_t timestamp, int32_t length, const uint8_t* data) override;
    void OnChannelData(uint32_t, uint32_t, uint32_t, const uint8_t*) override { Record(SinkEvent()); }
    void OnSessionStatus(uint32_t, uint32_t) override { Record(SinkEvent()); }
    void OnSendRateCheck(uint32_t) override { Record(SinkEvent()); }

private:
    void Record(SinkEvent event);
    uint8_t* m_handedOut = nullptr;
};

// The session library's entry points, found by name in the loaded library.
struct DrumvelEntries {
    PFN_MMCreateClientSession create = nullptr;
    PFN_MMDestroyClientSession destroy = nullptr;
    static DrumvelEntries Find();
};

// Registration data (type 250) for a user, as the audio controller writes it.
std::vector<uint8_t> JoinUserData(const std::string& name, uint32_t nodeId);

// The calls a session object of the library has taken, one per line.
std::string CallLog(IMmClientSession* session);
// The channels a session object joined and has not left, from its call log.
std::set<uint32_t> JoinedChannels(IMmClientSession* session);

// Runs the calling thread's messages until done() or the time runs out;
// done()'s last answer.
bool PumpUntil(const std::function<bool()>& done, DWORD milliseconds = 5000);
// Runs the calling thread's messages for a while.
void PumpFor(DWORD milliseconds);
