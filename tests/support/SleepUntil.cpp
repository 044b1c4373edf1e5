/*
 * Polls the condition every 5 ms, testing it once even with a zero limit.
 */
#include "SleepUntil.h"

bool SleepUntil(const std::function<bool()>& done, DWORD milliseconds)
{
    const DWORD start = GetTickCount();
    while (!done()) {
        // Unsigned subtraction stays correct when the tick count wraps.
        if (GetTickCount() - start >= milliseconds)
            return false;
        Sleep(5);
    }
    return true;
}
