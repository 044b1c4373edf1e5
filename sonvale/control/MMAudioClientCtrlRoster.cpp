// Roster of the audio controller: the participants as the session reports
// them, the failover of a node that comes back under a second user id, the
// dispatch of role-bit changes to the floor handlers, and the session status.
//
// Runs on the session library's callback thread without a lock (the host's
// thread reads the roster only while the two do not overlap). Roster entries
// are outside input: an array that is not there is traced and dropped.
#include "MMAudioClientCtrl.h"
#include "AudioMedia.h"
#include "MmRosterInfo.h"

#include <new>
#include <vector>

namespace {

// True when, of the bits in MM_ROLE_MUTE_BITS, MM_ROLE_MIC_MUTED alone is set. A role with no mute
// bit, or with a second bit of the mask beside it, gives false.
bool MutedByHost(uint32_t role)
{
    return (role & MM_ROLE_MUTE_BITS) == MM_ROLE_MIC_MUTED;
}

} // namespace

void CMMAudioClientCtrl::OnRosterChanged(int32_t action, CMmRosterInfo* items, uint32_t count)
{
    // The guard lives until the return, so the whole change is applied within it; when it was not
    // entered, the roster stays untouched.
    CSessionCallback callback(*this, L"roster change");
    if (!callback.Entered())
        return;
    ApplyRosterChange(action, items, count);
}

void CMMAudioClientCtrl::ApplyRosterChange(int32_t action, const CMmRosterInfo* items, uint32_t count)
{
    AudioTrace(0, L"%ls::OnRosterChanged %d sessionID %d confID %d", m_pszCtrlName, static_cast<int>(count),
               static_cast<int>(m_dwSessionID), static_cast<int>(m_dwConfID));
    // Only a missing array with a count above 0 is dropped here. A null array with count 0 goes
    // on, and the handlers' loops then run zero times without reading it.
    if (!items && count) {
        AudioTrace(0, L"ERROR, CMMAudioClientCtrl::OnRosterChanged %d entries without their array",
                   static_cast<int>(count));
        return;
    }
    switch (action) {
    case MM_SESSION_CHANGE_ADD:
        OnRosterAdd(items, count);
        break;
    case MM_SESSION_CHANGE_REMOVE:
        OnRosterRemove(items, count);
        break;
    case MM_SESSION_CHANGE_MODIFY:
        OnRosterModify(items, count);
        break;
    default:
        break;
    }
}

// Each entry gets its record first, then the floor is settled for a node that came back, then the
// host is told, and the role handlers run last. They all find the user already in m_UserInfoList.
void CMMAudioClientCtrl::OnRosterAdd(const CMmRosterInfo* items, uint32_t count)
{
    AudioTrace(0, L"Roster add");
    for (uint32_t i = 0; i < count; ++i) {
        const CMmRosterInfo& item = items[i];
        uint32_t userId = item.GetUserId();
        uint32_t nodeId = item.GetNodeId();
        if (userId == m_dwUserID)
            continue;
        if (nodeId == m_dwNodeID) {
            AudioTrace(0, L"same node Id ADD, maybe failover, or config Error");
            continue;
        }
        // Made before the old record of the same user id is taken out, so a failed allocation
        // leaves that record in place. The entries after it are then not processed.
        PUserInfo info = new (std::nothrow) UserInfo(nodeId, userId, item.GetRole());
        if (!info) {
            AudioTrace(0, L"No memory can be newed for PUserInfo!");
            return;
        }
        // Remove takes the record out of the list and leaves it to the caller to delete. A user id
        // that is added twice thus ends with just the newer record.
        if (PUserInfo replaced = m_UserInfoList.Remove(userId)) {
            Notify(MM_NOTIFY_USER_GONE, nodeId);
            delete replaced;
        }
        info->SetName(item.GetUserNameW());
        AudioTrace(0, L"add Roster info, userID:%d, nodeID:%d,userName : %ls", static_cast<int>(userId),
                   static_cast<int>(nodeId), info->wstrName.c_str());
        // Must come before CheckFailover, which counts the records of the node and needs the new
        // one among them.
        m_UserInfoList.Insert(userId, info);
        // The node spoke before it came back.
        if (m_SpeakerInfoManager.Find(nodeId)) {
            Notify(MM_NOTIFY_SPEAKER_REMOVED, nodeId);
            TellEventSink([nodeId](IMmAudioClientSink& sink) {
                sink.OnSpeakerChanged(nodeId, MM_EVENT_SPEAKER_REMOVED);
                sink.OnSpeakerRestored(nodeId, 0);
            });
        }
        // Works on the user records, while the next call works on the speaker table and drops the
        // node's entry there at its end. The lookup of the node above therefore has to stay ahead
        // of both.
        CheckFailover(info);
        FollowSpeakerTable(info);
        Notify(MM_NOTIFY_USER_PRESENT, nodeId);
        // The sink gets the address of the lambda's own copy of the node id, as an array of one,
        // and not that of the loop's variable.
        TellEventSink([nodeId](IMmAudioClientSink& sink) { sink.OnUsersChanged(&nodeId, 1, MM_EVENT_USERS_JOINED); });
        // With 0 as the old role, each bit set in the role counts as changed, so a new user's
        // host, presenter and mute bits reach their handlers. A role of 0 calls none.
        OnUserStateChanged(info, 0, info->dwRole);
        AfterRosterAdd(info);
    }
}

