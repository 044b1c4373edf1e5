// CMmClientSessionImpl: the session object that MMCreateClientSession hands
// out. Its operations turn into frames to the hub (DvMessages.h); what the
// hub answers, and every other call of the sink, reaches the sink on the
// thread that created the object, through CDvSinkWindow, never on a link's
// thread.
//
// Owned by whoever created it, until MMDestroyClientSession. The operations
// may come from any thread (the voice path sends from the engine's thread);
// m_lock guards the state, the ids, the link pointer, the join request and
// the call log. The sink, the user-data buffer and the reconnect count
// belong to the creating thread.
//
// Join, leave and reconnect, where the controllers leave it open:
// - A join is answered by OnJoinSession: 0 and the ids from the hub, or -1
//   with DV_SESSION_HUB_UNREACHABLE (no hub) or DV_SESSION_REFUSED.
// - The join user data is asked of the sink (OnGetUserData) each time the
//   object reaches the hub; the bytes given to the join serve when the
//   sink gives none. The sink's buffer stays the sink's.
// - A link that breaks while joined is told as OnLeaveSession(-1,
//   DV_SESSION_RECONNECTING, 0); the object then reconnects every
//   kDrumvelReconnectDelayMs. Each failed attempt is told as
//   OnJoinSession(-1, DV_SESSION_RECONNECTING, 0, 0); a rejoin as
//   OnJoinSession(0, ...) with a new user id; after kDrumvelReconnectAttempts
//   failures, OnJoinSession(-1, DV_SESSION_GAVE_UP, 0, 0).
// - A leave is answered by OnLeaveSession(0, 0, reason).
#pragma once

#include "DrumvelTestHooks.h"
#include "DvLink.h"
#include "DvSinkWindow.h"
#include "MmClientSession.h"

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

class CMmClientSessionImpl final : public IMmClientSession, private dv::IDvEventHandler
{
public:
    enum class Mode { TCP, IN_PROCESS };

    // A session object whose sink is called on the calling thread; null when
    // its window cannot be made. portOverride 0 keeps the join's port.
    static CMmClientSessionImpl* Create(IMmClientSessionSink* sink, Mode mode, uint16_t portOverride);
    // Ends the link and frees the object: at once on the creating thread
    // (after the sink call in progress, when called from one). From another
    // thread it waits, as a library that ends its threads does, until the
    // creating thread has freed it at its next message, a sink call under
    // way there ended first; that thread's message loop must run. The sink
    // is not called any more.
    void Destroy();

    int32_t JoinSession(const char* serverAddress, uint16_t port, uint8_t encryption, const uint8_t* ticket,
                        uint32_t ticketLength, const uint8_t* userData, uint32_t userDataLength,
                        const uint8_t* randomNumber, uint32_t randomLength, uint32_t meetingKey, uint32_t siteId,
                        uint32_t confId) override;
    int32_t JoinBoSession(const char* serverAddress, uint16_t port, uint8_t encryption, const uint8_t* ticket,
                          uint32_t ticketLength, const uint8_t* userData, uint32_t userDataLength,
                          uint32_t joinFlag, uint16_t boSessionId, const uint8_t* randomNumber,
                          uint32_t randomLength, uint32_t meetingKey, uint32_t siteId, uint32_t confId) override;
    int32_t LeaveSession(uint32_t sessionId, uint32_t reason) override;
    int32_t JoinChannel(uint32_t userId, uint32_t channelId, uint32_t asSpeaker) override;
    int32_t LeaveChannel(uint32_t userId, uint32_t channelId, uint32_t reason) override;
    int32_t SendData(uint32_t channelId, uint32_t dataType, uint32_t reliable, uint32_t ordered, uint32_t priority,
                     uint32_t length, const uint8_t* data, uint32_t flags, uint8_t level) override;
    int32_t SubscribeChannel(uint32_t channelId, uint32_t subscribe) override;
    int32_t SendCommand(uint32_t sessionId, uint32_t commandType, uint32_t length, const uint8_t* data,
                        uint32_t flags) override;
    int32_t GetSessionStatus(uint32_t sessionId, uint32_t* status) override;
    int32_t ModifyUserRole(uint32_t userId, uint32_t role) override;
    int32_t SetOption(uint32_t code, const void* value) override;
    int32_t GetOption(uint32_t code, void* value) override;

    // Test hooks (DrumvelTestHooks.h).
    std::string CallLog();
    void ClearCallLog();
    int32_t InjectLeave(int32_t result, uint32_t errorCode, uint32_t reason);
    int32_t DropConnection(uint32_t failedAttempts);
    int32_t InjectRoster(int32_t action, const DrumvelTestRosterEntry* entries, uint32_t count);

private:
    enum class State { IDLE, JOINING, JOINED, LEAVING, RECONNECT_WAIT };

    CMmClientSessionImpl(IMmClientSessionSink* sink, Mode mode, uint16_t portOverride);
    ~CMmClientSessionImpl();

    // Both joins: the arguments they share, and the request with the
    // breakout fields already set.
    int32_t RequestJoin(const char* serverAddress, uint16_t port, uint8_t encryption, const uint8_t* ticket,
                        uint32_t ticketLength, const uint8_t* userData, uint32_t userDataLength,
                        const uint8_t* randomNumber, uint32_t randomLength, uint32_t meetingKey, uint32_t siteId,
                        uint32_t confId, dv::JoinMsg&& request);
    void DestroyFromAnotherThread();
    // Sends a frame while joined; the operation's result.
    int32_t SendWhileJoined(const dv::Bytes& frame);
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void PostToSelf(dv::DvEvent::Kind kind, dv::DvFrame&& frame = dv::DvFrame());

    // Creating thread only.
    void OnEventsPosted() override;
    void OnTimer() override;
    // Runs sink-calling work; a Destroy from inside takes effect after it.
    template <class Work> void Dispatch(Work work);
    void Reconnect();
    void Handle(dv::DvEvent& event);
    void OpenLink();
    void CloseLink();
    void OnHubFrame(const dv::DvFrame& frame);
    void OnJoinResult(const dv::JoinResultMsg& msg);
    void OnLeaveResult(const dv::LeaveResultMsg& msg);
    void OnLinkClosed();
    void RetryLater();
    void SetState(State state);
    State GetState();

    std::atomic<IMmClientSessionSink*> m_pSink;
    const Mode m_mode;
    const uint16_t m_portOverride;
    dv::CDvSinkWindow m_window;

    std::mutex m_lock;
    State m_state = State::IDLE;
    uint32_t m_sessionId = 0;
    uint32_t m_userId = 0;
    uint32_t m_leaveReason = 0;
    uint32_t m_generation = 0;
    uint32_t m_failConnects = 0;
    uint16_t m_port = 0;
    dv::JoinMsg m_join;
    std::shared_ptr<dv::IDvLink> m_link;
    std::deque<std::string> m_log;

    uint8_t* m_pUserData = nullptr;  // the sink's buffer from its last OnGetUserData
    bool m_reconnecting = false;
    unsigned m_reconnectAttempts = 0;
    int m_dispatchDepth = 0;
    bool m_destroyPending = false;
    // Set by the destructor for a Destroy waiting on another thread.
    HANDLE m_freed = nullptr;
};
