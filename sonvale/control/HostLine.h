// CHostLine: the way a session callback's news reaches the host, the host
// sink's calls and the notifications posted to the host's window, once the
// callback has left the controller's gate.
//
// A callback that told the host from inside its gate made teardown wait for
// the host: a host that answers on its window thread and tears the
// controller down there, or takes a lock it holds around teardown, never
// lets the callback end. So a callback collects what it tells the host and
// hands it here when its work on the controller is done; teardown closes
// the line and does not wait for a call under way on it. The line is shared
// by the controller and each delivery, so a delivery outlives a controller
// deleted meanwhile and reads nothing of it.
//
// Threads: any. m_lock guards only the open flag; no call is made under it.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

class CHostLine
{
public:
    using Call = std::function<void()>;

    // Makes the calls in order while the line is open; once it is closed
    // (teardown began, perhaps inside one of them) the rest are dropped.
    void Deliver(const std::vector<Call>& calls);
    // From now on nothing more is delivered.
    void Close();
    bool IsOpen();

private:
    std::mutex m_lock;
    bool m_open = true;
};
