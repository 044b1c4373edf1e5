// A session object's link to the hub: TCP to DrumvelHub.exe (CDvTcpLink) or
// a connection of the in-process hub (CDvInProcessLink). A link lives for
// one connection; each carries a generation number that tags its reports,
// so the session can tell a stale report from a current one.
#pragma once

#include "DvFrame.h"
#include "DvMessages.h"

#include <cstdint>

namespace dv {

// Where a link reports, on whatever thread it runs (the TCP reader thread,
// the thread that sent a frame to the in-process hub, or that hub's
// late-answer thread). Reports must not call back into the link.
class IDvLinkSink
{
public:
    virtual void OnLinkFrame(uint32_t generation, DvFrame&& frame) = 0;
    // The link ended; neverOpened when it never reached the hub.
    virtual void OnLinkClosed(uint32_t generation, bool neverOpened) = 0;

protected:
    ~IDvLinkSink() = default;
};

class IDvLink
{
public:
    virtual ~IDvLink() = default;
    // Reaches the hub and hands it joinFrame first; the outcome comes as
    // reports. Called once.
    virtual void Open(const Bytes& joinFrame) = 0;
    // One frame to the hub, from any thread; false when the link is not up.
    virtual bool Send(const Bytes& frame) = 0;
    // Ends the link; once it returns no report of this link follows. Not on
    // a thread that is making a report of this link.
    virtual void Close() = 0;
};

} // namespace dv
