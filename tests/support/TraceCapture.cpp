/*
 * Registers the object as the trace hook's context, so the static callback can append each line to
 * it under a mutex. Readers get copies made under the same lock, and destruction clears the hook.
 */
#include "TraceCapture.h"

#include <TessalyTestHooks.h>

TraceCapture::TraceCapture()
{
    TessalySetTraceHook(&TraceCapture::OnLine, this);
}

TraceCapture::~TraceCapture()
{
    TessalySetTraceHook(nullptr, nullptr);
}

void __cdecl TraceCapture::OnLine(void* context, long level, const char* line)
{
    auto* self = static_cast<TraceCapture*>(context);
    std::lock_guard<std::mutex> guard(self->m_lock);
    self->m_lines.push_back({level, line});
}

std::vector<TraceLine> TraceCapture::Lines() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_lines;
}

std::vector<std::string> TraceCapture::Matching(const std::string& text) const
{
    std::vector<std::string> found;
    // Lines() takes the lock itself; holding it here as well would lock a non-recursive mutex
    // twice.
    for (const TraceLine& line : Lines())
        if (line.text.find(text) != std::string::npos)
            found.push_back(line.text);
    return found;
}

void TraceCapture::Clear()
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_lines.clear();
}
