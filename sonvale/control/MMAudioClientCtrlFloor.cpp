// Microphone floor of the audio controller: the host's floor operations
// (grab, push-to-talk, give up, pass, pass back, disable, presenter) and the
// handlers that apply received speaker, mute and presenter changes.
//
// Floor changes are decided by the clients: each operation sends a control
// PDU to the whole session and every client, this one included, applies it
// when it comes back. The senders of these PDUs are not identified by the
// protocol, so any client may pass or mute any user (see README, Limits).
//
// No lock: the host's thread runs the operations and the session library's
// callback thread the handlers, and the two are assumed not to overlap.
#include "MMAudioClientCtrl.h"
#include "AudioMedia.h"
#include "AudioUIPanel.h"

#include <algorithm>
#include <vector>

namespace {

// A speaker PDU carries its record count in one byte.
constexpr size_t kMaxPduRecords = 255;
// At most this many node ids per disable call of MMDisableAllMicrophone.
constexpr size_t kDisableAllBatch = 10;
// PassBackMicrophone takes 1 to 9 nodes.
constexpr int32_t kMaxPassBackNodes = 9;

// MuteBeforeActive of the pass and grab operations: 0 unmuted, 1 muted by
// self, 2 muted by host; any other value counts as 1.
void MuteForPass(uint32_t muteBeforeActive, uint32_t& mute, uint32_t& bySelf)
{
    mute = muteBeforeActive == 0 ? 0 : 1;
    bySelf = muteBeforeActive == 2 ? 0 : 1;
}

int Int(uint32_t value)
{
    return static_cast<int>(value);
}

} // namespace

uint8_t MakeSpeakerPduFlags(uint32_t on, uint32_t muteBeforeActive)
{
    if (!on)
        return MM_SPEAKER_REMOVE;
    return muteBeforeActive ? MM_SPEAKER_ADD | MM_SPEAKER_MUTE_BEFORE_ACTIVE : MM_SPEAKER_ADD;
}

PUserInfo CMMAudioClientCtrl::OwnRecord() const
{
    return m_UserInfoList.Find(m_dwUserID);
}

bool CMMAudioClientCtrl::CanStartFloorChange() const
{
    return CanSendCommand() && m_dwUserID && m_dwSessionID;
}

// ---- Grab, push-to-talk, give up ----

int CMMAudioClientCtrl::MMGrabMicrophone(uint32_t, uint32_t muteBeforeActive)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMGrabMicrophone() MuteBeforeActive %d sessionID %d", Int(muteBeforeActive),
               Int(m_dwSessionID));
    if (!CanStartFloorChange())
        return -1;
    if (!m_bPresenter) {
        uint32_t node = m_dwNodeID;
        PassMicrophone(&node, 1, muteBeforeActive);
        return 0;
    }
    MmSpeakerRecord grab = {m_dwUserID, 0, MakeSpeakerPduFlags(1, muteBeforeActive), 1};
    if (!SendSpeakerPDU(&grab, 1))
        return 0;
    AudioTrace(0, L"send speaker PDU GrabMic:  userID %d userName %hs", Int(m_dwUserID), m_strUserNameA.c_str());
    if (PUserInfo own = OwnRecord())
        own->bMicGranted = 1;
    return 0;
}

int CMMAudioClientCtrl::RequestMicrophone(uint32_t start)
{
    AudioTrace(0, L"%ls::RequestMicrophone() bStart %d sessionID %d", m_pszCtrlName, Int(start), Int(m_dwSessionID));
    if (!CanSendCommand())
        return -1;
    if (!m_bHalfSpeakMode || !m_bSpeaker)
        return 0;
    AudioTrace(0, start ? L"m_bCtrlRequest=TRUE" : L"m_bCtrlRequest=FLASE");
    m_bCtrlRequest = start ? 1 : 0;
    SetRecord(m_bCtrlRequest);
    return 0;
}

int CMMAudioClientCtrl::MMGiveupMicrophone(uint32_t)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMGiveupMicrophone() sessionID: %d confID %d", Int(m_dwSessionID),
               Int(m_dwConfID));
    if (!CanStartFloorChange())
        return -1;
    if (!m_bSpeaker)
        return 0;
    MmSpeakerRecord giveUp = {m_dwUserID, 0, MM_SPEAKER_REMOVE, 0};
    if (!SendSpeakerPDU(&giveUp, 1))
        return 0;
    AudioTrace(0, L"send speaker PDU GiveupMIc: userName %hs, userID %d", m_strUserNameA.c_str(), Int(m_dwUserID));
    if (PUserInfo own = OwnRecord())
        own->bMicGranted = 0;
    return 0;
}

// ---- Pass ----

int CMMAudioClientCtrl::PassMicrophone(uint32_t* nodeIds, int32_t count, uint32_t muteBeforeActive)
{
    return PassMicrophoneList(nodeIds, count, 1, muteBeforeActive);
}

int CMMAudioClientCtrl::PassMicrophoneList(uint32_t* nodeIds, int32_t count, uint32_t needMute,
                                           uint32_t muteBeforeActive)
{
    if (!nodeIds || count < 1)
        return 0;
    // -1 only when no node's pass was possible (outside a joined session);
    // passes kept for later or refused quietly count as done.
    bool possible = false;
    for (int32_t i = 0; i < count; ++i)
        if (MMPassMicrophone_1(nodeIds[i], needMute, muteBeforeActive) != -1)
            possible = true;
    return possible ? 0 : -1;
}

