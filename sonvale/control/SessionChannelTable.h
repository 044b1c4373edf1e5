// CSessionChannelTable: the audio channels of the session as the session
// library announces them. The session offers its voice channels in pairs, a
// speaker channel ("AUDIO_SPEAKER") on which speakers send and a listener
// channel ("AUDIO_LISTENER"); the table keeps the pair in use and up to five
// announced pairs to fall back on when the one in use is removed. It decides
// which channel to take; the controller makes the session calls.
//
// One per controller, a member of it. No lock: the session library's callback
// thread changes it, and the controller reads it on the thread that moves its
// user between listener and speaker.
#pragma once

#include "MmChannelInfo.h"

#include <cstdint>

enum SessionChannelKind {
    SESSION_CHANNEL_OTHER,
    SESSION_CHANNEL_SPEAKER,
    SESSION_CHANNEL_LISTENER,
    SESSION_CHANNEL_MEDIA,  // hybrid
};

constexpr unsigned kSessionChannelPairs = 5;

class CSessionChannelTable
{
public:
    // What the table knew before an addition.
    struct Before {
        int speakerKnown;
        int listenerKnown;
        CMmChannelInfo speaker;
        CMmChannelInfo listener;
    };

    static SessionChannelKind KindOf(const CMmChannelInfo& channel);

    // Records the speaker and listener channels of one announcement as a new
    // pair (the first free slot, else slot 0) and as the channels in use.
    // Other items are left to the caller.
    Before Add(const CMmChannelInfo* items, uint32_t count);
    // The speaker channel is gone: every pair holding it is dropped.
    void RemoveSpeaker(uint32_t channelID);
    // The channel in use is gone: walks the valid pairs from the highest slot
    // down, making each one's channel the one in use. With take set, the
    // first one found ends the walk and is returned to be joined; otherwise
    // the walk ends at the lowest and null is returned. Channels with the
    // removed id, or with no id, are passed over.
    const CMmChannelInfo* ReplaceSpeaker(uint32_t removedID, bool take);
    const CMmChannelInfo* ReplaceListener(uint32_t removedID, bool take);

    void SetSpeaker(const CMmChannelInfo& channel) { m_SpeakerChannel = channel; }
    void SetListener(const CMmChannelInfo& channel) { m_ListenerChannel = channel; }
    // After a leave: nothing is known until the session announces again.
    void Forget();
    // After teardown: the next session's channels are other channels, so no
    // pair is kept to fall back on either.
    void Clear() { *this = CSessionChannelTable(); }

    int SpeakerKnown() const { return m_bSpeakerChannelKnown; }
    int ListenerKnown() const { return m_bListenerChannelKnown; }
    uint32_t SpeakerID() const { return m_SpeakerChannel.GetChannalId(); }
    uint32_t ListenerID() const { return m_ListenerChannel.GetChannalId(); }
    int IsValid(unsigned slot) const { return m_Pairs[slot].valid; }
    uint32_t PairSpeakerID(unsigned slot) const { return m_Pairs[slot].speaker.GetChannalId(); }

private:
    struct Pair {
        CMmChannelInfo speaker;
        CMmChannelInfo listener;
        uint32_t valid = 0;
    };

    unsigned TakeSlot();
    const CMmChannelInfo* Replace(CMmChannelInfo Pair::*side, CMmChannelInfo& inUse, const wchar_t* found,
                                  uint32_t removedID, bool take);

    CMmChannelInfo m_SpeakerChannel;
    CMmChannelInfo m_ListenerChannel;
    Pair m_Pairs[kSessionChannelPairs];
    int m_bSpeakerChannelKnown = 0;
    int m_bListenerChannelKnown = 0;
};
