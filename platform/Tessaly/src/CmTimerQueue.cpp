/*
 * Keeps one entry per handler and lets a single thread sleep until the earliest due time.
 * ScheduleTimer adds or replaces an entry and starts the thread when none runs; Run picks the
 * entry due first and RunDue calls its handler. CancelTimer and FireAllNow block on
 * m_callbackDone, which RunDue signals after each callback.
 */
#include "CmTimerQueue.h"
#include "TessalyTestHooks.h"

#include <algorithm>
#include <new>

namespace {

// Whole milliseconds, a part of one counting as one; 0 or less when the
// interval is not positive.
long long IntervalMsec(const CCmTimeValue& interval)
{
    long long sec = interval.GetSec();
    long long usec = interval.GetUsec();
    if (sec < 0 || usec < 0)
        return 0;
    // Rounds up, so 1 us gives 1 ms rather than an interval of 0, which ScheduleTimer rejects.
    return sec * 1000 + (usec + 999) / 1000;
}

} // namespace

CCmTimerQueueThread& CCmTimerQueueThread::Instance()
{
    static CCmTimerQueueThread queue;
    return queue;
}

std::vector<CCmTimerQueueThread::Entry>::iterator CCmTimerQueueThread::FindEntry(const ICmTimerHandler* handler)
{
    return std::find_if(m_entries.begin(), m_entries.end(),
                        [handler](const Entry& entry) { return entry.handler == handler; });
}

// Callers use this before an entry is removed or overwritten; otherwise FireAllNow would wait for
// a forced run that never comes.
void CCmTimerQueueThread::DropForced(Entry& entry)
{
    if (!entry.forced)
        return;
    entry.forced = false;
    --m_nForcedPending;
    WakeAllConditionVariable(&m_callbackDone);
}

CmResult CCmTimerQueueThread::ScheduleTimer(ICmTimerHandler* handler, void* arg, const CCmTimeValue& interval,
                                            DWORD count)
{
    if (!handler)
        return CM_ERROR_NULL_POINTER;
    long long msec = IntervalMsec(interval);
    if (msec <= 0)
        return CM_ERROR_INVALID_ARG;
    AcquireSRWLockExclusive(&m_lock);
    Entry fresh{handler, arg, static_cast<ULONGLONG>(msec), count, GetTickCount64() + msec, false};
    auto it = FindEntry(handler);
    if (it != m_entries.end()) {
        DropForced(*it);
        *it = fresh;
    } else {
        try {
            m_entries.push_back(fresh);
        } catch (const std::bad_alloc&) {
            ReleaseSRWLockExclusive(&m_lock);
            return CM_ERROR_OUT_OF_MEMORY;
        }
    }
    // No thread means the queue was empty before this call, so a failed start has just the new
    // entry to take back.
    if (!m_dwThreadId && !StartThread()) {
        m_entries.erase(FindEntry(handler));
        ReleaseSRWLockExclusive(&m_lock);
        return CM_ERROR_FAILURE;
    }
    WakeAllConditionVariable(&m_wake);
    ReleaseSRWLockExclusive(&m_lock);
    return CM_OK;
}

CmResult CCmTimerQueueThread::CancelTimer(ICmTimerHandler* handler)
{
    AcquireSRWLockExclusive(&m_lock);
    auto it = FindEntry(handler);
    bool found = it != m_entries.end();
    if (found) {
        DropForced(*it);
        m_entries.erase(it);
        WakeAllConditionVariable(&m_wake);
    }
    // Waits even when no entry was found, since a timer's last run erases its entry before the
    // callback. On the timer thread itself the wait would never end, so a handler may cancel from
    // its own callback.
    while (m_pFiring == handler && m_dwThreadId != GetCurrentThreadId())
        SleepConditionVariableSRW(&m_callbackDone, &m_lock, INFINITE, 0);
    ReleaseSRWLockExclusive(&m_lock);
    return found ? CM_OK : CM_ERROR_FAILURE;
}

// Called with the lock held. The thread takes a reference on this library
// and drops it as its very last step.
bool CCmTimerQueueThread::StartThread()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&ThreadMain), &self);
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, &ThreadMain, this, 0, &id);
    if (!thread) {
        if (self)
            FreeLibrary(self);
        return false;
    }
    CloseHandle(thread);
    // Set while the caller still holds the lock, which Run needs first, so the new thread cannot
    // clear the id before it is stored.
    m_dwThreadId = id;
    return true;
}

