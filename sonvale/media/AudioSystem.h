// Operating-system version code and the library's small random generator.
#pragma once

#include <cstdint>

// Codes the controllers, the panel and the mixer control branch on: 320 NT 4,
// 336 2000, 337 XP, 338 Server 2003, 352 Vista, 353 Windows 7 and later 6.x,
// 368 major 7 and above, 16 and 32 Windows 9x, 0 unknown or query failed.
enum : int {
    OS_CODE_UNKNOWN = 0,
    OS_CODE_WIN95 = 16,
    OS_CODE_WIN98 = 32,
    OS_CODE_NT4 = 320,
    OS_CODE_WIN2000 = 336,
    OS_CODE_WINXP = 337,
    OS_CODE_WIN2003 = 338,
    OS_CODE_VISTA = 352,
    OS_CODE_WIN7 = 353,
    OS_CODE_NEWER = 368,
};

int GetOSVersionCode();
int MapOSVersionCode(unsigned long platformId, unsigned long major, unsigned long minor);

// 0 to 32767; the first call (and a call after the seed wrapped to 0) is
// seeded from the tick count.
int AudioRand();
// One step with the tick count given, and the seed itself (for tests).
int AudioRandFrom(uint32_t tickCount);
void SetAudioRandSeed(uint32_t seed);
