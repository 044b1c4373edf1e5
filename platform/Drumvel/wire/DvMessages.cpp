/*
 * Converts each message struct to a frame body and back. The bytes carry no field names or tags,
 * so a Write and its Read must keep the same fields, widths and order. A Read returns nothing:
 * after a short or malformed body the remaining fields come out zero or empty, and the caller must
 * ask the reader whether it succeeded before using them.
 */
#include "DvMessages.h"

namespace dv {

namespace {

void WriteBlob(CDvWriter& w, const Bytes& bytes)
{
    w.Blob(bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Copies the bytes, so the message can outlive the reader's buffer. A failed read and an empty
// blob both give empty Bytes; only the reader's state tells them apart.
Bytes ReadBlob(CDvReader& r)
{
    uint32_t length = 0;
    const uint8_t* p = r.Blob(&length);
    return p ? Bytes(p, p + length) : Bytes();
}

// A count of entries is believed only when the unread bytes can hold that
// many entries of the smallest size, so a hostile count allocates nothing.
bool CountFits(CDvReader& r, uint32_t count, uint32_t fixedSize)
{
    // Good is checked too, because after a failure both the count and Remaining are 0 and would
    // seem to fit. Dividing also avoids the overflow a multiplication could bring.
    return r.Good() && count <= r.Remaining() / fixedSize;
}

} // namespace

void JoinMsg::Write(CDvWriter& w) const
{
    // The fixed fields take 20 bytes and each blob at least 4, so the shortest join body is 32
    // bytes.
    w.U32(confId).U32(siteId).U32(meetingKey).U8(breakout).U16(boSessionId).U32(joinFlag).U8(encryption);
    WriteBlob(w, ticket);
    WriteBlob(w, userData);
    WriteBlob(w, random);
}

void JoinMsg::Read(CDvReader& r)
{
    confId = r.U32();
    siteId = r.U32();
    meetingKey = r.U32();
    breakout = r.U8();
    boSessionId = r.U16();
    joinFlag = r.U32();
    encryption = r.U8();
    ticket = ReadBlob(r);
    userData = ReadBlob(r);
    random = ReadBlob(r);
}

void SendDataMsg::Write(CDvWriter& w) const
{
    w.U32(channelId).U32(dataType).U32(flags).U8(level);
    WriteBlob(w, data);
}

void SendDataMsg::Read(CDvReader& r)
{
    channelId = r.U32();
    dataType = r.U32();
    flags = r.U32();
    level = r.U8();
    data = ReadBlob(r);
}

void SendCommandMsg::Write(CDvWriter& w) const
{
    w.U32(sessionId).U32(commandType).U32(flags);
    WriteBlob(w, data);
}

void SendCommandMsg::Read(CDvReader& r)
{
    sessionId = r.U32();
    commandType = r.U32();
    flags = r.U32();
    data = ReadBlob(r);
}

void RosterMsg::Write(CDvWriter& w) const
{
    w.U8(action).U16(static_cast<uint16_t>(entries.size()));
    for (const RosterEntry& e : entries)
        w.U32(e.nodeId).U32(e.ticketUserId).U32(e.ticketSiteId).U32(e.userId).Text(e.name).U32(e.role);
}

void RosterMsg::Read(CDvReader& r)
{
    action = r.U8();
    uint16_t count = r.U16();
    entries.clear();
    // An entry with an empty name takes 22 bytes: five u32 and the u16 text length. A kFixedSize
    // above that would refuse valid rosters of short names.
    if (!CountFits(r, count, RosterEntry::kFixedSize)) {
        r.Fail();
        return;
    }
    entries.resize(count);
    // A long name can still exhaust the body midway; the list then keeps its full count, with
    // zeros and empty names at the end.
    for (RosterEntry& e : entries) {
        e.nodeId = r.U32();
        e.ticketUserId = r.U32();
        e.ticketSiteId = r.U32();
        e.userId = r.U32();
        e.name = r.Text();
        e.role = r.U32();
    }
}

void ChannelMsg::Write(CDvWriter& w) const
{
    w.U8(action).U32(reason).U16(static_cast<uint16_t>(entries.size()));
    for (const ChannelEntry& e : entries)
        w.U32(e.sessionId).U32(e.channelId).U32(e.ownerId).Text(e.description).U8(e.trafficType);
}

void ChannelMsg::Read(CDvReader& r)
{
    action = r.U8();
    reason = r.U32();
    uint16_t count = r.U16();
    entries.clear();
    // Here the smallest entry is 15 bytes: three u32, an empty description's u16 length and the
    // traffic type. The list is cleared beforehand, so a refused count leaves no entries from an
    // earlier read.
    if (!CountFits(r, count, ChannelEntry::kFixedSize)) {
        r.Fail();
        return;
    }
    entries.resize(count);
    for (ChannelEntry& e : entries) {
        e.sessionId = r.U32();
        e.channelId = r.U32();
        e.ownerId = r.U32();
        e.description = r.Text();
        e.trafficType = r.U8();
    }
}

void CommandMsg::Write(CDvWriter& w) const
{
    w.U32(senderId);
    WriteBlob(w, data);
}

void CommandMsg::Read(CDvReader& r)
{
    senderId = r.U32();
    data = ReadBlob(r);
}

void DataMsg::Write(CDvWriter& w) const
{
    // Six u32 and the blob's length put 28 bytes ahead of the data.
    w.U32(channelId).U32(senderId).U32(dataType).U32(flags).U32(sequence).U32(timestamp);
    WriteBlob(w, data);
}

void DataMsg::Read(CDvReader& r)
{
    channelId = r.U32();
    senderId = r.U32();
    dataType = r.U32();
    flags = r.U32();
    sequence = r.U32();
    timestamp = r.U32();
    data = ReadBlob(r);
}

} // namespace dv
