// Loopback TCP helpers shared by the hub server and the session objects'
// TCP link. Winsock must be started (CDvWinsock) while they are used.
#pragma once

#include <winsock2.h>

#include <cstddef>
#include <cstdint>

namespace dv {

// Keeps Winsock started while it lives (Winsock counts the starts).
class CDvWinsock
{
public:
    CDvWinsock();
    ~CDvWinsock();
    CDvWinsock(const CDvWinsock&) = delete;
    CDvWinsock& operator=(const CDvWinsock&) = delete;
    bool Started() const { return m_started; }

private:
    bool m_started;
};

sockaddr_in LoopbackAddress(uint16_t port);
// A blocking socket connected to 127.0.0.1:port, or INVALID_SOCKET.
SOCKET ConnectLoopback(uint16_t port);
// Sends every byte on a blocking socket; false when the link failed.
bool SendAll(SOCKET socket, const uint8_t* data, size_t length);

} // namespace dv
