// The in-process hub for unit tests: one CDvHub per process, shared by every
// session object made in in-process mode. m_lock guards the hub and the
// table of links; the hub's frames are delivered to the links under it, and
// the links only queue them (IDvLinkSink), so nothing re-enters the hub.
//
// Late call results are sent by a thread of the hub's own, started when one
// waits and ending when none is left. It holds a reference to this library
// while it runs, so the library is not unloaded under it (and never waits
// for it under the loader lock).
#pragma once

#include "DvHub.h"
#include "DvLink.h"

#include <windows.h>

#include <map>
#include <mutex>
#include <string>

namespace dv {

class CDvInProcessLink;

class CDvInProcessHub : private IDvHubOutput
{
public:
    static CDvInProcessHub& Instance();

    uint32_t Attach(CDvInProcessLink* link);
    // The connection ends; its member, if any, leaves as a vanished one.
    void Detach(uint32_t connection);
    // False when the connection is no longer attached.
    bool Receive(uint32_t connection, const Bytes& frame);
    // How the telephony service answers from now on; false for a malformed
    // script, which changes nothing.
    bool ScriptCalls(const std::string& script);

private:
    CDvInProcessHub();
    ~CDvInProcessHub();
    void Send(uint32_t connection, const Bytes& frame) override;
    void DetachLocked(uint32_t connection);
    void WatchLateAnswersLocked();
    static DWORD WINAPI LateAnswerThread(void* module);
    // Sends what is due; the time to wait for the next, or false when none waits.
    bool RunDue(DWORD* waitMs);

    std::mutex m_lock;
    CDvHub m_hub;
    std::map<uint32_t, CDvInProcessLink*> m_links;
    uint32_t m_nextConnection = 0;
    HANDLE m_wake = nullptr;       // set when an answer is made late
    bool m_watching = false;       // the late-answer thread runs
};

// One connection of the in-process hub. Frames from the hub arrive under the
// hub's lock and are cut by the link's own frame stream, so they pass the
// same checks as frames from a socket.
class CDvInProcessLink : public IDvLink
{
public:
    CDvInProcessLink(IDvLinkSink& sink, uint32_t generation) : m_sink(sink), m_generation(generation) {}
    ~CDvInProcessLink() override { Close(); }

    void Open(const Bytes& joinFrame) override;
    bool Send(const Bytes& frame) override;
    void Close() override;

    // Called by the hub, under its lock.
    void Deliver(const Bytes& frame);
    void Closed();

private:
    IDvLinkSink& m_sink;
    const uint32_t m_generation;
    uint32_t m_connection = 0;
    CDvFrameStream m_stream;
};

} // namespace dv
