// Leveled trace of the library. Every line is written with a level; it goes out
// when the level is at most the threshold (initially 10), as UTF-8 behind the
// prefix "[SONVALE] ", to the framework trace at level 20. A threshold of -1
// sends the wide text unprefixed to the debugger output instead.
#pragma once

#include <atomic>

// The format is a wide printf format; write %ls for wide and %hs for narrow
// strings (MinGW's C99 printf reads a plain %s as narrow).
void AudioTrace(int level, const wchar_t* format, ...);
void SetAudioTraceLevel(int threshold);
int GetAudioTraceLevel();

// Longest UTF-8 line (terminator included) that AudioTrace writes; longer
// lines are dropped whole, never cut.
constexpr int kAudioTraceMaxUtf8 = 2042;

// True on the first of every `every` calls: thins the trace lines of paths
// that run once per packet. The counter is shared and takes no lock, like the
// lines it thins.
inline bool AudioTraceThinned(std::atomic<int>& counter, int every)
{
    int seen = counter++;
    if (seen >= every)
        counter = 0;
    return seen == 0;
}
