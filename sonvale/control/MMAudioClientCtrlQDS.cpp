// Network recording service of the audio controller: the host's start, stop
// and pause requests, the PDUs the presenter sends for them, and the
// reactions to the service's reports. A request is recorded even when it
// cannot be sent (no presenter, no session), so that it is sent again when
// the own user becomes presenter or the service asks for it.
//
// The host's thread runs the requests, the session library's callback thread
// the reactions; no lock.
#include "MMAudioClientCtrl.h"
#include "AudioMedia.h"

namespace {

constexpr int kAddressBytes = 512;
constexpr int kLocationBytes = 1024;

// UTF-8 of the text, or empty when it does not convert.
std::string Utf8(const wchar_t* text, int size)
{
    std::string buffer(static_cast<size_t>(size), '\0');
    if (!text || WideToUtf8(text, &buffer[0], size) <= 0)
        return std::string();
    return std::string(buffer.c_str());
}

} // namespace

int CMMAudioClientCtrl::MMStartQDS(uint32_t recordingID, const wchar_t* chCBIP, uint8_t byFlag,
                                   const wchar_t* lpRcdLocation, uint32_t bHasLocation)
{
    m_QDSbyFlag = byFlag;
    m_dwQDSRecordingID = recordingID;
    m_strQDSAddress = Utf8(chCBIP, kAddressBytes);
    if (!bHasLocation) {
        m_QDSlpRcdLocation.clear();
    } else if (lpRcdLocation) {
        std::string location(static_cast<size_t>(kLocationBytes), '\0');
        // A location that does not convert leaves the old one.
        if (WideToUtf8(lpRcdLocation, &location[0], kLocationBytes) > 0)
            m_QDSlpRcdLocation = location.c_str();
    }
    m_QDSPDUstatus = QDS_REQUEST_START;
    SendQDSStartPDU();
    AudioTrace(0, L"CMMAudioClientCtrl::MMStartQDS() chCBIP %hs m_QDSbyFlag %d lpRcdLocation %hs",
               m_strQDSAddress.c_str(), m_QDSbyFlag, m_QDSlpRcdLocation.c_str());
    return 0;
}

int CMMAudioClientCtrl::MMStopQDS(uint32_t reason)
{
    m_QDSPDUstatus = QDS_REQUEST_STOP;
    m_dwQDSStopReason = reason;
    SendQDSStopPDU(reason);
    AudioTrace(0, L"stop QDS");
    return 0;
}

int CMMAudioClientCtrl::MMPauseQDS(uint32_t bPaused)
{
    AudioTrace(0, L"CMMAudioClientCtrl::MMPauseQDS bPaused == %d, m_QDSStatus == %d m_QDSPDUstatus %d",
               static_cast<int>(bPaused), static_cast<int>(m_QDSStatus), static_cast<int>(m_QDSPDUstatus));
    if (m_QDSStatus != QDS_RECORDING && m_QDSStatus != QDS_PAUSED && m_QDSPDUstatus == QDS_REQUEST_SERVICE_STATE)
        return -1;
    if (bPaused == 2) {
        m_QDSPDUstatus = QDS_REQUEST_PAUSE;
        SendQDSPausePDU(1);
    } else {
        m_QDSPDUstatus = QDS_REQUEST_RESUME;
        SendQDSPausePDU(0);
    }
    return 0;
}

void CMMAudioClientCtrl::SendQDSPDU(const CMmPdu& pdu)
{
    if (m_bPresenter && CanSendCommand() && pdu.GetPDUData())
        pdu.SendTo(m_pSessionClientCtrl, m_dwSessionID);
}

void CMMAudioClientCtrl::SendQDSStartPDU()
{
    if (!m_bPresenter)
        return;
    if (m_QDSlpRcdLocation.empty()) {
        AudioTrace(0, L"ERROR,CMMAudioClientCtrl::SendQDSStartPDU() m_QDSlpRcdLocation == NULL");
        return;
    }
    CMmPduQdsAppStart pdu;
    if (!pdu.Encode(CMmSID(m_dwUserID), m_dwQDSRecordingID, m_strQDSAddress, m_QDSlpRcdLocation, m_QDSbyFlag))
        return;
    AudioTrace(0, L"QDS start PDU send out");
    SendQDSPDU(pdu);
}

void CMMAudioClientCtrl::SendQDSStopPDU(uint32_t reason)
{
    if (!m_bPresenter)
        return;
    CMmPduQdsAppStop pdu;
    if (!pdu.Encode(CMmSID(m_dwUserID), reason))
        return;
    AudioTrace(0, L"QDS stop PDU send out");
    SendQDSPDU(pdu);
}

void CMMAudioClientCtrl::SendQDSPausePDU(uint32_t bPause)
{
    if (!m_bPresenter)
        return;
    uint8_t status = bPause > 0 ? MM_QDS_PAUSE : MM_QDS_RESUME;
    CMmPduQdsAppPause pdu(CMmSID(m_dwUserID), status, 0);
    AudioTrace(0, L"QDS Pause PDU send out, status: %d", status);
    SendQDSPDU(pdu);
}