int CMMAudioClientCtrl::MMPassMicrophone_1(uint32_t nodeId, uint32_t needMute, uint32_t muteBeforeActive)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMPassMicrophone_1(), nodeID %d, bNeedMute %d, MuteBeforeActive %d "
                  L"sessionID %d",
               Int(nodeId), Int(needMute), Int(muteBeforeActive), Int(m_dwSessionID));
    if (!CanSendCommand())
        return -1;
    if (needMute && !m_bSpeakerStateKnown) {
        AudioTrace(0, L"can not do auto pass mic to %d, VoIP not ready now", Int(nodeId));
        KeepPass(nodeId, muteBeforeActive);
        return 0;
    }
    PUserInfo candidate = nullptr;
    bool refused = false;
    for (PUserInfo info = m_UserInfoList.FirstOfNode(nodeId); info;
         info = m_UserInfoList.NextOfNode(nodeId, info->dwUserID)) {
        if (info->bMicGranted) {
            AudioTrace(0, L"microphone for %d has been passed, so refuse this pass action", Int(info->dwUserID));
            AudioTrace(0, L"maybe the is 2 userID stand for a nodeID, one is speaker, refuse pass ");
            refused = true;
            continue;
        }
        AudioTrace(0, L"CMMAudioClientCtrl::PassMicrophone_1, nodeID %d, userID %d, userName %hs", Int(nodeId),
                   Int(info->dwUserID), info->strName.c_str());
        if (candidate)
            AudioTrace(0, L"multi userID find, send last one for speaker");
        candidate = info;  // the last one, the highest user id
    }
    if (refused || !candidate)
        return 0;
    if (needMute) {
        uint32_t mute = 0, bySelf = 0;
        MuteForPass(muteBeforeActive, mute, bySelf);
        uint32_t node = nodeId;
        MMDisableMicrophone(&node, 1, mute, bySelf);
    }
    if (m_dwSpeakNumber == 0)
        return 0;
    if (m_dwSpeakNumber == 1)
        return PassSingleSpeaker(candidate, muteBeforeActive);
    PassWithinLimit(candidate, muteBeforeActive);
    return 0;
}

// A pass made before the session's speaker state is known waits for the
// first speaker PDU, unless the node is unknown or already holds the floor.
void CMMAudioClientCtrl::KeepPass(uint32_t nodeId, uint32_t muteBeforeActive)
{
    bool known = false;
    for (PUserInfo info = m_UserInfoList.FirstOfNode(nodeId); info;
         info = m_UserInfoList.NextOfNode(nodeId, info->dwUserID)) {
        if (info->bMicGranted || info->bSpeaker)
            return;
        known = true;
    }
    if (!known)
        return;
    for (uint32_t i = 0; i < kSavedPasses; ++i) {
        if (m_savedPasses[i].nodeID != 0)
            continue;
        AudioTrace(0, L"needToSavePassInfo == TRUE ; save to %d", Int(i));
        m_savedPasses[i] = {nodeId, muteBeforeActive};
        return;
    }
}

// One speaker at a time: the holder (if any) gives the floor to the candidate
// in the same PDU. 1 when the candidate already holds it.
int CMMAudioClientCtrl::PassSingleSpeaker(PUserInfo candidate, uint32_t muteBeforeActive)
{
    PUserInfo holder = nullptr;
    for (PUserInfo info = m_UserInfoList.FirstGranted(); info && !holder;
         info = m_UserInfoList.NextGranted(info->dwUserID))
        if (info->dwNodeID)
            holder = info;
    MmSpeakerRecord pass = {candidate->dwUserID, 0, MakeSpeakerPduFlags(1, muteBeforeActive), 0};
    if (!holder) {
        if (SendSpeakerPDU(&pass, 1)) {
            AudioTrace(0, L"send speaker PDU: pass %d", Int(candidate->dwUserID));
            candidate->bMicGranted = 1;
        }
        return 0;
    }
    if (holder == candidate)
        return 1;
    MmSpeakerRecord records[2] = {{holder->dwUserID, holder->byChannelID, MM_SPEAKER_REMOVE, 0}, pass};
    if (!SendSpeakerPDU(records, 2))
        return 0;
    AudioTrace(0, L"send speaker PDU: passback nodeID %d, userID %d, userName %hs, pass To %d", Int(holder->dwNodeID),
               Int(holder->dwUserID), holder->strName.c_str(), Int(candidate->dwUserID));
    holder->bMicGranted = 0;
    candidate->bMicGranted = 1;
    return 0;
}

