// The session library's session object and the sink through which it calls a
// controller back. Both are shared with the session library, which is built
// against this header; the slot order of each table is part of that contract.
#pragma once

#include "SonvaleDefs.h"

#include <cstdint>

// The interfaces use these types only through pointers, so declarations are enough here; code that
// looks inside the objects needs the full definitions.
class CMmRosterInfo;
class CMmChannelInfo;
struct StRecvStatus;
struct StPerfRept;

// Session options given to IMmClientSession::SetOption.
enum MmSessionOption : uint32_t {
    MM_SESSION_OPTION_CONNECT = 5,   // the host's connect option (u32)
    MM_SESSION_OPTION_BYTE = 14,
    MM_SESSION_OPTION_DWORD = 15,
    MM_SESSION_OPTION_LOCATION = 16, // UTF-8 text
};

// Kinds of the roster and channel changes the sink is told of.
enum : int32_t {
    // The values arrive as the int32_t action of OnRosterChanged and OnChannelChanged, hence the
    // fixed underlying type.
    MM_SESSION_CHANGE_ADD = 1,
    MM_SESSION_CHANGE_REMOVE = 2,
    MM_SESSION_CHANGE_MODIFY = 3,
};

// Interface classes: their only state is the table of operations, so copies
// copy nothing.
class SONVALE_CLASS_API IMmClientSession
{
public:
    IMmClientSession();
    IMmClientSession(const IMmClientSession&);
    IMmClientSession& operator=(const IMmClientSession&);

    // Each of the three byte buffers comes with its own length, so it may contain zero bytes. The
    // last three ids are all uint32_t: the compiler does not notice when two of them are swapped.
    virtual int32_t JoinSession(const char* serverAddress, uint16_t port, uint8_t encryption,
                                const uint8_t* ticket, uint32_t ticketLength,
                                const uint8_t* userData, uint32_t userDataLength,
                                const uint8_t* randomNumber, uint32_t randomLength,
                                uint32_t meetingKey, uint32_t siteId, uint32_t confId) = 0;
    // Takes the arguments of JoinSession with joinFlag and boSessionId placed between the user
    // data and the random number, not at the end.
    virtual int32_t JoinBoSession(const char* serverAddress, uint16_t port, uint8_t encryption,
                                  const uint8_t* ticket, uint32_t ticketLength,
                                  const uint8_t* userData, uint32_t userDataLength,
                                  uint32_t joinFlag, uint16_t boSessionId,
                                  const uint8_t* randomNumber, uint32_t randomLength,
                                  uint32_t meetingKey, uint32_t siteId, uint32_t confId) = 0;
    virtual int32_t LeaveSession(uint32_t sessionId, uint32_t reason) = 0;
    virtual int32_t JoinChannel(uint32_t userId, uint32_t channelId, uint32_t asSpeaker) = 0;
    virtual int32_t LeaveChannel(uint32_t userId, uint32_t channelId, uint32_t reason) = 0;
    // The length stands before the data here and in SendCommand, while the join calls put the
    // pointer first.
    virtual int32_t SendData(uint32_t channelId, uint32_t dataType, uint32_t reliable, uint32_t ordered,
                             uint32_t priority, uint32_t length, const uint8_t* data, uint32_t flags,
                             uint8_t level) = 0;
    virtual int32_t SubscribeChannel(uint32_t channelId, uint32_t subscribe) = 0;
    virtual int32_t SendCommand(uint32_t sessionId, uint32_t commandType, uint32_t length,
                                const uint8_t* data, uint32_t flags) = 0;
    // The status comes back through the pointer; the return value is separate from it.
    virtual int32_t GetSessionStatus(uint32_t sessionId, uint32_t* status) = 0;
    virtual int32_t ModifyUserRole(uint32_t userId, uint32_t role) = 0;
    // The pointer carries neither type nor size, so what it must point to follows from the code: a
    // u32 for MM_SESSION_OPTION_CONNECT, UTF-8 text for MM_SESSION_OPTION_LOCATION. A mismatch
    // still compiles.
    virtual int32_t SetOption(uint32_t code, const void* value) = 0;
    // Untyped as in SetOption: the caller has to bring storage that fits the code.
    virtual int32_t GetOption(uint32_t code, void* value) = 0;
};

class SONVALE_CLASS_API IMmClientSessionSink
{
public:
    IMmClientSessionSink();
    IMmClientSessionSink(const IMmClientSessionSink&);
    IMmClientSessionSink& operator=(const IMmClientSessionSink&);

