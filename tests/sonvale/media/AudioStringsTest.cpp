/*
 * Pins down the size rules of the string helpers: sizes include the terminator, copy and append
 * cut the text but return the full length, and the converters refuse with -1 instead of cutting.
 */
#include "AudioStrings.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>

namespace {

TEST(CopyWideString, CopiesWhatFitsAndReturnsTheSourceLength)
{
    wchar_t buffer[8];
    std::wmemset(buffer, L'#', 8);
    // Size 4 keeps three characters and the terminator; the result 6 is not below 4, which tells
    // the caller of the cut.
    EXPECT_EQ(6u, CopyWideString(buffer, L"abcdef", 4));
    EXPECT_EQ(std::wstring(L"abc"), buffer);
    EXPECT_EQ(L'#', buffer[4]);

    EXPECT_EQ(6u, CopyWideString(buffer, L"abcdef", 7));
    EXPECT_EQ(std::wstring(L"abcdef"), buffer);
}

TEST(CopyWideString, SizeZeroWritesNothing)
{
    wchar_t buffer[2] = {L'#', L'#'};
    EXPECT_EQ(6u, CopyWideString(buffer, L"abcdef", 0));
    EXPECT_EQ(L'#', buffer[0]);
}

TEST(AppendWideString, AppendsWhatFitsAndReturnsTheLengthItTried)
{
    wchar_t buffer[8] = L"ab";
    // 2 + 5 = 7 characters were wanted, but size 6 holds five and the terminator.
    EXPECT_EQ(7u, AppendWideString(buffer, L"cdefg", 6));
    EXPECT_EQ(std::wstring(L"abcde"), buffer);
    wchar_t room[16] = L"ab";
    EXPECT_EQ(5u, AppendWideString(room, L"cde", 16));
    EXPECT_EQ(std::wstring(L"abcde"), room);
}

TEST(AppendWideString, UnterminatedDestinationIsLeftAlone)
{
    wchar_t buffer[4] = {L'w', L'x', L'y', L'z'};
    // With no terminator within the size, the size itself counts as the old length.
    EXPECT_EQ(4u + 3u, AppendWideString(buffer, L"abc", 4));
    EXPECT_EQ(L'z', buffer[3]);
}

TEST(WideToUtf8, RefusesRatherThanCuts)
{
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(-1, WideToUtf8(L"abc", buffer, 3));
    EXPECT_EQ('#', buffer[0]);
    EXPECT_EQ(4, WideToUtf8(L"abc", buffer, 4));
    EXPECT_STREQ("abc", buffer);
    // Two bytes for the one character, plus the terminator.
    EXPECT_EQ(3, WideToUtf8(L"\u00e9", buffer, 8));
    EXPECT_STREQ("\xc3\xa9", buffer);
    // A null text converts like an empty one.
    EXPECT_EQ(1, WideToUtf8(nullptr, buffer, 8));
}

TEST(AnsiToWide, RefusesRatherThanCuts)
{
    wchar_t buffer[4];
    buffer[0] = L'#';
    EXPECT_EQ(-1, AnsiToWide("abcd", buffer, 4));
    EXPECT_EQ(L'#', buffer[0]);
    EXPECT_EQ(4, AnsiToWide("abc", buffer, 4));
    EXPECT_EQ(std::wstring(L"abc"), buffer);
    EXPECT_EQ(1, AnsiToWide(nullptr, buffer, 4));
}

} // namespace
