// The framework's timers. A handler scheduled on the timer queue is called
// back on the framework's timer thread, one callback at a time, each time its
// interval elapses; CCmTimerWrapperID hands those calls to a sink.
//
// Cancelling waits for a callback of that handler that is running on the
// timer thread (unless the timer thread itself cancels), so once Cancel has
// returned the sink is not called any more and may be destroyed. Do not
// cancel while holding a lock that the sink's OnTimer takes.
#pragma once

#include "CmError.h"
#include "CmTimeValue.h"
#include "TessalyDefs.h"

#include <windows.h>

class CM_VALUE_VIRTUAL_API ICmTimerHandler
{
public:
    ICmTimerHandler();
    ICmTimerHandler(const ICmTimerHandler&);
    virtual ~ICmTimerHandler();
    ICmTimerHandler& operator=(const ICmTimerHandler&);

    // On the timer thread; curTime is the time since the system started.
    virtual void OnTimeout(const CCmTimeValue& curTime, void* arg) = 0;
};

class CM_VALUE_VIRTUAL_API ICmTimerQueue
{
public:
    ICmTimerQueue();
    ICmTimerQueue(const ICmTimerQueue&);
    virtual ~ICmTimerQueue();
    ICmTimerQueue& operator=(const ICmTimerQueue&);

    // Calls the handler every interval, count times (0: until cancelled).
    // Scheduling a handler again replaces its interval and count.
    virtual CmResult ScheduleTimer(ICmTimerHandler* handler, void* arg, const CCmTimeValue& interval,
                                   DWORD count) = 0;
    // CM_OK when the handler was scheduled; see the waiting rule above.
    virtual CmResult CancelTimer(ICmTimerHandler* handler) = 0;
};

class CCmTimerWrapperID;

class CM_VALUE_VIRTUAL_API CCmTimerWrapperIDSink
{
public:
    CCmTimerWrapperIDSink();
    CCmTimerWrapperIDSink(const CCmTimerWrapperIDSink&);
    virtual ~CCmTimerWrapperIDSink();
    CCmTimerWrapperIDSink& operator=(const CCmTimerWrapperIDSink&);

    // On the timer thread.
    virtual void OnTimer(CCmTimerWrapperID* aId) = 0;
};

// One timer on the framework's timer queue. The owner schedules it with its
// sink; the destructor cancels it.
class CM_VALUE_VIRTUAL_API CCmTimerWrapperID : public ICmTimerHandler
{
public:
    CCmTimerWrapperID();
    CCmTimerWrapperID(const CCmTimerWrapperID& other);
    ~CCmTimerWrapperID() override;
    CCmTimerWrapperID& operator=(const CCmTimerWrapperID& other);

    // Calls the sink's OnTimer every interval, count times (0: until
    // cancelled). CM_ERROR_NULL_POINTER without a sink, CM_ERROR_INVALID_ARG
    // for an interval that is not positive.
    TESSALY_API CmResult Schedule(CCmTimerWrapperIDSink* aSink, const CCmTimeValue& aInterval, DWORD aCount = 0);
    // CM_OK; waits as told above. Cancelling a timer that is not
    // scheduled does nothing.
    TESSALY_API CmResult Cancel();

protected:
    void OnTimeout(const CCmTimeValue& curTime, void* arg) override;

private:
    CCmTimerWrapperIDSink* m_pSink;
    BOOL m_bScheduled;
};

#if defined(CM_VALUE_DEFINE_MEMBERS)

CM_VALUE_INLINE ICmTimerHandler::ICmTimerHandler() {}
CM_VALUE_INLINE ICmTimerHandler::ICmTimerHandler(const ICmTimerHandler&) {}
CM_VALUE_INLINE ICmTimerHandler::~ICmTimerHandler() {}
CM_VALUE_INLINE ICmTimerHandler& ICmTimerHandler::operator=(const ICmTimerHandler&) { return *this; }

CM_VALUE_INLINE ICmTimerQueue::ICmTimerQueue() {}
CM_VALUE_INLINE ICmTimerQueue::ICmTimerQueue(const ICmTimerQueue&) {}
CM_VALUE_INLINE ICmTimerQueue::~ICmTimerQueue() {}
CM_VALUE_INLINE ICmTimerQueue& ICmTimerQueue::operator=(const ICmTimerQueue&) { return *this; }

CM_VALUE_INLINE CCmTimerWrapperIDSink::CCmTimerWrapperIDSink() {}
CM_VALUE_INLINE CCmTimerWrapperIDSink::CCmTimerWrapperIDSink(const CCmTimerWrapperIDSink&) {}
CM_VALUE_INLINE CCmTimerWrapperIDSink::~CCmTimerWrapperIDSink() {}
CM_VALUE_INLINE CCmTimerWrapperIDSink& CCmTimerWrapperIDSink::operator=(const CCmTimerWrapperIDSink&)
{
    return *this;
}

CM_VALUE_INLINE CCmTimerWrapperID::CCmTimerWrapperID() : m_pSink(nullptr), m_bScheduled(FALSE) {}

CM_VALUE_INLINE CCmTimerWrapperID::CCmTimerWrapperID(const CCmTimerWrapperID& other)
    : ICmTimerHandler(other), m_pSink(other.m_pSink), m_bScheduled(other.m_bScheduled)
{
}

CM_VALUE_INLINE CCmTimerWrapperID::~CCmTimerWrapperID()
{
    Cancel();
}

CM_VALUE_INLINE CCmTimerWrapperID& CCmTimerWrapperID::operator=(const CCmTimerWrapperID& other)
{
    m_pSink = other.m_pSink;
    m_bScheduled = other.m_bScheduled;
    return *this;
}

CM_VALUE_INLINE void CCmTimerWrapperID::OnTimeout(const CCmTimeValue&, void*)
{
    if (m_pSink)
        m_pSink->OnTimer(this);
}

#endif
