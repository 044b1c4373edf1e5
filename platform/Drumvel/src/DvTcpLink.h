// CDvTcpLink: a link to DrumvelHub.exe over loopback TCP. Its reader thread
// connects, sends the join frame, then cuts what arrives into frames and
// reports them; any thread may send. m_lock guards the socket handle and
// the closing flag; m_sendLock keeps whole frames from interleaving.
#pragma once

#include "DvLink.h"
#include "DvSocket.h"

#include <mutex>
#include <thread>

namespace dv {

class CDvTcpLink : public IDvLink
{
public:
    CDvTcpLink(IDvLinkSink& sink, uint32_t generation, uint16_t port);
    ~CDvTcpLink() override;

    void Open(const Bytes& joinFrame) override;
    bool Send(const Bytes& frame) override;
    void Close() override;

private:
    void Run(Bytes joinFrame);
    void ReadUntilClosed(SOCKET socket);

    IDvLinkSink& m_sink;
    const uint32_t m_generation;
    const uint16_t m_port;
    CDvWinsock m_winsock;
    std::thread m_thread;
    std::mutex m_lock;
    std::mutex m_sendLock;
    SOCKET m_socket = INVALID_SOCKET;
    bool m_closing = false;
};

} // namespace dv
