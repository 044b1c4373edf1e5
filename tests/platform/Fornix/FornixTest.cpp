// The UI skin library stand-in with real windows: its entries by ordinal, the
// skin helpers' painting and answers, the bitmap button and the combo box as
// working controls, the image-list bitmaps, the message box and the call log.
#include "FornixTestHooks.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// A COLORREF holds blue in the high byte and red in the low one, so 0xCC6600 is blue 0xCC, green
// 0x66, red 0, and kBlue is 0xFF0000. The pixel checks compare exactly, so kFace and kAccent have
// to equal the colours the controls are drawn in.
constexpr COLORREF kFace = 0xE7E7E7;
constexpr COLORREF kAccent = 0xCC6600;
constexpr COLORREF kMask = 0xFF00FF;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kGreen = 0x00FF00;

// The buffer is made big enough for a full log and then cut to the number of calls the hook
// reports. The oldest call comes first.
std::vector<FornixCall> Calls()
{
    std::vector<FornixCall> calls(kFornixLogCapacity);
    calls.resize(static_cast<size_t>(FornixTest_Calls(calls.data(), kFornixLogCapacity)));
    return calls;
}

// The ordinals of the logged calls.
std::vector<int> Ordinals()
{
    std::vector<int> ordinals;
    for (const FornixCall& call : Calls())
        ordinals.push_back(call.ordinal);
    return ordinals;
}

// The shown window of the program: hiding a shown top-level window costs two
// seconds under a display without a window manager, so it stays until the end.
HWND ShownPopup()
{
    // The static local creates the window on the first call and hands the same one to later tests.
    // It is not in m_windows, so a test that puts a child in it must destroy that child itself.
    static HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 10, 10, 240, 160, nullptr,
                                         nullptr, nullptr, nullptr);
    return window;
}

// GetPixel gives CLR_INVALID (0xFFFFFFFF) for a point it cannot read, which equals none of the
// colours above, so a clipped pixel fails a colour check.
COLORREF Pixel(HDC dc, int x, int y)
{
    return GetPixel(dc, x, y);
}

// Reads what is on the window now. A repaint that is still pending does not show, so callers run
// UpdateWindow first.
COLORREF ClientPixel(HWND window, int x, int y)
{
    HDC dc = GetDC(window);
    COLORREF colour = Pixel(dc, x, y);
    ReleaseDC(window, dc);
    return colour;
}

// Resets the library's hooks on both sides of a test, so that logged calls, the skinning gate and
// scripted answers do not carry over into the next one.
class FornixTest : public ::testing::Test
{
protected:
    void SetUp() override { FornixTest_Reset(); }
    void TearDown() override
    {
        // The windows go before the reset, so whatever their destruction might log is cleared with
        // the rest.
        for (HWND window : m_windows)
            DestroyWindow(window);
        FornixTest_Reset();
    }
    // Creates a window that stays hidden as long as the style leaves out WS_VISIBLE. Only windows
    // without a parent are remembered for TearDown, because destroying a parent destroys its
    // children too.
    HWND Hidden(const wchar_t* className, DWORD style, int width, int height, HWND parent = nullptr)
    {
        HWND window = CreateWindowExW(0, className, L"", style, 0, 0, width, height, parent, nullptr, nullptr, nullptr);
        if (!parent)
            m_windows.push_back(window);
        return window;
    }

    std::vector<HWND> m_windows;
};

// Every ordinal the volume panel, the "Volume" frame and the setup wizard
// import, with the entry's name in the library's header.
struct Entry {
    int ordinal;
    const char* name;
};

