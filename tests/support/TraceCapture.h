// Captures the lines the framework trace sink takes while the object lives.
#pragma once

#include <mutex>
#include <string>
#include <vector>

struct TraceLine {
    long level;
    std::string text;
};

class TraceCapture
{
public:
    TraceCapture();
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<TraceLine> Lines() const;
    // Lines containing the text.
    std::vector<std::string> Matching(const std::string& text) const;
    bool Contains(const std::string& text) const { return !Matching(text).empty(); }
    void Clear();

private:
    static void __cdecl OnLine(void* context, long level, const char* line);

    mutable std::mutex m_lock;
    std::vector<TraceLine> m_lines;
};
