// Scripted stand-ins for the system calls of the processor-load meter and
// the jitter prober. The calls carry no context, so one script is current at
// a time: the one made last, until it goes.
#pragma once

#include "AudioJitterProber.h"
#include "CpuUsageMeter.h"

#include <windows.h>

#include <vector>

struct SystemQuery {
    ULONG infoClass;
    ULONG length;
    LONG status;
};

class ScriptedSystemCalls
{
public:
    ScriptedSystemCalls();
    ~ScriptedSystemCalls();
    ScriptedSystemCalls(const ScriptedSystemCalls&) = delete;
    ScriptedSystemCalls& operator=(const ScriptedSystemCalls&) = delete;

    // Moves the system time and the tick count on by msec and the idle time
    // as a load of percent on every processor would.
    void Load(int percent, DWORD msec = 1000);

    CCpuUsageMeter Meter(int isWindowsNT = 1);
    ProberSystemApi Api();

    // NtQuerySystemInformation: answers as the system does, refusing a
    // record length the system refuses; failClass answers a failure.
    int processors = 1;
    LONGLONG systemTime = 130000000000000000;  // 100 ns units
    LONGLONG idleTime = 0;                     // all processors together
    LONG failClass = -1;
    std::vector<SystemQuery> queries;
    DWORD tick = 1000;

    // The prober's performance counter and memory status.
    LONGLONG counter = 0;
    LONGLONG frequency = 1000;  // the counter counts milliseconds
    SIZE_T totalPhys = 0;
    SIZE_T availPhys = 0;
};
