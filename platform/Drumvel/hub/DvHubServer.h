// CDvHubServer: DrumvelHub.exe's loop. It listens on loopback TCP, accepts
// session objects, feeds their bytes to one CDvHub and writes the hub's
// frames back, and sends the hub's late call results when they are due, all
// on the one thread that calls Run. Sockets are
// non-blocking; a connection whose unsent frames pile up beyond a limit, or
// whose framing breaks, is closed and its member leaves.
#pragma once

#include "DvHub.h"
#include "DvSocket.h"

#include <atomic>
#include <cstdint>
#include <map>

namespace dv {

class CDvHubServer : public IDvHubOutput
{
public:
    CDvHubServer();
    ~CDvHubServer();
    CDvHubServer(const CDvHubServer&) = delete;
    CDvHubServer& operator=(const CDvHubServer&) = delete;

    // Listens on 127.0.0.1:port (0: any free port); false when it cannot.
    bool Listen(uint16_t port);
    uint16_t Port() const { return m_port; }
    // Serves until stop becomes true; looks at it at least every 200 ms.
    void Run(const std::atomic<bool>& stop);
    void SetCallScript(std::vector<CallAnswer> script) { m_hub.SetCallScript(std::move(script)); }

    void Send(uint32_t connection, const Bytes& frame) override;

private:
    struct Connection {
        SOCKET socket = INVALID_SOCKET;
        Bytes pending;
        size_t sent = 0;
        bool closing = false;
    };

    void Accept();
    void Read(uint32_t id, Connection& connection);
    void Flush(uint32_t id, Connection& connection);
    void CloseMarked();
    long long WaitMicroseconds() const;

    CDvWinsock m_winsock;
    SOCKET m_listener = INVALID_SOCKET;
    uint16_t m_port = 0;
    CDvHub m_hub;
    std::map<uint32_t, Connection> m_connections;
    uint32_t m_nextId = 0;
};

} // namespace dv
