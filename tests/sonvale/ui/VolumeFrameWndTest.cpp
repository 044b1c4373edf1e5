// The "Volume" frame over a host window of someone else's class: which
// messages the skin gets, what still reaches the host, a system close while
// the controller is initialised and after the conference end, and the
// controller's window following the frame's size.
#include "FornixTestHooks.h"
#include "PanelTestSupport.h"
#include "VolumeFrameWnd.h"

#include <gtest/gtest.h>
#include <map>
#include <vector>

namespace {

// The host's own window class: its procedure logs what reaches it.
struct HostWindow
{
    // One log serves every window of the class and lives across tests, so a test clears it just
    // before the step it wants to observe.
    static std::vector<UINT>& Received()
    {
        static std::vector<UINT> received;
        return received;
    }
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        Received().push_back(message);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    static const wchar_t* Class()
    {
        // The lambda runs on the first call only. Registering the same class name a second time
        // would fail and give a zero atom.
        static ATOM atom = [] {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = Proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"VolumeFrameTestHost";
            return RegisterClassW(&wc);
        }();
        return MAKEINTATOM(atom);
    }
    // Tells only whether the message arrived since the last clear, not how often or in which
    // order.
    static bool Got(UINT message)
    {
        for (UINT m : Received()) {
            if (m == message)
                return true;
        }
        return false;
    }
};

class VolumeFrameTest : public ::testing::Test
{
protected:
    // The order matters: the host's procedure is read before SubclassWindow replaces it, and the
    // log is cleared last so that messages from creation and subclassing do not count as results
    // of a test.
    void SetUp() override
    {
        FornixTest_Reset();
        host = CreateWindowExW(0, HostWindow::Class(), L"host", WS_OVERLAPPEDWINDOW, 30, 30, 300, 240, nullptr,
                               nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, host);
        hostProc = GetWindowLongPtrW(host, GWLP_WNDPROC);
        ASSERT_EQ(1, owner.Create(host));
        ASSERT_TRUE(frame.SubclassWindow(host));
        HostWindow::Received().clear();
    }
    void TearDown() override
    {
        // The test of a close after the conference end has already destroyed the host by now.
        if (IsWindow(host))
            DestroyWindow(host);
        FornixTest_Reset();
    }
    // The frame helper's ordinals that the log holds, in order.
    static std::vector<int> FrameOrdinals()
    {
        // The buffer starts at the log's full capacity and is then cut to the number of calls
        // reported, so no empty entries end up among the ordinals.
        std::vector<FornixCall> calls(kFornixLogCapacity);
        calls.resize(static_cast<size_t>(FornixTest_Calls(calls.data(), kFornixLogCapacity)));
        std::vector<int> ordinals;
        for (const FornixCall& call : calls)
            ordinals.push_back(call.ordinal);
        return ordinals;
    }
    // Gives the controller's window in the host's client coordinates, so that it can be compared
    // directly with GetClientRect of the host.
    RECT OwnerRect() const
    {
        RECT rect;
        GetWindowRect(owner.m_hWnd, &rect);
        MapWindowPoints(HWND_DESKTOP, host, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }

    HWND host = nullptr;
    LONG_PTR hostProc = 0;
    RecordingOwner owner;
    // Declared after owner because it takes its address: members are destroyed in reverse order,
    // so the frame goes before the owner it points to.
    CVolumeFrameWnd frame{&owner};
};

TEST_F(VolumeFrameTest, SkinnedMessagesGoToTheirHandlersAndOnToTheHostWhenLeft)
{
    // With wParam FALSE, WM_NCCALCSIZE carries a pointer to a RECT. The message goes on to the
    // default procedure, which works on that memory, so it has to be real.
    RECT calc = {0, 0, 100, 100};
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        int ordinal;
    } cases[] = {
        {WM_NCACTIVATE, FALSE, 0, 2179},        {WM_NCPAINT, 1, 0, 2194},
        {WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"t"), 2316},
        {WM_NCHITTEST, 0, 0, 2187},             {WM_NCMOUSEMOVE, HTNOWHERE, 0, 2191},
        {WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&calc), 2183},
        {WM_NCLBUTTONDOWN, HTNOWHERE, 0, 2203}, {WM_NCLBUTTONUP, HTNOWHERE, 0, 2204},
        {WM_NCRBUTTONDOWN, HTNOWHERE, 0, 2208}, {WM_NCRBUTTONUP, HTNOWHERE, 0, 2209},
        {WM_NCLBUTTONDBLCLK, HTNOWHERE, 0, 2188}, {WM_NCMOUSELEAVE, 0, 0, 2190},
        {WM_NCMOUSEHOVER, HTNOWHERE, 0, 2189},  {WM_SIZE, SIZE_RESTORED, MAKELPARAM(200, 150), 2337},
        {WM_ACTIVATE, WA_INACTIVE, 0, 1830},    {WM_SHOWWINDOW, FALSE, 0, 2319},
        {WM_SETCURSOR, 0, 0, 2294},             {WM_INITMENU, 0, 0, 2051},
        {0x0D62, 0, 0, 2305},                   {WM_SYSCOMMAND, 0, 0, 2359},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ordinal);
        // Each round starts with an empty log, so the check can demand exactly two calls. For
        // WM_NCHITTEST these are 2416 and then 2187.
        FornixTest_Reset();
        for (const Case& any : cases)
            FornixTest_ScriptFrameMessage(any.message, FALSE, 0); // every one left to the owner
        HostWindow::Received().clear();
        SendMessageW(host, c.message, c.wParam, c.lParam);
        EXPECT_EQ((std::vector<int>{2416, c.ordinal}), FrameOrdinals()) << "the gate, then the handler";
        EXPECT_TRUE(HostWindow::Got(c.message)) << "left by the skin, the message goes on";
    }
}