    // Data flows the other way here: the handler sets *data and *length instead of receiving them.
    virtual void OnGetUserData(uint8_t** data, uint32_t* length) = 0;
    virtual void OnJoinSession(int32_t result, uint32_t errorCode, uint32_t sessionId, uint32_t userId) = 0;
    virtual void OnLeaveSession(int32_t result, uint32_t errorCode, uint32_t reason) = 0;
    // Pointer and count describe an array. Stepping through it needs the complete class, since the
    // element size is not known from this header.
    virtual void OnRosterChanged(int32_t action, CMmRosterInfo* roster, uint32_t count) = 0;
    virtual void OnUserDataChanged(uint32_t userId, uint32_t value) = 0;
    virtual void OnSessionOption(uint32_t code, uint32_t value) = 0;
    virtual void OnChannelChanged(int32_t action, CMmChannelInfo* channels, uint32_t count, uint32_t reason) = 0;
    virtual void OnChannelSubscribe(uint32_t channelId, uint32_t result) = 0;
    virtual void OnReceiveCommand(uint32_t senderId, uint32_t length, const uint8_t* data) = 0;
    // The length is signed here, unlike in OnReceiveCommand and OnChannelData, so a handler should
    // rule out a negative value before it converts it to an unsigned size.
    virtual void OnReceiveData(uint32_t channelId, uint32_t senderId, uint32_t dataType, uint32_t flags,
                               uint32_t sequence, uint32_t timestamp, int32_t length, const uint8_t* data) = 0;
    virtual void OnChannelData(uint32_t channelId, uint32_t senderId, uint32_t length, const uint8_t* data) = 0;
    virtual void OnSessionStatus(uint32_t sessionId, uint32_t status) = 0;
    virtual void OnSendRateCheck(uint32_t rate) = 0;
    // From here on the callbacks are not pure: a sink that leaves them out gets the empty bodies
    // below. Each still holds its slot in the table, so none may be moved or removed, even when no
    // sink overrides it.
    virtual void OnBandwidthAdjust(StRecvStatus*);
    virtual void OnDataPathSwitched(unsigned char);
    virtual void OnSendData();
    virtual void OnNotifyDataTransptType(unsigned char);
    virtual void OnPerfRept(const StPerfRept*);
};

#if defined(MM_DEFINE_SHARED_MEMBERS)

// These bodies are compiled only where MM_DEFINE_SHARED_MEMBERS is defined before the header is
// included; elsewhere just the declarations are seen.
MM_SHARED_INLINE IMmClientSession::IMmClientSession() {}
MM_SHARED_INLINE IMmClientSession::IMmClientSession(const IMmClientSession&) {}
// Returning without a copy is complete here, as there are no data members; assignment never
// changes which class's operations an object uses.
MM_SHARED_INLINE IMmClientSession& IMmClientSession::operator=(const IMmClientSession&) { return *this; }

MM_SHARED_INLINE IMmClientSessionSink::IMmClientSessionSink() {}
MM_SHARED_INLINE IMmClientSessionSink::IMmClientSessionSink(const IMmClientSessionSink&) {}
MM_SHARED_INLINE IMmClientSessionSink& IMmClientSessionSink::operator=(const IMmClientSessionSink&) { return *this; }
MM_SHARED_INLINE void IMmClientSessionSink::OnBandwidthAdjust(StRecvStatus*) {}
MM_SHARED_INLINE void IMmClientSessionSink::OnDataPathSwitched(unsigned char) {}
MM_SHARED_INLINE void IMmClientSessionSink::OnSendData() {}
MM_SHARED_INLINE void IMmClientSessionSink::OnNotifyDataTransptType(unsigned char) {}
MM_SHARED_INLINE void IMmClientSessionSink::OnPerfRept(const StPerfRept*) {}

#endif

// Entry points of the session library, found by name at run time. The first
// argument is the interface version the caller was built for.
constexpr uint32_t kMmSessionVersion = 8;
// A function looked up by name comes as an untyped address, so this typedef is what fixes
// arguments and calling convention, and it must match the library exactly. The new session is
// returned through the third argument. The sink is what the library calls back, so it has to
// outlive the session.
typedef int32_t(__cdecl* PFN_MMCreateClientSession)(uint32_t version, IMmClientSessionSink* sink,
                                                     IMmClientSession** session);
// Counterpart of the create function, and the way to end a session: IMmClientSession has no
// virtual destructor, so delete must not be used on the interface pointer. It takes the address of
// that pointer, not the pointer itself.
typedef int32_t(__cdecl* PFN_MMDestroyClientSession)(uint32_t version, IMmClientSession** session);
