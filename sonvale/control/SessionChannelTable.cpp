/*
 * Sorts announced channels by their description and keeps the speaker and listener channel in use
 * beside a small set of fallback pairs. Add writes each channel to both places. When a channel
 * goes, RemoveSpeaker invalidates the pairs holding it, and the Replace functions search the
 * remaining pairs for a successor, which they copy into the channel in use.
 */
#include "SessionChannelTable.h"
#include "AudioTrace.h"

namespace {

const char kSpeakerChannel[] = "AUDIO_SPEAKER";
const char kListenerChannel[] = "AUDIO_LISTENER";
const char kMediaChannel[] = "AUDIO_MEDIA";

int Id(const CMmChannelInfo& channel)
{
    // Serves the traces only, whose %d needs a plain int.
    return static_cast<int>(channel.GetChannalId().GetBuffer());
}

} // namespace

SessionChannelKind CSessionChannelTable::KindOf(const CMmChannelInfo& channel)
{
    const CCmString& description = channel.GetDescription();
    if (description == kSpeakerChannel)
        return SESSION_CHANNEL_SPEAKER;
    if (description == kListenerChannel)
        return SESSION_CHANNEL_LISTENER;
    if (description == kMediaChannel)
        return SESSION_CHANNEL_MEDIA;
    return SESSION_CHANNEL_OTHER;
}

// A pair is taken only for an announcement that carries a speaker or listener
// channel, and starts empty: a pair never offers a channel that was not
// announced with it.
unsigned CSessionChannelTable::TakeSlot()
{
    // Stays 0 when all five slots are valid, so a sixth pair overwrites slot 0, whose valid mark
    // is already set.
    unsigned slot = 0;
    for (unsigned i = 0; i < kSessionChannelPairs; ++i) {
        if (!m_Pairs[i].valid) {
            m_Pairs[i].valid = 1;
            slot = i;
            break;
        }
    }
    // RemoveSpeaker clears only the valid mark, so a reused slot still holds its old channels
    // until here.
    m_Pairs[slot].speaker = CMmChannelInfo();
    m_Pairs[slot].listener = CMmChannelInfo();
    return slot;
}

CSessionChannelTable::Before CSessionChannelTable::Add(const CMmChannelInfo* items, uint32_t count)
{
    // Copied before anything changes, so the caller can compare the old channels with the new.
    Before before{m_bSpeakerChannelKnown, m_bListenerChannelKnown, m_SpeakerChannel, m_ListenerChannel};
    bool audio = false;
    for (uint32_t i = 0; i < count; ++i) {
        SessionChannelKind kind = KindOf(items[i]);
        audio = audio || kind == SESSION_CHANNEL_SPEAKER || kind == SESSION_CHANNEL_LISTENER;
    }
    if (!audio)
        return before;
    Pair& pair = m_Pairs[TakeSlot()];
    // If an announcement repeats a kind, the last item of that kind wins.
    for (uint32_t i = 0; i < count; ++i) {
        const CMmChannelInfo& item = items[i];
        switch (KindOf(item)) {
        case SESSION_CHANNEL_SPEAKER:
            AudioTrace(0, L"speaker channel ADD %d", Id(item));
            m_bSpeakerChannelKnown = 1;
            m_SpeakerChannel = item;
            pair.speaker = item;
            break;
        case SESSION_CHANNEL_LISTENER:
            AudioTrace(0, L"listener channel ADD %d", Id(item));
            m_bListenerChannelKnown = 1;
            m_ListenerChannel = item;
            pair.listener = item;
            break;
        default:
            break;
        }
    }
    return before;
}

void CSessionChannelTable::RemoveSpeaker(uint32_t channelID)
{
    // No early end, as several slots may hold the same id. A dropped pair's listener is no longer
    // offered either.
    for (unsigned i = 0; i < kSessionChannelPairs; ++i) {
        if (m_Pairs[i].valid && m_Pairs[i].speaker.GetChannalId() == channelID) {
            AudioTrace(0, L"channel is now removed , channel index:%d", static_cast<int>(i));
            m_Pairs[i].valid = 0;
        }
    }
}

const CMmChannelInfo* CSessionChannelTable::Replace(CMmChannelInfo Pair::*side, CMmChannelInfo& inUse,
                                                   const wchar_t* found, uint32_t removedID, bool take)
{
    // With speakers 10, 11 and 13 in slots 0, 1 and 3 and 13 removed, take returns 11; without
    // take the walk goes on and leaves 10 in use. If nothing fits, the channel in use stays as it
    // was. The index is signed so that the loop can end below 0.
    for (int i = kSessionChannelPairs - 1; i >= 0; --i) {
        const Pair& pair = m_Pairs[i];
        const CMmChannelInfo& channel = pair.*side;
        uint32_t id = channel.GetChannalId();
        if (!pair.valid || id == 0 || id == removedID)
            continue;
        AudioTrace(0, found, Id(channel));
        inUse = channel;
        if (take)
            return &inUse;
    }
    return nullptr;
}

const CMmChannelInfo* CSessionChannelTable::ReplaceSpeaker(uint32_t removedID, bool take)
{
    return Replace(&Pair::speaker, m_SpeakerChannel, L"find one valid speaker channel %d", removedID, take);
}

const CMmChannelInfo* CSessionChannelTable::ReplaceListener(uint32_t removedID, bool take)
{
    return Replace(&Pair::listener, m_ListenerChannel, L"find one valid listener channel %d", removedID, take);
}

void CSessionChannelTable::Forget()
{
    // The pairs and the channels in use keep their contents; Clear is what empties them.
    m_bSpeakerChannelKnown = 0;
    m_bListenerChannelKnown = 0;
}
