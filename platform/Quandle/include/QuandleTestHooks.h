// Test hooks of the rate-manager stand-in; not part of the rate manager's own
// interface. The log holds every SetParameter call in order.
#pragma once

#include "Quandle.h"

extern "C" {
struct QuandleCall {
    uint32_t instance; // serial number of the instance, from 1
    int32_t id;
    int32_t value;
};

// Clears the log, the counters and the scripted failures, and numbers new
// instances from 1 again; live instances stay.
QUANDLE_API void __cdecl QuandleTest_Reset();
// From now on gcc_create_provider (providers) or CreateInstance (instances) fail while fail is nonzero.
QUANDLE_API void __cdecl QuandleTest_FailProviders(int fail);
QUANDLE_API void __cdecl QuandleTest_FailInstances(int fail);
QUANDLE_API int __cdecl QuandleTest_ProvidersCreated();
QUANDLE_API int __cdecl QuandleTest_InstancesCreated();
QUANDLE_API int __cdecl QuandleTest_LiveInstances();
// Conference id given to the last instance created, 0 when none.
QUANDLE_API uint32_t __cdecl QuandleTest_LastConferenceId();
// Copies up to capacity calls of the log; returns how many the log holds.
QUANDLE_API int __cdecl QuandleTest_Calls(QuandleCall* calls, int capacity);
// The rate manager drops every live instance on its own: each sink gets
// OnReleased, then the instance is gone. Returns how many were dropped.
QUANDLE_API int __cdecl QuandleTest_ReleaseInstances(uint32_t reason);
}