TEST_F(FornixTest, EveryEntryOfTheClientsIsExportedByItsOrdinalOnly)
{
    const Entry entries[] = {
        {8, "FornixIncludeInSharing"},          {9, "FornixExcludeFromSharing"},
        {15, "FornixImageListBitmap"},          {53, "FornixSkinChildWindow"},
        {63, "FornixMeasureFont"},              {128, "FornixBmpButton_Construct"},
        {150, "FornixComboBox_Construct"},      {202, "FornixFrame_Construct"},
        {204, "FornixBackground_Construct"},    {265, "FornixCtlColor_Construct"},
        {319, "FornixBmpButton_Destruct"},      {330, "FornixComboBox_Destruct"},
        {355, "FornixFrame_Destruct"},          {356, "FornixBackground_Destruct"},
        {387, "FornixCtlColor_Destruct"},       {1815, "FornixMessageBox"},
        {1830, "FornixFrame_OnActivate"},       {1922, "FornixCtlColor_OnCtlColor"},
        {1992, "FornixBackground_OnEraseBkgnd"}, {2051, "FornixFrame_OnInitMenu"},
        {2179, "FornixFrame_OnNcActivate"},     {2183, "FornixFrame_OnNcCalcSize"},
        {2187, "FornixFrame_OnNcHitTest"},      {2188, "FornixFrame_OnNcLButtonDblClk"},
        {2189, "FornixFrame_OnNcMouseHover"},   {2190, "FornixFrame_OnNcMouseLeave"},
        {2191, "FornixFrame_OnNcMouseMove"},    {2194, "FornixFrame_OnNcPaint"},
        {2203, "FornixFrame_OnNcLButtonDown"},  {2204, "FornixFrame_OnNcLButtonUp"},
        {2208, "FornixFrame_OnNcRButtonDown"},  {2209, "FornixFrame_OnNcRButtonUp"},
        {2294, "FornixFrame_OnSetCursor"},      {2305, "FornixFrame_OnSkinRepaint"},
        {2316, "FornixFrame_OnSetText"},        {2319, "FornixFrame_OnShowWindow"},
        {2337, "FornixFrame_OnSize"},           {2359, "FornixFrame_OnSysCommand"},
        {2416, "FornixFrame_IsSkinning"},       {2583, "FornixBmpButton_SetFirstImage"},
        {2585, "FornixBmpButton_SetSecondImage"}, {2684, "FornixBmpButton_SetActive"},
        {2944, "FornixBmpButton_SetDrawKind"},  {2952, "FornixBmpButton_SetFocusFrame"},
    };
    HMODULE fornix = GetModuleHandleW(L"Fornix.dll");
    ASSERT_NE(nullptr, fornix);
    for (const Entry& entry : entries) {
        SCOPED_TRACE(entry.name);
        // MAKEINTRESOURCEA puts the ordinal into the low word of an otherwise zero pointer, which
        // GetProcAddress takes as an ordinal instead of a name.
        EXPECT_NE(nullptr, GetProcAddress(fornix, MAKEINTRESOURCEA(entry.ordinal)));
        EXPECT_EQ(nullptr, GetProcAddress(fornix, entry.name)) << "exported by name too";
    }
}

TEST_F(FornixTest, BackgroundHelperFillsTheOwnersClientAreaInItsColour)
{
    HWND owner = Hidden(L"STATIC", WS_POPUP, 50, 40);
    HWND ownerHandle = nullptr;
    // The helper gets the address of the handle, not the handle, and looks at it when a message
    // comes. It can therefore be built before the window exists, and it notices when the handle is
    // cleared further down.
    CSkinBackgroundHelper helper(&ownerHandle, kBlue);
    ownerHandle = owner; // the owner's window comes after its helper

    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The bitmap is made from the screen's DC, since a fresh memory DC holds a monochrome bitmap
    // and would give another. At 60 x 50 it is larger than the 50 x 40 client area, which leaves
    // room to see a fill that goes too far.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 60, 50);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    PatBlt(dc, 0, 0, 60, 50, WHITENESS);

    EXPECT_EQ(1, helper.OnEraseBackground(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0, TRUE));
    EXPECT_EQ(kBlue, Pixel(dc, 0, 0));
    // (49, 39) is the last pixel inside 50 x 40, so the fill reaches the far corner; (55, 45) must
    // still have the white from PatBlt.
    EXPECT_EQ(kBlue, Pixel(dc, 49, 39));
    EXPECT_EQ(0xFFFFFFu, Pixel(dc, 55, 45)) << "outside the client area";

    // Without an owner window there is no client area to fill, and the helper answers 0, meaning
    // the background was not erased.
    ownerHandle = nullptr;
    EXPECT_EQ(0, helper.OnEraseBackground(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0, TRUE));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}

