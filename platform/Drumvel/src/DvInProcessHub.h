// The in-process hub for unit tests: one CDvHub per process, shared by every
// session object made in in-process mode. m_lock guards the hub and the
// table of links; the hub's frames are delivered to the links under it, and
// the links only queue them (IDvLinkSink), so nothing re-enters the hub.
#pragma once

#include "DvHub.h"
#include "DvLink.h"

#include <map>
#include <mutex>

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

private:
    CDvInProcessHub();
    void Send(uint32_t connection, const Bytes& frame) override;
    void DetachLocked(uint32_t connection);

    std::mutex m_lock;
    CDvHub m_hub;
    std::map<uint32_t, CDvInProcessLink*> m_links;
    uint32_t m_nextConnection = 0;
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
