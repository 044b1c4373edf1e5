// CDvSpeakerState: who speaks in one session, as the meeting server follows
// it for the members who join later. Speaker state travels only in speaker
// PDUs, never in roster entries, and a client takes the session's speaker
// state as unknown from its join until its first speaker PDU: so the server
// tells each joiner the current speakers in speaker PDUs of its own.
//
//   160  u8 n; n x {u32 user; u8 channel; u8 flags; u8 grab}; u32 0    7n + 6
//
// Following: a received speaker PDU is outside input. It is read as the
// clients' own decoder reads it (bytes after the tail are not read); one
// that is cut short is not followed. Its records apply in order: flags 0
// takes the user's floor away, any other value makes the user a speaker.
// Records for users who are not members of the session are passed over, as
// clients pass over users missing from their rosters. A member who leaves
// stops speaking.
//
// Telling a joiner: one record per speaker {user, channel 0, flags 0x01,
// grab 0}. The channel byte is not read on receipt; each client's own
// speaker table gives the channel ids. The joiner is never told to mute a
// speaker (muted before active is an order to the speaker himself; mute
// states reach the joiner in the roster's role bits), nor that somebody
// grabbed. The speakers go in the order of the channel ids a client that
// saw every speaker PDU has given them (the lowest id no other speaker
// holds), so that the joiner's table, filled from nothing, gives the same
// ids while they have no gaps. No speaker gives a PDU without records: the
// speaker state is known all the same.
//
// A plain value in the session's record, used by the hub's one thread at a
// time.
#pragma once

#include "DvMessages.h"

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace dv {

constexpr uint8_t kSpeakerPduType = 160;
// The count of a speaker PDU is one byte.
constexpr size_t kMaxSpeakerRecords = 255;
constexpr uint8_t kSpeakerFlagAdd = 0x01;

struct SpeakerRecord {
    uint32_t userId = 0;
    uint8_t channel = 0;
    uint8_t flags = 0;
    uint8_t grab = 0;
};

// The records of a speaker PDU (its bytes, type byte first); false when
// they are not a whole one.
bool ReadSpeakerPdu(const Bytes& pdu, std::vector<SpeakerRecord>* records);
// The bytes of a speaker PDU with at most kMaxSpeakerRecords records; empty
// for more.
Bytes WriteSpeakerPdu(const std::vector<SpeakerRecord>& records);

class CDvSpeakerState
{
public:
    // Applies a received speaker PDU; isMember tells the session's members
    // by user id. False, nothing applied, when the PDU is not whole.
    bool Follow(const Bytes& pdu, const std::function<bool(uint32_t)>& isMember);
    void Remove(uint32_t userId) { m_channels.erase(userId); }

    // The current speakers, in the order a joiner is told them.
    std::vector<uint32_t> Speakers() const;
    // The speaker PDUs that tell a joiner the current speakers: one for
    // each kMaxSpeakerRecords of them, and one without records when nobody
    // speaks.
    std::vector<Bytes> Announcement() const;

private:
    void Add(uint32_t userId);

    std::map<uint32_t, uint32_t> m_channels;  // user id -> speaker channel id
};

} // namespace dv
