// What a host of the session library may rely on besides IMmClientSession:
// its result and error codes, and the settings that choose its hub.
//
// A meeting runs through a hub: DrumvelHub.exe on loopback TCP, or, for unit
// tests, one hub inside the process (several session objects in one process
// then meet there). The mode is chosen when a session object is made:
//   DRUMVEL_MODE=inproc    the in-process hub; anything else or unset: TCP.
//   DRUMVEL_HUB_PORT=<n>   the hub's TCP port; it overrides the port given to
//                          the join. The hub reads the same variable (its
//                          --port argument wins), default 8800.
//   DRUMVEL_CALL_SCRIPT=<script>  how DrumvelHub.exe's telephony service
//                          answers call requests (its --call-script argument
//                          wins); the in-process hub takes its script from
//                          DrumvelTest_ScriptCallService (DrumvelTestHooks.h).
// The session object always dials 127.0.0.1: the server address given to the
// join is kept in the call log only.
#pragma once

#include <cstdint>

// Results of the IMmClientSession operations and of the two entry points.
// The operations only queue their request; the hub's answer comes through
// the sink.
enum DrumvelResult : int32_t {
    DV_OK = 0,
    DV_ERROR_VERSION = 1,       // interface version other than kMmSessionVersion
    DV_ERROR_ARGUMENT = 2,      // a null pointer, an unknown session object, data too long
    DV_ERROR_STATE = 3,         // a join while joining or joined; a leave or send while not joined
    DV_ERROR_NO_MEMORY = 4,
    DV_ERROR_NOT_SUPPORTED = 5, // a slot the stand-in does not serve (SubscribeChannel)
    DV_ERROR_WRONG_THREAD = 6,  // the session's thread has no message window
};

// Error codes handed to OnJoinSession and OnLeaveSession.
enum DrumvelSessionError : uint32_t {
    DV_SESSION_HUB_UNREACHABLE = 0xFDE9,   // the join found no hub; given up
    DV_SESSION_RECONNECTING = 0xFDEA,      // the link broke; the session library retries
    DV_SESSION_REFUSED = 0xFDEB,           // the hub refused the join (meeting key)
    DV_SESSION_GAVE_UP = 0xFDED,           // reconnecting failed too often; given up
};

// A session object whose link breaks tries to reach the hub again this often,
// this many times, before it gives up (DV_SESSION_GAVE_UP).
constexpr unsigned kDrumvelReconnectDelayMs = 200;
constexpr unsigned kDrumvelReconnectAttempts = 15;

constexpr uint16_t kDrumvelDefaultHubPort = 8800;
constexpr const wchar_t* kDrumvelModeVariable = L"DRUMVEL_MODE";
constexpr const wchar_t* kDrumvelHubPortVariable = L"DRUMVEL_HUB_PORT";
constexpr const wchar_t* kDrumvelCallScriptVariable = L"DRUMVEL_CALL_SCRIPT";
