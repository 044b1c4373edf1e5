// The framework's trace sink: one process-wide object that takes finished,
// NUL-terminated multibyte lines with a level, from any thread.
#pragma once

#include "TessalyDefs.h"
#include <cstddef>

class TESSALY_API CCmT120Trace
{
public:
    // Builds one line in a caller-owned buffer; text beyond the buffer is cut.
    class TESSALY_API Text_Formator
    {
    public:
        Text_Formator(char* buffer, size_t size);
        Text_Formator& operator<<(const char* text);
        Text_Formator& operator<<(long value);
        const char* text() const { return m_pBuffer; }
        size_t length() const { return m_nLength; }

    private:
        char* m_pBuffer;
        size_t m_nSize;
        size_t m_nLength;
    };

    static CCmT120Trace* instance();
    void trace_string(long level, const char* text);

private:
    CCmT120Trace() = default;
};
