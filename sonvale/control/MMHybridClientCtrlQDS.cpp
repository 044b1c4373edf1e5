// The network recording service as the hybrid controller follows it. The
// host has no operations for it here: the service's reports move the state,
// a presenter takes a running recording over (the start and stop PDUs are
// the audio controller's senders, over this controller's own state), and
// when the service asks for the state the presenter answers in a pause PDU.
// The service's pause reports are not followed: a paused or blocked
// recording counts as running.
//
// The reactions run on the session library's callback thread, the take-over
// also from the join; no lock, as in the audio controller.
#include "MMHybridClientCtrl.h"
#include "AudioMedia.h"

namespace {

// The status byte of the answer to the service's question for the state.
enum : uint8_t {
    QDS_ANSWER_IDLE = 0,
    QDS_ANSWER_RUNNING = 1,
};

bool IsRunning(uint32_t serviceState)
{
    return serviceState == QDS_RECORDING || serviceState == QDS_PAUSED;
}

} // namespace

// At the join and when the own user becomes presenter, in place of the audio
// controller's resend: a running recording is started again unless this
// client's own start or stop is pending, and that request is sent.
void CMMHybridClientCtrl::ResendQDSState()
{
    bool ownRequest = m_QDSPDUstatus == QDS_REQUEST_START || m_QDSPDUstatus == QDS_REQUEST_STOP;
    if (IsRunning(m_QDSStatus) && !ownRequest)
        SendQDSStartPDU();
    if (m_QDSPDUstatus == QDS_REQUEST_START)
        SendQDSStartPDU();
    else if (m_QDSPDUstatus == QDS_REQUEST_STOP)
        SendQDSStopPDU(m_dwQDSStopReason);
}

void CMMHybridClientCtrl::OnQDSStatusReport(const CMmPduQdsAppStatusReport& pdu)
{
    AudioTrace(0, L"Receive Command: MMMSG_TYPE_QDS_APP_STATUS_REPORT ");
    if (pdu.m_dwReason != 2) {
        ApplyQDSStopReport(pdu.m_dwReason);
        return;
    }
    if (!m_bPresenter)
        return;
    uint8_t answer = IsRunning(m_QDSStatus) ? QDS_ANSWER_RUNNING : QDS_ANSWER_IDLE;
    AudioTrace(0, L"send QDS status PDU, %d ", answer);
    SendQDSPDU(CMmPduQdsAppPause(CMmSID(m_dwUserID), answer, 0));
}

void CMMHybridClientCtrl::OnQDSAppInfo(const CMmPduQdsAppInfo& pdu)
{
    AudioTrace(0, L"Receive Command: MMMSG_TYPE_QDS_APP_INFO ");
    switch (pdu.m_byStatus) {
    case 0:
    case 1:
        ApplyQDSStartStopResult(pdu);
        // A start is answered: from now on a take-over follows the service's
        // state, not a pending start.
        if (pdu.m_byStatus == 1 && m_QDSPDUstatus == QDS_REQUEST_START)
            m_QDSPDUstatus = QDS_REQUEST_PAUSE;
        break;
    case 2:
    case 3:
        // Paused or blocked: still a recording to this client.
        m_QDSStatus = QDS_RECORDING;
        break;
    default:
        break;
    }
}
