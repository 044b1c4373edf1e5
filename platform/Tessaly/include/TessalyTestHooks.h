// Test and host hooks of the framework stand-in; not part of the framework's
// own interface. A hook sees every line the trace sink takes, in order.
#pragma once

#include "TessalyDefs.h"

extern "C" {
typedef void(__cdecl* TessalyTraceHook)(void* context, long level, const char* line);

// Installs (or with null removes) the one trace hook; returns the previous one.
TESSALY_API TessalyTraceHook __cdecl TessalySetTraceHook(TessalyTraceHook hook, void* context);
}
