// ANSI text helpers.
#include "Corbel.h"

#include <cctype>
#include <cstring>

CORBELAPI size_t CHTruncate(const char* source, char* destination, size_t size)
{
    if (!destination || size == 0)
        return 0;
    // One byte is kept for the terminator: "abcdef" into size 4 gives "abc" and returns 3.
    size_t length = source ? strnlen(source, size - 1) : 0;
    std::memcpy(destination, source, length);
    destination[length] = '\0';
    return length;
}

CORBELAPI char* CHCopyC(const char* source, char* destination)
{
    if (source && destination)
        std::strcpy(destination, source);
    return destination;
}

CORBELAPI char* CHSearchCharLeft(const char* text, char c)
{
    // Searching for '\0' finds the terminator, not null.
    return text ? const_cast<char*>(std::strchr(text, c)) : nullptr;
}

CORBELAPI char* CHSearchCharRight(const char* text, char c)
{
    return text ? const_cast<char*>(std::strrchr(text, c)) : nullptr;
}

CORBELAPI void CHtoLower(char* text)
{
    // tolower takes only unsigned char values or EOF, so a negative char has to be converted
    // first.
    for (; text && *text; ++text)
        *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
}

CORBELAPI int CHUnicode2ANSI(const wchar_t* text, int length, char* buffer, int size, int code, int, BOOL)
{
    if (!text || !buffer || size <= 0 || length == 0)
        return 0;
    UINT page = code == 0 ? CP_ACP : static_cast<UINT>(code);
    // With length -1 the terminator is converted and needs room too, so "abc" into 3 bytes fails
    // here and is handled below.
    int written = WideCharToMultiByte(page, 0, text, length, buffer, size, nullptr, nullptr);
    if (written == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER) {
        // Too long for the buffer: keep what fits, as the callers cut texts to their buffers.
        int units = length < 0 ? static_cast<int>(wcslen(text)) : length;
        // Drops one unit at a time until the rest fits, which never cuts a multi-byte character in
        // half. "abc" into 2 bytes fails with 3 units and succeeds with 2, giving "ab".
        for (written = 0; units > 0 && written == 0; --units)
            written = WideCharToMultiByte(page, 0, text, units, buffer, size, nullptr, nullptr);
    }
    // The terminator converted for length -1 is not part of the reported count.
    if (length < 0 && written > 0 && buffer[written - 1] == '\0')
        --written;
    return written;
}
