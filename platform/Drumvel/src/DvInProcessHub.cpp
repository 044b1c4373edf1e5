#include "DvInProcessHub.h"

#include "DvTrace.h"

namespace dv {

CDvInProcessHub& CDvInProcessHub::Instance()
{
    static CDvInProcessHub hub;
    return hub;
}

CDvInProcessHub::CDvInProcessHub() : m_hub(*this)
{
}

uint32_t CDvInProcessHub::Attach(CDvInProcessLink* link)
{
    std::lock_guard<std::mutex> guard(m_lock);
    uint32_t connection = ++m_nextConnection;
    m_links[connection] = link;
    return connection;
}

void CDvInProcessHub::Detach(uint32_t connection)
{
    std::lock_guard<std::mutex> guard(m_lock);
    DetachLocked(connection);
}

void CDvInProcessHub::DetachLocked(uint32_t connection)
{
    if (m_links.erase(connection))
        m_hub.OnClosed(connection);
}

bool CDvInProcessHub::Receive(uint32_t connection, const Bytes& frame)
{
    std::lock_guard<std::mutex> guard(m_lock);
    auto found = m_links.find(connection);
    if (found == m_links.end())
        return false;
    if (m_hub.OnBytes(connection, frame.data(), frame.size()))
        return true;
    CDvInProcessLink* link = found->second;
    DetachLocked(connection);
    link->Closed();
    return false;
}

void CDvInProcessHub::Send(uint32_t connection, const Bytes& frame)
{
    auto found = m_links.find(connection);
    if (found != m_links.end())
        found->second->Deliver(frame);
}

void CDvInProcessLink::Open(const Bytes& joinFrame)
{
    m_connection = CDvInProcessHub::Instance().Attach(this);
    Send(joinFrame);
}

bool CDvInProcessLink::Send(const Bytes& frame)
{
    return m_connection != 0 && CDvInProcessHub::Instance().Receive(m_connection, frame);
}

void CDvInProcessLink::Close()
{
    if (m_connection != 0)
        CDvInProcessHub::Instance().Detach(m_connection);
}

void CDvInProcessLink::Deliver(const Bytes& frame)
{
    m_stream.Feed(frame.data(), frame.size());
    DvFrame next;
    CDvFrameStream::Result result;
    while ((result = m_stream.Next(&next)) == CDvFrameStream::FRAME)
        m_sink.OnLinkFrame(m_generation, std::move(next));
    if (result == CDvFrameStream::BROKEN)
        Trace(0, "the in-process hub sent a broken frame header");
}

void CDvInProcessLink::Closed()
{
    m_sink.OnLinkClosed(m_generation, false);
}

} // namespace dv
