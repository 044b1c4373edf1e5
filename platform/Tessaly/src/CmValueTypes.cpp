// The framework's own members of its value types: those a user of the
// headers only calls.
#include "CmMessageBlock.h"
#include "CmT120TraceTypes.h"
#include "CmThread.h"

tick_type::tick_type() : m_dwTick(GetTickCount()) {}

CCmMutexThreadBase::CCmMutexThreadBase()
{
    InitializeCriticalSection(&m_Lock);
}

CCmMutexThreadBase::~CCmMutexThreadBase()
{
    DeleteCriticalSection(&m_Lock);
}

CCmDataBlockNoMalloc::CCmDataBlockNoMalloc(char* data, uint32_t length) : m_pBasePtr(data), m_dwLength(length) {}

CCmSignalStop::CCmSignalStop(ACmThread* thread) : m_pThread(thread) {}