TEST_F(FornixTest, ControlColourHelperAnswersButtonsStaticsAndDialogsInItsColour)
{
    HWND owner = Hidden(L"STATIC", WS_POPUP, 50, 40);
    CSkinCtlColorHelper helper(&owner, kGreen);
    HDC dc = GetDC(owner);
    struct Case {
        UINT message;
        BOOL answers;
    } cases[] = {
        {WM_CTLCOLORBTN, TRUE},   {WM_CTLCOLORSTATIC, TRUE},   {WM_CTLCOLORDLG, TRUE},
        {WM_CTLCOLOREDIT, FALSE}, {WM_CTLCOLORLISTBOX, FALSE}, {WM_PAINT, FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // Black is put back for each case, so the green left by an earlier case cannot satisfy the
        // check on GetBkColor.
        SetBkColor(dc, 0);
        // Starting from TRUE shows that a FALSE was written by the helper and not just left over.
        BOOL handled = TRUE;
        LRESULT brush = helper.OnCtlColor(c.message, reinterpret_cast<WPARAM>(dc), 0, &handled);
        EXPECT_EQ(c.answers, handled);
        if (!c.answers) {
            EXPECT_EQ(0, brush);
            continue;
        }
        LOGBRUSH info = {};
        // The answer to a WM_CTLCOLOR message is a brush handle; GetObjectW reads its colour back
        // without painting anything.
        ASSERT_NE(0, GetObjectW(reinterpret_cast<HBRUSH>(brush), sizeof info, &info));
        EXPECT_EQ(kGreen, info.lbColor);
        EXPECT_EQ(kGreen, GetBkColor(dc)) << "text sits on the same colour";
    }
    // The hook makes the helper decline even a message it took in the loop above. The reset in
    // TearDown undoes this.
    FornixTest_SetCtlColorAnswer(FALSE);
    BOOL handled = TRUE;
    EXPECT_EQ(0, helper.OnCtlColor(WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(dc), 0, &handled));
    EXPECT_FALSE(handled);
    ReleaseDC(owner, dc);
}

class FrameHelperTest : public FornixTest
{
protected:
    // The close box's centre on the screen.
    static POINT CloseBoxCentre(HWND window)
    {
        RECT frame;
        GetWindowRect(window, &frame);
        RECT client;
        GetClientRect(window, &client);
        // The close box is taken as a square as high as the caption, directly above the client
        // area's right end. With a caption of 20 and the client's top right corner at (300, 100)
        // on the screen, its centre is (290, 90).
        POINT clientTopRight = {client.right, 0};
        ClientToScreen(window, &clientTopRight);
        const int caption = GetSystemMetrics(SM_CYCAPTION);
        return {clientTopRight.x - caption / 2, clientTopRight.y - caption / 2};
    }
    // Packs x into the low word and y into the high word, the way WM_NCHITTEST carries its screen
    // position.
    static LPARAM Packed(POINT at) { return MAKELPARAM(at.x, at.y); }
};

// Top-level frames are drawn by the display here and cannot be read back; a
// captioned child of a shown window is drawn by the system and can.
TEST_F(FrameHelperTest, FrameIsPaintedInTheActiveOrInactiveColourWithTheTitleInWhite)
{
    // At (10, 10) with 200 x 120 the child ends at (210, 130), inside the 240 x 160 pop-up, so
    // none of its frame is clipped.
    HWND window = CreateWindowExW(0, L"STATIC", L"skin", WS_CHILD | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 10, 10,
                                  200, 120, ShownPopup(), nullptr, nullptr, nullptr);
    CSkinFrameHelper helper(&window, kRed, kGreen);
    BOOL handled = TRUE;
    // A WM_NCPAINT with 1 in place of a region handle asks for the whole frame.
    EXPECT_EQ(0, helper.OnNcPaint(WM_NCPAINT, 1, 0, &handled));
    EXPECT_TRUE(handled);
    // A window DC has its origin at the corner of the frame, not of the client area, so (0, 0) is
    // a border pixel.
    HDC dc = GetWindowDC(window);
    EXPECT_EQ(kRed, Pixel(dc, 0, 0)) << "the border";
    RECT frame;
    GetWindowRect(window, &frame);
    POINT client = {0, 0};
    ClientToScreen(window, &client);
    // The distance from the window's top to its client area covers border and caption. If it is 23
    // and the caption is 20 high, the row read below is 23 - 10 = 13, the caption's middle.
    const int clientTop = client.y - frame.top;
    std::string caption; // white pixels along the caption's middle row: title, then close box
    for (int x = 0; x < frame.right - frame.left; ++x)
        caption += Pixel(dc, x, clientTop - GetSystemMetrics(SM_CYCAPTION) / 2) == 0xFFFFFF ? 'w' : '.';
    // If no pixel is white, find gives npos, which is far above 30, so an unpainted title fails
    // here.
    EXPECT_LT(caption.find('w'), 30u) << "the title at the left: " << caption;
    EXPECT_GT(caption.rfind('w'), caption.size() - 20) << "the close box at the right: " << caption;
    // A run of 40 dots somewhere from column 30 on proves a gap between title and close box, so
    // the two white finds above are not one white bar.
    EXPECT_NE(std::string::npos, caption.find(std::string(40, '.'), 30)) << "nothing between: " << caption;

    // FALSE in wParam announces that the window turns inactive. The handler repaints at once in
    // the second colour, so the DC taken earlier already shows it, and its TRUE lets the change go
    // ahead.
    EXPECT_EQ(TRUE, helper.OnNcActivate(WM_NCACTIVATE, FALSE, 0, &handled));
    EXPECT_TRUE(handled);
    EXPECT_EQ(kGreen, Pixel(dc, 0, 0)) << "inactive";
    ReleaseDC(window, dc);
    // Destroyed by hand, because the parent is the shared pop-up and TearDown does not know this
    // child.
    DestroyWindow(window);
}

TEST_F(FrameHelperTest, CloseBoxIsHitAndAClickOnItAsksTheWindowToClose)
{
    HWND window = Hidden(L"STATIC", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, 200, 120);
    CSkinFrameHelper helper(&window, kAccent, kAccent);
    BOOL handled = TRUE;
    EXPECT_EQ(HTCLOSE, helper.OnNcHitTest(WM_NCHITTEST, 0, Packed(CloseBoxCentre(window)), &handled));
    EXPECT_TRUE(handled);
    POINT caption = CloseBoxCentre(window);
    // Moving 60 pixels left leaves the close box but stays on the caption of the 200 pixel wide
    // window.
    caption.x -= 60;
    helper.OnNcHitTest(WM_NCHITTEST, 0, Packed(caption), &handled);
    EXPECT_FALSE(handled) << "the rest of the frame is the owner's";

    handled = TRUE;
    // For non-client mouse messages wParam carries the hit-test code, so the handler is told which
    // part was pressed and needs no position here.
    helper.OnNcLButtonDown(WM_NCLBUTTONDOWN, HTCAPTION, 0, &handled);
    EXPECT_FALSE(handled);
    handled = TRUE;
    helper.OnNcLButtonDown(WM_NCLBUTTONDOWN, HTCLOSE, 0, &handled);
    EXPECT_TRUE(handled);
    MSG message;
    // PeekMessageW finds posted messages only, and the range limits it to WM_SYSCOMMAND for this
    // window. A press must have queued none, while the release below must post exactly the
    // SC_CLOSE request.
    EXPECT_FALSE(PeekMessageW(&message, window, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE)) << "only the release closes";
    helper.OnNcLButtonUp(WM_NCLBUTTONUP, HTCLOSE, 0, &handled);
    EXPECT_TRUE(handled);
    ASSERT_TRUE(PeekMessageW(&message, window, WM_SYSCOMMAND, WM_SYSCOMMAND, PM_REMOVE));
    EXPECT_EQ(static_cast<WPARAM>(SC_CLOSE), message.wParam);
}

TEST_F(FrameHelperTest, ANewTitleIsLeftToTheOwnerAndTheFrameRepaintedAfterwards)
{
    HWND window = Hidden(L"STATIC", WS_OVERLAPPED | WS_CAPTION, 200, 120);
    CSkinFrameHelper helper(&window, kAccent, kAccent);
    BOOL handled = TRUE;
    helper.OnSetText(WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"new"), &handled);
    EXPECT_FALSE(handled);
    MSG message;
    // The repaint request has to be posted, not sent: the owner stores the new title only after
    // OnSetText returns, and a repaint done earlier would draw the old one.
    EXPECT_TRUE(PeekMessageW(&message, window, WM_FORNIX_SKIN_REPAINT, WM_FORNIX_SKIN_REPAINT, PM_REMOVE));
    handled = TRUE;
    helper.OnSkinRepaint(WM_FORNIX_SKIN_REPAINT, 0, 0, &handled);
    EXPECT_TRUE(handled);
}

