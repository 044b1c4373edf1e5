// Command receipt of the audio controller: every control PDU that a client of
// the session sends, this one included, arrives here, is decoded and reaches
// its handler. Received commands are outside input: one that does not decode
// reaches no handler, and records naming users outside the roster are not
// applied.
//
// Runs on the session library's callback thread and takes no lock; the
// handlers take the locks their areas name.
#include "MMAudioClientCtrl.h"
#include "AudioMedia.h"
#include "AudioJitterProber.h"
#include "MmPduDecoder.h"

#include <memory>

void CMMAudioClientCtrl::OnReceiveCommand(uint32_t, uint32_t length, const uint8_t* data)
{
    CSessionCallback callback(*this, L"command");
    if (!callback.Entered())
        return;
    std::unique_ptr<CMmPdu> pdu(MmDecodeCommand(length, data));
    if (!pdu) {
        AudioTrace(0, L"ERROR, Receive Command: no memory to decode a command of %d bytes", static_cast<int>(length));
        return;
    }
    DispatchCommand(*pdu);
}

namespace {

// The PDU as the class its type byte promises, or null.
template <class Pdu>
Pdu* As(CMmPdu& pdu)
{
    return dynamic_cast<Pdu*>(&pdu);
}

} // namespace

// The decoder gives each catalogue type its class; a command that failed to
// decode carries type 150 or 48 and lands on the last branch.
void CMMAudioClientCtrl::DispatchCommand(CMmPdu& pdu)
{
    switch (pdu.GetType()) {
    case MMMSG_TYPE_AUDIO_SPEAKER:
        if (auto* speaker = As<CMmPduAudioSpeaker>(pdu)) {
            AudioTrace(0, L"Receive Command: MMMSG_TYPE_AUDIO_SPEAKER %d ", speaker->m_byCount);
            ApplySpeakerRecords(*speaker);
            AfterSpeakerPDU();
        }
        break;
    case MMMSG_TYPE_AUDIO_OPTION_V2:
        if (auto* option = As<CMmPduAudioOptionV2>(pdu)) {
            AudioTrace(0, L"Receive Command: MMMSG_TYPE_AUDIO_OPTION_V2 ");
            OnChanged_Option(option->m_byCount, option->m_pRecords);
        }
        break;
    case MMMSG_TYPE_AUDIO_MUTE_MIC:
        if (auto* mute = As<CMmPduAudioMuteMic>(pdu)) {
            AudioTrace(0, L"Receive Command: MMMSG_TYPE_AUDIO_MUTE_MIC ");
            ApplyMuteRecords(*mute);
            AfterFloorChange();
        }
        break;
    case MMMSG_TYPE_AUDIO_SET_PRESENTER:
        if (auto* presenter = As<CMmPduAudioSetPresenter>(pdu)) {
            AudioTrace(0, L"Receive Command: MMMSG_TYPE_AUDIO_SET_PRESENTER ");
            if (PUserInfo info = m_UserInfoList.Find(presenter->m_dwUserId))
                OnChanged_Presenter(info, presenter->m_dwSet);
        }
        break;
    case MMMSG_TYPE_QDS_APP_STATUS_REPORT:
        if (auto* report = As<CMmPduQdsAppStatusReport>(pdu))
            OnQDSStatusReport(*report);
        break;
    case MMMSG_TYPE_QDS_APP_INFO:
        if (auto* info = As<CMmPduQdsAppInfo>(pdu))
            OnQDSAppInfo(*info);
        break;
    case MMMSG_TYPE_QDS_APP_PAUSE_REPORT:
        if (auto* pause = As<CMmPduQdsAppPauseReport>(pdu))
            OnQDSPauseReport(*pause);
        break;
    case MMMSG_TYPE_PROBER_PING:
        if (m_pJitterProber)
            m_pJitterProber->OnReceive(As<CMmPduProberPing>(pdu));
        else
            AudioTrace(0, L"OnReceiveCommand error:m_pJitterProber = 0");
        break;
    case MMMSG_TYPE_PROBER_REPORT:
        break;
    default:
        AudioTrace(0, L"Receive Command: unknow type %d", pdu.GetType());
        break;
    }
}

void CMMAudioClientCtrl::ApplySpeakerRecords(const CMmPduAudioSpeaker& pdu)
{
    for (uint32_t i = 0; i < pdu.m_byCount; ++i) {
        const MmSpeakerRecord& record = pdu.m_pRecords[i];
        PUserInfo info = m_UserInfoList.Find(record.dwUserId);
        if (!info) {
            AudioTrace(0, L"speaker user %d Info == NULL, beSpeaker %d, can not accept such speaker PDU ",
                       static_cast<int>(record.dwUserId), record.byFlags);
            // The presenter takes the floor back from a user it does not know.
            MmSpeakerRecord passBack = {record.dwUserId, 0, MM_SPEAKER_REMOVE, 0};
            if (record.byFlags && m_bPresenter && SendSpeakerPDU(&passBack, 1))
                AudioTrace(0, L"send speaker PDU: passback %d, ", static_cast<int>(record.dwUserId));
            continue;
        }
        if (IsDuplicateOwnSpeaker(*info, record.byFlags))
            continue;
        uint8_t channel = SPEAKER_CHANNEL_NONE;
        if (m_SpeakerInfoManager.GetValidChannelID(record.dwUserId, record.byFlags, &channel))
            Onchanged_Speaker(info, record.byFlags, channel, record.byFlags & 0xF0);
    }
}

void CMMAudioClientCtrl::ApplyMuteRecords(const CMmPduAudioMuteMic& pdu)
{
    for (uint32_t i = 0; i < pdu.m_byCount; ++i) {
        const MmMuteRecord& record = pdu.m_pRecords[i];
        if (PUserInfo info = m_UserInfoList.Find(record.dwUserId))
            OnChanged_Mute(info, record.bMute, record.bySelf);
    }
}

// After every speaker or mute PDU: the recording service gets the new
// speaker list, and a modem connection's bandwidth follows the number of
// other speakers.
void CMMAudioClientCtrl::AfterFloorChange()
{
    if (m_QDSStatus == QDS_RECORDING)
        SendSpeakerListPDU();
    if (m_bModem)
        AdjustModemBandwidth(m_bModem, &m_nModemSpeakerCount, GetOtherSpeakerCount(), ControllerKind());
}

bool CMMAudioClientCtrl::SendSpeakerPDU(const MmSpeakerRecord* records, uint8_t count)
{
    if (!CanSendCommand())
        return false;
    CMmPduAudioSpeaker pdu(count, records, MmTailWord());
    if (!pdu.GetPDUData())
        return false;
    pdu.SendTo(m_pSessionClientCtrl, m_dwSessionID);
    return true;
}
