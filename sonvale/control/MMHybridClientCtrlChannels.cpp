// Session channels of the hybrid controller. Besides the audio controller's
// listener/speaker pair, a hybrid session (type 1002) may carry a media
// channel ("AUDIO_MEDIA") that one user creates; with call model 1 the own
// user speaks on its own media channel instead of the speaker channel, and
// with a call model set it joins no listener channel at all.
//
// Same threads as the audio controller's channel code: OnChannelChanged on the
// session library's callback thread, ChangeChannel on its caller's; no lock.
#include "MMHybridClientCtrl.h"
#include "AudioMedia.h"

namespace {

// Signed form of the channel id for the %d of the trace texts; the channel commands take the
// unsigned id itself.
int Id(const CMmChannelInfo& channel)
{
    return static_cast<int>(channel.GetChannalId().GetBuffer());
}

} // namespace

// KeepHybridUserRecord stores only 0 or 1 as the model, so a host value of 3 ends up false here.
// The add, remove, change and leave paths all depend on this rule and must agree on it.
bool CMMHybridClientCtrl::UsesCallModel() const
{
    return m_VOIPSessionType == VOIP_SESSION_TYPE_HYBRID && m_hybridCallModel != 0;
}

void CMMHybridClientCtrl::OnChannelChanged(int32_t action, CMmChannelInfo* items, uint32_t count, uint32_t)
{
    CSessionCallback callback(*this, L"channel change");
    if (!callback.Entered())
        return;
    AudioTrace(0, L"CMMHybridClientCtrl::OnChannelChanged() sessionID %d confID %d", static_cast<int>(m_dwSessionID),
               static_cast<int>(m_dwConfID));
    // A null array is accepted with a count of 0: the loops then run zero times.
    if (!items && count) {
        AudioTrace(0, L"ERROR, CMMHybridClientCtrl::OnChannelChanged %d channels without their array",
                   static_cast<int>(count));
        return;
    }
    switch (action) {
    case MM_SESSION_CHANGE_ADD: {
        // Flag and channel are copied before the loop because OnMediaChannelAdd overwrites both.
        // Without the copies the channel being replaced could no longer be left.
        int hadMedia = static_cast<int>(m_mediaChannelCreate);
        CMmChannelInfo oldMedia = m_MediaChannel;
        for (uint32_t i = 0; i < count; ++i)
            OnMediaChannelAdd(items[i]);
        CSessionChannelTable::Before before = m_Channels.Add(items, count);
        bool hybrid = m_VOIPSessionType == VOIP_SESSION_TYPE_HYBRID;
        // Only a non-speaker moves to a listener channel. The data channel flag matters in a
        // hybrid session alone; other session types move whatever its value.
        if (!m_bSpeaker && m_Channels.ListenerKnown() && !UsesCallModel() && !(hybrid && !m_bJoinDataChannel))
            MoveToAnnouncedListener(before);
        if (UsesCallModel())
            JoinMediaChannelAfterAdd(hadMedia, oldMedia);
        else if (m_bSpeaker && m_Channels.SpeakerKnown())
            MoveToAnnouncedSpeaker(before);
        break;
    }
    case MM_SESSION_CHANGE_REMOVE: {
        for (uint32_t i = 0; i < count; ++i)
            OnMediaChannelRemove(items[i]);
        // The same rule as for the listener move on an add: a hybrid session with the data channel
        // on but model 1 gives false, any other session type gives true.
        bool mayJoin = m_VOIPSessionType != VOIP_SESSION_TYPE_HYBRID || (m_bJoinDataChannel && m_hybridCallModel == 0);
        OnChannelRemove(items, count, mayJoin);
        break;
    }
    case MM_SESSION_CHANGE_MODIFY:
        AudioTrace(0, L"CMMHybridClientCtrl::OnChannelChanged MM_SESSION_CHANGE_MODIFY happen");
        break;
    default:
        break;
    }
}

void CMMHybridClientCtrl::OnMediaChannelAdd(const CMmChannelInfo& item)
{
    if (CSessionChannelTable::KindOf(item) != SESSION_CHANNEL_MEDIA)
        return;
    uint32_t owner = item.GetUserOwnerId();
    AudioTrace(0, L"media channel ADD %d , owner ID %d", Id(item), static_cast<int>(owner));
    if (owner != m_dwUserID)
        return;
    AudioTrace(0, L"media channel belong to current user, m_mediaChannelCreate = TRUE");
    // When one announcement holds two media channels of the own user, the later one stays.
    m_mediaChannelCreate = 1;
    m_MediaChannel = item;
}

