// The framework's timer queue: one process-wide timer thread that runs the
// callbacks of every scheduled handler in the order they fall due.
//
// m_lock guards every member. The thread starts with the first timer and
// ends by itself when the last one is gone; it holds a reference on this
// library while it runs, so the library cannot be unloaded under it. It
// never calls a handler with the lock held.
#pragma once

#include "CmTimerWrapperID.h"
#include "TessalyTestHooks.h"

#include <vector>

class CCmTimerQueueThread : public ICmTimerQueue
{
public:
    static CCmTimerQueueThread& Instance();

    CmResult ScheduleTimer(ICmTimerHandler* handler, void* arg, const CCmTimeValue& interval, DWORD count) override;
    CmResult CancelTimer(ICmTimerHandler* handler) override;

    // Test hooks (TessalyTestHooks.h).
    long FireAllNow();
    long List(TessalyTimerInfo* timers, long capacity);

private:
    struct Entry {
        ICmTimerHandler* handler;
        void* arg;
        ULONGLONG intervalMsec;
        DWORD remaining;  // 0: until cancelled
        ULONGLONG due;
        bool forced;      // made due by FireAllNow and not yet run
    };

    CCmTimerQueueThread() = default;

    static DWORD WINAPI ThreadMain(void* self);
    void Run();
    bool StartThread();
    std::vector<Entry>::iterator FindEntry(const ICmTimerHandler* handler);
    void DropForced(Entry& entry);
    void RunDue(std::vector<Entry>::iterator next, ULONGLONG now);

    SRWLOCK m_lock = SRWLOCK_INIT;
    CONDITION_VARIABLE m_wake = CONDITION_VARIABLE_INIT;      // the entries changed
    CONDITION_VARIABLE m_callbackDone = CONDITION_VARIABLE_INIT;
    std::vector<Entry> m_entries;
    ICmTimerHandler* m_pFiring = nullptr;
    DWORD m_dwThreadId = 0;  // 0: no timer thread
    long m_nForcedPending = 0;
    long m_nForcedRun = 0;
};
