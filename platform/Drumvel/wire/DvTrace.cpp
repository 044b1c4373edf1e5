/*
 * Builds each trace line in a stack buffer, cutting text past 1013 characters.
 */
#include "DvTrace.h"

#include <CmT120Trace.h>

#include <cstdarg>
#include <cstdio>

namespace dv {

void Trace(long level, const char* format, ...)
{
    char line[1024] = "[DRUMVEL] ";
    // The prefix's length; the text overwrites its terminator.
    const size_t prefix = 10;
    va_list args;
    va_start(args, format);
    std::vsnprintf(line + prefix, sizeof line - prefix, format, args);
    va_end(args);
    CCmT120Trace::instance()->trace_string(level, line);
}

} // namespace dv
