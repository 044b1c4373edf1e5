// CSpeakerInfoManager: which users hold the microphone floor, the speaker
// channel id each was given and their mute state, beside the list of node ids
// that the roster keeps.
//
// One per controller, a member of it. No lock and no allocation: it is used on
// the thread that applies received commands and roster changes, under that
// caller's rules. Id 0 marks a free entry or slot and never names a user or node.
#pragma once

#include <cstdint>

constexpr unsigned MAX_SPEAKER_INFO = 4001;
// The speaker PDU carries the channel id in one byte; this value means none.
constexpr uint8_t SPEAKER_CHANNEL_NONE = 255;

struct SpeakerInfo {
    uint32_t nodeID;  // 0 when free
    uint32_t userID;  // 0 when free
    uint8_t channel;  // speaker channel id, SPEAKER_CHANNEL_NONE for none
    uint32_t inUse;   // 1 while the entry holds a speaker
    uint32_t muted;   // 1 while the speaker is muted by the host
};

class CSpeakerInfoManager
{
public:
    CSpeakerInfoManager();

    // Frees every entry and every id-list slot.
    void Reset();
    // Records a speaker (the muted flag stays as the entry had it): in the
    // user's own entry, else the first free one, else the first not in use,
    // else entry 0.
    void Add(uint32_t userID, uint32_t nodeID, uint8_t channel, uint32_t inUse);
    // Frees every entry of the node.
    void Remove(uint32_t nodeID);
    // The node's first entry, or null.
    SpeakerInfo* Find(uint32_t nodeID);
    // Every entry (or every entry of the node) loses its channel and its use;
    // the ids stay.
    void ClearAllChannelIDs();
    void ClearChannelID(uint32_t nodeID);
    // A user losing the floor (becomingSpeaker 0) gets the channel of his entry
    // (channel untouched without one); a user becoming a speaker loses any
    // left-over entries and gets the lowest channel id no user holds. 1, or 0
    // with channel SPEAKER_CHANNEL_NONE when every id is taken.
    int GetValidChannelID(uint32_t userID, int becomingSpeaker, uint8_t* channel);

    // Stores the id in the first free slot (again when it is there already);
    // nothing when the list is full.
    void AddID(uint32_t nodeID);
    // Frees every slot holding the id.
    void RemoveID(uint32_t nodeID);
    int ContainsID(uint32_t nodeID) const;

    // Every entry of the node: muted when muted by the host (bMute and not
    // bySelf), else not muted. Returns 1.
    int SetMuteFlag(uint32_t nodeID, int bMute, int bySelf);

    const SpeakerInfo& Entry(unsigned index) const { return m_entries[index]; }

private:
    // The index of the first entry at or after start matching the id, or -1.
    int FindNode(uint32_t nodeID, unsigned start = 0) const;
    int FindUser(uint32_t userID, unsigned start = 0) const;
    int FindSlotFor(uint32_t userID) const;
    // The lowest channel id that no user's entry holds, or -1.
    int LowestFreeChannel() const;
    void Free(SpeakerInfo& entry);
    void ClearChannel(SpeakerInfo& entry);

    SpeakerInfo m_entries[MAX_SPEAKER_INFO];
    uint32_t m_nodeIDs[MAX_SPEAKER_INFO];
};
