// The messages between session objects and the hub, one struct per frame
// type, each with its body layout (integers big-endian, "text" a u16 length
// and the bytes, "blob" a u32 length and the bytes).
//
// Session object -> hub
//   1 JOIN          u32 conf; u32 site; u32 meeting key; u8 breakout; u16 breakout id;
//                   u32 join flag; u8 encryption; blob ticket; blob user data; blob random
//   2 LEAVE         u32 session; u32 reason
//   3 JOIN_CHANNEL  u32 user; u32 channel; u8 as speaker
//   4 LEAVE_CHANNEL u32 user; u32 channel; u32 reason
//   5 SEND_DATA     u32 channel; u32 data type; u32 flags; u8 level; blob data
//   6 SEND_COMMAND  u32 session; u32 command type; u32 flags; blob data
//   7 MODIFY_ROLE   u32 user; u32 role
// Hub -> session object
//   0x81 JOIN_RESULT   i32 result; u32 error; u32 session; u32 user
//   0x82 LEAVE_RESULT  i32 result; u32 error; u32 reason
//   0x83 ROSTER        u8 action; u16 n; n x {u32 node; u32 ticket user; u32 ticket site;
//                      u32 user; text name; u32 role}          (22 + name bytes each)
//   0x84 CHANNEL       u8 action; u32 reason; u16 n; n x {u32 session; u32 channel;
//                      u32 owner; text description; u8 traffic} (15 + description bytes each)
//   0x85 COMMAND       u32 sender; blob data
//   0x86 DATA          u32 channel; u32 sender; u32 data type; u32 flags; u32 sequence;
//                      u32 timestamp; blob data
// A body must be read to its last byte: trailing bytes make it malformed.
#pragma once

#include "DvFrame.h"
#include "DvTrace.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dv {

enum MessageType : uint8_t {
    MSG_JOIN = 1,
    MSG_LEAVE = 2,
    MSG_JOIN_CHANNEL = 3,
    MSG_LEAVE_CHANNEL = 4,
    MSG_SEND_DATA = 5,
    MSG_SEND_COMMAND = 6,
    MSG_MODIFY_ROLE = 7,
    MSG_JOIN_RESULT = 0x81,
    MSG_LEAVE_RESULT = 0x82,
    MSG_ROSTER = 0x83,
    MSG_CHANNEL = 0x84,
    MSG_COMMAND = 0x85,
    MSG_DATA = 0x86,
};

// Roster and channel actions, as OnRosterChanged and OnChannelChanged take them.
enum ChangeAction : uint8_t { ACTION_ADD = 1, ACTION_REMOVE = 2, ACTION_MODIFY = 3 };

using Bytes = std::vector<uint8_t>;

struct JoinMsg {
    static constexpr uint8_t kType = MSG_JOIN;
    uint32_t confId = 0;
    uint32_t siteId = 0;
    uint32_t meetingKey = 0;
    uint8_t breakout = 0;
    uint16_t boSessionId = 0;
    uint32_t joinFlag = 0;
    uint8_t encryption = 0;
    Bytes ticket;
    Bytes userData;
    Bytes random;
    void Write(CDvWriter& w) const;
    void Read(CDvReader& r);
};

struct LeaveMsg {
    static constexpr uint8_t kType = MSG_LEAVE;
    uint32_t sessionId = 0;
    uint32_t reason = 0;
    void Write(CDvWriter& w) const { w.U32(sessionId).U32(reason); }
    void Read(CDvReader& r) { sessionId = r.U32(); reason = r.U32(); }
};

struct JoinChannelMsg {
    static constexpr uint8_t kType = MSG_JOIN_CHANNEL;
    uint32_t userId = 0;
    uint32_t channelId = 0;
    uint8_t asSpeaker = 0;
    void Write(CDvWriter& w) const { w.U32(userId).U32(channelId).U8(asSpeaker); }
    void Read(CDvReader& r) { userId = r.U32(); channelId = r.U32(); asSpeaker = r.U8(); }
};

struct LeaveChannelMsg {
    static constexpr uint8_t kType = MSG_LEAVE_CHANNEL;
    uint32_t userId = 0;
    uint32_t channelId = 0;
    uint32_t reason = 0;
    void Write(CDvWriter& w) const { w.U32(userId).U32(channelId).U32(reason); }
    void Read(CDvReader& r) { userId = r.U32(); channelId = r.U32(); reason = r.U32(); }
};

struct SendDataMsg {
    static constexpr uint8_t kType = MSG_SEND_DATA;
    uint32_t channelId = 0;
    uint32_t dataType = 0;
    uint32_t flags = 0;
    uint8_t level = 0;
    Bytes data;
    void Write(CDvWriter& w) const;
    void Read(CDvReader& r);
};

