// The child-control holder over real controls in a real parent window.
#include "SimpleWnd.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh popup parent. Destroying it in TearDown takes its child controls along,
// so a test has to clean up by hand only when something else, such as a font, must outlive the
// control.
class SimpleWndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Never activated: Wine takes seconds to destroy a window that had the focus.
        parent = CreateWindowExW(WS_EX_NOACTIVATE, L"STATIC", L"", WS_POPUP, 10, 10, 300, 220, nullptr, nullptr,
                                 instance, nullptr);
        // A fatal failure here skips the test body, though TearDown still runs.
        ASSERT_NE(nullptr, parent);
        // IsWindowVisible also looks at the ancestors, so under a hidden parent the Show(1) checks
        // below would fail.
        ShowWindow(parent, SW_SHOWNOACTIVATE);
    }
    void TearDown() override { DestroyWindow(parent); }

    HINSTANCE instance = GetModuleHandleW(nullptr);
    HWND parent = nullptr;
};

TEST_F(SimpleWndTest, CreateNeedsAParentAndAnInstance)
{
    struct Case {
        const char* what;
        bool withParent, withInstance;
    } cases[] = {{"no parent", false, true}, {"no instance", true, false}};
    for (const Case& c : cases) {
        CSimpleWnd box;
        HWND made = box.Create(0, L"BUTTON", L"Mute", WS_CHILD | WS_VISIBLE, RECT{50, 70, 160, 100},
                               c.withParent ? parent : nullptr, 81, c.withInstance ? instance : nullptr, nullptr);
        EXPECT_EQ(nullptr, made) << c.what;
        EXPECT_EQ(nullptr, box.m_hWnd) << c.what;
    }
    // A null result alone would not show that no window was left behind, so look both for a child
    // of the parent and for a top-level window with the caption.
    EXPECT_EQ(nullptr, FindWindowExW(parent, nullptr, L"BUTTON", nullptr));
    EXPECT_EQ(nullptr, FindWindowW(L"BUTTON", L"Mute"));
}

TEST_F(SimpleWndTest, CreatesTheControlAtItsRectangleWithItsId)
{
    CSimpleWnd box;
    HWND made = box.Create(0, L"BUTTON", L"Mute", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, RECT{50, 70, 160, 100},
                           parent, 81, instance, nullptr);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(made, box.m_hWnd);
    EXPECT_EQ(parent, GetParent(made));
    EXPECT_EQ(81, GetDlgCtrlID(made));
    RECT rect;
    GetWindowRect(made, &rect);
    // GetWindowRect answers in screen coordinates. The borderless parent sits at 10,10, so a left
    // edge of 60 on the screen maps back to 50; the RECT is passed as two points.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(50, rect.left);
    EXPECT_EQ(70, rect.top);
    EXPECT_EQ(160, rect.right);
    EXPECT_EQ(100, rect.bottom);
    wchar_t text[16] = L"";
    GetWindowTextW(made, text, 16);
    EXPECT_STREQ(L"Mute", text);
}

TEST_F(SimpleWndTest, EnableFontAndShowReachTheControl)
{
    CSimpleWnd slider;
    ASSERT_NE(nullptr, slider.Create(0, L"BUTTON", L"", WS_CHILD | WS_VISIBLE, RECT{40, 20, 258, 70}, parent, 73,
                                     instance, nullptr));
    slider.EnableWindow(FALSE);
    EXPECT_FALSE(IsWindowEnabled(slider.m_hWnd));
    slider.EnableWindow(TRUE);
    EXPECT_TRUE(IsWindowEnabled(slider.m_hWnd));

    HFONT font = CreateFontW(15, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0x22, L"Tahoma");
    slider.SetFont(font, TRUE);
    EXPECT_EQ(reinterpret_cast<LRESULT>(font), SendMessageW(slider.m_hWnd, WM_GETFONT, 0, 0));

    // The rows build on each other: 2 and -1 each follow a 1, so the control is visible before
    // they have to hide it.
    struct Case {
        int show;
        bool visible;
    } cases[] = {{0, false}, {1, true}, {2, false}, {1, true}, {-1, false}};
    for (const Case& c : cases) {
        slider.Show(c.show);
        EXPECT_EQ(c.visible, IsWindowVisible(slider.m_hWnd) != 0) << "Show(" << c.show << ")";
    }
    // WM_SETFONT does not hand over the font, so the control goes first and the font it uses is
    // deleted after it.
    DestroyWindow(slider.m_hWnd);
    DeleteObject(font);
}

TEST_F(SimpleWndTest, WithoutAControlNothingHappens)
{
    CSimpleWnd empty;
    empty.EnableWindow(TRUE);
    empty.Show(1);
    EXPECT_EQ(0, empty.SetFont(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)), TRUE));
    EXPECT_EQ(nullptr, empty.m_hWnd);
}

} // namespace