TEST_F(FrameHelperTest, GateAndScriptsDecideWhatTheHandlersAnswer)
{
    HWND window = Hidden(L"STATIC", WS_OVERLAPPED | WS_CAPTION, 200, 120);
    CSkinFrameHelper helper(&window, kAccent, kAccent);
    EXPECT_TRUE(helper.IsSkinning());
    FornixTest_SetSkinning(FALSE);
    EXPECT_FALSE(helper.IsSkinning());

    BOOL handled = TRUE;
    helper.OnSize(WM_SIZE, 0, 0, &handled);
    EXPECT_FALSE(handled) << "size changes are the owner's";
    // Scripts an answer for one message: handled becomes TRUE and the result 5. It takes effect
    // although the skinning gate is still closed from above.
    FornixTest_ScriptFrameMessage(WM_SIZE, TRUE, 5);
    // Set to FALSE so that the TRUE checked below can only come from the script.
    handled = FALSE;
    EXPECT_EQ(5, helper.OnSize(WM_SIZE, 0, 0, &handled));
    EXPECT_TRUE(handled);

    // A reset opens the gate again and drops the script. The handled flag is still TRUE from the
    // scripted call, so the FALSE at the end is the helper's own default answer.
    FornixTest_Reset();
    EXPECT_TRUE(helper.IsSkinning());
    helper.OnSize(WM_SIZE, 0, 0, &handled);
    EXPECT_FALSE(handled);
}

