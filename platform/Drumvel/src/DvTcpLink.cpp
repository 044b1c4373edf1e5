/*
 * Carries frames over a loopback socket with one reader thread per link. Open starts the thread,
 * Run connects and sends the join frame, and ReadUntilClosed hands each complete frame to the sink
 * until the link ends. Close stops the thread before it releases the socket.
 */
#include "DvTcpLink.h"

#include "DvTrace.h"

namespace dv {

CDvTcpLink::CDvTcpLink(IDvLinkSink& sink, uint32_t generation, uint16_t port)
    : m_sink(sink), m_generation(generation), m_port(port)
{
}

CDvTcpLink::~CDvTcpLink()
{
    Close();
}

void CDvTcpLink::Open(const Bytes& joinFrame)
{
    m_thread = std::thread(&CDvTcpLink::Run, this, joinFrame);
}

void CDvTcpLink::Run(Bytes joinFrame)
{
    SOCKET s = m_winsock.Started() ? ConnectLoopback(m_port) : INVALID_SOCKET;
    if (s == INVALID_SOCKET) {
        Trace(1, "no hub answers on 127.0.0.1:%u", m_port);
        m_sink.OnLinkClosed(m_generation, true);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // Close may have run while this thread was connecting and found no socket to shut down, so
        // the thread gives up here itself.
        if (m_closing) {
            closesocket(s);
            return;
        }
        m_socket = s;
    }
    Trace(1, "connected to the hub on 127.0.0.1:%u", m_port);
    if (!Send(joinFrame)) {
        m_sink.OnLinkClosed(m_generation, false);
        return;
    }
    ReadUntilClosed(s);
}

void CDvTcpLink::ReadUntilClosed(SOCKET s)
{
    CDvFrameStream stream;
    uint8_t buffer[16 * 1024];
    for (;;) {
        int received = recv(s, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
        if (received <= 0)
            break;
        stream.Feed(buffer, static_cast<size_t>(received));
        DvFrame frame;
        CDvFrameStream::Result result;
        while ((result = stream.Next(&frame)) == CDvFrameStream::FRAME)
            m_sink.OnLinkFrame(m_generation, std::move(frame));
        if (result == CDvFrameStream::BROKEN) {
            Trace(0, "the hub sent a broken frame header; dropping the link");
            break;
        }
    }
    bool closing;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        closing = m_closing;
    }
    // An end that Close asked for is not reported.
    if (!closing)
        m_sink.OnLinkClosed(m_generation, false);
}

bool CDvTcpLink::Send(const Bytes& frame)
{
    std::lock_guard<std::mutex> sending(m_sendLock);
    SOCKET s;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // m_lock is released before the send, so Close can still shut down the socket while
        // SendAll blocks.
        s = m_closing ? INVALID_SOCKET : m_socket;
    }
    return s != INVALID_SOCKET && SendAll(s, frame.data(), frame.size());
}

void CDvTcpLink::Close()
{
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_closing = true;
        // Wakes a blocked recv but keeps the handle valid; closing it before the join could let
        // its number be reused while the reader still uses it.
        if (m_socket != INVALID_SOCKET)
            shutdown(m_socket, SD_BOTH);
    }
    if (m_thread.joinable())
        m_thread.join();
    // Waits for a send under way; the two locks are taken in the same order as in Send.
    std::lock_guard<std::mutex> sending(m_sendLock);
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_socket != INVALID_SOCKET)
        closesocket(m_socket);
    m_socket = INVALID_SOCKET;
}

} // namespace dv
