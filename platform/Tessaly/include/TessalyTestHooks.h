// Test and host hooks of the framework stand-in; not part of the framework's
// own interface. A hook sees every line the trace sink takes, in order.
#pragma once

#include "TessalyDefs.h"

class ICmTimerHandler;

extern "C" {
typedef void(__cdecl* TessalyTraceHook)(void* context, long level, const char* line);

// Installs (or with null removes) the one trace hook; returns the previous one.
TESSALY_API TessalyTraceHook __cdecl TessalySetTraceHook(TessalyTraceHook hook, void* context);

struct TessalyTimerInfo {
    const ICmTimerHandler* handler;
    long intervalMsec;
    unsigned long remaining;  // callbacks left; 0: until cancelled
};

// Makes every scheduled timer due at once and waits until the timer thread
// has run each of them; returns how many callbacks ran, or -1 when called on
// the timer thread itself.
TESSALY_API long __cdecl TessalyFireTimersNow(void);

// Fills up to capacity records of the scheduled timers, in the order they
// were first scheduled; returns how many timers are scheduled.
TESSALY_API long __cdecl TessalyListTimers(TessalyTimerInfo* timers, long capacity);
}
