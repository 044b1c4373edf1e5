/*
 * Runs the calls in order, rereading the lock-guarded flag before each.
 */
#include "HostLine.h"

void CHostLine::Deliver(const std::vector<Call>& calls)
{
    for (const Call& call : calls) {
        if (!IsOpen())
            return;
        // The lock is free here, so a call may Close().
        call();
    }
}

void CHostLine::Close()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_open = false;
}

bool CHostLine::IsOpen()
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_open;
}
