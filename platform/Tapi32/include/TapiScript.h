// Script of the telephony stand-in: the line devices it reports and a log of
// what its caller asked. Tests find these hooks by name in the loaded TAPI32.
#pragma once

#include <windows.h>
#include <cstdint>

extern "C" {

// One line device as the stand-in reports it.
struct TapiScriptLine {
    const wchar_t* providerInfo; // provider text of the line's capabilities, null for none
    const uint8_t* config;       // its "comm/datamodem" configuration, null: reading it fails
    uint32_t configSize;
    LONG negotiateResult;        // answers of lineNegotiateAPIVersion and lineGetDevCapsW
    LONG capsResult;
    // Malformed answers: when nonzero these replace what the line reports.
    uint32_t providerInfoOffset;
    uint32_t providerInfoSize;
    uint32_t configStringSize;
};

// What the caller asked, since the last reset.
struct TapiScriptLog {
    int initCalls;
    int shutdownCalls;
    int capsCalls;
    int configCalls;
    DWORD initParamsSize;   // dwTotalSize of the initialisation parameters
    DWORD initOptions;
    DWORD initApiVersion;   // the highest version the caller asked for
    wchar_t appName[32];
    DWORD configDevice;     // line of the last configuration read
    wchar_t configClass[32];
};

typedef void(__cdecl* PFN_TapiScript_Reset)(LONG initResult);
typedef void(__cdecl* PFN_TapiScript_AddLine)(const TapiScriptLine* line);
typedef void(__cdecl* PFN_TapiScript_GetLog)(TapiScriptLog* log);

// No lines, an empty log; lineInitializeExW answers initResult from now on.
void __cdecl TapiScript_Reset(LONG initResult);
// Appends a line; the stand-in keeps copies of the texts and bytes.
void __cdecl TapiScript_AddLine(const TapiScriptLine* line);
void __cdecl TapiScript_GetLog(TapiScriptLog* log);
}