struct SendCommandMsg {
    static constexpr uint8_t kType = MSG_SEND_COMMAND;
    uint32_t sessionId = 0;
    uint32_t commandType = 0;
    uint32_t flags = 0;
    Bytes data;
    void Write(CDvWriter& w) const;
    void Read(CDvReader& r);
};

struct ModifyRoleMsg {
    static constexpr uint8_t kType = MSG_MODIFY_ROLE;
    uint32_t userId = 0;
    uint32_t role = 0;
    void Write(CDvWriter& w) const { w.U32(userId).U32(role); }
    void Read(CDvReader& r) { userId = r.U32(); role = r.U32(); }
};

struct JoinResultMsg {
    static constexpr uint8_t kType = MSG_JOIN_RESULT;
    int32_t result = 0;
    uint32_t error = 0;
    uint32_t sessionId = 0;
    uint32_t userId = 0;
    void Write(CDvWriter& w) const { w.U32(static_cast<uint32_t>(result)).U32(error).U32(sessionId).U32(userId); }
    void Read(CDvReader& r)
    {
        result = static_cast<int32_t>(r.U32());
        error = r.U32();
        sessionId = r.U32();
        userId = r.U32();
    }
};

struct LeaveResultMsg {
    static constexpr uint8_t kType = MSG_LEAVE_RESULT;
    int32_t result = 0;
    uint32_t error = 0;
    uint32_t reason = 0;
    void Write(CDvWriter& w) const { w.U32(static_cast<uint32_t>(result)).U32(error).U32(reason); }
    void Read(CDvReader& r)
    {
        result = static_cast<int32_t>(r.U32());
        error = r.U32();
        reason = r.U32();
    }
};

struct RosterEntry {
    static constexpr uint32_t kFixedSize = 22;
    uint32_t nodeId = 0;
    uint32_t ticketUserId = 0;
    uint32_t ticketSiteId = 0;
    uint32_t userId = 0;
    std::string name;
    uint32_t role = 0;
};

struct RosterMsg {
    static constexpr uint8_t kType = MSG_ROSTER;
    uint8_t action = 0;
    std::vector<RosterEntry> entries;
    void Write(CDvWriter& w) const;
    void Read(CDvReader& r);
};

struct ChannelEntry {
    static constexpr uint32_t kFixedSize = 15;
    uint32_t sessionId = 0;
    uint32_t channelId = 0;
    uint32_t ownerId = 0;
    std::string description;
    uint8_t trafficType = 0;
};

struct ChannelMsg {
    static constexpr uint8_t kType = MSG_CHANNEL;
    uint8_t action = 0;
    uint32_t reason = 0;
    std::vector<ChannelEntry> entries;
    void Write(CDvWriter& w) const;
    void Read(CDvReader& r);
};

struct CommandMsg {
    static constexpr uint8_t kType = MSG_COMMAND;
    uint32_t senderId = 0;
    Bytes data;
    void Write(CDvWriter& w) const;
    void Read(CDvReader& r);
};

struct DataMsg {
    static constexpr uint8_t kType = MSG_DATA;
    uint32_t channelId = 0;
    uint32_t senderId = 0;
    uint32_t dataType = 0;
    uint32_t flags = 0;
    uint32_t sequence = 0;
    uint32_t timestamp = 0;
    Bytes data;
    void Write(CDvWriter& w) const;
    void Read(CDvReader& r);
};

// The frame of a message; empty when it would exceed the frame limit.
template <class Msg>
Bytes Encode(const Msg& msg)
{
    CDvWriter writer(Msg::kType);
    msg.Write(writer);
    return writer.Finish();
}

// False when the body is too short or has bytes left over.
template <class Msg>
bool Decode(const uint8_t* body, uint32_t length, Msg* msg)
{
    CDvReader reader(body, length);
    msg->Read(reader);
    return reader.Done();
}

// Decodes a received frame's body; a malformed one is traced as seen by
// side ("hub" or "session") and refused.
template <class Msg>
bool DecodeReceived(const DvFrame& frame, const char* side, Msg* msg)
{
    if (Decode(frame.body.data(), static_cast<uint32_t>(frame.body.size()), msg))
        return true;
    Trace(0, "%s: malformed message type %u (%u bytes) dropped", side, frame.type,
          static_cast<unsigned>(frame.body.size()));
    return false;
}

// The largest payload of SEND_DATA, SEND_COMMAND, COMMAND and DATA: what
// fits a frame beside the fixed fields.
constexpr uint32_t kMaxPayload = kMaxFrameBody - 64;

} // namespace dv
