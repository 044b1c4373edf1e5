// Trace sink of the framework stand-in. Lines go to the installed hook and,
// when the environment names one, to a file ("TESSALY_TRACE=<path>") or to
// standard error ("TESSALY_TRACE=stderr"). One lock serialises all output, so
// callers on any thread may trace without locks of their own.
#include "CmT120Trace.h"
#include "TessalyTestHooks.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex g_traceLock;
TessalyTraceHook g_hook = nullptr;
void* g_hookContext = nullptr;
FILE* g_file = nullptr;
bool g_fileChecked = false;

FILE* TraceFile()
{
    if (g_fileChecked)
        return g_file;
    g_fileChecked = true;
    const char* target = std::getenv("TESSALY_TRACE");
    if (!target || !*target)
        return nullptr;
    g_file = std::strcmp(target, "stderr") == 0 ? stderr : std::fopen(target, "a");
    return g_file;
}

} // namespace

CCmT120Trace::Text_Formator::Text_Formator(char* buffer, size_t size)
    : m_pBuffer(buffer), m_nSize(size), m_nLength(0)
{
    if (m_nSize)
        m_pBuffer[0] = '\0';
}

CCmT120Trace::Text_Formator& CCmT120Trace::Text_Formator::operator<<(const char* text)
{
    if (!text || m_nSize == 0)
        return *this;
    size_t room = m_nSize - 1 - m_nLength;
    size_t add = std::strlen(text);
    if (add > room)
        add = room;
    std::memcpy(m_pBuffer + m_nLength, text, add);
    m_nLength += add;
    m_pBuffer[m_nLength] = '\0';
    return *this;
}

CCmT120Trace::Text_Formator& CCmT120Trace::Text_Formator::operator<<(long value)
{
    char digits[24];
    std::snprintf(digits, sizeof digits, "%ld", value);
    return *this << digits;
}

CCmT120Trace* CCmT120Trace::instance()
{
    static CCmT120Trace theTrace;
    return &theTrace;
}

void CCmT120Trace::trace_string(long level, const char* text)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> guard(g_traceLock);
    if (g_hook)
        g_hook(g_hookContext, level, text);
    if (FILE* file = TraceFile()) {
        std::fprintf(file, "%s\n", text);
        std::fflush(file);
    }
}

TessalyTraceHook __cdecl TessalySetTraceHook(TessalyTraceHook hook, void* context)
{
    std::lock_guard<std::mutex> guard(g_traceLock);
    TessalyTraceHook previous = g_hook;
    g_hook = hook;
    g_hookContext = context;
    return previous;
}
