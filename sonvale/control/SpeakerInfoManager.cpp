/*
 * Keeps a fixed table of speaker entries, searched from the front, and beside it a plain list of
 * node ids that shares nothing with the table but Reset. Granting the floor takes two calls:
 * GetValidChannelID picks an id and Add records it. The pick reserves nothing, so Add has to
 * follow before the next user's pick, or both get the same id. When the floor is lost,
 * GetValidChannelID has to read the channel before ClearChannelID or Remove wipes it.
 */
#include "SpeakerInfoManager.h"
#include "AudioTrace.h"

namespace {

// The ids the speaker PDU's byte can carry besides SPEAKER_CHANNEL_NONE.
constexpr unsigned kChannelIDs = SPEAKER_CHANNEL_NONE;

} // namespace

CSpeakerInfoManager::CSpeakerInfoManager()
{
    Reset();
}

void CSpeakerInfoManager::Reset()
{
    for (SpeakerInfo& entry : m_entries) {
        Free(entry);
        entry.muted = 0;
    }
    for (uint32_t& id : m_nodeIDs)
        id = 0;
}

int CSpeakerInfoManager::FindNode(uint32_t nodeID, unsigned start) const
{
    // Free entries carry node id 0, so without this test a search for 0 would return a free entry
    // as if it were a node's.
    if (nodeID == 0)
        return -1;
    for (unsigned i = start; i < MAX_SPEAKER_INFO; ++i)
        if (m_entries[i].nodeID == nodeID)
            return static_cast<int>(i);
    return -1;
}

int CSpeakerInfoManager::FindUser(uint32_t userID, unsigned start) const
{
    if (userID == 0)
        return -1;
    for (unsigned i = start; i < MAX_SPEAKER_INFO; ++i)
        if (m_entries[i].userID == userID)
            return static_cast<int>(i);
    return -1;
}

// The user's own entry comes first, so a user never holds two.
int CSpeakerInfoManager::FindSlotFor(uint32_t userID) const
{
    int own = FindUser(userID);
    if (own >= 0)
        return own;
    for (unsigned i = 0; i < MAX_SPEAKER_INFO; ++i)
        if (m_entries[i].userID == 0)
            return static_cast<int>(i);
    // Entries whose channel was cleared keep their ids but are not in use. They are overwritten
    // only once no entry is free.
    for (unsigned i = 0; i < MAX_SPEAKER_INFO; ++i)
        if (m_entries[i].inUse == 0)
            return static_cast<int>(i);
    return 0;
}

void CSpeakerInfoManager::Add(uint32_t userID, uint32_t nodeID, uint8_t channel, uint32_t inUse)
{
    // FindSlotFor returns a valid index even when the table is full, so the result needs no check
    // here.
    SpeakerInfo& entry = m_entries[FindSlotFor(userID)];
    entry.userID = userID;
    entry.nodeID = nodeID;
    entry.channel = channel;
    entry.inUse = inUse;
}

// Leaves muted as it is, which is why Reset and Remove clear that flag themselves.
void CSpeakerInfoManager::Free(SpeakerInfo& entry)
{
    entry.nodeID = 0;
    entry.userID = 0;
    ClearChannel(entry);
}

void CSpeakerInfoManager::ClearChannel(SpeakerInfo& entry)
{
    entry.channel = SPEAKER_CHANNEL_NONE;
    entry.inUse = 0;
}

void CSpeakerInfoManager::Remove(uint32_t nodeID)
{
    // A node can have several users and so several entries. Each search resumes behind the last
    // hit, which makes the whole removal one pass over the table.
    for (int i = FindNode(nodeID); i >= 0; i = FindNode(nodeID, i + 1)) {
        Free(m_entries[i]);
        m_entries[i].muted = 0;
    }
}

SpeakerInfo* CSpeakerInfoManager::Find(uint32_t nodeID)
{
    int i = FindNode(nodeID);
    return i >= 0 ? &m_entries[i] : nullptr;
}

