// Modem connection probe: is the internet connection a modem without a LAN,
// and at what rate does the modem line run (for the bandwidth cap of a
// dial-up user). The telephony library "TAPI32.DLL" is loaded by name on
// first use, so the library also loads where telephony is absent; it stays
// loaded, and a failure to load it is remembered.
//
// Threads: the controller's calling thread. The cached module and entries are
// lock-free atomics: a race can at worst resolve an entry twice.
//
// The stubs lineInitializeExW, lineNegotiateAPIVersion, lineGetDevCapsW,
// lineGetDevConfigW and lineShutdown (declared by <tapi.h>) are defined here:
// each calls the telephony function of its name, or returns kTapiUnavailable
// when the library or that function is missing.
#pragma once

#include <windows.h>
#include <cstdint>

// What the stubs and LoadTapiEntry return when telephony is not available.
constexpr LONG kTapiUnavailable = static_cast<LONG>(0x80000049u);

// 1 when the connection state flags say modem and not LAN, else 0.
int IsModemOnlyConnection(DWORD connectionFlags);
// The same for the system's current connection state.
int IsModemConnection();

// 0 with *rate set to the first modem line's rate in bit/s (the negotiated
// rate, or the port's baud rate when the line reports no modem settings);
// -1 without telephony, modem line or readable configuration (rate untouched).
int GetModemRate(uint32_t* rate);

// 0 with *entry set, or kTapiUnavailable with *entry null.
LONG LoadTapiEntry(const char* name, void** entry);

// Tests only: forget the library and every entry; the next use loads library.
void ResetTapiForTest(const wchar_t* library);