// A limit of two or more: when the holders would exceed it, the first holder
// the limit rule chooses gives the floor back in the same PDU.
void CMMAudioClientCtrl::PassWithinLimit(PUserInfo candidate, uint32_t muteBeforeActive)
{
    uint8_t holders = 0;
    uint8_t chosen = 0;
    std::vector<uint32_t> passBack(kMaxPassList, 0);
    DoPassbackMicrophone(&holders, candidate->dwUserID, passBack.data(), &chosen);
    uint8_t grab = candidate->dwUserID == m_dwUserID && m_bPresenter ? 1 : 0;
    MmSpeakerRecord pass = {candidate->dwUserID, 0, MakeSpeakerPduFlags(1, muteBeforeActive), grab};
    if (chosen == 0) {
        if (SendSpeakerPDU(&pass, 1)) {
            AudioTrace(0, L"send speaker PDU: pass %d", Int(candidate->dwUserID));
            candidate->bMicGranted = 1;
        }
        return;
    }
    MmSpeakerRecord records[2] = {{passBack[0], 0, MM_SPEAKER_REMOVE, 0}, pass};
    if (!SendSpeakerPDU(records, 2))
        return;
    AudioTrace(0, L"send speaker PDU: passback %d, pass %d", Int(passBack[0]), Int(candidate->dwUserID));
    if (PUserInfo victim = m_UserInfoList.Find(passBack[0]))
        victim->bMicGranted = 0;
    candidate->bMicGranted = 1;
}

int CMMAudioClientCtrl::DoPassbackMicrophone(uint8_t* holders, uint32_t passUserID, uint32_t* passBackUserIDs,
                                             uint8_t* passBackCount)
{
    AudioTrace(0, L"CMMAudioClientCtrl::DoPassbackMicrophone passUserID %d ", Int(passUserID));
    *holders = 0;
    std::vector<PUserInfo> granted;
    for (PUserInfo info = m_UserInfoList.FirstGranted(); info; info = m_UserInfoList.NextGranted(info->dwUserID)) {
        if (info->dwUserID == passUserID) {
            AudioTrace(0, L"current pass user is a speaker");
            return 0;
        }
        granted.push_back(info);
    }
    uint32_t count = static_cast<uint32_t>(granted.size());
    *holders = static_cast<uint8_t>(std::min<uint32_t>(count, UINT8_MAX));
    if (count < m_dwSpeakNumber) {
        *passBackCount = 0;
        return 1;
    }
    uint32_t wanted = count - m_dwSpeakNumber + (passUserID ? 1 : 0);
    if (m_dwSpeakNumber <= wanted && passUserID)
        AudioTrace(0, L"want to take all speakers microphone, is impossible %d >= %d", Int(wanted),
                   Int(m_dwSpeakNumber));
    if (wanted == 0)
        return 1;
    AudioTrace(0, L"begin to auto Microphone passback %d ", Int(wanted));
    // The count travels in one byte and the list holds kMaxPassList ids.
    wanted = std::min<uint32_t>({wanted, UINT8_MAX, kMaxPassList});
    std::vector<bool> taken(granted.size(), false);
    uint32_t found = 0;
    for (; found < wanted; ++found) {
        int index = ChoosePassBack(granted, taken);
        if (index < 0)
            break;
        taken[index] = true;
        passBackUserIDs[found] = granted[index]->dwUserID;
    }
    *passBackCount = static_cast<uint8_t>(found);
    return 1;
}

// The first holder not yet taken, never the presenter, by the first rule any
// holder meets: a silent holder of channel 1, a muted one, one whose voice is
// not being played, any. -1 when none is left.
int CMMAudioClientCtrl::ChoosePassBack(const std::vector<PUserInfo>& holders, const std::vector<bool>& taken) const
{
    auto rule = [this](int which, const UserInfo& u) {
        switch (which) {
        case 0:
            return u.byChannelID == 1 && !u.bSpeaker;
        case 1:
            return u.byMuteState != MUTE_STATE_UNMUTED;
        case 2:
            return !m_PlaybackChannelTable.Contains(u.dwUserID);
        default:
            return true;
        }
    };
    for (int which = 0; which < 4; ++which)
        for (size_t i = 0; i < holders.size(); ++i)
            if (!taken[i] && holders[i]->byPresenterMark != PRESENTER_MARK_PRESENTER && rule(which, *holders[i]))
                return static_cast<int>(i);
    return -1;
}

// ---- Pass back ----

int CMMAudioClientCtrl::PassBackMicrophone(uint32_t* nodeIds, int32_t count)
{
    AudioTrace(0, L"CMMAudioClientCtrl::PassBackMicrophone() sessionID %d ", Int(m_dwSessionID));
    if (!nodeIds || count < 1 || count > kMaxPassBackNodes)
        return 0;
    if (!CanSendCommand())
        return -1;
    std::vector<PUserInfo> holders;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t node = nodeIds[i];
        AudioTrace(0, L"passback nodeID %d", Int(node));
        for (PUserInfo info = m_UserInfoList.FirstOfNode(node); info;
             info = m_UserInfoList.NextOfNode(node, info->dwUserID)) {
            if (!info->bMicGranted)
                continue;
            if (info->dwUserID == m_dwUserID && m_bPresenter)
                continue;
            if (std::find(holders.begin(), holders.end(), info) != holders.end() || holders.size() == kMaxPduRecords)
                continue;
            AudioTrace(0, L"find a microphone holder nodeID: %d", Int(info->dwNodeID));
            holders.push_back(info);
        }
    }
    if (!holders.empty()) {
        std::vector<MmSpeakerRecord> records;
        for (PUserInfo holder : holders)
            records.push_back({holder->dwUserID, holder->byChannelID, MM_SPEAKER_REMOVE, 0});
        // The holders keep the floor when the PDU could not go out.
        if (SendSpeakerPDU(records.data(), static_cast<uint8_t>(records.size()))) {
            AudioTrace(0, L"send passback PDU:  %d", Int(static_cast<uint32_t>(records.size())));
            for (PUserInfo holder : holders)
                holder->bMicGranted = 0;
        }
    }
    AudioTrace(0, L"PassBackMicrophone - Leave ....");
    return 0;
}