void CMMAudioClientCtrl::ResendQDSState()
{
    switch (m_QDSPDUstatus) {
    case QDS_REQUEST_START:
    case QDS_REQUEST_RESUME:
        SendQDSStartPDU();
        break;
    case QDS_REQUEST_STOP:
        SendQDSStopPDU(m_dwQDSStopReason);
        break;
    case QDS_REQUEST_PAUSE:
        SendQDSStartPDU();
        SendQDSPausePDU(1);
        break;
    case QDS_REQUEST_SERVICE_STATE:
        if (m_QDSStatus == QDS_RECORDING || m_QDSStatus == QDS_PAUSED)
            SendQDSStartPDU();
        if (m_QDSStatus == QDS_PAUSED)
            SendQDSPausePDU(1);
        break;
    default:
        break;
    }
}

// What the service did while this client was away is not known here: the
// state starts from idle, and the session tells a joiner of a recording that
// runs. A host told of a recording hears that it is no longer known to run.
void CMMAudioClientCtrl::ForgetRecordingState()
{
    if (m_QDSStatus == QDS_IDLE)
        return;
    m_QDSStatus = QDS_IDLE;
    Notify(MM_NOTIFY_RECORDING_STATE, MM_RECORDING_STOPPED);
}

void CMMAudioClientCtrl::OnQDSStatusReport(const CMmPduQdsAppStatusReport& pdu)
{
    uint32_t reason = pdu.m_dwReason;
    AudioTrace(0, L"Receive Command: MMMSG_TYPE_QDS_APP_STATUS_REPORT Reason %d", static_cast<int>(reason));
    if (reason == 2)
        ResendQDSState();
    else
        ApplyQDSStopReport(reason);
}

void CMMAudioClientCtrl::ApplyQDSStopReport(uint32_t reason)
{
    switch (reason) {
    case 0:
        m_QDSStatus = QDS_IDLE;
        Notify(MM_NOTIFY_RECORDING_STATE, MM_RECORDING_STOPPED);
        break;
    case 1:
    case 3:
    case 4:
        m_QDSStatus = QDS_IDLE;
        Notify(MM_NOTIFY_RECORDING_INFO, reason);
        Notify(MM_NOTIFY_RECORDING_STATE, MM_RECORDING_STOPPED);
        break;
    default:
        break;
    }
}

void CMMAudioClientCtrl::OnQDSAppInfo(const CMmPduQdsAppInfo& pdu)
{
    AudioTrace(0, L"Receive Command: MMMSG_TYPE_QDS_APP_INFO status %d", pdu.m_byStatus);
    switch (pdu.m_byStatus) {
    case 0:
    case 1:
        ApplyQDSStartStopResult(pdu);
        // The service started after this client asked for a pause.
        if (pdu.m_byStatus == 1 && m_QDSPDUstatus == QDS_REQUEST_PAUSE)
            SendQDSPausePDU(1);
        break;
    case 2:
        AudioTrace(0, L"QDS recorder paused, PDU form MCS");
        m_QDSStatus = QDS_PAUSED;
        Notify(MM_NOTIFY_RECORDING_STATE, MM_RECORDING_PAUSED);
        break;
    case 3:
        AudioTrace(0, L"QDS recorder block, PDU form MCS");
        m_QDSStatus = QDS_RECORDING;
        break;
    default:
        AudioTrace(0, L"QDS app info undefined, PDU form MCS");
        break;
    }
}

void CMMAudioClientCtrl::ApplyQDSStartStopResult(const CMmPduQdsAppInfo& pdu)
{
    if (pdu.m_byStatus == 0) {
        AudioTrace(0, L"QDS stop success, PDU form MCS");
        m_QDSStatus = QDS_IDLE;
        Notify(MM_NOTIFY_RECORDING_STATE, MM_RECORDING_STOPPED);
        return;
    }
    AudioTrace(0, L"QDS start success, PDU form MCS");
    m_QDSStatus = QDS_RECORDING;
    m_dwQDSRecordingID = pdu.m_dwRecordId;
    m_strQDSAddress = pdu.GetServiceAddress();
    m_dwQDSLocationLength = static_cast<uint32_t>(pdu.GetRecordLocation().size());
    if (m_dwQDSLocationLength > 0)
        m_QDSlpRcdLocation = pdu.GetRecordLocation();
    Notify(MM_NOTIFY_RECORDING_STATE, MM_RECORDING_ON);
}

void CMMAudioClientCtrl::OnQDSPauseReport(const CMmPduQdsAppPauseReport& pdu)
{
    AudioTrace(0, L"Receive Command: MMMSG_TYPE_QDS_APP_PAUSE_REPORT : status %d", pdu.m_byStatus);
    if (m_QDSStatus == QDS_IDLE) {
        AudioTrace(0, L"m_QDSStatus == QDS_IDLE , this Paused report PDU is invalid");
        return;
    }
    switch (pdu.m_byStatus) {
    case MM_QDS_PAUSE:
        m_QDSStatus = QDS_PAUSED;
        Notify(MM_NOTIFY_RECORDING_STATE, MM_RECORDING_PAUSED);
        break;
    case MM_QDS_RESUME:
        m_QDSStatus = QDS_RECORDING;
        Notify(MM_NOTIFY_RECORDING_STATE, MM_RECORDING_ON);
        break;
    default:
        AudioTrace(0, L"Pause report PDU don't support such status");
        break;
    }
}
