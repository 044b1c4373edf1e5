// select() watches every connection at once; room for more than Winsock's
// default 64 sockets.
#define FD_SETSIZE 256

#include "DvHubServer.h"

#include "DvTrace.h"

#include <algorithm>
#include <vector>

namespace dv {

namespace {

// The listener sits in the readable set beside the connections, so at most 251 of the 256 slots
// are used. Winsock's FD_SET silently drops a socket that no longer fits, so this limit has to
// stay below FD_SETSIZE.
constexpr size_t kMaxConnections = 250;
// Unsent bytes a connection may hold before the hub gives up on it.
constexpr size_t kMaxPending = 8u << 20;

} // namespace

// m_hub gets this object while m_connections, declared after it, is not yet constructed; the hub's
// constructor must therefore not call Send.
CDvHubServer::CDvHubServer() : m_hub(*this)
{
}

CDvHubServer::~CDvHubServer()
{
    // This body runs before any member is destroyed, so the sockets close while m_winsock still
    // exists. The hub is not told of these closings.
    for (auto& entry : m_connections)
        closesocket(entry.second.socket);
    if (m_listener != INVALID_SOCKET)
        closesocket(m_listener);
}

bool CDvHubServer::Listen(uint16_t port)
{
    if (!m_winsock.Started())
        return false;
    m_listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (m_listener == INVALID_SOCKET)
        return false;
    sockaddr_in address = LoopbackAddress(port);
    int length = sizeof address;
    u_long nonBlocking = 1;
    // The listener is non-blocking because a client can vanish between select and accept, and a
    // blocking accept would then stall every connection. With port 0 the system picks the port,
    // and getsockname is what finds it out.
    if (bind(m_listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, SOMAXCONN) != 0 || ioctlsocket(m_listener, FIONBIO, &nonBlocking) != 0 ||
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        Trace(0, "hub: cannot listen on 127.0.0.1:%u (%d)", port, WSAGetLastError());
        return false;
    }
    m_port = ntohs(address.sin_port);
    Trace(1, "hub: listening on 127.0.0.1:%u", m_port);
    return true;
}

void CDvHubServer::Run(const std::atomic<bool>& stop)
{
    // select overwrites both sets with the sockets that are ready, so they are rebuilt on each
    // pass. A connection is watched for writing only while it has unsent bytes; an idle socket is
    // nearly always writable and would make select return at once.
    while (!stop) {
        fd_set readable, writable;
        FD_ZERO(&readable);
        FD_ZERO(&writable);
        FD_SET(m_listener, &readable);
        for (auto& [id, connection] : m_connections) {
            FD_SET(connection.socket, &readable);
            if (connection.pending.size() > connection.sent)
                FD_SET(connection.socket, &writable);
        }
        timeval wait = {0, static_cast<long>(WaitMicroseconds())};
        // Winsock ignores the first argument. After a failure the sets tell nothing, so the pass
        // is dropped, and the short sleep keeps a lasting error from spinning the loop.
        if (select(0, &readable, &writable, nullptr, &wait) == SOCKET_ERROR) {
            Trace(0, "hub: select failed (%d)", WSAGetLastError());
            Sleep(50);
            continue;
        }
        if (FD_ISSET(m_listener, &readable))
            Accept();
        // A connection just accepted is in this list but in neither set, so it is first read on
        // the next pass.
        std::vector<uint32_t> ids;
        for (auto& entry : m_connections)
            ids.push_back(entry.first);
        for (uint32_t id : ids) {
            // Read and Flush only mark a connection as closing; entries are erased in CloseMarked
            // alone. The id is therefore still in the map, and the reference holds while the hub
            // calls back into Send.
            Connection& connection = m_connections[id];
            if (!connection.closing && FD_ISSET(connection.socket, &readable))
                Read(id, connection);
            if (!connection.closing && FD_ISSET(connection.socket, &writable))
                Flush(id, connection);
        }
        m_hub.RunDue(CDvHub::Clock::now());
        // This comes after the reads and RunDue, so connections that either of them marked are
        // closed in the same pass.
        CloseMarked();
    }
}

// At most the loop's 200 ms, less when a late call result falls due sooner.
long long CDvHubServer::WaitMicroseconds() const
{
    constexpr long long kLoop = 200 * 1000;
    CDvHub::Clock::time_point due;
    if (!m_hub.NextDue(&due))
        return kLoop;
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(due - CDvHub::Clock::now()).count();
    // A result due in 30 ms gives 30000, one due in 3 s gives 200000, and one overdue gives 0,
    // which makes select poll. The cap also keeps the value below the one second that timeval's
    // microseconds may hold.
    return left < 0 ? 0 : std::min(left, kLoop);
}

void CDvHubServer::Send(uint32_t id, const Bytes& frame)
{
    auto found = m_connections.find(id);
    if (found == m_connections.end() || found->second.closing)
        return;
    Connection& connection = found->second;
    // New frames queue behind the unsent rest of older ones, so the byte order holds even when an
    // earlier send stopped in mid-frame.
    connection.pending.insert(connection.pending.end(), frame.begin(), frame.end());
    if (connection.pending.size() - connection.sent > kMaxPending) {
        Trace(0, "hub: connection %u does not take its frames; closing it", id);
        // Send can run inside the hub's handling of another connection, so it only marks this one;
        // later frames for it are dropped.
        connection.closing = true;
        return;
    }
    Flush(id, connection);
}

void CDvHubServer::Accept()
{
    SOCKET s = accept(m_listener, nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return;
    // The socket is accepted before it is refused; left in the backlog, it would keep the listener
    // readable and select would return at once on every pass.
    if (m_connections.size() >= kMaxConnections) {
        Trace(0, "hub: %u connections already; refusing another", static_cast<unsigned>(m_connections.size()));
        closesocket(s);
        return;
    }
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    // Without this, small frames could be held back to be merged with later ones.
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    uint32_t id = ++m_nextId;
    m_connections[id].socket = s;
    Trace(1, "hub: connection %u accepted", id);
}

void CDvHubServer::Read(uint32_t id, Connection& connection)
{
    uint8_t buffer[64 * 1024];
    // One recv per pass gives the other connections their turn; bytes left over make select report
    // the socket again.
    int received = recv(connection.socket, reinterpret_cast<char*>(buffer), sizeof buffer, 0);
    if (received > 0) {
        if (!m_hub.OnBytes(id, buffer, static_cast<size_t>(received)))
            connection.closing = true;
        return;
    }
    if (received == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK)
        return;
    // Reached when the peer has shut down its side (0 bytes) or on a real error.
    connection.closing = true;
}

void CDvHubServer::Flush(uint32_t id, Connection& connection)
{
    while (connection.sent < connection.pending.size()) {
        size_t left = connection.pending.size() - connection.sent;
        // 150000 unsent bytes go out as 65536, 65536 and 18928 if the socket takes each chunk
        // whole; after a shorter send the loop goes on from where it stopped.
        int chunk = left > 0x10000 ? 0x10000 : static_cast<int>(left);
        int sent = send(connection.socket, reinterpret_cast<const char*>(connection.pending.data() + connection.sent),
                        chunk, 0);
        if (sent == SOCKET_ERROR) {
            if (WSAGetLastError() != WSAEWOULDBLOCK) {
                Trace(1, "hub: connection %u failed while sending (%d)", id, WSAGetLastError());
                connection.closing = true;
            }
            // On WSAEWOULDBLOCK the rest stays in pending, and Run calls again once the socket is
            // writable.
            return;
        }
        connection.sent += static_cast<size_t>(sent);
    }
    // Both are reset together, since sent must not exceed pending.size(): their difference is
    // unsigned.
    connection.pending.clear();
    connection.sent = 0;
}

void CDvHubServer::CloseMarked()
{
    // Closing one connection makes its member leave, which may mark others.
    for (;;) {
        // The search starts afresh each round because OnClosed may mark a connection that was
        // already passed. Each round erases one entry, so it ends.
        auto marked = m_connections.end();
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if (it->second.closing) {
                marked = it;
                break;
            }
        }
        if (marked == m_connections.end())
            return;
        uint32_t id = marked->first;
        closesocket(marked->second.socket);
        // The entry goes before the hub is told, so a frame the hub sends to this id meanwhile
        // finds no connection. The id is copied first because erasing invalidates the iterator.
        m_connections.erase(marked);
        Trace(1, "hub: connection %u closed", id);
        m_hub.OnClosed(id);
    }
}

} // namespace dv
