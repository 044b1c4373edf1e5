// Threads of the framework: the thread base, the manager that knows the
// process's framework mutexes and compares thread ids, the stop flag a
// thread loop watches, and the event that asks a thread to stop.
#pragma once

#include "CmAtomicOperationT.h"
#include "CmError.h"
#include "CmEvent.h"
#include "TessalyDefs.h"

#include <windows.h>

// A recursive system lock. Each object keeps its own: assigning one object
// to another leaves both locks as they were, since a copied critical
// section would share the other's wait objects.
class CM_VALUE_API CCmMutexThreadBase
{
public:
    TESSALY_API CCmMutexThreadBase();
    TESSALY_API ~CCmMutexThreadBase();
    CCmMutexThreadBase(const CCmMutexThreadBase&) = delete;
    CCmMutexThreadBase& operator=(const CCmMutexThreadBase& other);

    CRITICAL_SECTION& GetMutexType();

private:
    CRITICAL_SECTION m_Lock;
};

class CM_VALUE_API CCmThreadManager
{
public:
    // CM_OK, with the manager's own mutex in mutex.
    CmResult GetSingletonMutex(CCmMutexThreadBase*& mutex);
    CmResult GetReferenceControlMutex(CCmMutexThreadBase*& mutex);

    static DWORD GetThreadSelfId();
    static BOOL IsThreadEqual(DWORD a, DWORD b);
    static BOOL IsEqualCurrentThread(DWORD id);

private:
    CCmMutexThreadBase m_SingletonMutex;
    CCmMutexThreadBase m_ReferenceControlMutex;
};

// A thread of the framework: its id and handle, kind and flags, start event,
// reactor, and the stop word other threads set with an interlocked exchange.
class CM_VALUE_VIRTUAL_API ACmThread
{
public:
    ACmThread();
    ACmThread(const ACmThread& other);
    virtual ~ACmThread();
    ACmThread& operator=(const ACmThread& other);

private:
    DWORD m_Tid;
    HANDLE m_Handle;
    long m_Type;
    long m_Flag;
    HANDLE m_pEvent4Start;
    void* m_pReactor;
    volatile LONG m_lStop;
};

// Whether a thread loop has been told to stop; stopped until started. Used
// on the thread that made it only (the guard traces any other caller).
class CM_VALUE_API CCmStopFlag
{
public:
    CCmStopFlag();
    BOOL IsFlagStopped() const;
    CCmStopFlag& operator=(const CCmStopFlag& other);

private:
    CCmEnsureSingleThread m_Est;
    BOOL m_bStoppedFlag;
};

// The event that tells its thread to stop.
class CM_VALUE_VIRTUAL_API CCmSignalStop : public ICmEvent
{
public:
    TESSALY_API explicit CCmSignalStop(ACmThread* thread);
    CCmSignalStop(const CCmSignalStop& other);
    CCmSignalStop& operator=(const CCmSignalStop& other);

    ACmThread* GetThread() const { return m_pThread; }

private:
    ACmThread* m_pThread;
};

#if defined(CM_VALUE_DEFINE_MEMBERS)

CM_VALUE_INLINE CCmMutexThreadBase& CCmMutexThreadBase::operator=(const CCmMutexThreadBase&)
{
    return *this;
}

CM_VALUE_INLINE CRITICAL_SECTION& CCmMutexThreadBase::GetMutexType()
{
    return m_Lock;
}

CM_VALUE_INLINE CmResult CCmThreadManager::GetSingletonMutex(CCmMutexThreadBase*& mutex)
{
    mutex = &m_SingletonMutex;
    return CM_OK;
}

CM_VALUE_INLINE CmResult CCmThreadManager::GetReferenceControlMutex(CCmMutexThreadBase*& mutex)
{
    mutex = &m_ReferenceControlMutex;
    return CM_OK;
}

CM_VALUE_INLINE DWORD CCmThreadManager::GetThreadSelfId()
{
    return GetCurrentThreadId();
}

CM_VALUE_INLINE BOOL CCmThreadManager::IsThreadEqual(DWORD a, DWORD b)
{
    return a == b;
}

CM_VALUE_INLINE BOOL CCmThreadManager::IsEqualCurrentThread(DWORD id)
{
    return id == GetCurrentThreadId();
}

CM_VALUE_INLINE ACmThread::ACmThread()
    : m_Tid(0), m_Handle(nullptr), m_Type(0), m_Flag(0), m_pEvent4Start(nullptr), m_pReactor(nullptr), m_lStop(0)
{
}

CM_VALUE_INLINE ACmThread::ACmThread(const ACmThread& other)
    : m_Tid(other.m_Tid), m_Handle(other.m_Handle), m_Type(other.m_Type), m_Flag(other.m_Flag),
      m_pEvent4Start(other.m_pEvent4Start), m_pReactor(other.m_pReactor), m_lStop(other.m_lStop)
{
}

CM_VALUE_INLINE ACmThread::~ACmThread() {}

CM_VALUE_INLINE ACmThread& ACmThread::operator=(const ACmThread& other)
{
    m_Tid = other.m_Tid;
    m_Handle = other.m_Handle;
    m_Type = other.m_Type;
    m_Flag = other.m_Flag;
    m_pEvent4Start = other.m_pEvent4Start;
    m_pReactor = other.m_pReactor;
    InterlockedExchange(&m_lStop, other.m_lStop);
    return *this;
}

CM_VALUE_INLINE CCmStopFlag::CCmStopFlag() : m_bStoppedFlag(TRUE) {}

CM_VALUE_INLINE BOOL CCmStopFlag::IsFlagStopped() const
{
    m_Est.EnsureSingleThread();
    return m_bStoppedFlag;
}

CM_VALUE_INLINE CCmStopFlag& CCmStopFlag::operator=(const CCmStopFlag& other)
{
    m_Est.EnsureSingleThread();
    m_bStoppedFlag = other.m_bStoppedFlag;
    return *this;
}

CM_VALUE_INLINE CCmSignalStop::CCmSignalStop(const CCmSignalStop& other) : ICmEvent(other), m_pThread(other.m_pThread)
{
}

CM_VALUE_INLINE CCmSignalStop& CCmSignalStop::operator=(const CCmSignalStop& other)
{
    ICmEvent::operator=(other);
    m_pThread = other.m_pThread;
    return *this;
}

#endif