TEST_F(VolumeFrameTest, AMessageTheSkinHandledStopsThere)
{
    // TRUE marks the message as handled, and the scripted HTCLOSE has to come back to the sender
    // unchanged.
    FornixTest_ScriptFrameMessage(WM_NCHITTEST, TRUE, HTCLOSE);
    EXPECT_EQ(HTCLOSE, SendMessageW(host, WM_NCHITTEST, 0, 0));
    EXPECT_FALSE(HostWindow::Got(WM_NCHITTEST));
}

TEST_F(VolumeFrameTest, WithSkinningOffTheHostDrawsItsFrameYetBackgroundAndColoursAreAnswered)
{
    FornixTest_SetSkinning(FALSE);
    SendMessageW(host, WM_NCHITTEST, 0, 0);
    SendMessageW(host, WM_NCACTIVATE, FALSE, 0);
    EXPECT_TRUE(HostWindow::Got(WM_NCHITTEST));
    EXPECT_TRUE(HostWindow::Got(WM_NCACTIVATE));
    // Two messages were sent, so 2416 appears twice and neither 2187 nor 2179, the handlers'
    // ordinals, follows it.
    EXPECT_EQ((std::vector<int>{2416, 2416}), FrameOrdinals()) << "only the gate is asked";

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's context, because a new memory context holds a one-pixel monochrome
    // bitmap and a bitmap compatible with that could not keep the grey checked below.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 20, 20);
    ReleaseDC(nullptr, screen);
    // The former bitmap is kept to be selected back at the end, since a bitmap should not be
    // deleted while a context still holds it.
    HGDIOBJ old = SelectObject(dc, bitmap);
    // The answer 1 tells Windows that the background is already erased. The pixel at 10,10 lies
    // well inside the 20 by 20 bitmap.
    EXPECT_EQ(1, SendMessageW(host, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0));
    EXPECT_EQ(0xE7E7E7u, GetPixel(dc, 10, 10));
    LRESULT brush = SendMessageW(host, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), 0);
    LOGBRUSH info = {};
    // The brush is judged by its colour, not by its handle. Without this fatal check a bad handle
    // would leave info zeroed and give a misleading colour failure.
    ASSERT_NE(0, GetObjectW(reinterpret_cast<HBRUSH>(brush), sizeof info, &info));
    EXPECT_EQ(0xE7E7E7u, info.lbColor);
    EXPECT_FALSE(HostWindow::Got(WM_ERASEBKGND));
    EXPECT_FALSE(HostWindow::Got(WM_CTLCOLORSTATIC));

    // WM_CTLCOLORBTN has not been sent before in this test, so finding it in the uncleared log
    // must come from this call.
    FornixTest_SetCtlColorAnswer(FALSE);
    SendMessageW(host, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), 0);
    EXPECT_TRUE(HostWindow::Got(WM_CTLCOLORBTN)) << "a colour the skin does not give is the host's";
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST_F(VolumeFrameTest, EverySizeChangeBringsTheControllersWindowToTheClientSize)
{
    SetWindowPos(host, nullptr, 0, 0, 350, 280, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    RECT client;
    // The size set above is the outer one. The expected values are read from the client area, so
    // the test does not depend on border widths.
    GetClientRect(host, &client);
    RECT rect = OwnerRect();
    EXPECT_EQ(0, rect.left);
    EXPECT_EQ(0, rect.top);
    EXPECT_EQ(client.right, rect.right);
    EXPECT_EQ(client.bottom, rect.bottom);
    EXPECT_TRUE(HostWindow::Got(WM_SIZE)) << "the host sees the size change too";

    // A size change the skin takes for itself leaves the controller's window.
    FornixTest_ScriptFrameMessage(WM_SIZE, TRUE, 0);
    SetWindowPos(host, nullptr, 0, 0, 250, 200, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // client still holds the size from the first change, while the host has meanwhile been set to
    // 250 by 200. Equal values therefore show that the controller's window was not moved along.
    EXPECT_EQ(client.right, OwnerRect().right);
    EXPECT_EQ(client.bottom, OwnerRect().bottom);
}

TEST_F(VolumeFrameTest, CloseWhileInitialisedOnlyHidesTheFrame)
{
    owner.initialised = 1;
    // The host is created hidden, so it must be shown first or the visibility check below would
    // prove nothing. The log is cleared afterwards to drop the messages this causes.
    ShowWindow(host, SW_SHOWNA);
    HostWindow::Received().clear();
    EXPECT_EQ(0, SendMessageW(host, WM_SYSCOMMAND, SC_CLOSE, 0));
    EXPECT_FALSE(IsWindowVisible(host));
    EXPECT_TRUE(IsWindow(host));
    // The default procedure would turn SC_CLOSE into WM_CLOSE and destroy the window, so neither
    // message may reach the host here.
    EXPECT_FALSE(HostWindow::Got(WM_SYSCOMMAND));
    EXPECT_FALSE(HostWindow::Got(WM_CLOSE));
}

// A modal dialog on the frame that asks the frame to close as soon as it is up.
INT_PTR CALLBACK ClosingDialog(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // Posted, not sent: the message is then fetched by the dialog's own modal loop, once that
        // runs. A sent one would arrive while the dialog is still being set up.
        PostMessageW(reinterpret_cast<HWND>(lParam), WM_SYSCOMMAND, SC_CLOSE, 0);
        SetTimer(dialog, 1, 3000, nullptr); // a frame that never ends it fails the test, not hangs it
        return TRUE;
    }
    if (message == WM_TIMER) {
        // 99 sets a timeout apart from the 0 that the test expects when the frame ends the dialog.
        EndDialog(dialog, 99);
        return TRUE;
    }
    return FALSE;
}

TEST_F(VolumeFrameTest, CloseAfterTheConferenceEndEndsTheFramesDialogsAndReachesTheHost)
{
    owner.initialised = 0;
    // A dialog template in memory: the three words directly after DLGTEMPLATE stand for menu,
    // window class and title, and zeros mean none, the default class and an empty title. The
    // template must begin on a 4-byte boundary, hence alignas. Its item count is 0, so no controls
    // follow.
    struct alignas(4) {
        DLGTEMPLATE dialog;
        WORD menu, windowClass, title;
    } box = {{WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_MODALFRAME, 0, 0, 10, 10, 100, 60}, 0, 0, 0};
    // The call returns only when the dialog has ended, so the checks below see the finished close.
    // The last argument hands the host to ClosingDialog as its lParam.
    INT_PTR result = DialogBoxIndirectParamW(nullptr, &box.dialog, host, ClosingDialog, reinterpret_cast<LPARAM>(host));
    EXPECT_EQ(0, result) << "ended by the frame";
    EXPECT_TRUE(HostWindow::Got(WM_SYSCOMMAND));
    EXPECT_FALSE(IsWindow(host)) << "the host's default handling closed it";
}

TEST_F(VolumeFrameTest, GivingTheWindowBackRestoresTheHostsProcedure)
{
    EXPECT_NE(hostProc, GetWindowLongPtrW(host, GWLP_WNDPROC));
    EXPECT_EQ(host, frame.UnsubclassWindow());
    EXPECT_EQ(hostProc, GetWindowLongPtrW(host, GWLP_WNDPROC));
    // After the reset, one message has to leave the log empty. Even the gate call 2416 would show
    // that the frame still sits in the host's message path.
    FornixTest_Reset();
    SendMessageW(host, WM_NCHITTEST, 0, 0);
    EXPECT_TRUE(FrameOrdinals().empty());
}

} // namespace
