/*
 * Keeps a map from each speaking user to a channel id. Follow decodes a whole PDU and then applies
 * its records through Add and Remove; Speakers turns the map into channel order, and Announcement
 * packs that order into PDUs. The ids themselves are not written: the order of the records carries
 * them.
 */
#include "DvSpeakerState.h"

#include <algorithm>
#include <set>

namespace dv {

bool ReadSpeakerPdu(const Bytes& pdu, std::vector<SpeakerRecord>* records)
{
    if (pdu.empty() || pdu[0] != kSpeakerPduType)
        return false;
    CDvReader r(pdu.data() + 1, static_cast<uint32_t>(pdu.size() - 1));
    uint8_t count = r.U8();
    // The count is one byte, so at most 255 records are allocated. They are read into a local
    // vector, which leaves the caller's untouched on failure.
    std::vector<SpeakerRecord> read(count);
    for (SpeakerRecord& record : read) {
        record.userId = r.U32();
        record.channel = r.U8();
        record.flags = r.U8();
        record.grab = r.U8();
    }
    // The tail must be there as well: two records need 20 bytes, and 19 are rejected.
    r.U32();
    if (!r.Good())
        return false;
    *records = std::move(read);
    return true;
}

Bytes WriteSpeakerPdu(const std::vector<SpeakerRecord>& records)
{
    if (records.size() > kMaxSpeakerRecords)
        return {};
    CDvWriter w(0);
    w.U8(kSpeakerPduType).U8(static_cast<uint8_t>(records.size()));
    for (const SpeakerRecord& record : records)
        w.U32(record.userId).U8(record.channel).U8(record.flags).U8(record.grab);
    w.U32(0);
    return w.FinishBody();
}

bool CDvSpeakerState::Follow(const Bytes& pdu, const std::function<bool(uint32_t)>& isMember)
{
    std::vector<SpeakerRecord> records;
    if (!ReadSpeakerPdu(pdu, &records))
        return false;
    for (const SpeakerRecord& record : records) {
        if (!isMember(record.userId))
            continue;
        if (record.flags)
            Add(record.userId);
        else
            Remove(record.userId);
    }
    return true;
}

// As a client's speaker table does: a user made speaker again gives up his
// old id first, then takes the lowest id no other speaker holds.
void CDvSpeakerState::Add(uint32_t userId)
{
    // Erasing first frees the user's own id for the search. With ids 0 and 2 held, adding the
    // holder of 2 again gives him 1.
    m_channels.erase(userId);
    std::set<uint32_t> taken;
    for (const auto& speaker : m_channels)
        taken.insert(speaker.second);
    uint32_t channel = 0;
    while (taken.count(channel))
        ++channel;
    m_channels[userId] = channel;
}

std::vector<uint32_t> CDvSpeakerState::Speakers() const
{
    std::vector<std::pair<uint32_t, uint32_t>> byChannel;
    for (const auto& speaker : m_channels)
        byChannel.emplace_back(speaker.second, speaker.first);
    // Pairs compare by channel first, and no two speakers share one.
    std::sort(byChannel.begin(), byChannel.end());
    std::vector<uint32_t> users;
    for (const auto& speaker : byChannel)
        users.push_back(speaker.second);
    return users;
}

std::vector<Bytes> CDvSpeakerState::Announcement() const
{
    std::vector<Bytes> pdus;
    std::vector<SpeakerRecord> records;
    for (uint32_t user : Speakers()) {
        SpeakerRecord record;
        record.userId = user;
        record.flags = kSpeakerFlagAdd;
        records.push_back(record);
        // 300 speakers give PDUs of 255 and 45 records.
        if (records.size() == kMaxSpeakerRecords) {
            pdus.push_back(WriteSpeakerPdu(records));
            records.clear();
        }
    }
    // Exactly 255 speakers add no empty PDU here; no speakers at all give one.
    if (!records.empty() || pdus.empty())
        pdus.push_back(WriteSpeakerPdu(records));
    return pdus;
}

} // namespace dv
