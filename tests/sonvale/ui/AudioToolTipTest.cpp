// The tooltip as a real window under the test display: its window, its text,
// where Show puts it next to the cursor, and what it paints.
#include "AudioToolTip.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// COLORREF holds its bytes as 0x00BBGGRR, so this is red FF, green FF and blue E0.
constexpr COLORREF kPaleYellow = 0xE0FFFF;

class ToolTipTest : public ::testing::Test
{
protected:
    // A failed ASSERT in SetUp skips the test body, so the tests use tip.m_hWnd without checking
    // it again.
    void SetUp() override { ASSERT_NE(nullptr, tip.Create()); }

    static void MoveCursor(int x, int y)
    {
        // The position is read back because the system keeps the cursor on the screen, and the
        // expected tip positions are worked out from x and y. An ASSERT here leaves only this
        // helper; the calling test goes on.
        ASSERT_TRUE(SetCursorPos(x, y));
        POINT at = {};
        GetCursorPos(&at);
        ASSERT_EQ(x, at.x);
        ASSERT_EQ(y, at.y);
    }
    RECT WindowRect() const
    {
        RECT rect = {};
        GetWindowRect(tip.m_hWnd, &rect);
        return rect;
    }
    // Paints the tip now and reads its pixels.
    COLORREF Pixel(int x, int y) const
    {
        // Sends the pending WM_PAINT at once. Without it GetPixel could read what was there before
        // the last change.
        UpdateWindow(tip.m_hWnd);
        HDC dc = GetDC(tip.m_hWnd);
        COLORREF colour = GetPixel(dc, x, y);
        ReleaseDC(tip.m_hWnd, dc);
        return colour;
    }
    // Pixels of the text area that are not background: where the text was drawn.
    std::string TextPixels() const
    {
        RECT client;
        GetClientRect(tip.m_hWnd, &client);
        std::string marks;
        // Starting at (4, 2) and stopping before the last column and row leaves out the frame and
        // the left and top margins. A client area of 100 by 20 gives 17 rows of 95 marks, joined
        // row by row without separators.
        for (int y = 2; y < client.bottom - 1; ++y)
            for (int x = 4; x < client.right - 1; ++x)
                marks += Pixel(x, y) == kPaleYellow ? '.' : '#';
        return marks;
    }

    CAudioToolTip tip;
};

TEST_F(ToolTipTest, WindowIsAHiddenTopMostToolWindowWithoutOwner)
{
    HWND window = tip.m_hWnd;
    // The mask keeps just the bits under test: WS_POPUP must be set, WS_VISIBLE and WS_CAPTION
    // must not. Other style bits are free to change.
    EXPECT_EQ(static_cast<LONG_PTR>(WS_POPUP), GetWindowLongPtrW(window, GWL_STYLE) & (WS_POPUP | WS_VISIBLE | WS_CAPTION));
    const LONG_PTR exStyle = GetWindowLongPtrW(window, GWL_EXSTYLE);
    EXPECT_EQ(static_cast<LONG_PTR>(WS_EX_TOPMOST | WS_EX_TOOLWINDOW), exStyle & (WS_EX_TOPMOST | WS_EX_TOOLWINDOW));
    EXPECT_EQ(nullptr, GetWindow(window, GW_OWNER));
    RECT rect = WindowRect();
    EXPECT_EQ(0, rect.left);
    EXPECT_EQ(0, rect.top);
    EXPECT_EQ(10, rect.right);
    EXPECT_EQ(10, rect.bottom);
    const ULONG_PTR classStyle = GetClassLongPtrW(window, GCL_STYLE);
    // Compared without a mask, so one class style more or less fails here.
    EXPECT_EQ(static_cast<ULONG_PTR>(CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS | CS_SAVEBITS), classStyle);
    EXPECT_EQ(0, tip.IsVisible());
}

TEST_F(ToolTipTest, SetTextKeepsACopyCutTo255Characters)
{
    struct Case {
        size_t length;
        // A length of 255 is the last one kept whole; 256 loses one character and 400 loses 145.
        size_t kept;
    } cases[] = {{0, 0}, {12, 12}, {255, 255}, {256, 255}, {400, 255}};
    for (const Case& c : cases) {
        std::wstring text(c.length, L'x');
        ASSERT_EQ(1, tip.SetText(text.c_str()));
        // Overwriting the source with the same length would show up as y in a tip that had stored
        // just the pointer.
        text.assign(text.size(), L'y'); // the tip holds its own copy
        ASSERT_NE(nullptr, tip.Text());
        EXPECT_EQ(std::wstring(c.kept, L'x'), tip.Text()) << "length " << c.length;
    }
    // Null is accepted and clears the text, with both measures falling to 0. An empty string
    // differs: the first case above still expects a non-null Text().
    EXPECT_EQ(1, tip.SetText(nullptr));
    EXPECT_EQ(nullptr, tip.Text());
    EXPECT_EQ(0, tip.GetTextWidth());
    EXPECT_EQ(0, tip.GetTextHeight());
}