int CMMAudioClientCtrl::PassBackAndGrabMicrophone(uint32_t passBackNodeId, uint32_t muteBeforeActive)
{
    AudioTrace(0, L"CMMAudioClientCtrl::PassBackAndGrabMicrophone() lpassBackNodeID %d sessionID %d",
               Int(passBackNodeId), Int(m_dwSessionID));
    if (passBackNodeId == m_dwNodeID) {
        AudioTrace(0, L"erro :passback node id is current user");
        return -1;
    }
    if (passBackNodeId == 0) {
        AudioTrace(0, L"passback node id == 0, try to MMGrabMicrophone");
        return MMGrabMicrophone(0, muteBeforeActive);
    }
    if (!CanStartFloorChange())
        return -1;
    // The node's granted record and the own node's record with the highest user id.
    PUserInfo holder = nullptr;
    PUserInfo own = nullptr;
    for (PUserInfo info = m_UserInfoList.FirstOfNode(passBackNodeId); info;
         info = m_UserInfoList.NextOfNode(passBackNodeId, info->dwUserID))
        if (info->bMicGranted)
            holder = info;
    for (PUserInfo info = m_UserInfoList.FirstOfNode(m_dwNodeID); info;
         info = m_UserInfoList.NextOfNode(m_dwNodeID, info->dwUserID))
        own = info;
    if (!holder || !own) {
        MMGrabMicrophone(0, muteBeforeActive);
    } else {
        MmSpeakerRecord records[2] = {{holder->dwUserID, holder->byChannelID, MM_SPEAKER_REMOVE, 0},
                                      {own->dwUserID, 0, MakeSpeakerPduFlags(1, muteBeforeActive), 1}};
        if (SendSpeakerPDU(records, 2)) {
            AudioTrace(0, L"send speaker PDU:  %d,%d", Int(holder->dwUserID), Int(own->dwUserID));
            holder->bMicGranted = 0;
            own->bMicGranted = 1;
        }
    }
    AudioTrace(0, L"PassBackAndGrabMicrophone - Leave ....");
    return 0;
}

int CMMAudioClientCtrl::MMRaiseHander(uint32_t value)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMRaiseHander %d , is now disable", Int(value));
    return 0;
}

// ---- Mute ----

// Every holder's node, once per holding record; sent in batches so that no
// holder is left out of a long list.
int CMMAudioClientCtrl::MMDisableAllMicrophone(uint32_t mute)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMDisableAllMicrophone");
    if (!CanSendCommand())
        return -1;
    std::vector<uint32_t> nodes;
    for (PUserInfo info = m_UserInfoList.FirstGranted(); info; info = m_UserInfoList.NextGranted(info->dwUserID))
        nodes.push_back(info->dwNodeID);
    for (size_t first = 0; first < nodes.size(); first += kDisableAllBatch) {
        size_t n = std::min(kDisableAllBatch, nodes.size() - first);
        DisableMicrophone(&nodes[first], static_cast<int32_t>(n), mute);
    }
    return 0;
}

int CMMAudioClientCtrl::DisableMicrophone(uint32_t* nodeIds, int32_t count, uint32_t mute)
{
    return MMDisableMicrophone(nodeIds, count, mute, 0);
}

int CMMAudioClientCtrl::MMDisableMicrophone(uint32_t* nodeIds, int32_t count, uint32_t mute, uint32_t bySelf)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMDisableMicrophone() id %d lNum %d  bMute %d BySelf %d sessionID %d",
               nodeIds && count > 0 ? Int(nodeIds[0]) : 0, Int(count), Int(mute), Int(bySelf), Int(m_dwSessionID));
    if (!m_pSessionClientCtrl)
        return -1;
    if (!nodeIds || count < 1)
        return 0;
    // Sized by the records found: a node may have any number of user ids.
    std::vector<MmMuteRecord> records;
    bool otherAsked = false;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t node = nodeIds[i];
        bool own = node == m_dwNodeID;
        otherAsked = otherAsked || !own;
        if (own && !ApplyOwnMuteRequest(mute))
            continue;
        AppendMuteRecords(records, node, mute, bySelf || own);
    }
    SendMutePDU(records);
    // Outside a joined session only the own microphone changes (the join
    // tells the meeting); another user's mute was not done.
    return otherAsked && !CanSendCommand() ? -1 : 0;
}

