// CAudioCriticalSection: a thin recursive lock over a Win32 critical section,
// used by the voice-engine wrapper, the beep player and the RTP frame buffer.
// CAudioAutoLock holds one for the life of a scope.
#pragma once

#include <windows.h>

class CAudioCriticalSection
{
public:
    CAudioCriticalSection() { InitializeCriticalSection(&m_section); }
    ~CAudioCriticalSection() { DeleteCriticalSection(&m_section); }
    CAudioCriticalSection(const CAudioCriticalSection&) = delete;
    CAudioCriticalSection& operator=(const CAudioCriticalSection&) = delete;

    void Lock() { EnterCriticalSection(&m_section); }
    void Unlock() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

class CAudioAutoLock
{
public:
    explicit CAudioAutoLock(CAudioCriticalSection& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CAudioAutoLock() { m_lock.Unlock(); }
    CAudioAutoLock(const CAudioAutoLock&) = delete;
    CAudioAutoLock& operator=(const CAudioAutoLock&) = delete;

private:
    CAudioCriticalSection& m_lock;
};
