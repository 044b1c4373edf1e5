#include "HostLine.h"

size_t CHostLine::Deliver(const std::vector<Call>& calls)
{
    size_t made = 0;
    for (const Call& call : calls) {
        if (!IsOpen())
            break;
        call();
        ++made;
    }
    return made;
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