TEST_F(ToolTipTest, ShowWithoutTextDoesNothing)
{
    tip.Show();
    EXPECT_EQ(0, tip.IsVisible());
    EXPECT_FALSE(IsWindowVisible(tip.m_hWnd));

    // Shown once, then the text goes: a second Show leaves the flag as it was.
    MoveCursor(200, 200);
    tip.SetText(L"VOIP Speaker");
    tip.Show();
    tip.SetText(nullptr);
    // Moves the tip away from where Show put it. With the cursor at (200, 200) a Show that did its
    // work would move it back to left 200, so a left edge still at 5 proves that it returned
    // early.
    SetWindowPos(tip.m_hWnd, nullptr, 5, 5, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    tip.Show();
    EXPECT_EQ(1, tip.IsVisible());
    EXPECT_EQ(5, WindowRect().left);
}

TEST_F(ToolTipTest, ShowPlacesTheTipNextToTheCursorInsideTheScreen)
{
    ASSERT_EQ(1, tip.SetText(L"VOIP Microphone Muted"));
    // The window is the measured text plus 8 across and 4 down.
    const int width = tip.GetTextWidth() + 8;
    const int height = tip.GetTextHeight() + 4;
    // Guards the expectations below, which would mean little if the text had measured as nothing.
    ASSERT_GT(tip.GetTextWidth(), 40);
    ASSERT_GT(tip.GetTextHeight(), 5);
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);

    struct Case {
        const char* where;
        int x, y;
        // Normally the tip starts at the cursor's x and 16 below it: 200 gives 216. On a screen
        // 600 high with a tip 17 high, y 567 gives top 583 and bottom 600, which still fits. At y
        // 590 the bottom would be 623, so the tip goes above: 590 - 17 - 16 = 557. Sideways it is
        // shifted left until its right edge meets the screen's.
        int left, top; // expected
    } cases[] = {
        {"middle", 300, 200, 300, 216},
        {"bottom: above the cursor", 300, screenHeight - 10, 300, screenHeight - 10 - height - 16},
        {"just fits below", 300, screenHeight - height - 16, 300, screenHeight - height},
        {"right edge", screenWidth - 5, 200, screenWidth - width, 216},
        {"bottom right corner", screenWidth - 1, screenHeight - 1, screenWidth - width,
         screenHeight - 1 - height - 16},
    };
    for (const Case& c : cases) {
        // Each case starts from a hidden tip, so the visibility checks below speak for this Show
        // and not for an earlier one.
        tip.Hide();
        MoveCursor(c.x, c.y);
        tip.Show();
        RECT rect = WindowRect();
        EXPECT_EQ(c.left, rect.left) << c.where;
        EXPECT_EQ(c.top, rect.top) << c.where;
        EXPECT_EQ(width, rect.right - rect.left) << c.where;
        EXPECT_EQ(height, rect.bottom - rect.top) << c.where;
        EXPECT_TRUE(IsWindowVisible(tip.m_hWnd)) << c.where;
        EXPECT_EQ(1, tip.IsVisible()) << c.where;
    }
}

TEST_F(ToolTipTest, ShowDoesNotTakeTheFocusAndHideHidesIt)
{
    HWND activeBefore = GetActiveWindow();
    MoveCursor(100, 100);
    tip.SetText(L"VOIP Speaker");
    tip.Show();
    EXPECT_TRUE(IsWindowVisible(tip.m_hWnd));
    // GetActiveWindow covers this thread's windows, GetForegroundWindow the whole desktop, so both
    // are asked.
    EXPECT_EQ(activeBefore, GetActiveWindow());
    EXPECT_NE(tip.m_hWnd, GetForegroundWindow());

    tip.Hide();
    EXPECT_EQ(0, tip.IsVisible());
    EXPECT_FALSE(IsWindowVisible(tip.m_hWnd));
}

TEST_F(ToolTipTest, PaintsAFramedPaleYellowBoxWithTheText)
{
    MoveCursor(100, 100);
    tip.SetText(L"VOIP Speaker");
    tip.Show();
    RECT client;
    GetClientRect(tip.m_hWnd, &client);
    EXPECT_EQ(RGB(0, 0, 0), Pixel(0, 0));
    // A client rectangle's right and bottom lie one past the last pixel, hence the - 1.
    EXPECT_EQ(RGB(0, 0, 0), Pixel(client.right - 1, client.bottom - 1));
    EXPECT_EQ(kPaleYellow, Pixel(1, 1));
    EXPECT_EQ(kPaleYellow, Pixel(3, client.bottom / 2)); // left of the text margin
    const std::string speaker = TextPixels();
    EXPECT_NE(std::string::npos, speaker.find('#'));

    // A new text while the tip is up is what it paints next, not the old one.
    tip.SetText(L"VOIP Speaker Muted");
    // TextPixels paints only if something is marked for repainting, so this also needs SetText to
    // invalidate the window.
    const std::string muted = TextPixels();
    EXPECT_NE(speaker, muted);
    EXPECT_NE(std::string::npos, muted.find('#'));
}

} // namespace
