/*
 * Remembers the thread that constructs the guard; a check made on any other thread writes both ids
 * to the trace at level 0, then lets the caller carry on.
 */
#include "CmAtomicOperationT.h"
#include "CmT120Trace.h"

CCmEnsureSingleThread::CCmEnsureSingleThread() : m_ThreadIdOpen(GetCurrentThreadId())
{
}

void CCmEnsureSingleThread::EnsureSingleThread() const
{
    DWORD current = GetCurrentThreadId();
    if (current == m_ThreadIdOpen)
        return;
    char line[160];
    CCmT120Trace::Text_Formator text(line, sizeof line);
    text << "CCmEnsureSingleThread::EnsureSingleThread, m_ThreadIdOpen=" << static_cast<long>(m_ThreadIdOpen)
         << " current=" << static_cast<long>(current);
    CCmT120Trace::instance()->trace_string(0, text.text());
}