// A node that came back under a second user id: the presenter takes the
// floor from the old id and, when the old id held it, hands it to the new.
void CMMAudioClientCtrl::CheckFailover(PUserInfo added)
{
    uint32_t nodeId = added->dwNodeID;
    PUserInfo old = m_UserInfoList.FirstOfNode(nodeId, added->dwUserID);
    // The added record is already in the list and counts too: 1 means the node came under this id
    // alone, 2 or more that an older id is still there.
    uint32_t records = m_UserInfoList.CountNode(nodeId);
    if (records < 2 || !m_bPresenter || !old)
        return;
    AudioTrace(0, L"find 2 user id stand for %d nodeID , %d and %d ", static_cast<int>(nodeId),
               static_cast<int>(old->dwUserID), static_cast<int>(added->dwUserID));
    AudioTrace(0, L"find 2 valid userInfo ");
    // The order matters: the removal stands first, so sending 2 records moves the floor from the
    // old id to the new one, and sending 1 takes it from the old id only.
    MmSpeakerRecord pdu[2] = {{old->dwUserID, old->byChannelID, MM_SPEAKER_REMOVE, 0},
                                   {added->dwUserID, 0, MM_SPEAKER_ADD, 0}};
    if (old->bMicGranted) {
        AudioTrace(0, L"grab old userID mic to new userID");
        // The grant flags move only after the PDU went out. If sending fails, both records keep
        // their state and still match what the session was told.
        if (!SendSpeakerPDU(pdu, 2))
            return;
        AudioTrace(0, L"send speaker PDU: passback %d, pass %d", static_cast<int>(old->dwUserID),
                   static_cast<int>(added->dwUserID));
        old->bMicGranted = 0;
        added->bMicGranted = 1;
        return;
    }
    AudioTrace(0, L"passback old userID's microphone, maybe is a invalide PDU");
    if (!SendSpeakerPDU(pdu, 1))
        return;
    AudioTrace(0, L"send speaker PDU: passback %d, ", static_cast<int>(old->dwUserID));
    old->bMicGranted = 0;
}

// The node held the floor before it came back: the presenter passes the
// microphone to the new user id in the state the node had.
void CMMAudioClientCtrl::FollowSpeakerTable(PUserInfo added)
{
    uint32_t nodeId = added->dwNodeID;
    const SpeakerInfo* entry = m_SpeakerInfoManager.Find(nodeId);
    if (!entry)
        return;
    // Both values are copied out here and the entry is not read again, so the calls below may
    // change the table without leaving a stale pointer in use.
    uint32_t holder = entry->userID;
    uint32_t mutedByHost = entry->muted;
    if (m_bPresenter && holder != added->dwUserID) {
        AudioTrace(0, L"passback old userID %d mic ", static_cast<int>(holder));
        MmSpeakerRecord passBack = {holder, 0, MM_SPEAKER_REMOVE, 0};
        SendSpeakerPDU(&passBack, 1);
    }
    if (m_bPresenter) {
        MMPassMicrophone_1(nodeId, 0, 0);
        uint32_t node = nodeId;
        // The muted state in the table wins over the role the node came back with. A role with
        // mute bits for which MutedByHost is false takes none of the three branches, so the
        // microphone is passed and nothing more is done.
        if (mutedByHost)
            DisableMicrophone(&node, 1, 1);
        else if (MutedByHost(added->dwRole))
            DisableMicrophone(&node, 1, 0);
        else if (!(added->dwRole & MM_ROLE_MUTE_BITS))
            m_SpeakerInfoManager.AddID(nodeId);
    }
    // Done for a controller that is not the presenter as well: it sends nothing, but its old entry
    // for the node goes too.
    m_SpeakerInfoManager.Remove(nodeId);
}

