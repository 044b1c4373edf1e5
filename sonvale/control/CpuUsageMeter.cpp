#include "CpuUsageMeter.h"

#include <algorithm>
#include <cstddef>

namespace {

enum : ULONG {
    kSystemBasicInformation = 0,
    kSystemPerformanceInformation = 2,
    kSystemTimeOfDayInformation = 3,
};

constexpr DWORD kMinSampleSpacingMs = 100;

// The records as the system writes them. The basic record holds pointer-sized
// words: the system wants exactly its own size (44 bytes on 32-bit Windows,
// 64 on 64-bit; Wine refuses any other length).
struct SystemBasicInformation {
    ULONG Reserved;
    ULONG TimerResolution;
    ULONG PageSize;
    ULONG NumberOfPhysicalPages;
    ULONG LowestPhysicalPageNumber;
    ULONG HighestPhysicalPageNumber;
    ULONG AllocationGranularity;
    ULONG_PTR MinimumUserModeAddress;
    ULONG_PTR MaximumUserModeAddress;
    ULONG_PTR ActiveProcessorsAffinityMask;
    CCHAR NumberOfProcessors;
};
static_assert(sizeof(SystemBasicInformation) == (sizeof(void*) == 8 ? 64 : 44), "basic information record");
static_assert(offsetof(SystemBasicInformation, NumberOfProcessors) == (sizeof(void*) == 8 ? 56 : 40),
              "processor count");

struct SystemTimeOfDayInformation {
    LARGE_INTEGER BootTime;
    LARGE_INTEGER CurrentTime;
    LARGE_INTEGER TimeZoneBias;
    ULONG CurrentTimeZoneId;
    ULONG Reserved;
};
static_assert(sizeof(SystemTimeOfDayInformation) == 32, "time-of-day record");

// Only the idle time, the first field, is read; the rest is the system's.
struct SystemPerformanceInformation {
    LARGE_INTEGER IdleTime;
    BYTE Rest[304];
};
static_assert(sizeof(SystemPerformanceInformation) == 312, "performance record");

PFN_NtQuerySystemInformation FindQuery()
{
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll)
        return nullptr;
    return reinterpret_cast<PFN_NtQuerySystemInformation>(
        reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
}

} // namespace

CCpuUsageMeter::CCpuUsageMeter()
    : m_pfnQuery(nullptr), m_bWindowsNT(IsWindowsNT()), m_pfnTickCount(&GetTickCount)
{
    if (m_bWindowsNT)
        m_pfnQuery = FindQuery();
}

CCpuUsageMeter::CCpuUsageMeter(PFN_NtQuerySystemInformation query, PFN_GetTickCount tickCount, int isWindowsNT)
    : m_pfnQuery(query), m_bWindowsNT(isWindowsNT), m_pfnTickCount(tickCount)
{
}

int CCpuUsageMeter::IsWindowsNT()
{
    OSVERSIONINFOEXW extended{};
    extended.dwOSVersionInfoSize = sizeof extended;
    static_assert(sizeof extended == 284, "extended version record");
    if (GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&extended)))
        return extended.dwPlatformId == VER_PLATFORM_WIN32_NT ? 1 : 0;
    OSVERSIONINFOW plain{};
    plain.dwOSVersionInfoSize = sizeof plain;
    static_assert(sizeof plain == 276, "version record");
    if (!GetVersionExW(&plain))
        return 0;
    return plain.dwPlatformId == VER_PLATFORM_WIN32_NT ? 1 : 0;
}

bool CCpuUsageMeter::QueryTimes(LONGLONG& systemTime, LONGLONG& idleTime) const
{
    SystemTimeOfDayInformation timeOfDay{};
    SystemPerformanceInformation performance{};
    if (m_pfnQuery(kSystemTimeOfDayInformation, &timeOfDay, sizeof timeOfDay, nullptr) < 0)
        return false;
    if (m_pfnQuery(kSystemPerformanceInformation, &performance, sizeof performance, nullptr) < 0)
        return false;
    systemTime = timeOfDay.CurrentTime.QuadPart;
    idleTime = performance.IdleTime.QuadPart;
    return true;
}

void CCpuUsageMeter::FirstSample()
{
    SystemBasicInformation basic{};
    if (m_pfnQuery(kSystemBasicInformation, &basic, sizeof basic, nullptr) < 0)
        return;
    if (!QueryTimes(m_liOldSystemTime, m_liOldIdleTime))
        return;
    m_byProcessors = basic.NumberOfProcessors > 0 ? static_cast<uint8_t>(basic.NumberOfProcessors) : 1;
    m_dwLastTick = m_pfnTickCount();
    m_bFirstSample = 0;
}

void CCpuUsageMeter::Sample()
{
    if (!m_bWindowsNT || !m_pfnQuery)
        return;
    if (m_bFirstSample) {
        FirstSample();
        return;
    }
    DWORD now = m_pfnTickCount();
    // Unsigned difference: right across the tick count's wrap after 49.7 days.
    if (now - m_dwLastTick < kMinSampleSpacingMs)
        return;
    LONGLONG systemTime = 0;
    LONGLONG idleTime = 0;
    if (!QueryTimes(systemTime, idleTime))
        return;
    LONGLONG elapsed = systemTime - m_liOldSystemTime;
    if (elapsed > 1) {
        // 100 - (idle / elapsed x 100) / processors + 0.5, truncated, in
        // integers so that every build gives the same percent. The idle time
        // is summed over all processors; its granularity can put it above the
        // elapsed time: the result is kept within 0 to 100.
        const LONGLONG span = elapsed * m_byProcessors;
        const LONGLONG scaled = 201 * span - 200 * (idleTime - m_liOldIdleTime);
        m_nUsage = scaled <= 0 ? 0 : static_cast<int>(std::min<LONGLONG>(100, scaled / (2 * span)));
    }
    m_liOldSystemTime = systemTime;
    m_liOldIdleTime = idleTime;
    m_dwLastTick = now;
}
