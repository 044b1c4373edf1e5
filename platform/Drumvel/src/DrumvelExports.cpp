// The session library's entry points, found by name, and its test hooks.
// The table of live session objects lets both refuse a pointer they did not
// hand out; g_liveLock guards it.
#include "DrumvelDefs.h"
#include "DrumvelSession.h"
#include "DrumvelTestHooks.h"
#include "DvInProcessHub.h"
#include "DvTrace.h"
#include "MmClientSessionImpl.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <mutex>
#include <set>

namespace {

std::mutex g_liveLock;
std::set<IMmClientSession*> g_live;

// work (the live object) under the table's lock, so that no destroy can
// free the object meanwhile; failed when the object is not live.
template <class Result, class Work>
Result WithLive(IMmClientSession* session, Result failed, Work work)
{
    std::lock_guard<std::mutex> guard(g_liveLock);
    if (!g_live.count(session))
        return failed;
    return work(static_cast<CMmClientSessionImpl*>(session));
}

CMmClientSessionImpl::Mode ModeFromEnvironment()
{
    wchar_t value[16] = {};
    DWORD length = GetEnvironmentVariableW(kDrumvelModeVariable, value, 16);
    bool inProcess = length > 0 && length < 16 && std::wcscmp(value, L"inproc") == 0;
    return inProcess ? CMmClientSessionImpl::Mode::IN_PROCESS : CMmClientSessionImpl::Mode::TCP;
}

// The port the environment names, or 0 to keep the join's port.
uint16_t PortFromEnvironment()
{
    wchar_t value[16] = {};
    DWORD length = GetEnvironmentVariableW(kDrumvelHubPortVariable, value, 16);
    if (length == 0 || length >= 16)
        return 0;
    wchar_t* end = nullptr;
    long port = std::wcstol(value, &end, 10);
    return (*end == L'\0' && port > 0 && port <= 65535) ? static_cast<uint16_t>(port) : 0;
}

} // namespace

extern "C" {

// MMCreateClientSession: a new session object whose sink calls come on the
// calling thread (its message loop must run), in *session; 0 when made.
// Fails with DV_ERROR_VERSION for another interface version,
// DV_ERROR_ARGUMENT for a null sink or out pointer, DV_ERROR_WRONG_THREAD
// when no window can be made on this thread; *session is then null.
// NOTES: the hub is chosen from the environment (DrumvelSession.h).
DRUMVEL_API int32_t __cdecl MMCreateClientSession(uint32_t version, IMmClientSessionSink* sink,
                                                  IMmClientSession** session)
{
    if (!session)
        return DV_ERROR_ARGUMENT;
    *session = nullptr;
    if (version != kMmSessionVersion) {
        dv::Trace(0, "MMCreateClientSession: interface version %u refused", version);
        return DV_ERROR_VERSION;
    }
    if (!sink)
        return DV_ERROR_ARGUMENT;
    CMmClientSessionImpl* made = CMmClientSessionImpl::Create(sink, ModeFromEnvironment(), PortFromEnvironment());
    if (!made)
        return DV_ERROR_WRONG_THREAD;
    std::lock_guard<std::mutex> guard(g_liveLock);
    g_live.insert(made);
    *session = made;
    return DV_OK;
}

// MMDestroyClientSession: ends the object's link (the hub sees it go) and
// frees it; *session becomes null. Fails with DV_ERROR_VERSION or, for a
// pointer this library did not hand out (or already freed),
// DV_ERROR_ARGUMENT, leaving *session as it was.
DRUMVEL_API int32_t __cdecl MMDestroyClientSession(uint32_t version, IMmClientSession** session)
{
    if (version != kMmSessionVersion)
        return DV_ERROR_VERSION;
    if (!session)
        return DV_ERROR_ARGUMENT;
    CMmClientSessionImpl* live = nullptr;
    {
        std::lock_guard<std::mutex> guard(g_liveLock);
        if (g_live.erase(*session))
            live = static_cast<CMmClientSessionImpl*>(*session);
    }
    if (!live)
        return DV_ERROR_ARGUMENT;
    live->Destroy();
    *session = nullptr;
    return DV_OK;
}

DRUMVEL_API int __cdecl DrumvelTest_GetCallLog(IMmClientSession* session, char* buffer, int size)
{
    std::string log;
    if (!WithLive(session, false, [&](CMmClientSessionImpl* live) {
            log = live->CallLog();
            return true;
        }))
        return -1;
    if (buffer && size > 0) {
        size_t copied = log.size() < static_cast<size_t>(size - 1) ? log.size() : static_cast<size_t>(size - 1);
        std::memcpy(buffer, log.data(), copied);
        buffer[copied] = '\0';
    }
    return static_cast<int>(log.size());
}

DRUMVEL_API int32_t __cdecl DrumvelTest_ClearCallLog(IMmClientSession* session)
{
    return WithLive(session, int32_t(DV_ERROR_ARGUMENT), [](CMmClientSessionImpl* live) {
        live->ClearCallLog();
        return int32_t(DV_OK);
    });
}

DRUMVEL_API int32_t __cdecl DrumvelTest_InjectLeave(IMmClientSession* session, int32_t result, uint32_t errorCode,
                                                    uint32_t reason)
{
    return WithLive(session, int32_t(DV_ERROR_ARGUMENT),
                    [&](CMmClientSessionImpl* live) { return live->InjectLeave(result, errorCode, reason); });
}

DRUMVEL_API int32_t __cdecl DrumvelTest_DropConnection(IMmClientSession* session, uint32_t failedAttempts)
{
    return WithLive(session, int32_t(DV_ERROR_ARGUMENT),
                    [&](CMmClientSessionImpl* live) { return live->DropConnection(failedAttempts); });
}

DRUMVEL_API int32_t __cdecl DrumvelTest_InjectRoster(IMmClientSession* session, int32_t action,
                                                     const DrumvelTestRosterEntry* entries, uint32_t count)
{
    return WithLive(session, int32_t(DV_ERROR_ARGUMENT),
                    [&](CMmClientSessionImpl* live) { return live->InjectRoster(action, entries, count); });
}

DRUMVEL_API int32_t __cdecl DrumvelTest_ScriptCallService(const char* script)
{
    return dv::CDvInProcessHub::Instance().ScriptCalls(script ? script : "") ? DV_OK : DV_ERROR_ARGUMENT;
}
}