void CMMAudioClientCtrl::OnRosterRemove(const CMmRosterInfo* items, uint32_t count)
{
    AudioTrace(0, L"Roster remove");
    std::vector<uint32_t> removedNodes;  // sized by the users found, never by the count given
    bool speakerRemoved = false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t userId = items[i].GetUserId();
        // A user id the roster does not hold is skipped, so a removal reported twice has no effect
        // the second time.
        PUserInfo info = FindDeparting(userId);
        if (!info)
            continue;
        uint32_t nodeId = info->dwNodeID;
        if (info->bSpeaker) {
            if (m_bPresenter)
                PassBackFor(info);
            m_SpeakerInfoManager.ClearChannelID(nodeId);
            Notify(MM_NOTIFY_SPEAKER_REMOVED, nodeId);
            speakerRemoved = true;
        }
        // Has to run while the departing record is still in the list, because it counts the node's
        // records with this one included.
        TellNodeLeaving(nodeId);
        removedNodes.push_back(nodeId);
        // With one speaker at a time the presenter takes the floor back, muted.
        if (m_bPresenter && m_dwSpeakNumber == 1 && (speakerRemoved || userId == m_dwLastRemovedSpeaker))
            MMGrabMicrophone(0, 1);
        // Only an index that Touch reported and that lies below MAX_SPEAKER_NUM reaches the
        // engine; a user without a playback index has nothing to stop.
        uint8_t index = PLAYBACK_INDEX_NONE;
        if (m_PlaybackChannelTable.Touch(userId, &index) && index < MAX_SPEAKER_NUM && m_pAudioGIPSChannel)
            m_pAudioGIPSChannel->StopPlayBack_Ex(index);
        // Last step for the user: the list gives the record up and it is freed here, so info must
        // not be used after this line.
        delete m_UserInfoList.Remove(userId);
    }
    if (removedNodes.empty())
        return;
    // The vector is captured by value, so the array handed to the sink belongs to the lambda and
    // does not depend on this function's frame.
    TellEventSink([removedNodes](IMmAudioClientSink& sink) {
        sink.OnUsersChanged(removedNodes.data(), static_cast<uint32_t>(removedNodes.size()), MM_EVENT_USERS_LEFT);
    });
}

// The record of a user the roster change removes, traced; null when the
// roster does not know him.
PUserInfo CMMAudioClientCtrl::FindDeparting(uint32_t userId)
{
    PUserInfo info = m_UserInfoList.Find(userId);
    if (!info)
        return nullptr;
    AudioTrace(0, L"remove Roster info, userID:%d, nodeID:%d, userName:%ls", static_cast<int>(userId),
               static_cast<int>(info->dwNodeID), info->wstrName.c_str());
    if (info->bSpeaker)
        AudioTrace(0, L"this user is a speaker, %d", info->byChannelID);
    return info;
}

// The node has left only when the departing user id was its last one.
void CMMAudioClientCtrl::TellNodeLeaving(uint32_t nodeId)
{
    // For a node with two user ids, the first departure counts 2 and the host hears nothing; once
    // that record is deleted, the second counts 1 and the node is reported gone.
    if (m_UserInfoList.CountNode(nodeId) <= 1)
        Notify(MM_NOTIFY_USER_GONE, nodeId);
    else
        AudioTrace(0, L"%d has two userID, do not remove this user", static_cast<int>(nodeId));
}

// A speaker left without giving the floor up.
void CMMAudioClientCtrl::PassBackFor(PUserInfo info)
{
    AudioTrace(0, L"passback userID's %d microphone, user is not leave session normal",
               static_cast<int>(info->dwUserID));
    MmSpeakerRecord passBack = {info->dwUserID, info->byChannelID, MM_SPEAKER_REMOVE, 0};
    // When the PDU cannot be sent the grant flag stays set, and the caller goes on removing the
    // user all the same.
    if (!SendSpeakerPDU(&passBack, 1))
        return;
    AudioTrace(0, L"send speaker PDU: passback %d, ", static_cast<int>(info->dwUserID));
    info->bMicGranted = 0;
}

