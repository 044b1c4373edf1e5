#include "CmTimerQueue.h"

CmResult CCmTimerWrapperID::Schedule(CCmTimerWrapperIDSink* aSink, const CCmTimeValue& aInterval, DWORD aCount)
{
    if (!aSink)
        return CM_ERROR_NULL_POINTER;
    m_pSink = aSink;
    CmResult result = CCmTimerQueueThread::Instance().ScheduleTimer(this, nullptr, aInterval, aCount);
    m_bScheduled = result == CM_OK;
    return result;
}

// Goes to the queue even when the timer has run out or cancelled itself from
// its own callback: the queue's cancel is what waits for a callback in flight.
CmResult CCmTimerWrapperID::Cancel()
{
    m_bScheduled = FALSE;
    if (m_pSink)
        CCmTimerQueueThread::Instance().CancelTimer(this);
    return CM_OK;
}
