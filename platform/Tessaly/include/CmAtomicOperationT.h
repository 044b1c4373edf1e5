// Atomic counters of the framework. CCmAtomicOperationT<CCmMutexThread> is
// changed with the system's interlocked operations and may be shared between
// threads; CCmAtomicOperationT<CCmMutexNullSingleThread> is changed plainly
// and checks on every call that it stays on the thread that made it.
#pragma once

#include "TessalyDefs.h"

#include <windows.h>

// Remembers the thread that made it; EnsureSingleThread traces when another
// thread calls.
class CM_VALUE_API CCmEnsureSingleThread
{
public:
    TESSALY_API CCmEnsureSingleThread();
    // A copy takes over the original's thread id, not that of the thread doing the copying.
    CCmEnsureSingleThread(const CCmEnsureSingleThread& other) = default;
    CCmEnsureSingleThread& operator=(const CCmEnsureSingleThread& other);
    TESSALY_API void EnsureSingleThread() const;

private:
    // Set at construction and replaced by assignment; EnsureSingleThread is const and leaves it
    // alone.
    DWORD m_ThreadIdOpen;
};

// Serves as a tag to select the specialization, so a declaration is enough here.
class CCmMutexThread;

// A lock that only checks that one thread uses it.
class CM_VALUE_API CCmMutexNullSingleThread
{
public:
    CCmMutexNullSingleThread();
    ~CCmMutexNullSingleThread();
    // Lock, TryLock and UnLock all return 0 and keep no locked state, so nested locking does not
    // block and TryLock does not report a busy lock.
    int Lock();
    int TryLock();
    int UnLock();

private:
    CCmEnsureSingleThread m_Est;
};

// The general template has no definition; using it with a mutex type other than the two
// specialized below does not compile.
template <class MutexType>
class CCmAtomicOperationT;

// Prefix steps return the new value, postfix steps the old one, += and -=
// the new one.
template <>
class CM_VALUE_API CCmAtomicOperationT<CCmMutexThread>
{
public:
    CCmAtomicOperationT();
    // Not explicit, so a long converts to a counter implicitly.
    CCmAtomicOperationT(long value);
    CCmAtomicOperationT(const CCmAtomicOperationT& other) = default;

    long operator++();
    long operator++(int);
    // When the result decides something, such as the last release of a reference, use the returned
    // value. A separate GetValue may already see another thread's change.
    long operator--();
    long operator--(int);
    long operator+=(long step);
    long operator-=(long step);
    CCmAtomicOperationT& operator=(long value);
    CCmAtomicOperationT& operator=(const CCmAtomicOperationT& other);

    // A snapshot: other threads may change the counter before the caller acts on it. The same
    // holds for the comparisons.
    long GetValue() const;
    bool operator==(long value) const;
    bool operator!=(long value) const;
    bool operator>=(long value) const;
    bool operator>(long value) const;
    bool operator<=(long value) const;
    bool operator<(long value) const;

private:
    // Volatile LONG is the type the interlocked functions work on. Changes must go through them,
    // or concurrent steps could be lost.
    volatile LONG m_lValue;
};

template <>
class CM_VALUE_API CCmAtomicOperationT<CCmMutexNullSingleThread> : public CCmEnsureSingleThread
{
public:
    CCmAtomicOperationT();
    CCmAtomicOperationT(long value);
    // Copies the base as well, so the new counter belongs to the original's thread. Assignment
    // differs: it takes the value alone.
    CCmAtomicOperationT(const CCmAtomicOperationT& other) = default;

    long operator++();
    long operator++(int);
    long operator--();
    long operator--(int);
    long operator+=(long step);
    long operator-=(long step);
    CCmAtomicOperationT& operator=(long value);
    CCmAtomicOperationT& operator=(const CCmAtomicOperationT& other);

    long GetValue() const;
    bool operator==(long value) const;
    bool operator!=(long value) const;
    bool operator>=(long value) const;
    bool operator>(long value) const;
    bool operator<=(long value) const;
    bool operator<(long value) const;

private:
    long m_lValue;
};

#if defined(CM_VALUE_DEFINE_MEMBERS)

CM_VALUE_INLINE CCmEnsureSingleThread& CCmEnsureSingleThread::operator=(const CCmEnsureSingleThread& other)
{
    // Moves the object to the other one's thread; later checks compare with that id.
    m_ThreadIdOpen = other.m_ThreadIdOpen;
    return *this;
}

CM_VALUE_INLINE CCmMutexNullSingleThread::CCmMutexNullSingleThread() {}
CM_VALUE_INLINE CCmMutexNullSingleThread::~CCmMutexNullSingleThread() {}

CM_VALUE_INLINE int CCmMutexNullSingleThread::Lock()
{
    m_Est.EnsureSingleThread();
    return 0;
}

CM_VALUE_INLINE int CCmMutexNullSingleThread::TryLock()
{
    m_Est.EnsureSingleThread();
    return 0;
}

CM_VALUE_INLINE int CCmMutexNullSingleThread::UnLock()
{
    m_Est.EnsureSingleThread();
    return 0;
}

// Short name for the out-of-class definitions below.
typedef CCmAtomicOperationT<CCmMutexThread> CCmAtomicThread_;

