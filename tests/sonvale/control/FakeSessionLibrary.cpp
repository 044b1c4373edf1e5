// The tests' session library (FakeSessionLibrary.h). Its objects answer 0
// to every call and make no callbacks: the test plays the sink's side.
#include "FakeSessionLibrary.h"

#include <new>

namespace {

// Hands out session objects whose operations all ignore their arguments and end in Report, which
// passes the operation's name to g_observer and answers 0. The observer is one slot for the whole
// module, shared by all its sessions, and is not owned. A test therefore has to set it back to
// null before the observer goes away, or a later call or destroy would reach a dead object.
IFakeSessionObserver* g_observer = nullptr;

class CFakeSession final : public IMmClientSession
{
public:
    int32_t JoinSession(const char*, uint16_t, uint8_t, const uint8_t*, uint32_t, const uint8_t*, uint32_t,
                        const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        return Report("JoinSession");
    }
    int32_t JoinBoSession(const char*, uint16_t, uint8_t, const uint8_t*, uint32_t, const uint8_t*, uint32_t,
                          uint32_t, uint16_t, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t) override
    {
        return Report("JoinBoSession");
    }
    int32_t LeaveSession(uint32_t, uint32_t) override { return Report("LeaveSession"); }
    int32_t JoinChannel(uint32_t, uint32_t, uint32_t) override { return Report("JoinChannel"); }
    int32_t LeaveChannel(uint32_t, uint32_t, uint32_t) override { return Report("LeaveChannel"); }
    int32_t SendData(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, const uint8_t*, uint32_t,
                     uint8_t) override
    {
        return Report("SendData");
    }
    int32_t SubscribeChannel(uint32_t, uint32_t) override { return Report("SubscribeChannel"); }
    int32_t SendCommand(uint32_t, uint32_t, uint32_t, const uint8_t*, uint32_t) override
    {
        return Report("SendCommand");
    }
    int32_t GetSessionStatus(uint32_t, uint32_t*) override { return Report("GetSessionStatus"); }
    int32_t ModifyUserRole(uint32_t, uint32_t) override { return Report("ModifyUserRole"); }
    int32_t SetOption(uint32_t, const void*) override { return Report("SetOption"); }
    int32_t GetOption(uint32_t, void*) override { return Report("GetOption"); }

private:
    // Runs the observer on the caller's thread before the operation returns, so an observer that
    // blocks holds the caller up. Without an observer the call goes unreported and still answers
    // 0.
    int32_t Report(const char* operation)
    {
        if (g_observer)
            g_observer->OnCall(this, operation);
        return 0;
    }
};

} // namespace

extern "C" {

// Clears *session before the other checks, so a wrong version or a null sink (both 1) and a failed
// allocation (4) leave the caller with null. The sink is only tested, never kept.
__declspec(dllexport) int32_t __cdecl MMCreateClientSession(uint32_t version, IMmClientSessionSink* sink,
                                                           IMmClientSession** session)
{
    if (!session)
        return 2;
    *session = nullptr;
    if (version != kMmSessionVersion || !sink)
        return 1;
    *session = new (std::nothrow) CFakeSession;
    return *session ? 0 : 4;
}

#if !defined(FAKE_SESSION_LIBRARY_WITHOUT_DESTROY)
__declspec(dllexport) int32_t __cdecl MMDestroyClientSession(uint32_t version, IMmClientSession** session)
{
    if (version != kMmSessionVersion)
        return 1;
    if (!session || !*session)
        return 2;
    // Has to come before the delete, while the observer can still use the object.
    if (g_observer)
        g_observer->OnDestroy(*session);
    // Deletes through the concrete class, so the pointer must come from this library's
    // MMCreateClientSession. The caller's pointer is then cleared, and a second destroy through it
    // answers 2.
    delete static_cast<CFakeSession*>(*session);
    *session = nullptr;
    return 0;
}
#endif

__declspec(dllexport) void __cdecl FakeSessionLibrary_SetObserver(IFakeSessionObserver* observer)
{
    g_observer = observer;
}
}
