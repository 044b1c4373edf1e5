// The progress dialog's drawing and text helpers.
#include "CoreTestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

// Checks the dialog's helpers by their visible results: the pixels of the progress bar, the text
// left in a shortened path, the position of a placed window, and the messages left in the queue
// after PrintAbortProc. The drawing is done in a PixelGrid and the other tests use plain windows
// or the thread's own queue, so no printer is needed. Only the abort procedure's test touches
// g_Job, which it saves and restores.
TEST(ProgressBlocksTest, WholeBlocksThenAPartialOneOnlyAtTheRightEdge)
{
    // A 40 x 10 area: inner 1..39 x 1..9, blocks of round(8 / 1.5) = 5 pixels with gaps of 2.
    const COLORREF caption = GetSysColor(COLOR_ACTIVECAPTION);
    // A COLORREF keeps red in its lowest byte, while the grid's pixels have it highest, so the
    // colour is put together anew.
    const uint32_t captionRgb = (GetRValue(caption) << 16) | (GetGValue(caption) << 8) | GetBValue(caption);
    // Blocks start every 5 + 2 = 7 pixels, at 1, 8, 15, 22, 29 and 36. At 20 the third block, 15
    // to 19, is missing altogether, not drawn in part. At 38 the sixth has room only for pixels 36
    // to 38.
    const struct {
        int filled;
        const char* row; // x = 0..39: '#' block colour, '.' untouched
    } cases[] = {{0, "........................................"},
                 {20, ".#####..#####..........................."},
                 {30, ".#####..#####..#####..#####............."},
                 {38, ".#####..#####..#####..#####..#####..###."}};
    for (const auto& c : cases) {
        PixelGrid grid(40, 10);
        DrawProgressBlocks(grid.Dc(), RECT{0, 0, 40, 10}, c.filled);
        std::string row;
        for (int x = 0; x < 40; ++x)
            row += grid.At(x, 5) == captionRgb ? '#' : '.';
        EXPECT_EQ(c.row, row) << "filled " << c.filled;
        EXPECT_NE(captionRgb, grid.At(2, 0)) << "the top edge stays clear";
    }
}

TEST(ShortenPathTest, TheShortenedTextFitsAndNeverRunsPastTheHostsString)
{
    HWND control = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 90, 20, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, control);
    HDC dc = GetDC(control);
    auto width = [&](const char* s) {
        SIZE size{};
        GetTextExtentPoint32A(dc, s, lstrlenA(s), &size);
        return size.cx;
    };
    const char* const inputs[] = {"c:\\ab\\cd\\ef\\gh\\ij\\kl\\report.ps", "c:\\i\\WWWWWWWWWWWWWWWWWWWWWWW.ps",
                                  "c:\\i\\j\\k\\WWWWWWWWWWWWWWWWWWWWW", "averyveryverylongfilenamewithoutfolders.ps",
                                  "short.ps", "x:\\a"};
    for (const char* input : inputs) {
        char buffer[128];
        // With the terminator at index length, the byte at length + 1 is the first one the host
        // does not own and must keep its '#'.
        std::memset(buffer, '#', sizeof buffer);
        std::strcpy(buffer, input);
        size_t length = std::strlen(input);
        ShortenPathToFit(control, buffer);
        EXPECT_LE(std::strlen(buffer), length) << input;
        EXPECT_EQ('#', buffer[length + 1]) << "wrote past the string: " << input;
        // Shortening stops at 8 characters even if the text is still too wide, so "short.ps",
        // exactly 8 long, stays as it is at any width.
        if (width(input) > 90 && length > 8)
            EXPECT_TRUE(width(buffer) <= 90 || std::strlen(buffer) <= 8) << input << " -> " << buffer;
        else
            EXPECT_STREQ(input, buffer);
    }
    char path[] = "c:\\ab\\cd\\ef\\gh\\ij\\kl\\report.ps";
    ShortenPathToFit(control, path);
    EXPECT_EQ(0, std::strncmp(path, "c:\\...\\", 7)) << path;
    EXPECT_NE(nullptr, std::strstr(path, "report.ps")) << path;
    ReleaseDC(control, dc);
    DestroyWindow(control);
}

TEST(PlaceWindowTest, CentresOverTheLeftFourThirdsAtAFractionOfTheFreeHeight)
{
    HWND reference = CreateWindowExA(0, "STATIC", "", WS_POPUP, 100, 50, 1000, 300, nullptr, nullptr, nullptr, nullptr);
    HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 200, 60, nullptr, nullptr, nullptr, nullptr);
    PlaceWindowOver(window, reference, 1);
    RECT placed;
    GetWindowRect(window, &placed);
    EXPECT_EQ(0, placed.left) << "n of 1 leaves the window";
    PlaceWindowOver(window, reference, 3);
    GetWindowRect(window, &placed);
    // The reference is 300 high, so 300 * 4 / 3 = 400 of its 1000 pixels count: left is 100 + 100
    // = 200. The free height is 240, a third of it 80, so top is 130.
    EXPECT_EQ(100 + (400 - 200) / 2, placed.left) << "only the left 4:3 part of a wide reference counts";
    EXPECT_EQ(50 + (300 - 60) / 3, placed.top);
    EXPECT_EQ(200, placed.right - placed.left);
    DestroyWindow(window);
    DestroyWindow(reference);
}

TEST(PrintAbortProcTest, PumpsTheQueueButLeavesAQuitForTheHostsLoop)
{
    const PrintJob saved = g_Job;
    // An empty job has no dialog and no abort, so the procedure has no reason to return false.
    g_Job = PrintJob{};
    MSG msg;
    // Drains what earlier tests left, since the checks below rely on the exact contents of the
    // queue.
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // The system delivers a quit only after the posted messages. WM_APP would therefore come out
    // first below if the procedure had not pumped it.
    PostQuitMessage(7);
    PostThreadMessageA(GetCurrentThreadId(), WM_APP, 0, 0);
    EXPECT_TRUE(PrintAbortProc(nullptr, 0));
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(static_cast<UINT>(WM_QUIT), msg.message) << "the pending message was pumped, the quit kept";
    EXPECT_EQ(7u, msg.wParam);
    EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    g_Job = saved;
}

} // namespace
