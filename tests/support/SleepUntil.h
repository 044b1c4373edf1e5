// Waiting for work done on another thread or in another process: for the
// outcome, with a generous limit, never for a fixed time that a loaded
// machine can overrun.
#pragma once

#include <windows.h>

#include <functional>

// Sleeps until `done` holds, for at most `milliseconds`; says whether it held.
bool SleepUntil(const std::function<bool()>& done, DWORD milliseconds);
