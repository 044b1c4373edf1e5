// CCpuUsageMeter: the whole system's processor load in percent, from the
// idle time that ntdll's NtQuerySystemInformation reports (Windows NT only;
// elsewhere the usage stays 0). A member of the jitter prober, used by one
// thread at a time under the prober's lock.
#pragma once

#include <windows.h>

#include <cstdint>

// The system entries the meter reads; tests hand it scripted ones.
typedef LONG(WINAPI* PFN_NtQuerySystemInformation)(ULONG infoClass, PVOID buffer, ULONG length,
                                                   PULONG returnLength);
typedef DWORD(WINAPI* PFN_GetTickCount)();

class CCpuUsageMeter
{
public:
    // NtQuerySystemInformation found by name in ntdll on Windows NT, and
    // GetTickCount.
    CCpuUsageMeter();
    // A null query leaves the usage at 0, as on a system without one.
    CCpuUsageMeter(PFN_NtQuerySystemInformation query, PFN_GetTickCount tickCount, int isWindowsNT);

    // The first sample remembers the processor count and the counters; each
    // later one, at most one per 100 ms of tick count, sets the usage over
    // the time since the previous one. A query that fails changes nothing.
    void Sample();
    // 0 to 100.
    int GetUsage() const { return m_nUsage; }

    // 1 when the platform id is VER_PLATFORM_WIN32_NT.
    static int IsWindowsNT();

private:
    void FirstSample();
    bool QueryTimes(LONGLONG& systemTime, LONGLONG& idleTime) const;

    PFN_NtQuerySystemInformation m_pfnQuery;
    LONGLONG m_liOldIdleTime = 0;    // all processors together, 100 ns units
    LONGLONG m_liOldSystemTime = 0;  // 100 ns units
    uint8_t m_byProcessors = 1;
    DWORD m_dwLastTick = 0;
    int m_bWindowsNT;
    int m_nUsage = 0;
    int m_bFirstSample = 1;
    PFN_GetTickCount m_pfnTickCount;
};