// The own node's part of MMDisableMicrophone: false when the host muted this
// user and he may not lift it himself (the panel box stays muted).
bool CMMAudioClientCtrl::ApplyOwnMuteRequest(uint32_t mute)
{
    PUserInfo own = OwnRecord();
    if (!m_bCanUnMuteSelfAnyTime && !m_bPresenter && own && own->byMuteState == MUTE_STATE_BY_HOST) {
        SetPanelMute(1);
        return false;
    }
    if (mute) {
        m_bMicMuted = 1;
        m_bMutedBySelf = 1;
        SetRecord(0);
        Notify(MM_NOTIFY_MIC_MUTED_BY_SELF, m_dwNodeID);
        TellHostMute(m_dwNodeID, 1, 1);
    } else {
        m_bMicMuted = 0;
        if (m_bSpeaker)
            SetRecord(1);
        m_bMutedBySelf = 0;
        Notify(MM_NOTIFY_MIC_UNMUTED, m_dwNodeID);
        TellHostMute(m_dwNodeID, 0, 1);
    }
    SetPanelMute(mute ? 1 : 0);
    return true;
}

int CMMAudioClientCtrl::MMDisableMicrophoneEx(uint32_t* nodeIds, int32_t count, uint32_t mute, uint32_t bySelf)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMDisableMicrophoneEx() id %d lNum %d  bMute %d BySelf %d sessionID %d",
               nodeIds && count > 0 ? Int(nodeIds[0]) : 0, Int(count), Int(mute), Int(bySelf), Int(m_dwSessionID));
    if (!m_pSessionClientCtrl)
        return -1;
    if (!nodeIds || count < 1)
        return 0;
    std::vector<MmMuteRecord> records;
    for (int32_t i = 0; i < count; ++i) {
        uint32_t node = nodeIds[i];
        if (node != m_dwNodeID) {
            AudioTrace(0, L"CMMAudioClientCtrl::MMDisableMicrophoneEx(%d) error, do not support mute other", Int(node));
            continue;
        }
        if (!ApplyOwnMuteEx(mute, bySelf))
            continue;
        AppendMuteRecords(records, node, mute, bySelf != 0);
    }
    SendMutePDU(records);
    return 0;
}

// The own node's part of MMDisableMicrophoneEx: false when an unmute by self
// is refused because the host muted this user.
bool CMMAudioClientCtrl::ApplyOwnMuteEx(uint32_t mute, uint32_t bySelf)
{
    if (mute) {
        m_bMicMuted = 1;
        m_bMutedBySelf = bySelf ? 1 : 0;
        SetRecord(0);
        if (m_bSpeaker)
            SendKeepAlive(4);
        Notify(bySelf ? MM_NOTIFY_MIC_MUTED_BY_SELF : MM_NOTIFY_MIC_MUTED_BY_HOST, m_dwNodeID);
        TellHostMute(m_dwNodeID, 1, bySelf ? 1 : 0);
        SetPanelMute(1);
        return true;
    }
    if (!m_bCanUnMuteSelfAnyTime && bySelf && !m_bPresenter && !m_bMutedBySelf && m_bMicMuted) {
        SetPanelMute(1);
        return false;
    }
    m_bMicMuted = 0;
    SetRecord(1);
    m_bMutedBySelf = 0;
    Notify(MM_NOTIFY_MIC_UNMUTED, m_dwNodeID);
    TellHostMute(m_dwNodeID, 0, 1);
    SetPanelMute(0);
    return true;
}

// One record for every user id of the node.
void CMMAudioClientCtrl::AppendMuteRecords(std::vector<MmMuteRecord>& records, uint32_t nodeId, uint32_t mute,
                                           bool bySelf) const
{
    for (PUserInfo info = m_UserInfoList.FirstOfNode(nodeId); info;
         info = m_UserInfoList.NextOfNode(nodeId, info->dwUserID))
        records.push_back({info->dwUserID, static_cast<uint8_t>(mute ? 1 : 0), static_cast<uint8_t>(bySelf ? 1 : 0)});
}

bool CMMAudioClientCtrl::SendMutePDU(const std::vector<MmMuteRecord>& records)
{
    if (records.empty() || !CanSendCommand())
        return false;
    // The count travels in one byte: a longer list goes out in several PDUs.
    for (size_t first = 0; first < records.size(); first += kMaxPduRecords) {
        size_t n = std::min(kMaxPduRecords, records.size() - first);
        CMmPduAudioMuteMic pdu(static_cast<uint8_t>(n), &records[first], MmTailWord());
        if (!pdu.GetPDUData())
            return false;
        pdu.SendTo(m_pSessionClientCtrl, m_dwSessionID);
    }
    return true;
}

void CMMAudioClientCtrl::TellHostMute(uint32_t nodeId, uint32_t muted, uint32_t bySelf)
{
    TellEventSink([nodeId, muted, bySelf](IMmAudioClientSink& sink) { sink.OnMuteChanged(nodeId, muted, bySelf); });
}

void CMMAudioClientCtrl::SetPanelMute(int muted)
{
    CAudioAutoLock guard(m_panelLock);
    if (m_pAudioUIPanel)
        m_pAudioUIPanel->SetMicrophoneMute(muted);
}

// ---- Presenter and queries ----

// The record marked as presenter until now loses its mark.
void CMMAudioClientCtrl::ClearPresenterMark()
{
    for (PUserInfo info = m_UserInfoList.First(); info; info = m_UserInfoList.Next(info->dwUserID)) {
        if (info->byPresenterMark == PRESENTER_MARK_PRESENTER) {
            info->byPresenterMark = PRESENTER_MARK_OTHER;
            break;
        }
    }
}

