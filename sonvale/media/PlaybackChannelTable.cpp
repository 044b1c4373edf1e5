#include "PlaybackChannelTable.h"
#include "AudioTrace.h"

#include <atomic>
#include <cstring>

namespace {

// Shared by every table of the process; Assign advances it before each search.
std::atomic<uint32_t> g_useClock{7};

// Ageing rounds after which an entry turns idle, and after which it is freed.
constexpr uint8_t kIdleRounds = 4;
constexpr uint8_t kFreeAfterRounds = 20;

} // namespace

CPlaybackChannelTable::CPlaybackChannelTable()
{
    Reset();
}

int CPlaybackChannelTable::Reset()
{
    std::memset(m_entries, 0, sizeof m_entries);
    return 1;
}

int CPlaybackChannelTable::Find(uint32_t userID) const
{
    if (userID == 0)
        return -1;
    for (unsigned i = 0; i < MAX_SPEAKER_NUM; ++i)
        if (m_entries[i].userID == userID)
            return static_cast<int>(i);
    return -1;
}

// A free unlocked entry wins at once; otherwise the idle unlocked entry that
// has been silent longest (the first of equals).
int CPlaybackChannelTable::FindCandidate() const
{
    int candidate = -1;
    uint8_t bestIdle = 0;
    for (unsigned i = 0; i < MAX_SPEAKER_NUM; ++i) {
        const PlaybackChannelEntry& entry = m_entries[i];
        if (entry.locked)
            continue;
        if (entry.status == PLAYBACK_CHANNEL_FREE)
            return static_cast<int>(i);
        if (entry.status == PLAYBACK_CHANNEL_IDLE && entry.timeOut > bestIdle) {
            candidate = static_cast<int>(i);
            bestIdle = entry.timeOut;
        }
    }
    return candidate;
}

// The unlocked entry of any status with the most ageing rounds (the first of
// equals), or -1 when none has aged at all.
int CPlaybackChannelTable::FindLongestSilent() const
{
    int longest = -1;
    uint8_t rounds = 0;
    for (unsigned i = 0; i < MAX_SPEAKER_NUM; ++i) {
        const PlaybackChannelEntry& entry = m_entries[i];
        if (!entry.locked && entry.timeOut > rounds) {
            longest = static_cast<int>(i);
            rounds = entry.timeOut;
        }
    }
    return longest;
}

void CPlaybackChannelTable::Take(int index, uint32_t userID, uint32_t locked, uint32_t clock)
{
    PlaybackChannelEntry& entry = m_entries[index];
    entry.userID = userID;
    entry.dwLastPlaybackTime = clock;
    entry.dwPlaybackNum = 1;
    entry.timeOut = 0;
    entry.locked = locked;
    entry.status = PLAYBACK_CHANNEL_IN_USE;
}

int CPlaybackChannelTable::Assign(uint32_t userID, uint32_t locked, uint32_t, uint8_t* index, int* isNew)
{
    uint32_t clock = ++g_useClock;
    *isNew = 1;
    *index = 0;
    if (userID == 0) {
        AudioTrace(0, L"CPlaybackChannelTable::Assign refused user id 0");
        return 0;
    }

    int own = Find(userID);
    if (own >= 0) {
        PlaybackChannelEntry& entry = m_entries[own];
        entry.dwLastPlaybackTime = clock;
        ++entry.dwPlaybackNum;
        entry.locked = locked;
        entry.status = PLAYBACK_CHANNEL_IN_USE;
        entry.timeOut = 0;
        *index = static_cast<uint8_t>(own);
        *isNew = 0;
        return 1;
    }

    int level = 20;
    int taken = FindCandidate();
    if (taken < 0) {
        // Every unlocked entry is in use: take over the one silent longest,
        // provided it has missed at least one ageing round.
        taken = FindLongestSilent();
        if (taken < 0) {
            AudioTrace(0, L"can not find valid channel now for %d", static_cast<int>(userID));
            Dump();
            return 0;
        }
        level = 0;
    }
    AudioTrace(level, L"find an unused playback channel %d, channel's current status is %d", taken,
               m_entries[taken].status);
    Take(taken, userID, locked, clock);
    *index = static_cast<uint8_t>(taken);
    return 1;
}

int CPlaybackChannelTable::Touch(uint32_t userID, uint8_t* index)
{
    *index = PLAYBACK_INDEX_NONE;
    int own = Find(userID);
    if (own < 0)
        return 0;
    *index = static_cast<uint8_t>(own);
    m_entries[own].dwLastPlaybackTime = g_useClock.load();
    return 1;
}

int CPlaybackChannelTable::Remove(uint32_t userID)
{
    int own = Find(userID);
    if (own < 0)
        return 0;
    std::memset(&m_entries[own], 0, sizeof m_entries[own]);
    return 1;
}

int CPlaybackChannelTable::Contains(uint32_t userID) const
{
    return Find(userID) >= 0 ? 1 : 0;
}

// A freed entry keeps its user and lock, so that user's next package finds
// the same index again unless another user took it meanwhile.
int CPlaybackChannelTable::Age(uint32_t* freedIndexes, uint32_t* freedCount, uint32_t)
{
    if (!freedIndexes || !freedCount)
        return 0;
    *freedCount = 0;
    for (unsigned i = 0; i < MAX_SPEAKER_NUM; ++i) {
        PlaybackChannelEntry& entry = m_entries[i];
        if (entry.userID == 0 || entry.status == PLAYBACK_CHANNEL_FREE)
            continue;
        ++entry.timeOut;
        if (entry.timeOut >= kIdleRounds)
            entry.status = PLAYBACK_CHANNEL_IDLE;
        if (entry.timeOut > kFreeAfterRounds) {
            freedIndexes[(*freedCount)++] = i;
            entry.dwPlaybackNum = 0;
            entry.dwLastPlaybackTime = 0;
            entry.status = PLAYBACK_CHANNEL_FREE;
            entry.timeOut = 0;
        }
    }
    return *freedCount > 0 ? 1 : 0;
}

int CPlaybackChannelTable::Dump() const
{
    for (unsigned i = 0; i < MAX_SPEAKER_NUM; ++i) {
        const PlaybackChannelEntry& entry = m_entries[i];
        if (entry.userID == 0)
            continue;
        AudioTrace(20, L"Channel info: %d , userID %d, dwPlaybackNum %d, dwLastPlaybackTime %d locked %d, status %d, timeOut %d",
                   static_cast<int>(i), static_cast<int>(entry.userID), static_cast<int>(entry.dwPlaybackNum),
                   static_cast<int>(entry.dwLastPlaybackTime), static_cast<int>(entry.locked), entry.status,
                   entry.timeOut);
    }
    return 1;
}