TEST_F(FornixTest, EveryCallIsLoggedWithWhatItWasGiven)
{
    HWND window = Hidden(L"STATIC", WS_POPUP, 20, 20);
    {
        // The inner block ends the helper's life before the sharing calls, which places its
        // destructor (355) third in the log, between the mouse move (2191) and the exclusion (9).
        CSkinFrameHelper helper(&window, kRed, kGreen);
        BOOL handled = TRUE;
        helper.OnNcMouseMove(WM_NCMOUSEMOVE, HTCAPTION, 0x00070008, &handled);
    }
    EXPECT_EQ(1, FornixExcludeFromSharing(window, 100));
    EXPECT_EQ(1, FornixSkinChildWindow(window));
    EXPECT_EQ(1, FornixIncludeInSharing(window));
    std::vector<FornixCall> calls = Calls();
    // Asserted, not just expected, because the checks below index into the list.
    ASSERT_EQ(6u, calls.size());
    EXPECT_EQ((std::vector<int>{202, 2191, 355, 9, 53, 8}), Ordinals());
    // The constructor's entry keeps the active colour in arg1 and the inactive one in arg2. A
    // frame message keeps wParam and lParam there instead, and the exclusion its second parameter.
    EXPECT_EQ(static_cast<INT_PTR>(kRed), calls[0].arg1);
    EXPECT_EQ(static_cast<INT_PTR>(kGreen), calls[0].arg2);
    EXPECT_EQ(window, calls[1].window);
    EXPECT_EQ(static_cast<UINT>(WM_NCMOUSEMOVE), calls[1].message);
    EXPECT_EQ(HTCAPTION, calls[1].arg1);
    EXPECT_EQ(0x00070008, calls[1].arg2);
    EXPECT_EQ(100, calls[3].arg1);
}

TEST_F(FornixTest, TheLogKeepsTheLatestCalls)
{
    // The handles are mere numbers that tell the calls apart. Two calls more than fit push out 1
    // and 2: with a capacity of 4, the calls 1 to 6 would leave 3 to 6.
    for (INT_PTR i = 1; i <= kFornixLogCapacity + 2; ++i)
        FornixSkinChildWindow(reinterpret_cast<HWND>(i));
    std::vector<FornixCall> calls = Calls();
    ASSERT_EQ(static_cast<size_t>(kFornixLogCapacity), calls.size());
    EXPECT_EQ(reinterpret_cast<HWND>(3), calls.front().window);
    EXPECT_EQ(reinterpret_cast<HWND>(kFornixLogCapacity + 2), calls.back().window);
}