int CMMAudioClientCtrl::MMSetPresenter(uint32_t presenter)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMSetPresenter() bIsPresent %d", Int(presenter));
    m_bPresenter = presenter ? 1 : 0;
    if (!CanSendCommand())
        return -1;
    PUserInfo own = OwnRecord();
    if (!presenter) {
        if (!own)
            return 0;
        own->byPresenterMark = PRESENTER_MARK_OTHER;
        SendPresenterPDU(0);
        return 0;
    }
    ClearPresenterMark();
    // Becoming presenter always lifts the own mute.
    if (own) {
        own->byPresenterMark = PRESENTER_MARK_PRESENTER;
        own->byMuteState = MUTE_STATE_UNMUTED;
        Notify(MM_NOTIFY_MIC_UNMUTED, m_dwNodeID);
        TellHostMute(m_dwNodeID, 0, 0);
        m_bMutedBySelf = 0;
        m_bMicMuted = 0;
        if (m_bSpeaker)
            SetRecord(1);
        SetPanelMute(0);
        SendPresenterPDU(1);
    }
    if (m_dwSpeakNumber >= 2)
        MMGrabMicrophone(0, 0);
    return 0;
}

bool CMMAudioClientCtrl::SendPresenterPDU(uint32_t set)
{
    if (!CanSendCommand())
        return false;
    CMmPduAudioSetPresenter pdu;
    if (!pdu.Encode(m_dwUserID, set))
        return false;
    pdu.SendTo(m_pSessionClientCtrl, m_dwSessionID);
    return true;
}

int CMMAudioClientCtrl::GetCurrentSpeaker(uint32_t* nodeIds, int32_t* count)
{
    if (!nodeIds || !count || *count < 1)
        return 0;
    int32_t found = 0;
    for (PUserInfo info = m_UserInfoList.FirstSpeaker(); info && found < *count;
         info = m_UserInfoList.NextSpeaker(info->dwUserID)) {
        AudioTrace(0, L"GetCurrentSpeaker: sessionID %d confID %d speaker NodeID %d, userID %d userName %hs ",
                   Int(m_dwSessionID), Int(m_dwConfID), Int(info->dwNodeID), Int(info->dwUserID),
                   info->strName.c_str());
        nodeIds[found++] = info->dwNodeID;
    }
    if (found == 0)
        std::fill(nodeIds, nodeIds + *count, 0u);
    *count = found;
    return 0;
}

int CMMAudioClientCtrl::GetSpeakerNumber(uint32_t* rosters, uint32_t* speakers)
{
    uint32_t total = m_UserInfoList.Count();
    uint32_t speaking = m_UserInfoList.SpeakerCount();
    if (rosters)
        *rosters = total;
    if (speakers)
        *speakers = speaking;
    AudioTrace(0, L"CMMAudioClientCtrl::GetSpeakerNumber rosters: %d speakers: %d", Int(total), Int(speaking));
    return 0;
}

// ---- Received changes ----

void CMMAudioClientCtrl::OnChanged_Host(PUserInfo info, uint32_t bHost)
{
    if (bHost && info && info->dwUserID == m_dwUserID)
        m_bHost = 1;
}

void CMMAudioClientCtrl::OnChanged_Presenter(PUserInfo info, uint32_t bSet)
{
    if (!info)
        return;
    AudioTrace(0, L"OnChanged_Presenter userID %d, %d", Int(info->dwUserID), bSet ? 1 : 0);
    bool own = info->dwUserID == m_dwUserID;
    if (!bSet) {
        if (own)
            ChangeOwnRole(0, MM_ROLE_PRESENTER);
        info->byPresenterMark = PRESENTER_MARK_OTHER;
        return;
    }
    if (own) {
        ChangeOwnRole(MM_ROLE_PRESENTER, MM_ROLE_MUTE_BITS);
        ResendQDSState();
    }
    for (PUserInfo user = m_UserInfoList.First(); user; user = m_UserInfoList.Next(user->dwUserID)) {
        if (user->byPresenterMark == PRESENTER_MARK_PRESENTER) {
            user->byPresenterMark = PRESENTER_MARK_OTHER;
            break;
        }
    }
    info->byPresenterMark = PRESENTER_MARK_PRESENTER;
}

// The own role as the session keeps it: the bits set and cleared, stored and
// told to the session when they changed.
void CMMAudioClientCtrl::ChangeOwnRole(uint32_t set, uint32_t clear)
{
    PUserInfo own = OwnRecord();
    if (!own || !CanSendCommand())
        return;
    uint32_t role = (own->dwRole & ~clear) | set;
    if (role == own->dwRole)
        return;
    own->dwRole = role;
    m_pSessionClientCtrl->ModifyUserRole(m_dwUserID, role);
}

// A record that repeats the own user's current floor state; refused before
// the speaker table is touched, so that the own entry keeps its channel.
bool CMMAudioClientCtrl::IsDuplicateOwnSpeaker(const UserInfo& info, uint32_t bSpeaker) const
{
    if (info.dwNodeID != m_dwNodeID)
        return false;
    if (bSpeaker && m_bSpeaker) {
        AudioTrace(0, L"current user is already be a speaker, this PDU is duplicated, Refuse it");
        return true;
    }
    if (!bSpeaker && !m_bSpeaker) {
        AudioTrace(0, L"current user is not be a speaker, this PDU is duplicated, Refuse it");
        return true;
    }
    return false;
}

