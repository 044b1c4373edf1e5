/*
 * Copies, appends and converts strings within fixed buffers. Copy and append cut what does not fit
 * and report the full length wanted; the conversions measure first and write only when the whole
 * result fits.
 */
#include "AudioStrings.h"

#include <windows.h>
#include <cwchar>

size_t CopyWideString(wchar_t* destination, const wchar_t* source, size_t size)
{
    size_t length = std::wcslen(source);
    if (size == 0)
        return length;
    // With size 4, hello is stored as hel and the result is 5, which tells the caller it was cut.
    size_t count = length < size - 1 ? length : size - 1;
    std::wmemcpy(destination, source, count);
    destination[count] = L'\0';
    return length;
}

size_t AppendWideString(wchar_t* destination, const wchar_t* source, size_t size)
{
    size_t sourceLength = std::wcslen(source);
    size_t used = 0;
    while (used < size && destination[used] != L'\0')
        ++used;
    if (used == size)
        return size + sourceLength;
    // With size 8, abcde plus xyz leaves room for 2, stores abcdexy and returns 8.
    size_t room = size - used - 1;
    size_t count = sourceLength < room ? sourceLength : room;
    std::wmemcpy(destination + used, source, count);
    destination[used + count] = L'\0';
    return used + sourceLength;
}

int WideToUtf8(const wchar_t* text, char* buffer, int size)
{
    if (!text)
        return 1;
    // A length of -1 makes the count include the terminator.
    int needed = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (needed <= 0 || size < needed || !buffer)
        return -1;
    return WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, size, nullptr, nullptr);
}

int AnsiToWide(const char* text, wchar_t* buffer, int size)
{
    if (!text)
        return 1;
    int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (needed <= 0 || size < needed || !buffer)
        return -1;
    return MultiByteToWideChar(CP_ACP, 0, text, -1, buffer, size);
}