void CMMAudioClientCtrl::OnRosterModify(const CMmRosterInfo* items, uint32_t count)
{
    AudioTrace(0, L"Roster modify");
    for (uint32_t i = 0; i < count; ++i) {
        const CMmRosterInfo& item = items[i];
        PUserInfo info = m_UserInfoList.Find(item.GetUserId());
        if (!info)
            continue;
        // Comes before the comparison of roles, so a new node id is recorded even when the role is
        // unchanged.
        m_UserInfoList.SetNode(info, item.GetNodeId());
        uint32_t role = item.GetRole();
        if (role == info->dwRole)
            continue;
        // Kept because the record is overwritten before the handlers run: they find the new role
        // in the record, and the old one serves only to work out which bits changed.
        uint32_t oldRole = info->dwRole;
        info->dwRole = role;
        OnUserStateChanged(info, oldRole, role);
        if (m_SpeakerInfoManager.ContainsID(info->dwNodeID) && MutedByHost(role)) {
            m_SpeakerInfoManager.RemoveID(info->dwNodeID);
            return;
        }
    }
}

void CMMAudioClientCtrl::OnUserStateChanged(PUserInfo info, uint32_t oldRole, uint32_t newRole)
{
    if (!info)
        return;
    // Only bits that differ lead to a call. Going from MM_ROLE_HOST to MM_ROLE_HOST with
    // MM_ROLE_MIC_MUTED leaves just the mute bit, so OnChanged_Mute runs alone.
    uint32_t changed = oldRole ^ newRole;
    if (changed & MM_ROLE_HOST)
        OnChanged_Host(info, newRole & MM_ROLE_HOST);
    if (changed & MM_ROLE_PRESENTER)
        OnChanged_Presenter(info, newRole & MM_ROLE_PRESENTER);
    // A change of MM_ROLE_MUTED_BY_SELF alone calls nothing; that bit is only passed along when
    // the mute bit itself changes. Both values are brought to 1 or 0 here, while the two handlers
    // above get the masked bit.
    if (changed & MM_ROLE_MIC_MUTED)
        OnChanged_Mute(info, newRole & MM_ROLE_MIC_MUTED ? 1 : 0, newRole & MM_ROLE_MUTED_BY_SELF ? 1 : 0);
}

void CMMAudioClientCtrl::OnSessionStatus(uint32_t sessionId, uint32_t status)
{
    CSessionCallback callback(*this, L"status");
    if (!callback.Entered())
        return;
    AudioTrace(0, L"%ls::OnSessionStatus sessionID:%d, sessionStatus:%d", m_pszCtrlName, static_cast<int>(sessionId),
               static_cast<int>(status));
    TellEventSink([status](IMmAudioClientSink& sink) { sink.OnSessionStatus(status); });
    Notify(MM_NOTIFY_SESSION_STATUS, status);
}

int CMMAudioClientCtrl::MMRequestUserInfo(uint32_t nodeId)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMRequestUserInfo %d", static_cast<int>(nodeId));
    bool found = false;
    // The step to the next record reads info after the handlers have run, so nothing called in
    // this loop may delete the record. A node with two user ids is reported once for each.
    for (PUserInfo info = m_UserInfoList.FirstOfNode(nodeId); info;
         info = m_UserInfoList.NextOfNode(nodeId, info->dwUserID)) {
        found = true;
        Notify(MM_NOTIFY_USER_PRESENT, nodeId);
        if (info->bSpeaker)
            Notify(MM_NOTIFY_SPEAKER_ADDED, nodeId);
        OnUserStateChanged(info, 0, info->dwRole);
    }
    if (!found)
        Notify(MM_NOTIFY_USER_GONE, nodeId);
    return 1;
}

int CMMAudioClientCtrl::GetOtherSpeakerCount() const
{
    int count = 0;
    // The walk goes on from the user id of the current record. An empty roster, or one without
    // speakers, gives 0.
    for (PUserInfo info = m_UserInfoList.FirstSpeaker(); info; info = m_UserInfoList.NextSpeaker(info->dwUserID))
        if (info->byMuteState == MUTE_STATE_UNMUTED && info->dwUserID != m_dwUserID)
            ++count;
    return count;
}