void CMMHybridClientCtrl::OnMediaChannelRemove(const CMmChannelInfo& item)
{
    if (CSessionChannelTable::KindOf(item) != SESSION_CHANNEL_MEDIA)
        return;
    uint32_t owner = item.GetUserOwnerId();
    AudioTrace(0, L"media channel Remove %d , ownerID %d", Id(item), static_cast<int>(owner));
    // The id is compared because a replaced channel may be removed late: with 7 replaced by 9, a
    // removal of 7 must not drop 9. Only the flag is cleared; m_MediaChannel keeps its old value,
    // so test the flag before using it.
    if (owner == m_dwUserID && m_mediaChannelCreate && item.GetChannalId() == m_MediaChannel.GetChannalId())
        m_mediaChannelCreate = 0;
}

// Only a speaker talks on the media channel; a channel that
// does not exist yet is not joined (ChangeChannel joins it once it is there).
void CMMHybridClientCtrl::JoinMediaChannelAfterAdd(int hadMedia, const CMmChannelInfo& oldMedia)
{
    if (!m_bSpeaker)
        return;
    if (!m_mediaChannelCreate) {
        AudioTrace(0, L" media channel is not ready for join ");
        return;
    }
    // The channel held before this announcement is left first, then the current one is joined.
    if (hadMedia) {
        AudioTrace(0, L"leave old media channel : %d  ", Id(oldMedia));
        LeaveChannel(oldMedia.GetChannalId(), 0);
    }
    AudioTrace(0, L"join media channel : %d  ", Id(m_MediaChannel));
    JoinChannel(m_MediaChannel.GetChannalId(), 0);
}

void CMMHybridClientCtrl::OnChannelSubscribe(uint32_t, uint32_t)
{
    CSessionCallback callback(*this, L"channel subscription");
    if (!callback.Entered())
        return;
    AudioTrace(0, L"CMMHybridClientCtrl::OnChannelSubscribe");
}

// Returns 0 also when nothing is sent (no data channel, no session to command, channels not yet
// known), so 0 does not prove that a command went out.
int CMMHybridClientCtrl::ChangeChannel(uint32_t bSpeaker)
{
    AudioTrace(0, L"CMMHybridClientCtrl::ChangeChannel(%d)", static_cast<int>(bSpeaker));
    if (!m_bJoinDataChannel) {
        AudioTrace(0, L"!m_bJoinDataChannel return");
        return 0;
    }
    // Both table channels must be known even under the call model, although that path then uses
    // only the media channel.
    if (!CanSendCommand() || !m_Channels.SpeakerKnown() || !m_Channels.ListenerKnown())
        return 0;
    if (!UsesCallModel())
        return SwapSpeakerListener(bSpeaker);
    if (!m_mediaChannelCreate) {
        AudioTrace(0, L" media channel is not ready for join ");
        return 0;
    }
    uint32_t media = m_MediaChannel.GetChannalId();
    // Under the call model speaking is a plain join and falling silent a plain leave; there is no
    // listener channel to swap with.
    if (bSpeaker) {
        AudioTrace(0, L"userID: %d , Join media channel %d", static_cast<int>(m_dwUserID), static_cast<int>(media));
        return JoinChannel(media, 1);
    }
    AudioTrace(0, L"userID: %d , leave media channel %d", static_cast<int>(m_dwUserID), static_cast<int>(media));
    return LeaveChannel(media, 1);
}

// Leaving the session: the own user also stops being a speaker.
void CMMHybridClientCtrl::LeaveAllChannel()
{
    AudioTrace(0, L"CMMHybridClientCtrl::LeaveAllChannel");
    if (CanSendCommand() && m_Channels.SpeakerKnown() && m_Channels.ListenerKnown()) {
        uint32_t speaker = m_Channels.SpeakerID();
        uint32_t listener = m_Channels.ListenerID();
        // m_bSpeaker tells which of the two table channels is left; the other is only traced.
        if (m_bSpeaker) {
            AudioTrace(0, L"userID: %d , leave speaker channel %d, listener channel %d", static_cast<int>(m_dwUserID),
                       static_cast<int>(speaker), static_cast<int>(listener));
            LeaveChannel(speaker, 0);
        } else {
            AudioTrace(0, L"userID: %d , leave listener channel %d, speaker channel %d", static_cast<int>(m_dwUserID),
                       static_cast<int>(listener), static_cast<int>(speaker));
            LeaveChannel(listener, 0);
        }
        if (m_mediaChannelCreate && UsesCallModel())
            LeaveChannel(m_MediaChannel.GetChannalId(), 0);
    }
    // Cleared even when no leave could be sent: OnChannelChanged picks between listener and
    // speaker by this flag, and a stale 1 would carry over into the next session.
    m_bSpeaker = 0;
}