// ---- Controls ----

class ControlTest : public FornixTest
{
protected:
    // A child of the shown pop-up whose WM_COMMAND notifications are counted.
    HWND ShownChild(const wchar_t* className, const wchar_t* text, DWORD style, int width, int height)
    {
        HWND parent = ShownPopup();
        // Setting the same procedure and id again only replaces the stored pointer, so a second
        // child in one test does not get its notifications counted twice.
        SetWindowSubclass(parent, CountCommands, 1, reinterpret_cast<DWORD_PTR>(&m_commands));
        // For a child window the menu parameter is its control id. The 7 comes back in the low
        // word of the WM_COMMAND the parent receives.
        HWND child = CreateWindowExW(0, className, text, WS_CHILD | WS_VISIBLE | style, 10, 10, width, height, parent,
                                     reinterpret_cast<HMENU>(7), GetModuleHandleW(nullptr), nullptr);
        m_children.push_back(child);
        return child;
    }
    void TearDown() override
    {
        // The children go while the subclass is still in place. It must then be removed, because
        // the pop-up outlives this fixture and would go on writing into a destroyed m_commands.
        for (HWND child : m_children)
            DestroyWindow(child);
        RemoveWindowSubclass(ShownPopup(), CountCommands, 1);
        FornixTest::TearDown();
    }
    static LRESULT CALLBACK CountCommands(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR commands)
    {
        // Records the control id (low word) together with the notification code (high word), then
        // passes the message on like any other.
        if (message == WM_COMMAND)
            reinterpret_cast<std::vector<WPARAM>*>(commands)->push_back(wParam);
        return DefSubclassProc(window, message, wParam, lParam);
    }
    // A bitmap of the size in one colour, with its top left pixel in the mask colour.
    HBITMAP Solid(COLORREF colour, int side)
    {
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, side, side);
        ReleaseDC(nullptr, screen);
        HGDIOBJ old = SelectObject(dc, bitmap);
        HBRUSH brush = CreateSolidBrush(colour);
        RECT all = {0, 0, side, side};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        SetPixel(dc, 0, 0, kMask);
        // The bitmap has to leave this DC before it is handed out, since a bitmap can be selected
        // into only one DC at a time and the control could not draw it otherwise.
        SelectObject(dc, old);
        DeleteDC(dc);
        m_bitmaps.push_back(bitmap);
        return bitmap;
    }

    std::vector<WPARAM> m_commands;
    std::vector<HWND> m_children;
    std::vector<HBITMAP> m_bitmaps;
};

TEST_F(ControlTest, TextButtonIsDrawnOnTheSkinsFaceAndInItsColourWhileActive)
{
    // The object ends with the test body, before TearDown destroys the window, so its destructor
    // still finds a live handle.
    CVlmBmpButton button;
    button.m_hWnd = ShownChild(L"BUTTON", L"Next >", BS_PUSHBUTTON, 80, 25);
    button.SetDrawKind(FORNIX_BUTTON_TEXT);
    button.SetFocusFrame(1);
    // The window was created as BS_PUSHBUTTON, so the calls above must have switched its type. The
    // mask separates the type from the other style bits.
    EXPECT_EQ(BS_OWNERDRAW, GetWindowLongW(button.m_hWnd, GWL_STYLE) & BS_TYPEMASK);
    // UpdateWindow paints straight away if anything is invalid, so the test needs no message loop
    // before it reads pixels.
    UpdateWindow(button.m_hWnd);
    EXPECT_EQ(kAccent, ClientPixel(button.m_hWnd, 0, 0)) << "border";
    EXPECT_EQ(kFace, ClientPixel(button.m_hWnd, 2, 2));
    // Counts black pixels along the middle row of the 25 pixel high button, staying 10 pixels away
    // from either side to keep clear of the border.
    int text = 0;
    for (int x = 10; x < 70; ++x)
        text += ClientPixel(button.m_hWnd, x, 12) == 0x000000;
    EXPECT_GT(text, 3) << "the window text in black";

    // The tests mark their button from their own threads.
    std::thread marker([&] { button.SetActive(1); });
    // This thread handles no messages while it waits, so SetActive would hang here if it sent one
    // to the button's window. It may only mark the window for painting, which UpdateWindow then
    // carries out.
    marker.join();
    UpdateWindow(button.m_hWnd);
    EXPECT_EQ(kAccent, ClientPixel(button.m_hWnd, 2, 2));

    // BM_CLICK plays a press and release. Comparing the whole list also proves that the parent was
    // notified just once.
    SendMessageW(button.m_hWnd, BM_CLICK, 0, 0);
    EXPECT_EQ(std::vector<WPARAM>{MAKEWPARAM(7, BN_CLICKED)}, m_commands) << "still a working button";
}

