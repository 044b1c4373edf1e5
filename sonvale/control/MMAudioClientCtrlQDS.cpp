// Network recording service of the audio controller. Not built yet: the host
// operations answer 1 and send nothing, and received service reports are
// only traced.
#include "MMAudioClientCtrl.h"
#include "AudioMedia.h"

int CMMAudioClientCtrl::MMStartQDS(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t)
{
    return 1;
}

int CMMAudioClientCtrl::MMStopQDS(uint32_t)
{
    return 1;
}

int CMMAudioClientCtrl::MMPauseQDS(uint32_t)
{
    return 1;
}

void CMMAudioClientCtrl::ResendQDSState()
{
}

void CMMAudioClientCtrl::OnQDSStatusReport(const CMmPduQdsAppStatusReport& pdu)
{
    AudioTrace(0, L"Receive Command: MMMSG_TYPE_QDS_APP_STATUS_REPORT Reason %d", static_cast<int>(pdu.m_dwReason));
}

void CMMAudioClientCtrl::OnQDSAppInfo(const CMmPduQdsAppInfo& pdu)
{
    AudioTrace(0, L"Receive Command: MMMSG_TYPE_QDS_APP_INFO status %d", pdu.m_byStatus);
}

void CMMAudioClientCtrl::OnQDSPauseReport(const CMmPduQdsAppPauseReport& pdu)
{
    AudioTrace(0, L"Receive Command: MMMSG_TYPE_QDS_APP_PAUSE_REPORT : status %d", pdu.m_byStatus);
}