void CMMAudioClientCtrl::Onchanged_Speaker(PUserInfo info, uint32_t bSpeaker, uint32_t channelID,
                                           uint32_t muteBeforeActive)
{
    if (!info)
        return;
    AudioTrace(0, L"Onchanged_Speaker: userID: %d, changed: %d , mutebeforeActive: %d ", Int(info->dwUserID),
               Int(bSpeaker), Int(muteBeforeActive & 0xFF));
    if (IsDuplicateOwnSpeaker(*info, bSpeaker))
        return;
    bool own = info->dwUserID == m_dwUserID;
    if (bSpeaker) {
        if (own)
            m_bWasSpeaker = 1;
        // Muted before the microphone can open: no voice leaves in between.
        if (own && muteBeforeActive)
            MuteBeforeActive();
        AddSpeaker(info, channelID);
        if (own)
            StartOwnSpeaker();
        return;
    }
    RemoveSpeaker(info);
    if (own)
        StopOwnSpeaker();
}

void CMMAudioClientCtrl::AddSpeaker(PUserInfo info, uint32_t channelID)
{
    uint32_t node = info->dwNodeID;
    AudioTrace(0, L"add new speaker %hs NodeId: %d UserID: %d, channel id: %d", info->strName.c_str(), Int(node),
               Int(info->dwUserID), Int(channelID));
    m_SpeakerInfoManager.Add(info->dwUserID, node, static_cast<uint8_t>(channelID), 1);
    bool duplicate = info->bSpeaker != 0;
    if (duplicate)
        AudioTrace(0, L"duplicated speaker PDU send out by MCS");
    info->bMicGranted = 1;
    info->bSpeaker = 1;
    info->byChannelID = static_cast<uint8_t>(channelID);
    if (!duplicate)
        Notify(node == m_dwNodeID && m_bSpeakerShown ? MM_NOTIFY_OWN_SPEAKER : MM_NOTIFY_SPEAKER_ADDED, node);
    TellEventSink([node](IMmAudioClientSink& sink) { sink.OnSpeakerChanged(node, MM_EVENT_SPEAKER_ADDED); });
}

void CMMAudioClientCtrl::RemoveSpeaker(PUserInfo info)
{
    uint32_t node = info->dwNodeID;
    AudioTrace(0, L"remove speaker %hs nodeId: %d userID: %d, channel id: %d", info->strName.c_str(), Int(node),
               Int(info->dwUserID), info->byChannelID);
    m_SpeakerInfoManager.Remove(node);
    bool tell = true;
    if (!info->bSpeaker) {
        AudioTrace(0, L"duplicated speaker PDU send out by MCS");
        tell = false;
    }
    for (PUserInfo other = m_UserInfoList.FirstOfNode(node); other && tell;
         other = m_UserInfoList.NextOfNode(node, other->dwUserID)) {
        if (other != info && other->bSpeaker) {
            AudioTrace(0, L"other userID %d of this nodeID is still speaker, do not post lost mic message",
                       Int(other->dwUserID));
            tell = false;
        }
    }
    info->bMicGranted = 0;
    info->bSpeaker = 0;
    m_dwLastRemovedSpeaker = info->dwUserID;
    if (tell) {
        Notify(MM_NOTIFY_SPEAKER_REMOVED, node);
        TellEventSink([node](IMmAudioClientSink& sink) { sink.OnSpeakerChanged(node, MM_EVENT_SPEAKER_REMOVED); });
    }
    StopPlayoutOf(info->dwUserID);
}

