// CPlaybackChannelTable: maps the users whose voice arrives to the engine's
// seven speaker playback indexes, and ages out users who fell silent.
//
// One per controller, owned by it. No lock of its own: the receive path
// assigns, the periodic channel reset ages, and speaker changes look users up,
// each under the rules of its caller.
#pragma once

#include <cstdint>

// Speaker playback indexes 0 to 6 of the voice-engine wrapper.
constexpr unsigned MAX_SPEAKER_NUM = 7;
// What Touch leaves in its index when the user has no entry.
constexpr uint8_t PLAYBACK_INDEX_NONE = 255;

enum PlaybackChannelStatus : uint8_t {
    PLAYBACK_CHANNEL_FREE = 0,
    PLAYBACK_CHANNEL_IN_USE = 1,
    PLAYBACK_CHANNEL_IDLE = 2,
};

struct PlaybackChannelEntry {
    uint32_t userID;              // 0: never used
    uint32_t dwPlaybackNum;       // packages assigned since the entry was taken
    uint32_t dwLastPlaybackTime;  // use clock at the last assign or touch
    uint32_t locked;              // non-zero: never taken over by another user
    uint8_t status;               // PlaybackChannelStatus
    uint8_t timeOut;              // ageing rounds since the last assign
};

class CPlaybackChannelTable
{
public:
    CPlaybackChannelTable();

    // Clears every entry; returns 1.
    int Reset();
    // Finds the user's entry or takes one: 1 with index set (isNew 1 when the
    // entry was just taken), 0 when every entry is busy. User id 0 names no
    // user and is refused.
    int Assign(uint32_t userID, uint32_t locked, uint32_t reserved, uint8_t* index, int* isNew);
    // 1 with index set and the entry stamped when the user has one; else 0
    // with index PLAYBACK_INDEX_NONE.
    int Touch(uint32_t userID, uint8_t* index);
    // Clears the user's entry; 1 when there was one.
    int Remove(uint32_t userID);
    int Contains(uint32_t userID) const;
    // One ageing round. freedIndexes needs room for MAX_SPEAKER_NUM indexes;
    // 1 when an entry was freed, 0 otherwise (also for a null list).
    int Age(uint32_t* freedIndexes, uint32_t* freedCount, uint32_t reserved);
    // Traces every used entry; returns 1.
    int Dump() const;

    const PlaybackChannelEntry& Entry(unsigned index) const { return m_entries[index]; }

private:
    // The index of the user's entry, or -1.
    int Find(uint32_t userID) const;
    // Entry to take for a new user, or -1.
    int FindCandidate() const;
    int FindLongestSilent() const;
    void Take(int index, uint32_t userID, uint32_t locked, uint32_t clock);

    PlaybackChannelEntry m_entries[MAX_SPEAKER_NUM];
};
