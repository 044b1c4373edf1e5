// Test hooks of the session library stand-in; not part of the session
// library's interface. Each but the last takes a session object made by
// MMCreateClientSession and returns a DrumvelResult (DV_ERROR_ARGUMENT for
// an unknown object, DV_ERROR_STATE when the object is not joined).
#pragma once

#include "DrumvelDefs.h"
#include "MmClientSession.h"

#include <cstdint>

extern "C" {

// Every IMmClientSession call the object took, one line each, oldest first,
// ending in '\n': the operation's name and its arguments in order, words in
// decimal, byte buffers as "[n: xx xx ...]" (at most the first 32 bytes). At
// most the last 4096 calls are kept. Copies at most size - 1 bytes and a
// NUL; returns the length of the whole log.
DRUMVEL_API int __cdecl DrumvelTest_GetCallLog(IMmClientSession* session, char* buffer, int size);
DRUMVEL_API int32_t __cdecl DrumvelTest_ClearCallLog(IMmClientSession* session);

// As if the session library had left the session: the object drops its link
// (the hub announces it gone) and, on its thread, calls
// OnLeaveSession(result, errorCode, reason). It does not rejoin.
DRUMVEL_API int32_t __cdecl DrumvelTest_InjectLeave(IMmClientSession* session, int32_t result, uint32_t errorCode,
                                                    uint32_t reason);

// Breaks the link as a network fault would: OnLeaveSession(-1, 0xFDEA, 0),
// then reconnect attempts, of which the first failedAttempts fail without
// reaching the hub (each told as OnJoinSession(-1, 0xFDEA, 0, 0)).
DRUMVEL_API int32_t __cdecl DrumvelTest_DropConnection(IMmClientSession* session, uint32_t failedAttempts);

// A roster change for this object's sink only, as the hub would announce it.
struct DrumvelTestRosterEntry {
    uint32_t nodeId;
    uint32_t ticketUserId;
    uint32_t ticketSiteId;
    uint32_t userId;
    const char* name;  // UTF-8, may be null
    uint32_t role;
};
DRUMVEL_API int32_t __cdecl DrumvelTest_InjectRoster(IMmClientSession* session, int32_t action,
                                                     const DrumvelTestRosterEntry* entries, uint32_t count);

// How the in-process hub's telephony service answers the call requests
// (PDU 174) that come after this call: one answer per request, in order, the
// last one repeating; null or "" accepts every call at once (the default).
//   accept[=text]       result 0 with the caller's call model; the call-in
//                       text is the caller's node id in decimal unless given
//   refuse[=code]       result code, not 0 (5 unless given)
//   wrong-model[=text]  result 0 with the other call model
//   none                no answer
// Each answer may end in @ms to come that many milliseconds late, e.g.
// "accept@500", "refuse=7", "none", "accept=1234,refuse@200". The answer, a
// PDU 253, goes to the caller alone. DrumvelHub.exe takes the same script as
// --call-script or DRUMVEL_CALL_SCRIPT. DV_ERROR_ARGUMENT for a malformed
// script, which changes nothing.
DRUMVEL_API int32_t __cdecl DrumvelTest_ScriptCallService(const char* script);
}