TEST_F(ControlTest, ImageButtonShowsItsFirstImageAndTheSecondWhileActive)
{
    CVlmBmpButton button;
    button.m_hWnd = ShownChild(L"BUTTON", L"", BS_PUSHBUTTON, 26, 25);
    button.SetFirstImage(Solid(kBlue, 10));
    button.SetSecondImage(Solid(kRed, 10));
    button.SetDrawKind(FORNIX_BUTTON_IMAGE);
    UpdateWindow(button.m_hWnd);
    // The 10 x 10 image sits in the middle of 26 x 25: from (8, 7).
    EXPECT_EQ(kBlue, ClientPixel(button.m_hWnd, 12, 12));
    // Solid puts the mask colour in the image's pixel (0, 0), which lands on (8, 7), so the face
    // must show through there. The (12, 12) read above is image pixel (4, 5), in the plain colour.
    EXPECT_EQ(kFace, ClientPixel(button.m_hWnd, 8, 7)) << "mask-coloured pixels are not drawn";
    button.SetActive(1);
    UpdateWindow(button.m_hWnd);
    EXPECT_EQ(kRed, ClientPixel(button.m_hWnd, 12, 12));
    EXPECT_EQ(kFace, ClientPixel(button.m_hWnd, 2, 2)) << "an image button's face keeps the skin's colour";
}