void CSpeakerInfoManager::ClearAllChannelIDs()
{
    for (SpeakerInfo& entry : m_entries)
        ClearChannel(entry);
}

void CSpeakerInfoManager::ClearChannelID(uint32_t nodeID)
{
    for (int i = FindNode(nodeID); i >= 0; i = FindNode(nodeID, i + 1))
        ClearChannel(m_entries[i]);
}

// Ids stop below SPEAKER_CHANNEL_NONE: a larger one would not fit the PDU's
// byte and would reach the wire as another speaker's id, or as none.
int CSpeakerInfoManager::LowestFreeChannel() const
{
    // One flag per id from 0 to 254. An entry without a channel holds 255 and is skipped, which
    // also keeps the index inside the array. inUse plays no part: with 0, 1 and 3 held, the result
    // is 2.
    bool held[kChannelIDs] = {};
    for (const SpeakerInfo& entry : m_entries)
        if (entry.userID != 0 && entry.channel < kChannelIDs)
            held[entry.channel] = true;
    for (unsigned id = 0; id < kChannelIDs; ++id)
        if (!held[id])
            return static_cast<int>(id);
    return -1;
}

int CSpeakerInfoManager::GetValidChannelID(uint32_t userID, int becomingSpeaker, uint8_t* channel)
{
    // Only reads the entry and frees nothing. The result is 1 even when the user has no entry, so
    // the caller must set the channel beforehand to recognise that case.
    if (becomingSpeaker == 0) {
        int own = FindUser(userID);
        if (own >= 0) {
            AudioTrace(0, L"generate a channelID for current user, userID: %d,channelID:%d", static_cast<int>(userID),
                       m_entries[own].channel);
            *channel = m_entries[own].channel;
        }
        return 1;
    }

    // An entry the user still has is left over from an earlier appearance
    // that ended without the floor being given back.
    for (int i = FindUser(userID); i >= 0; i = FindUser(userID, i + 1)) {
        AudioTrace(0, L"current is a failover user, userID: %d,channelID:%d", static_cast<int>(userID),
                   m_entries[i].channel);
        // Freed before the search below, so that the user's old id counts as free. If he held 0
        // and another user holds 1, he gets 0 again and not 2.
        Free(m_entries[i]);
    }

    int id = LowestFreeChannel();
    if (id < 0) {
        *channel = SPEAKER_CHANNEL_NONE;
        AudioTrace(0, L"CSpeakerInfoManager::GetValidChannelID return False");
        return 0;
    }
    AudioTrace(0, L"generate a channelID for current user, userID: %d,channelID:%d", static_cast<int>(userID), id);
    *channel = static_cast<uint8_t>(id);
    return 1;
}

void CSpeakerInfoManager::AddID(uint32_t nodeID)
{
    for (uint32_t& slot : m_nodeIDs) {
        if (slot == 0) {
            slot = nodeID;
            return;
        }
    }
}

void CSpeakerInfoManager::RemoveID(uint32_t nodeID)
{
    // Goes through the whole list because AddID may have stored the id more than once. The gaps
    // left behind are filled by later AddID calls.
    for (uint32_t& slot : m_nodeIDs)
        if (slot == nodeID)
            slot = 0;
}

// 0 marks a free slot, not a node.
int CSpeakerInfoManager::ContainsID(uint32_t nodeID) const
{
    if (nodeID == 0)
        return 0;
    for (uint32_t slot : m_nodeIDs)
        if (slot == nodeID)
            return 1;
    return 0;
}

int CSpeakerInfoManager::SetMuteFlag(uint32_t nodeID, int bMute, int bySelf)
{
    // Only a mute by the host sets the flag. A self-mute (bMute 1, bySelf 1) gives 0 and so also
    // clears a host mute recorded earlier.
    uint32_t muted = bMute != 0 && bySelf == 0 ? 1 : 0;
    for (int i = FindNode(nodeID); i >= 0; i = FindNode(nodeID, i + 1))
        m_entries[i].muted = muted;
    return 1;
}
