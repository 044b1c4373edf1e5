// The audio controller as owner and sink of its jitter prober: the prober's
// pings and reports go to the whole session as commands (PDUs 251 and 252).
// Ping and Report run on the framework's timer thread and read the session
// object and the joined flag without a lock; the leave stops the prober's
// timer (which waits for a tick in flight) before the session object goes.
#include "MMAudioClientCtrl.h"
#include "AudioJitterProber.h"
#include "AudioMedia.h"

#include <new>

namespace {

// Hands an encoded prober PDU to the session: 1 when the session took it.
int SendProberPdu(const CMmPdu& pdu, bool encoded, const wchar_t* what, IMmClientSession* session,
                  uint32_t sessionId)
{
    if (!encoded) {
        AudioTrace(0, L"%ls error,pdu.GetPDUData()=%d", what, 0);
        return 0;
    }
    return pdu.SendTo(session, sessionId) == 0 ? 1 : 0;
}

} // namespace

void CMMAudioClientCtrl::CreateJitterProber()
{
    m_pJitterProber = new (std::nothrow) CAudioJitterProber;
    if (!m_pJitterProber)
        AudioTrace(0, L"New jitter prober failed:m_pJitterProber=%d", 0);
}

void CMMAudioClientCtrl::DeleteJitterProber()
{
    delete m_pJitterProber;
    m_pJitterProber = nullptr;
}

void CMMAudioClientCtrl::StartJitterProber()
{
    if (!m_pJitterProber) {
        AudioTrace(0, L"prober start failed:m_pJitterProber=%d", 0);
        return;
    }
    m_pJitterProber->Init(this, m_dwConfID, 8, m_dwSessionID, m_dwUserID, m_strUserNameA.c_str(), 10, 6);
    m_pJitterProber->StartTimer();
    AudioTrace(0, L" prober start SUCCEED.");
}

void CMMAudioClientCtrl::StopJitterProber()
{
    if (!m_pJitterProber) {
        AudioTrace(0, L"prober stop error:m_pJitterProber=%d", 0);
        return;
    }
    m_pJitterProber->StopTimer();
    AudioTrace(0, L"prober stop SUCCEED.");
}

int CMMAudioClientCtrl::Ping(CPingInfo* pingInfo)
{
    if (!CanSendCommand()) {
        AudioTrace(0, L"Ping error,m_pSessionClientCtrl==%d,m_bEnrool=%d", m_pSessionClientCtrl ? 1 : 0, m_bEnrool);
        return 0;
    }
    if (!pingInfo) {
        AudioTrace(0, L"Ping error,pPingInfo==0");
        return 0;
    }
    CMmPduProberPing pdu;
    return SendProberPdu(pdu, pdu.Encode(*pingInfo), L"Ping", m_pSessionClientCtrl, m_dwSessionID);
}

int CMMAudioClientCtrl::Report(CJitterInfo* jitterInfo)
{
    if (!CanSendCommand()) {
        AudioTrace(0, L"Report error,m_pSessionClientCtrl==%d,m_bEnrool=%d", m_pSessionClientCtrl ? 1 : 0,
                   m_bEnrool);
        return 0;
    }
    if (!jitterInfo) {
        AudioTrace(0, L"%ls::Report error,pReportPdu=%d", m_pszCtrlName, 0);
        return 0;
    }
    CMmPduProberReport pdu;
    return SendProberPdu(pdu, pdu.Encode(*jitterInfo), L"Report", m_pSessionClientCtrl, m_dwSessionID);
}
