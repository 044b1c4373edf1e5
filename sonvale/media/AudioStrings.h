// Bounded wide-string copy and append (the classic strlcpy/strlcat contract)
// and whole-or-nothing conversions between wide text, UTF-8 and ANSI.
#pragma once

#include <cstddef>

// Copies at most size - 1 characters and always terminates (size > 0).
// Returns the source length: a result of size or more means the copy was cut.
size_t CopyWideString(wchar_t* destination, const wchar_t* source, size_t size);

// Appends what fits behind the destination's text and terminates. Returns the
// length it tried to create; size + source length when the destination holds
// no terminator in its first size characters (then nothing changes).
size_t AppendWideString(wchar_t* destination, const wchar_t* source, size_t size);

// Convert including the terminator and return the count written (terminator
// included); -1 and nothing written when it does not fit; 1 for a null input.
int WideToUtf8(const wchar_t* text, char* buffer, int size);
int AnsiToWide(const char* text, wchar_t* buffer, int size);