TEST_F(ControlTest, ComboBoxIsAWorkingComboBoxWithTheSkinsBorder)
{
    CVlmComboBox combo;
    // The height of 80 includes the opened list. Without CBS_SORT the strings keep the order they
    // are added in, so index 1 is "Headset".
    combo.m_hWnd = ShownChild(L"Vlm_ComboBox", L"", CBS_DROPDOWNLIST | WS_VSCROLL, 150, 80);
    ASSERT_NE(nullptr, combo.m_hWnd) << "the class serves every module";
    SendMessageW(combo.m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Speakers"));
    SendMessageW(combo.m_hWnd, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(L"Headset"));
    SendMessageW(combo.m_hWnd, CB_SETCURSEL, 1, 0);
    EXPECT_EQ(1, SendMessageW(combo.m_hWnd, CB_GETCURSEL, 0, 0));
    wchar_t text[32] = L"";
    SendMessageW(combo.m_hWnd, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(L"Headset", text);
    // Invalidated first, so that UpdateWindow has something to paint even if the earlier messages
    // already led to a repaint.
    InvalidateRect(combo.m_hWnd, nullptr, TRUE);
    UpdateWindow(combo.m_hWnd);
    EXPECT_EQ(kAccent, ClientPixel(combo.m_hWnd, 0, 0));
}

TEST_F(FornixTest, ImageListBitmapHoldsOneImageOverTheMaskColour)
{
    HIMAGELIST list = ImageList_Create(4, 4, ILC_COLOR24 | ILC_MASK, 2, 0);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // The 8 x 4 strip holds two 4 x 4 images side by side: blue becomes image 0 and red image 1.
    // The strip's pixel (7, 3) is thus pixel (3, 3) of image 1.
    HBITMAP strip = CreateCompatibleBitmap(screen, 8, 4);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, strip);
    HBRUSH blue = CreateSolidBrush(kBlue);
    HBRUSH red = CreateSolidBrush(kRed);
    RECT left = {0, 0, 4, 4};
    RECT right = {4, 0, 8, 4};
    FillRect(dc, &left, blue);
    FillRect(dc, &right, red);
    SetPixel(dc, 7, 3, kMask);
    // The strip must be free of this DC before ImageList_AddMasked, which needs to select it
    // itself. The list keeps its own copy, so the strip can be deleted afterwards.
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(blue);
    DeleteObject(red);
    ASSERT_EQ(0, ImageList_AddMasked(list, strip, kMask));
    DeleteObject(strip);

    HBITMAP image = FornixImageListBitmap(list, 1, kMask);
    ASSERT_NE(nullptr, image);
    BITMAP info = {};
    GetObjectW(image, sizeof info, &info);
    EXPECT_EQ(4, info.bmWidth);
    EXPECT_EQ(4, info.bmHeight);
    dc = CreateCompatibleDC(nullptr);
    old = SelectObject(dc, image);
    EXPECT_EQ(kRed, Pixel(dc, 0, 0));
    EXPECT_EQ(kMask, Pixel(dc, 3, 3)) << "a transparent pixel shows the mask colour";
    SelectObject(dc, old);
    DeleteDC(dc);
    // The bitmap is a separate one that the caller deletes; the list stays usable for the calls
    // below.
    DeleteObject(image);

    // The list holds images 0 and 1, so index 2 is the first one past the end. It gives null, as a
    // missing list does.
    EXPECT_EQ(nullptr, FornixImageListBitmap(list, 2, kMask));
    EXPECT_EQ(nullptr, FornixImageListBitmap(nullptr, 0, kMask));
    ImageList_Destroy(list);
}

TEST_F(FornixTest, MeasureFontIsBoldTahoma)
{
    HFONT font = FornixMeasureFont();
    ASSERT_NE(nullptr, font);
    LOGFONTW info = {};
    GetObjectW(font, sizeof info, &info);
    EXPECT_STREQ(L"Tahoma", info.lfFaceName);
    EXPECT_EQ(FW_BOLD, info.lfWeight);
    DeleteObject(font);
}

// The box is answered from a timer of this thread, which runs inside its modal loop.
std::atomic<HWND> g_box{nullptr};
// Filled in by the timer callback and read after the box has closed. The box's controls no longer
// exist by then, so text and owner have to be taken while it is open.
std::wstring g_boxText;
HWND g_boxOwner = nullptr;

// Runs every 50 ms and does nothing until a dialog (class #32770) with the test's caption exists.
// It then stops its timer, so the box is answered once, notes what the box shows and presses OK.
void CALLBACK AnswerTheBox(HWND, UINT, UINT_PTR timer, DWORD)
{
    HWND box = FindWindowW(L"#32770", L"Fornix caption");
    if (!box)
        return;
    KillTimer(nullptr, timer);
    g_box = box;
    wchar_t text[128] = L"";
    GetDlgItemTextW(box, 0xFFFF, text, 128);
    g_boxText = text;
    g_boxOwner = GetWindow(box, GW_OWNER);
    // Posted, so that this callback returns to the box's modal loop before the box begins to
    // close.
    PostMessageW(box, WM_COMMAND, IDOK, 0);
}

TEST_F(FornixTest, MessageBoxIsARealModalDialogOfItsOwner)
{
    HWND owner = Hidden(L"STATIC", WS_POPUP, 20, 20);
    // A timer without a window gets a new id, which is needed to stop it. FornixMessageBox blocks
    // this thread, but its modal loop dispatches the timer's messages, and so the callback can
    // run.
    UINT_PTR timer = SetTimer(nullptr, 0, 50, AnswerTheBox);
    int answer = FornixMessageBox(owner, L"Record sound error!", L"Fornix caption", MB_ICONEXCLAMATION,
                                  GetModuleHandleW(nullptr), 0, 0x412, -1);
    // Stops the timer in case the call returned without the callback having found a box; after a
    // normal answer it has no effect.
    KillTimer(nullptr, timer);
    EXPECT_EQ(IDOK, answer);
    ASSERT_NE(nullptr, g_box.load());
    EXPECT_EQ(L"Record sound error!", g_boxText);
    EXPECT_EQ(owner, g_boxOwner);
    std::vector<FornixCall> calls = Calls();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(1815, calls[0].ordinal);
    EXPECT_STREQ(L"Record sound error!", calls[0].text);
    EXPECT_EQ(MB_ICONEXCLAMATION, calls[0].arg1);
}

} // namespace