CM_VALUE_INLINE CCmAtomicThread_::CCmAtomicOperationT() : m_lValue(0) {}
CM_VALUE_INLINE CCmAtomicThread_::CCmAtomicOperationT(long value) : m_lValue(value) {}
CM_VALUE_INLINE long CCmAtomicThread_::operator++() { return InterlockedIncrement(&m_lValue); }
// InterlockedIncrement returns the new value, so the old one is derived from it: 4 becomes 5 and 5
// - 1 returns 4. Reading m_lValue separately could pick up another thread's step.
CM_VALUE_INLINE long CCmAtomicThread_::operator++(int) { return InterlockedIncrement(&m_lValue) - 1; }
CM_VALUE_INLINE long CCmAtomicThread_::operator--() { return InterlockedDecrement(&m_lValue); }
CM_VALUE_INLINE long CCmAtomicThread_::operator--(int) { return InterlockedDecrement(&m_lValue) + 1; }
// InterlockedExchangeAdd returns the value before the addition, so step is added again for the
// result: 10 += 3 stores 13, gets 10 back and returns 13.
CM_VALUE_INLINE long CCmAtomicThread_::operator+=(long step) { return InterlockedExchangeAdd(&m_lValue, step) + step; }
// Subtracts by adding the negated step: 10 -= 3 stores 7, gets 10 back and returns 10 - 3 = 7.
CM_VALUE_INLINE long CCmAtomicThread_::operator-=(long step) { return InterlockedExchangeAdd(&m_lValue, -step) - step; }

CM_VALUE_INLINE CCmAtomicThread_& CCmAtomicThread_::operator=(long value)
{
    InterlockedExchange(&m_lValue, value);
    return *this;
}

CM_VALUE_INLINE CCmAtomicThread_& CCmAtomicThread_::operator=(const CCmAtomicThread_& other)
{
    // The read of other and the exchange are two separate steps; a change to other in between is
    // not carried over.
    InterlockedExchange(&m_lValue, other.m_lValue);
    return *this;
}

// A plain read suffices: an aligned 32-bit load is not torn on Windows.
CM_VALUE_INLINE long CCmAtomicThread_::GetValue() const { return m_lValue; }
CM_VALUE_INLINE bool CCmAtomicThread_::operator==(long value) const { return m_lValue == value; }
CM_VALUE_INLINE bool CCmAtomicThread_::operator!=(long value) const { return m_lValue != value; }
CM_VALUE_INLINE bool CCmAtomicThread_::operator>=(long value) const { return m_lValue >= value; }
CM_VALUE_INLINE bool CCmAtomicThread_::operator>(long value) const { return m_lValue > value; }
CM_VALUE_INLINE bool CCmAtomicThread_::operator<=(long value) const { return m_lValue <= value; }
CM_VALUE_INLINE bool CCmAtomicThread_::operator<(long value) const { return m_lValue < value; }

typedef CCmAtomicOperationT<CCmMutexNullSingleThread> CCmAtomicSingle_;

// The base's default constructor runs first and ties the counter to the constructing thread.
CM_VALUE_INLINE CCmAtomicSingle_::CCmAtomicOperationT() : m_lValue(0) {}
CM_VALUE_INLINE CCmAtomicSingle_::CCmAtomicOperationT(long value) : m_lValue(value) {}

CM_VALUE_INLINE long CCmAtomicSingle_::operator++()
{
    // The check returns nothing, so the step is carried out whatever it finds.
    EnsureSingleThread();
    return ++m_lValue;
}

// Goes through the prefix form, so the thread is checked once: 5 becomes 6 and 6 - 1 returns 5.
CM_VALUE_INLINE long CCmAtomicSingle_::operator++(int) { return operator++() - 1; }

CM_VALUE_INLINE long CCmAtomicSingle_::operator--()
{
    EnsureSingleThread();
    return --m_lValue;
}

CM_VALUE_INLINE long CCmAtomicSingle_::operator--(int) { return operator--() + 1; }

CM_VALUE_INLINE long CCmAtomicSingle_::operator+=(long step)
{
    EnsureSingleThread();
    return m_lValue += step;
}

CM_VALUE_INLINE long CCmAtomicSingle_::operator-=(long step)
{
    EnsureSingleThread();
    return m_lValue -= step;
}

CM_VALUE_INLINE CCmAtomicSingle_& CCmAtomicSingle_::operator=(long value)
{
    EnsureSingleThread();
    m_lValue = value;
    return *this;
}

CM_VALUE_INLINE CCmAtomicSingle_& CCmAtomicSingle_::operator=(const CCmAtomicSingle_& other)
{
    // Both counters are checked, since one is written and the other read. The base assignment is
    // not called, so this counter keeps its own thread.
    EnsureSingleThread();
    other.EnsureSingleThread();
    if (this != &other)
        m_lValue = other.m_lValue;
    return *this;
}

CM_VALUE_INLINE long CCmAtomicSingle_::GetValue() const
{
    EnsureSingleThread();
    return m_lValue;
}

// The comparisons read through GetValue rather than m_lValue so that they include the thread
// check.
CM_VALUE_INLINE bool CCmAtomicSingle_::operator==(long value) const { return GetValue() == value; }
CM_VALUE_INLINE bool CCmAtomicSingle_::operator!=(long value) const { return GetValue() != value; }
CM_VALUE_INLINE bool CCmAtomicSingle_::operator>=(long value) const { return GetValue() >= value; }
CM_VALUE_INLINE bool CCmAtomicSingle_::operator>(long value) const { return GetValue() > value; }
CM_VALUE_INLINE bool CCmAtomicSingle_::operator<=(long value) const { return GetValue() <= value; }
CM_VALUE_INLINE bool CCmAtomicSingle_::operator<(long value) const { return GetValue() < value; }

#endif
