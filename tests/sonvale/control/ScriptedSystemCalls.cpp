/*
 * Answers the system calls of the load meter and the jitter prober from the fields of one script
 * object. The constructor publishes that object through a file-level pointer and the destructor
 * clears it, so a script must be alive whenever a meter or prober makes a call. Load moves the
 * clocks on between two readings. Information queries are also logged with their status, refused
 * ones included.
 */
#include "ScriptedSystemCalls.h"

#include <cstring>

namespace {

ScriptedSystemCalls* g_current = nullptr;

constexpr LONG kStatusUnsuccessful = static_cast<LONG>(0xC0000001);
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);

// The system's record layouts, as the system writes them.
constexpr ULONG kBasicLength = sizeof(void*) == 8 ? 64 : 44;
constexpr size_t kProcessorCountOffset = sizeof(void*) == 8 ? 56 : 40;
constexpr ULONG kPerformanceLength = 312;
constexpr ULONG kTimeOfDayLength = 48;  // the largest length the system takes
constexpr size_t kCurrentTimeOffset = 8;

// The scripted failure is tested before the length, so a failing class fails for a record of any
// size.
LONG Answer(const ScriptedSystemCalls& s, ULONG infoClass, BYTE* buffer, ULONG length)
{
    if (static_cast<LONG>(infoClass) == s.failClass)
        return kStatusUnsuccessful;
    switch (infoClass) {
    case 0:
        if (length != kBasicLength)
            return kStatusInfoLengthMismatch;
        std::memset(buffer, 0, length);
        buffer[kProcessorCountOffset] = static_cast<BYTE>(s.processors);
        return 0;
    case 2:
        if (length < kPerformanceLength)
            return kStatusInfoLengthMismatch;
        std::memset(buffer, 0, length);
        std::memcpy(buffer, &s.idleTime, sizeof s.idleTime);
        return 0;
    case 3:
        if (length > kTimeOfDayLength)
            return kStatusInfoLengthMismatch;
        std::memset(buffer, 0, length);
        // A shorter record is still a success, but the time is copied only when bytes 8 to 15 fit,
        // that is from a length of 16.
        if (length >= kCurrentTimeOffset + sizeof s.systemTime)
            std::memcpy(buffer + kCurrentTimeOffset, &s.systemTime, sizeof s.systemTime);
        return 0;
    default:
        return kStatusUnsuccessful;
    }
}

LONG WINAPI QueryInformation(ULONG infoClass, PVOID buffer, ULONG length, PULONG)
{
    LONG status = Answer(*g_current, infoClass, static_cast<BYTE*>(buffer), length);
    g_current->queries.push_back({infoClass, length, status});
    return status;
}

DWORD WINAPI TickCount()
{
    return g_current->tick;
}

BOOL WINAPI Counter(LARGE_INTEGER* count)
{
    count->QuadPart = g_current->counter;
    return TRUE;
}

BOOL WINAPI Frequency(LARGE_INTEGER* frequency)
{
    frequency->QuadPart = g_current->frequency;
    return g_current->frequency != 0;
}

void WINAPI MemoryStatus(LPMEMORYSTATUS status)
{
    status->dwTotalPhys = g_current->totalPhys;
    status->dwAvailPhys = g_current->availPhys;
}

} // namespace

ScriptedSystemCalls::ScriptedSystemCalls()
{
    g_current = this;
}

ScriptedSystemCalls::~ScriptedSystemCalls()
{
    g_current = nullptr;
}

// With 2 processors, Load(25) adds 10,000,000 units to the system time, 10,000,000 * 75 / 100 * 2
// = 15,000,000 to the idle time and 1000 to the tick.
void ScriptedSystemCalls::Load(int percent, DWORD msec)
{
    // Widened before multiplying: in 32 bits the product would wrap above 429,496 ms.
    LONGLONG span = static_cast<LONGLONG>(msec) * 10000;
    systemTime += span;
    idleTime += span * (100 - percent) / 100 * processors;
    tick += msec;
}

CCpuUsageMeter ScriptedSystemCalls::Meter(int isWindowsNT)
{
    return CCpuUsageMeter(&QueryInformation, &TickCount, isWindowsNT);
}

ProberSystemApi ScriptedSystemCalls::Api()
{
    return {&Counter, &Frequency, &MemoryStatus};
}
