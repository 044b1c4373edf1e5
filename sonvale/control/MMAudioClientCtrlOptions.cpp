// Meeting-wide audio options and the speaker list of the audio controller.
// The presenter's client sends the speaker limit and the codec mode in the
// option PDU; every client, the sender included, applies them when the PDU
// comes back. While the network recording runs, the presenter also sends the
// list of microphone holders.
//
// Runs on the session library's callback thread (received options, speaker
// list) and on the host's thread (option setter, join); no lock.
#include "MMAudioClientCtrl.h"
#include "AudioMedia.h"

#include <algorithm>
#include <vector>

void CMMAudioClientCtrl::SendOptionPDU(uint16_t speakNumber, uint16_t codecMode)
{
    AudioTrace(0, L"send option PDU,SPEAKER_NUM_MODE : %d ,AUDIO_CODEC_MODE %d", static_cast<int>(m_dwSpeakNumber),
               codecMode);
    if (!CanSendCommand())
        return;
    m_bOptionSent = 1;
    const MmOptionRecord records[2] = {{MM_OPTION_SPEAKER_NUM_MODE, speakNumber},
                                       {MM_OPTION_AUDIO_CODEC_MODE, codecMode}};
    CMmPduAudioOptionV2 pdu(2, records, MmTailWord());
    pdu.SendTo(m_pSessionClientCtrl, m_dwSessionID);
}

void CMMAudioClientCtrl::OnChanged_Option(int32_t count, const MmOptionRecord* records)
{
    if (!records || count < 1)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const MmOptionRecord& record = records[i];
        switch (record.wCode) {
        case MM_OPTION_SPEAKER_NUM_MODE:
            if (!ApplySpeakerLimit(record.wValue))
                return;
            WriteRegistryInt(kSettingsSubkey, L"Audio_Option_Mic_Number", record.wValue);
            break;
        case MM_OPTION_AUDIO_CODEC_MODE:
            ApplyCodecMode(record.wValue);
            break;
        default:
            break;
        }
    }
}

// The new limit; the presenter then brings the holders within it. False when
// the choice of holders to pass back failed (the options end there).
bool CMMAudioClientCtrl::ApplySpeakerLimit(uint32_t limit)
{
    AudioTrace(0, L"change SPEAKER_NUM_MODE to %d ", static_cast<int>(limit));
    uint32_t old = m_dwSpeakNumber;
    m_dwSpeakNumber = limit;
    if (!m_bPresenter || !CanSendCommand() || limit == old || limit == 0)
        return true;
    if (limit == 1) {
        for (PUserInfo info = m_UserInfoList.FirstGranted(); info; info = m_UserInfoList.NextGranted(info->dwUserID)) {
            if (info->dwUserID == m_dwUserID && m_bPresenter)
                continue;
            uint32_t node = info->dwNodeID;
            PassBackMicrophone(&node, 1);
        }
        return true;
    }
    if (!m_bSpeaker)
        MMGrabMicrophone(0, 1);
    uint8_t holders = 0;
    uint8_t chosen = 0;
    std::vector<uint32_t> passBack(kMaxPassList, 0);
    if (!DoPassbackMicrophone(&holders, 0, passBack.data(), &chosen))
        return false;
    for (uint8_t i = 0; i < chosen; ++i) {
        MmSpeakerRecord record = {passBack[i], 0, MM_SPEAKER_REMOVE, 0};
        if (!SendSpeakerPDU(&record, 1))
            continue;
        AudioTrace(0, L"send speaker PDU: pass %d", static_cast<int>(passBack[i]));
        if (PUserInfo info = m_UserInfoList.Find(passBack[i]))
            info->bMicGranted = 0;
    }
    return true;
}

void CMMAudioClientCtrl::ApplyCodecMode(uint32_t mode)
{
    AudioTrace(0, L"change AUDIO_CODEC_MODE to %d ", static_cast<int>(mode));
    // The outside recorder decodes G.723 only.
    if (m_bRecorderFeed) {
        m_byCodecMode = AUDIO_CODEC_G723;
        return;
    }
    if (mode > UINT8_MAX) {
        AudioTrace(0, L"ERROR, AUDIO_CODEC_MODE %d is no codec id", static_cast<int>(mode));
        return;
    }
    if (mode != m_byCodecMode)
        SetSendCodec(static_cast<uint8_t>(mode));
}

void CMMAudioClientCtrl::CollectSpeakerList(SpeakerListEntry* list, uint8_t* count, uint32_t* changed)
{
    *changed = 0;
    if (!list)
        return;
    uint32_t oldCount = 0;
    while (oldCount < kSpeakerListRecords && list[oldCount].dwNodeID != 0)
        ++oldCount;
    uint32_t found = 0;
    for (PUserInfo info = m_UserInfoList.FirstGranted(); info && found < kSpeakerListRecords;
         info = m_UserInfoList.NextGranted(info->dwUserID)) {
        list[found++] = {info->dwNodeID, info->dwUserID, info->byMuteState == MUTE_STATE_UNMUTED ? 0u : 1u};
        *changed = 1;
    }
    // The PDU carries the count in one byte.
    *count = static_cast<uint8_t>(std::min<uint32_t>(found, UINT8_MAX));
    for (uint32_t i = found; i < oldCount; ++i)
        list[i] = {0, 0, list[i].muted};
}

void CMMAudioClientCtrl::SendSpeakerListPDU()
{
    if (!m_bPresenter)
        return;
    uint8_t count = 0;
    uint32_t changed = 0;
    CollectSpeakerList(m_SpeakerList, &count, &changed);
    if (!changed || !CanSendCommand())
        return;
    std::vector<MmSpeakerListRecord> records;
    for (uint8_t i = 0; i < count; ++i)
        records.push_back({m_SpeakerList[i].dwUserID, m_SpeakerList[i].dwNodeID,
                           static_cast<uint8_t>(m_SpeakerList[i].muted)});
    MmTailSID tail;
    tail.id = CMmSID(m_dwUserID);
    CMmPduAudioSpeakerList pdu(count, records.data(), tail);
    pdu.SendTo(m_pSessionClientCtrl, m_dwSessionID);
}

void CMMAudioClientCtrl::NotifySpeakerMode(uint32_t bHalf)
{
    Notify(MM_NOTIFY_SPEAKER_MODE, bHalf ? 1 : 0);
}
