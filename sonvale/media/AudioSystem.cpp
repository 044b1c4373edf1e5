/*
 * Maps the Windows version to one of the library's codes and produces pseudo-random numbers.
 * GetOSVersionCode queries the system and leaves the decision to MapOSVersionCode, which depends
 * on its arguments alone. The generator's whole state is one global seed, where 0 means not seeded
 * yet.
 */
#include "AudioSystem.h"
#include "AudioTrace.h"

#include <windows.h>
#include <cstdint>

namespace {

// A plain word without a lock: its one caller is the beep thread.
uint32_t g_randSeed = 0;

} // namespace

int MapOSVersionCode(unsigned long platformId, unsigned long major, unsigned long minor)
{
    if (platformId == VER_PLATFORM_WIN32_NT) {
        if (major <= 4)
            return OS_CODE_NT4;
        // Minor 2 and above count as Server 2003.
        if (major == 5)
            return minor == 0 ? OS_CODE_WIN2000 : minor == 1 ? OS_CODE_WINXP : OS_CODE_WIN2003;
        if (major == 6)
            return minor == 0 ? OS_CODE_VISTA : OS_CODE_WIN7;
        return OS_CODE_NEWER;
    }
    if (platformId == VER_PLATFORM_WIN32_WINDOWS)
        return minor == 0 ? OS_CODE_WIN95 : OS_CODE_WIN98;
    return OS_CODE_UNKNOWN;
}

int GetOSVersionCode()
{
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    BOOL ok = GetVersionExW(&info);
#pragma GCC diagnostic pop
    if (!ok)
        return OS_CODE_UNKNOWN;
    AudioTrace(0, L"GetSystemInfo,dwBuildNumber:%d,dwMajorVersion:%d, dwMinorVersion:%d,dwPlatformId:%d,szCSDVersion:%ls",
               static_cast<int>(info.dwBuildNumber), static_cast<int>(info.dwMajorVersion),
               static_cast<int>(info.dwMinorVersion), static_cast<int>(info.dwPlatformId), info.szCSDVersion);
    return MapOSVersionCode(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
}

int AudioRandFrom(uint32_t tickCount)
{
    // The tick count is used just when the stored seed is 0. A seed of 1 becomes 2745024, whose
    // upper half gives 41.
    uint32_t seed = g_randSeed ? g_randSeed : tickCount;
    g_randSeed = seed * 214013u + 2531011u;
    return static_cast<int>((g_randSeed >> 16) & 0x7FFF);
}

int AudioRand()
{
    // With a seed present AudioRandFrom ignores its argument, so the tick query is skipped.
    return AudioRandFrom(g_randSeed ? 0 : GetTickCount());
}

void SetAudioRandSeed(uint32_t seed)
{
    g_randSeed = seed;
}
