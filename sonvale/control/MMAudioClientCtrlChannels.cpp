// Session channels of the audio controller: the own user is a member of the
// listener channel while it listens and of the speaker channel while it
// speaks. The channel table records what the session announces; this file
// makes the session calls, always for the own user.
//
// OnChannelChanged runs on the session library's callback thread,
// ChangeChannel on its caller's; no lock. Channel records are outside input:
// an array that is not there is traced and dropped.
#include "MMAudioClientCtrl.h"
#include "AudioMedia.h"

namespace {

int Id(const CMmChannelInfo& channel)
{
    return static_cast<int>(channel.GetChannalId().GetBuffer());
}

} // namespace

int CMMAudioClientCtrl::JoinChannel(uint32_t channelId, uint32_t asSpeaker)
{
    return m_pSessionClientCtrl ? m_pSessionClientCtrl->JoinChannel(m_dwUserID, channelId, asSpeaker) : 0;
}

int CMMAudioClientCtrl::LeaveChannel(uint32_t channelId, uint32_t reason)
{
    return m_pSessionClientCtrl ? m_pSessionClientCtrl->LeaveChannel(m_dwUserID, channelId, reason) : 0;
}

void CMMAudioClientCtrl::OnChannelChanged(int32_t action, CMmChannelInfo* items, uint32_t count, uint32_t)
{
    CSessionCallback callback(*this, L"channel change");
    if (!callback.Entered())
        return;
    AudioTrace(0, L"CMMAudioClientCtrl::OnChannelChanged() sessionID %d confID %d", static_cast<int>(m_dwSessionID),
               static_cast<int>(m_dwConfID));
    if (!items && count) {
        AudioTrace(0, L"ERROR, CMMAudioClientCtrl::OnChannelChanged %d channels without their array",
                   static_cast<int>(count));
        return;
    }
    switch (action) {
    case MM_SESSION_CHANGE_ADD:
        OnChannelAdd(items, count);
        break;
    case MM_SESSION_CHANGE_REMOVE:
        OnChannelRemove(items, count);
        break;
    case MM_SESSION_CHANGE_MODIFY:
        OnChannelModify(items, count);
        break;
    default:
        break;
    }
}

// A listener joins the announced listener channel at once, a speaker the
// speaker channel; each first leaves the one it was in.
void CMMAudioClientCtrl::OnChannelAdd(const CMmChannelInfo* items, uint32_t count)
{
    CSessionChannelTable::Before before = m_Channels.Add(items, count);
    if (!m_bSpeaker && m_Channels.ListenerKnown())
        MoveToAnnouncedListener(before);
    if (m_bSpeaker && m_Channels.SpeakerKnown())
        MoveToAnnouncedSpeaker(before);
}

void CMMAudioClientCtrl::MoveToAnnouncedListener(const CSessionChannelTable::Before& before)
{
    if (before.listenerKnown) {
        AudioTrace(0, L"leave old listener channel : %d  ", Id(before.listener));
        LeaveChannel(before.listener.GetChannalId(), 0);
    }
    AudioTrace(0, L"join listener channel : %d  ", static_cast<int>(m_Channels.ListenerID()));
    JoinChannel(m_Channels.ListenerID(), 0);
}

void CMMAudioClientCtrl::MoveToAnnouncedSpeaker(const CSessionChannelTable::Before& before)
{
    if (before.speakerKnown) {
        AudioTrace(0, L"leave old speaker channel : %d  ", Id(before.speaker));
        LeaveChannel(before.speaker.GetChannalId(), 0);
    }
    AudioTrace(0, L"join speaker channel : %d  ", static_cast<int>(m_Channels.SpeakerID()));
    JoinChannel(m_Channels.SpeakerID(), 1);
}

// The channel in use is gone: another announced one takes its place, and the
// own user joins it when it is of the own kind.
void CMMAudioClientCtrl::OnChannelRemove(const CMmChannelInfo* items, uint32_t count, bool mayJoin)
{
    for (uint32_t i = 0; i < count; ++i) {
        const CMmChannelInfo& item = items[i];
        SessionChannelKind kind = CSessionChannelTable::KindOf(item);
        uint32_t id = item.GetChannalId();
        if (kind == SESSION_CHANNEL_SPEAKER)
            m_Channels.RemoveSpeaker(id);
        if (kind == SESSION_CHANNEL_SPEAKER && id == m_Channels.SpeakerID()) {
            AudioTrace(0, L"speaker channel remove %d, try to find a valid speaker Channel ", Id(item));
            if (const CMmChannelInfo* taken = m_Channels.ReplaceSpeaker(id, mayJoin && m_bSpeaker != 0)) {
                AudioTrace(0, L"join new speaker channel %d", Id(*taken));
                JoinChannel(taken->GetChannalId(), 1);
            }
        } else if (kind == SESSION_CHANNEL_LISTENER && id == m_Channels.ListenerID()) {
            AudioTrace(0, L"listener channel remove %d, try to find a valid speaker Channel ", Id(item));
            if (const CMmChannelInfo* taken = m_Channels.ReplaceListener(id, mayJoin && m_bSpeaker == 0)) {
                AudioTrace(0, L"join new lisenter channel %d", Id(*taken));
                JoinChannel(taken->GetChannalId(), 0);
            }
        }
    }
}

// A changed channel of the own kind is joined; the old one is not left.
void CMMAudioClientCtrl::OnChannelModify(const CMmChannelInfo* items, uint32_t count)
{
    for (uint32_t i = 0; i < count; ++i) {
        const CMmChannelInfo& item = items[i];
        switch (CSessionChannelTable::KindOf(item)) {
        case SESSION_CHANNEL_SPEAKER:
            if (m_bSpeaker)
                JoinChannel(item.GetChannalId(), 1);
            m_Channels.SetSpeaker(item);
            break;
        case SESSION_CHANNEL_LISTENER:
            if (!m_bSpeaker)
                JoinChannel(item.GetChannalId(), 0);
            m_Channels.SetListener(item);
            break;
        default:
            break;
        }
    }
}

void CMMAudioClientCtrl::OnChannelSubscribe(uint32_t, uint32_t)
{
    CSessionCallback callback(*this, L"channel subscription");
    if (!callback.Entered())
        return;
    AudioTrace(0, L"CMMAudioClientCtrl::OnChannelSubscribe");
}

int CMMAudioClientCtrl::ChangeChannel(uint32_t bSpeaker)
{
    AudioTrace(0, L"CMMAudioClientCtrl::ChangeChannel(%d)", static_cast<int>(bSpeaker));
    if (!CanSendCommand() || !m_Channels.SpeakerKnown() || !m_Channels.ListenerKnown())
        return 0;
    return SwapSpeakerListener(bSpeaker);
}

// Moves the own user between the known speaker and listener channels.
int CMMAudioClientCtrl::SwapSpeakerListener(uint32_t bSpeaker)
{
    uint32_t speaker = m_Channels.SpeakerID();
    uint32_t listener = m_Channels.ListenerID();
    if (bSpeaker) {
        AudioTrace(0, L"userID: %d , leave listener channel %d, Join speaker channel %d", static_cast<int>(m_dwUserID),
                   static_cast<int>(listener), static_cast<int>(speaker));
        LeaveChannel(listener, 0);
        return JoinChannel(speaker, 1);
    }
    AudioTrace(0, L"userID: %d ,leave speaker channel %d, Join listener channel %d", static_cast<int>(m_dwUserID),
               static_cast<int>(speaker), static_cast<int>(listener));
    LeaveChannel(speaker, 0);
    return JoinChannel(listener, 0);
}