void CMMAudioClientCtrl::StopPlayoutOf(uint32_t userId)
{
    uint8_t index = PLAYBACK_INDEX_NONE;
    if (m_PlaybackChannelTable.Touch(userId, &index) && index < MAX_SPEAKER_NUM && m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->StopPlayBack_Ex(index);
}

// Made a speaker whose microphone is to start muted: the own user mutes
// himself as from the panel's box (state, mute PDU, notification, box), so
// the meeting sees him muted. A microphone muted already, by the user or by
// the host, stays as it is.
void CMMAudioClientCtrl::MuteBeforeActive()
{
    if (m_bMicMuted)
        return;
    AudioTrace(0, L"muted before active: the microphone starts muted");
    uint32_t node = m_dwNodeID;
    DisableMicrophone(&node, 1, 1);
}

// The own user holds the floor: speaker channel, voice processing, and the
// microphone open unless muted.
void CMMAudioClientCtrl::StartOwnSpeaker()
{
    if (!m_bSpeaker) {
        m_bSpeaker = 1;
        ChangeChannel(1);
    }
    if (m_pAudioGIPSChannel) {
        m_pAudioGIPSChannel->GIPSVE_SetNRStatus(m_bNREnable ? 1 : 0, m_bNRLevel);
        m_pAudioGIPSChannel->EchoCancellation(!m_bHalfSpeakMode && m_bAECEnable ? 1 : 0);
        m_pAudioGIPSChannel->SetAGCEnable(m_bAGCEnable ? 1 : 0);
        if (!m_bMicMuted)
            SetRecord(1);
    }
    m_bSpeakerShown = 1;
}

// The own user lost the floor: back to the listener channel, and the
// microphone closes whether or not it was muted (SetRecord keeps it open only
// for the outside recorder). A push-to-talk key still held goes with the
// floor: its release may come when he is no speaker and would not clear it.
void CMMAudioClientCtrl::StopOwnSpeaker()
{
    m_bCtrlRequest = 0;
    if (m_bSpeaker) {
        m_bSpeaker = 0;
        ChangeChannel(0);
    }
    if (m_pAudioGIPSChannel)
        m_pAudioGIPSChannel->EchoCancellation(0);
    SetRecord(0);
    m_bSpeakerShown = 0;
}

void CMMAudioClientCtrl::OnChanged_Mute(PUserInfo info, uint32_t bMute, uint32_t bySelf)
{
    if (!info)
        return;
    uint32_t node = info->dwNodeID;
    TellHostMute(node, bMute, bySelf);
    if (info->dwUserID == m_dwUserID)
        ApplyReceivedOwnMute(bMute, bySelf);
    Notify(RecordMuteState(*info, bMute, bySelf), node);
    if (bMute)
        StopPlayoutOf(info->dwUserID);
    m_SpeakerInfoManager.SetMuteFlag(node, bMute ? 1 : 0, bySelf ? 1 : 0);
}

uint32_t CMMAudioClientCtrl::RecordMuteState(UserInfo& info, uint32_t bMute, uint32_t bySelf)
{
    int node = Int(info.dwNodeID), user = Int(info.dwUserID);
    if (bMute && bySelf) {
        AudioTrace(0, L"mute microphone by self %hs, NodeID: %d , userID %d", info.strName.c_str(), node, user);
        info.byMuteState = MUTE_STATE_BY_SELF;
        return MM_NOTIFY_MIC_MUTED_BY_SELF;
    }
    if (bMute) {
        AudioTrace(0, L"mute microphone by host %hs, NodeID: %d , userID %d", info.strName.c_str(), node, user);
        info.byMuteState = MUTE_STATE_BY_HOST;
        return MM_NOTIFY_MIC_MUTED_BY_HOST;
    }
    AudioTrace(0, L"UnMute microphone %hs, NodeID: %d , userID %d", info.strName.c_str(), node, user);
    info.byMuteState = MUTE_STATE_UNMUTED;
    return MM_NOTIFY_MIC_UNMUTED;
}

void CMMAudioClientCtrl::ApplyReceivedOwnMute(uint32_t bMute, uint32_t bySelf)
{
    m_bMicMuted = bMute ? 1 : 0;
    m_bMutedBySelf = bySelf ? 1 : 0;
    if (m_pAudioGIPSChannel && m_bSpeaker)
        SetRecord(bMute ? 0 : 1);
    SetPanelMute(m_bMicMuted);
    if (bMute && m_bSpeaker)
        SendKeepAlive(4);
    uint32_t set = !bMute ? 0 : bySelf ? MM_ROLE_MUTE_BITS : MM_ROLE_MIC_MUTED;
    ChangeOwnRole(set, MM_ROLE_MUTE_BITS & ~set);
}

// ---- After a speaker PDU ----

// The order matters: the granted flags follow what the speaker PDUs
// established, the speaker state is known before the kept passes are
// replayed (else the replay would keep them again), and the presenter is
// told when the floor has room nobody took.
void CMMAudioClientCtrl::AfterSpeakerPDU()
{
    m_UserInfoList.SettleGranted();
    AfterFloorChange();
    m_bSpeakerStateKnown = 1;
    uint32_t replayed = ReplaySavedPasses();
    if (!m_bPresenter || !m_bSpeaker || replayed)
        return;
    uint32_t rosters = 0, speakers = 0;
    GetSpeakerNumber(&rosters, &speakers);
    if (rosters > speakers && speakers < m_dwSpeakNumber) {
        AudioTrace(0, L"microphone is not match, need to re assign for auto pass");
        Notify(MM_NOTIFY_USER_GONE, 0);
    }
}

uint32_t CMMAudioClientCtrl::ReplaySavedPasses()
{
    std::vector<uint32_t> speakers(kMaxPassList, 0);
    int32_t count = static_cast<int32_t>(speakers.size());
    GetCurrentSpeaker(speakers.data(), &count);
    speakers.resize(static_cast<size_t>(count));
    uint32_t current = static_cast<uint32_t>(count);
    uint32_t room = m_dwSpeakNumber > current ? m_dwSpeakNumber - current : 0;
    uint32_t replayed = 0;
    for (SavedPass& saved : m_savedPasses) {
        SavedPass pass = saved;
        saved = {};
        if (pass.nodeID == 0 || replayed >= room)
            continue;
        if (std::find(speakers.begin(), speakers.end(), pass.nodeID) != speakers.end())
            continue;
        AudioTrace(0, L"VoIP ready , auto pass mic to %d", Int(pass.nodeID));
        PassMicrophone(&pass.nodeID, 1, pass.MuteBeforeActive);
        ++replayed;
    }
    return replayed;
}
