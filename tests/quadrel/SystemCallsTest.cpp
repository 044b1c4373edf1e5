// Gestalt, string resources, monitor work areas and the load-time version check.
#include "CoreTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Puts the first character into the top byte, so "evnt" becomes 0x65766E74. The code must have
// four plain ASCII characters; shorter selectors are padded with spaces by the callers, as in "qd
// ".
uint32_t FourCC(const char* code)
{
    return static_cast<uint32_t>(code[0]) << 24 | static_cast<uint32_t>(code[1]) << 16 |
           static_cast<uint32_t>(code[2]) << 8 | static_cast<uint32_t>(code[3]);
}

TEST(GestaltTest, AnswersEachKnownSelector)
{
    const struct {
        const char* selector;
        int32_t response;
    } cases[] = {{"evnt", 1}, {"fpu ", 1}, {"fold", 0}, {"help", 0}, {"ppc ", 0}, {"rsrc", 0},
                 {"scri", 0}, {"fs  ", 6}, {"os  ", 8}, {"powr", 2}, {"proc", 4}, {"qd  ", 0x200}};
    for (const auto& c : cases) {
        // No case expects -77, so the selectors that answer 0 are shown to have written it.
        int32_t response = -77;
        EXPECT_EQ(0, Gestalt(FourCC(c.selector), &response)) << c.selector;
        EXPECT_EQ(c.response, response) << c.selector;
    }
    // Checks the helper itself against a fixed number, since the cases above all depend on its
    // byte order.
    EXPECT_EQ(0x65766E74u, FourCC("evnt"));
}

TEST(GestaltTest, ReportsTheVideoLibraryVersionForQuickTime)
{
    HMODULE video = LoadLibraryA("msvfw32.dll");
    ASSERT_NE(nullptr, video);
    // MAKEINTRESOURCEA(2) asks for the export by its ordinal, not by a name.
    auto version = reinterpret_cast<DWORD(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(video, MAKEINTRESOURCEA(2))));
    ASSERT_NE(nullptr, version);
    int32_t response = 0;
    EXPECT_EQ(0, Gestalt(FourCC("qtim"), &response));
    // Compared with a direct call to the same library, so the test holds for whatever version the
    // system has installed.
    EXPECT_EQ(static_cast<int32_t>(version()), response);
    EXPECT_NE(0, response);
    FreeLibrary(video);
}

TEST(GestaltTest, FailureCodes)
{
    int32_t response = 1234;
    // The failures differ in what they do to the response: this one keeps 1234, while an unknown
    // selector overwrites it with 0. A null response pointer is refused even for a selector that
    // is known.
    EXPECT_EQ(-5553, Gestalt(FourCC("a/ux"), &response));
    EXPECT_EQ(1234, response) << "'a/ux' leaves the response untouched";
    EXPECT_EQ(-5551, Gestalt(FourCC("zzzz"), &response));
    EXPECT_EQ(0, response);
    EXPECT_EQ(-114, Gestalt(FourCC("qd  "), nullptr));
}

TEST(LoadWinStringTest, CopiesAsMuchAsTheBufferHolds)
{
    // The size includes the terminator and the returned length does not. A size of 5 holds "Plot"
    // and returns 4; a size of 1 has room for the terminator alone and returns 0.
    const struct {
        UINT id;
        int size;
        int length;
        const char* text;
    } cases[] = {{49180, 256, 17, "Plotter/Digitizer"},
                 {49180, 5, 4, "Plot"},
                 {49180, 1, 0, ""},
                 {49182, 256, 8, " enabled"},
                 {49202, 256, 30, "Extra Small Dialog Font Weight"},
                 {49165, 256, 18, "Driver Error Patch"},
                 {49175, 256, 0, ""}};
    for (const auto& c : cases) {
        char buffer[256];
        // Filled with a visible character so that a missing terminator would show up in the string
        // comparison.
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(c.length, LoadWinString(c.id, buffer, c.size)) << c.id << "/" << c.size;
        EXPECT_STREQ(c.text, buffer) << c.id << "/" << c.size;
    }
}

TEST(LoadWinStringTest, RefusesMissingBuffersAndStrings)
{
    char buffer[8] = "keep";
    EXPECT_EQ(0, LoadWinString(49180, nullptr, 256));
    EXPECT_EQ(0, LoadWinString(49180, buffer, 0));
    EXPECT_EQ(0, LoadWinString(49180, buffer, -5));
    EXPECT_EQ(0, LoadWinString(12345, buffer, sizeof buffer));
    // One check for the three calls that were given this buffer: a refused call writes nothing,
    // not even a terminator.
    EXPECT_STREQ("keep", buffer);
}

TEST(MonitorTest, ASingleMonitorGivesTheSystemWorkArea)
{
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0));
    // The primary monitor has its top left corner at 0,0, so this point lies on it.
    // SPI_GETWORKAREA describes that same monitor, which is why the two rectangles can be
    // compared.
    POINT point{10, 10};
    RECT area{};
    EXPECT_NE(0, GetPointMonitorRect(&point, &area));
    EXPECT_TRUE(EqualRect(&work, &area));
    EXPECT_EQ(0, GetPointMonitorRect(nullptr, &area));
}

// The message boxes of start-up go to this recorder instead of the screen.
std::string g_message;
// Answers IDOK as if the user had closed the box, so the test does not wait for one. A null text
// is recorded as empty, because a std::string cannot be assigned from a null pointer.
int WINAPI RecordMessage(HWND, LPCSTR text, LPCSTR, UINT)
{
    g_message = text ? text : "";
    return IDOK;
}

TEST(VersionCheckTest, OnlyFileVersion9Point0Loads)
{
    HMODULE v91 = LoadLibraryA("QdVersion91.dll");
    HMODULE v905 = LoadLibraryA("QdVersion905.dll");
    ASSERT_NE(nullptr, v91);
    ASSERT_NE(nullptr, v905);
    EXPECT_FALSE(CheckOwnVersion(v91));
    EXPECT_TRUE(CheckOwnVersion(v905));
    // The test program has to pass the check as well, so it needs a version resource of its own
    // that the check accepts.
    EXPECT_TRUE(CheckOwnVersion(GetModuleHandleW(nullptr)));
    EXPECT_FALSE(CheckOwnVersion(GetModuleHandleA("Corbel.dll"))) << "no version resource";

    // Both globals are shared with the other tests in this process and are put back at the end.
    // The checks in between are EXPECT, so a failure there still reaches the restoring lines.
    auto saved = g_QdMessageBox;
    HMODULE savedModule = g_QuadrelModule;
    g_QdMessageBox = RecordMessage;
    g_message.clear();
    EXPECT_TRUE(QuadrelAttach(v905));
    EXPECT_EQ("", g_message);
    // Pairs with the attach that succeeded; the refused attach that follows has no detach.
    QuadrelDetach(v905);
    EXPECT_FALSE(QuadrelAttach(v91));
    EXPECT_EQ("The Macintosh Environment Support Library has incorrect version", g_message);
    g_QdMessageBox = saved;
    g_QuadrelModule = savedModule;
    FreeLibrary(v905);
    FreeLibrary(v91);
}

} // namespace
