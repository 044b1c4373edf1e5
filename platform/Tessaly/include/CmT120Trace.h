// The framework's trace sink: one process-wide object that takes finished,
// NUL-terminated multibyte lines with a level, from any thread.
#pragma once

#include "TessalyDefs.h"
#include <cstddef>

class TESSALY_API CCmT120Trace
{
public:
    // Builds one line in a caller-owned buffer; text beyond the buffer is cut.
    // A copy writes on into the same buffer from where the original stood.
    class Text_Formator
    {
    public:
        TESSALY_API Text_Formator(char* buffer, size_t size);
        CM_VALUE_API Text_Formator(const Text_Formator& other);
        CM_VALUE_API Text_Formator& operator=(const Text_Formator& other);
        TESSALY_API Text_Formator& operator<<(const char* text);
        TESSALY_API Text_Formator& operator<<(long value);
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

#if defined(CM_VALUE_DEFINE_MEMBERS)

CM_VALUE_INLINE CCmT120Trace::Text_Formator::Text_Formator(const Text_Formator& other)
    : m_pBuffer(other.m_pBuffer), m_nSize(other.m_nSize), m_nLength(other.m_nLength)
{
}

CM_VALUE_INLINE CCmT120Trace::Text_Formator& CCmT120Trace::Text_Formator::operator=(const Text_Formator& other)
{
    m_pBuffer = other.m_pBuffer;
    m_nSize = other.m_nSize;
    m_nLength = other.m_nLength;
    return *this;
}

#endif