DWORD WINAPI CCmTimerQueueThread::ThreadMain(void* self)
{
    static_cast<CCmTimerQueueThread*>(self)->Run();
    HMODULE module = nullptr;
    // Looks up the handle without adding a reference; the one dropped below is the one StartThread
    // took.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThreadMain), &module);
    if (module)
        FreeLibraryAndExitThread(module, 0);
    return 0;
}

void CCmTimerQueueThread::Run()
{
    AcquireSRWLockExclusive(&m_lock);
    while (!m_entries.empty()) {
        auto next = std::min_element(m_entries.begin(), m_entries.end(),
                                     [](const Entry& a, const Entry& b) { return a.due < b.due; });
        ULONGLONG now = GetTickCount64();
        if (next->due > now) {
            // Capped below INFINITE, which would mean no timeout; a longer wait just goes round
            // the loop again.
            ULONGLONG wait = std::min<ULONGLONG>(next->due - now, INFINITE - 1);
            SleepConditionVariableSRW(&m_wake, &m_lock, static_cast<DWORD>(wait), 0);
            // The lock was released during the sleep, so next may be stale and the search starts
            // over.
            continue;
        }
        RunDue(next, now);
    }
    // Cleared under the same lock hold that saw the queue empty, so a later ScheduleTimer knows to
    // start a new thread.
    m_dwThreadId = 0;
    ReleaseSRWLockExclusive(&m_lock);
}

// Called with the lock held; releases it around the callback. A timer that
// fell behind (or was forced) waits a whole interval from now, so missed
// ticks are not made up in a burst.
void CCmTimerQueueThread::RunDue(std::vector<Entry>::iterator next, ULONGLONG now)
{
    // A copy, because the entry may be erased here or changed by others while the lock is
    // released.
    Entry fired = *next;
    if (fired.remaining == 1) {
        m_entries.erase(next);
    } else {
        if (next->remaining)
            --next->remaining;
        next->forced = false;
        // With an interval of 100 and due at 1000, a run at 1050 gives 1100, while one at 1250
        // gives 1350.
        next->due += next->intervalMsec;
        if (next->due <= now)
            next->due = now + next->intervalMsec;
    }
    m_pFiring = fired.handler;
    ReleaseSRWLockExclusive(&m_lock);
    fired.handler->OnTimeout(CCmTimeValue(static_cast<long>(now / 1000), static_cast<long>(now % 1000) * 1000),
                             fired.arg);
    AcquireSRWLockExclusive(&m_lock);
    m_pFiring = nullptr;
    // Counted after the callback, so FireAllNow returns once the forced callbacks have finished,
    // not merely begun.
    if (fired.forced) {
        --m_nForcedPending;
        ++m_nForcedRun;
    }
    WakeAllConditionVariable(&m_callbackDone);
}

long CCmTimerQueueThread::FireAllNow()
{
    AcquireSRWLockExclusive(&m_lock);
    // The timer thread would be waiting for callbacks that it alone can run.
    if (m_dwThreadId == GetCurrentThreadId()) {
        ReleaseSRWLockExclusive(&m_lock);
        return -1;
    }
    long before = m_nForcedRun;
    for (Entry& entry : m_entries) {
        // Already counted by another caller still waiting; a second count would never be worked
        // off.
        if (entry.forced)
            continue;
        entry.forced = true;
        entry.due = 0;
        ++m_nForcedPending;
    }
    WakeAllConditionVariable(&m_wake);
    while (m_nForcedPending > 0)
        SleepConditionVariableSRW(&m_callbackDone, &m_lock, INFINITE, 0);
    // Forced timers cancelled or rescheduled before their run are not included.
    long ran = m_nForcedRun - before;
    ReleaseSRWLockExclusive(&m_lock);
    return ran;
}

long CCmTimerQueueThread::List(TessalyTimerInfo* timers, long capacity)
{
    AcquireSRWLockExclusive(&m_lock);
    // The full number of timers is returned even when timers is null or capacity is smaller, so a
    // caller can ask for the size first.
    long count = static_cast<long>(m_entries.size());
    for (long i = 0; timers && i < count && i < capacity; ++i) {
        timers[i].handler = m_entries[i].handler;
        timers[i].intervalMsec = static_cast<long>(m_entries[i].intervalMsec);
        timers[i].remaining = m_entries[i].remaining;
    }
    ReleaseSRWLockExclusive(&m_lock);
    return count;
}

long __cdecl TessalyFireTimersNow(void)
{
    return CCmTimerQueueThread::Instance().FireAllNow();
}

long __cdecl TessalyListTimers(TessalyTimerInfo* timers, long capacity)
{
    return CCmTimerQueueThread::Instance().List(timers, capacity);
}
