/*
 * Counts Winsock in and out for its users and gives them connected blocking streams to the local
 * machine, with a send loop that finishes whole buffers.
 */
#include "DvSocket.h"

namespace dv {

CDvWinsock::CDvWinsock()
{
    WSADATA data;
    m_started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

CDvWinsock::~CDvWinsock()
{
    // WSACleanup may only pair with a WSAStartup that succeeded.
    if (m_started)
        WSACleanup();
}

sockaddr_in LoopbackAddress(uint16_t port)
{
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

SOCKET ConnectLoopback(uint16_t port)
{
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return INVALID_SOCKET;
    sockaddr_in address = LoopbackAddress(port);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    // Turns off Nagle's delay so small frames leave at once; a failure here is ignored and the
    // link still works.
    BOOL noDelay = TRUE;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    return s;
}

bool SendAll(SOCKET socket, const uint8_t* data, size_t length)
{
    while (length > 0) {
        // send takes an int and may accept less than asked, so 150000 bytes go as 65536, 65536 and
        // 18928 at best.
        int chunk = length > 0x10000 ? 0x10000 : static_cast<int>(length);
        int sent = send(socket, reinterpret_cast<const char*>(data), chunk, 0);
        if (sent <= 0)
            return false;
        data += sent;
        length -= static_cast<size_t>(sent);
    }
    return true;
}

} // namespace dv
