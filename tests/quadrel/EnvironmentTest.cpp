// QuadrelInit inside a host: subclassing, registry flags, the main port and
// the screen device, the window procedures, shutdown and QuadrelExit.
#include "CoreTestSupport.h"
#include "CorbelTestHooks.h"
#include "HostWindows.h"

#include <gtest/gtest.h>
#include <memory>

namespace {

// Each test starts and ends with reset library state, and the Corbel block count must come back to
// its starting value. Init reads m_host, so a test calls Host() first.
class QuadrelInitTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_liveBefore = CorbelLiveBlocks();
        ResetQuadrelState();
    }
    void TearDown() override
    {
        // The host goes first, then QuadrelExit runs, then the state is reset; the checks below
        // look at what remains after all three.
        m_host.reset();
        QuadrelExit();
        ResetQuadrelState();
        EXPECT_EQ(nullptr, CurrentPort);
        EXPECT_EQ(m_liveBefore, CorbelLiveBlocks()) << "Corbel blocks left alive";
    }
    HostWindows& Host(HostWindows::Client client = HostWindows::Client::JqClientWindow)
    {
        // The new host is built before the assignment releases an earlier one.
        m_host = std::make_unique<HostWindows>(client);
        return *m_host;
    }
    BOOL Init()
    {
        InitBlock block = MakeInitBlock(m_host->Frame(), m_key.Path());
        return QuadrelInit(&block);
    }
    // The box of the clip region selected into the main port's context.
    static RECT ClipOf(HDC dc)
    {
        // GetClipRgn returns 1 only when a clip region is selected. With no region, or on an
        // error, the box keeps -1 in all four fields, which no expected size can match.
        RECT box{-1, -1, -1, -1};
        HRGN clip = CreateRectRgn(0, 0, 0, 0);
        if (GetClipRgn(dc, clip) == 1)
            GetRgnBox(clip, &box);
        DeleteObject(clip);
        return box;
    }
    WNDPROC ProcOf(HWND window) { return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)); }

    TestRegistryKey m_key{"core"};
    std::unique_ptr<HostWindows> m_host;
    long m_liveBefore = 0;
};

TEST_F(QuadrelInitTest, RefusesIncompleteInitBlocks)
{
    HostWindows& host = Host();
    EXPECT_FALSE(QuadrelInit(nullptr));
    // Each block from here on spoils one argument: first a made-up window handle, then an empty
    // third argument, then an empty registry path.
    InitBlock block = MakeInitBlock(reinterpret_cast<HWND>(0x1234), m_key.Path());
    EXPECT_FALSE(QuadrelInit(&block));
    block = MakeInitBlock(host.Frame(), m_key.Path(), "");
    EXPECT_FALSE(QuadrelInit(&block));
    block = MakeInitBlock(host.Frame(), "");
    EXPECT_FALSE(QuadrelInit(&block));
    // A successful call writes its default flags into this section, so a count of zero shows that
    // the refused calls stopped before touching the registry.
    EXPECT_EQ(0u, m_key.ValueCount("Driver Error Patch"));
}

TEST_F(QuadrelInitTest, AFrameWithoutChildFailsButARetryNeverSubclassesTwice)
{
    HostWindows& host = Host(HostWindows::Client::None);
    EXPECT_FALSE(Init());
    EXPECT_EQ(FrameWndProc, ProcOf(host.Frame())) << "the failed call leaves the frame subclassed";

    // The child appears only after the failed call, so the next Init finds a frame that is already
    // subclassed and a client that is not. The Init after that finds both subclassed.
    HWND child = CreateWindowExW(0, L"QdOtherClient", L"", WS_CHILD | WS_VISIBLE, 0, 0, 50, 40, host.Frame(), nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(Init());
    ASSERT_TRUE(Init());
    EXPECT_EQ(ClientWndProc, ProcOf(child));
    host.ClearMessages();
    // Init has run three times on this frame. A second layer of subclassing would upset the chain
    // to the host's procedure, which must see this private message a single time.
    SendMessageW(host.Frame(), WM_USER + 7, 0, 0);
    EXPECT_EQ(1, host.FrameSaw(WM_USER + 7)) << "the host's frame procedure runs exactly once";
}

TEST_F(QuadrelInitTest, AFirstChildOfAnotherClassIsTheClient)
{
    HostWindows& host = Host(HostWindows::Client::OtherClass);
    ASSERT_TRUE(Init());
    EXPECT_EQ(ClientWndProc, ProcOf(host.ClientWindow()));
    EXPECT_EQ(host.ClientWindow(), MainPort.window);
}

TEST_F(QuadrelInitTest, AnEmptyRegistryGetsEveryFlagWithItsDefault)
{
    Host();
    ASSERT_TRUE(Init());
    const char* const flags[] = {"Bad Screen Pattern",   "Bad Memory DC Pattern",     "Bad Text Rotation",
                                 "Bad Pattern XOR Mode", "Bad Line Drawing",          "Bad Text Length Adjusting",
                                 "Bad TransparentBlt on Printer", "Bad TransparentBlt on OffScreen"};
    EXPECT_EQ(8u, m_key.ValueCount("Driver Error Patch"));
    for (const char* flag : flags) {
        // 99 is neither default, so a read that reports success without storing a value is caught.
        DWORD value = 99;
        EXPECT_TRUE(m_key.ReadDword("Driver Error Patch", flag, &value)) << flag;
        EXPECT_EQ(0u, value) << flag;
    }
    EXPECT_EQ(7u, m_key.ValueCount("Plotter/Digitizer"));
    for (const char* port : {"COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"}) {
        DWORD value = 99;
        EXPECT_TRUE(m_key.ReadDword("Plotter/Digitizer", std::string(port) + " enabled", &value)) << port;
        EXPECT_EQ(1u, value) << port;
    }
    // All seven ports are enabled, one bit each: bits 0 to 6 give 0x7F.
    EXPECT_EQ(0x7Fu, g_PlotterPortMask);
}

TEST_F(QuadrelInitTest, StoredFlagsAreReadAndKept)
{
    // The values are written before Init, so the library finds them on its first read. Flags left
    // out here still get their defaults.
    DWORD one = 1, zero = 0;
    m_key.Write("Driver Error Patch", "Bad Screen Pattern", REG_DWORD, &one, 4);
    m_key.Write("Driver Error Patch", "Bad Pattern XOR Mode", REG_DWORD, &one, 4);
    m_key.Write("Plotter/Digitizer", "COM2 enabled", REG_DWORD, &zero, 4);
    m_key.Write("Plotter/Digitizer", "LPT3 enabled", REG_DWORD, &zero, 4);
    Host();
    ASSERT_TRUE(Init());
    EXPECT_TRUE(g_DriverPatches.badScreenPattern);
    EXPECT_TRUE(g_DriverPatches.badPatternXorMode);
    EXPECT_FALSE(g_DriverPatches.badMemoryDCPattern);
    // The bits follow the order COM1 to COM4, LPT1 to LPT3. Clearing COM2 (0x02) and LPT3 (0x40)
    // from 0x7F leaves 0x3D.
    EXPECT_EQ(0x3Du, g_PlotterPortMask);
    DWORD value = 99;
    // The stored 0 must survive Init; writing the default of 1 over it would lose the user's
    // setting.
    EXPECT_TRUE(m_key.ReadDword("Plotter/Digitizer", "COM2 enabled", &value));
    EXPECT_EQ(0u, value);
}

TEST_F(QuadrelInitTest, ARegistryValueLargerThanTheBufferIsRefusedUnread)
{
    Host();
    // Init writes its own default for this flag, so the oversized value has to be stored
    // afterwards.
    ASSERT_TRUE(Init());
    const uint32_t stored[2] = {1, 0xDEADBEEF};
    m_key.Write("Driver Error Patch", "Bad Line Drawing", REG_DWORD, stored, sizeof stored);
    // The guard sits directly behind the four-byte value. If all eight stored bytes were copied,
    // 0xDEADBEEF would overwrite it.
    struct {
        DWORD value = 7;
        DWORD guard = 0x5A5A5A5A;
    } target;
    DWORD size = sizeof target.value;
    EXPECT_FALSE(ReadRegValue(nullptr, "Driver Error Patch", "Bad Line Drawing", &target.value, &size, REG_DWORD));
    EXPECT_EQ(0x5A5A5A5Au, target.guard);
    // The first stored word is 1, so a result of 0 shows that the preference comes from the
    // default passed in and not from a truncated read.
    EXPECT_EQ(0u, ReadPrefDword(IDS_DRIVER_ERROR_PATCH, IDS_BAD_LINE_DRAWING, 0, false));

    // A null buffer turns the call into a size query, which succeeds even though the size passed
    // in is 0.
    size = 0;
    EXPECT_TRUE(ReadRegValue(nullptr, "Driver Error Patch", "Bad Line Drawing", nullptr, &size, REG_DWORD));
    EXPECT_EQ(8u, size) << "without a buffer the stored size is reported";
    size = 4;
    EXPECT_FALSE(ReadRegValue(nullptr, "Driver Error Patch", "Bad Line Drawing", &target.value, &size, REG_SZ));
    // With a null value name the call only tells whether the section exists, as the missing
    // section below confirms.
    EXPECT_TRUE(ReadRegValue(nullptr, "Driver Error Patch", nullptr, nullptr, nullptr, 0)) << "the key exists";
    EXPECT_FALSE(ReadRegValue(nullptr, "No Such Section", nullptr, nullptr, nullptr, 0));
}

TEST_F(QuadrelInitTest, SubkeysLiveBesideTheApplicationKey)
{
    Host();
    ASSERT_TRUE(Init());
    const char text[] = "beside";
    ASSERT_TRUE(WriteRegValue("Sibling", "Part", "Name", text, sizeof text, REG_SZ));
    char read[16] = "";
    DWORD size = sizeof read;
    ASSERT_TRUE(ReadRegValue("Sibling", "Part", "Name", read, &size, REG_SZ));
    EXPECT_STREQ("beside", read);
    // The last part of the key path is swapped for the sibling: a path of the form A\B would give
    // A\Sibling\Part. Reading it with the Windows call proves where the value was stored, without
    // relying on ReadRegValue.
    std::string sibling = m_key.Path().substr(0, m_key.Path().rfind('\\')) + "\\Sibling\\Part";
    char direct[16] = "";
    DWORD directSize = sizeof direct;
    EXPECT_EQ(ERROR_SUCCESS,
              RegGetValueA(HKEY_CURRENT_USER, sibling.c_str(), "Name", RRF_RT_REG_SZ, nullptr, direct, &directSize));
    // The sibling lies outside the test's own key, so it is deleted here. Cutting the path at its
    // last backslash removes Sibling together with Part.
    RegDeleteTreeA(HKEY_CURRENT_USER, sibling.substr(0, sibling.rfind('\\')).c_str());
}

TEST_F(QuadrelInitTest, TheMainPortDrawsIntoTheClientWindow)
{
    HostWindows& host = Host();
    ASSERT_TRUE(Init());
    ASSERT_EQ(&MainPort, CurrentPort);
    EXPECT_EQ(kPortMain, MainPort.kind);
    EXPECT_TRUE(IsColorPort(&MainPort));
    ASSERT_NE(nullptr, MainPort.dc);
    EXPECT_EQ(host.ClientWindow(), MainPort.window);
    // The client area is 320 by 200. The port rectangle, the current bounds, the clip region and
    // the screen device must all agree with it.
    EXPECT_EQ(320, PortRect(&MainPort)->right);
    EXPECT_EQ(200, PortRect(&MainPort)->bottom);
    EXPECT_EQ(200, CurrentBounds.bottom);
    RECT clip = ClipOf(MainPort.dc);
    EXPECT_EQ(320, clip.right);
    EXPECT_EQ(200, clip.bottom);
    ASSERT_NE(nullptr, ScreenDevice);
    EXPECT_EQ(320, (*ScreenDevice)->clientRect.right);
    EXPECT_EQ(72, (*ScreenDevice)->resolution);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), (*ScreenDevice)->caps[kCapHorzRes]);
    // The pixel size is the whole colour depth, bits per plane times planes: 32 bits on 1 plane
    // give 32.
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES),
              (*(*ScreenDevice)->pixelMap)->pixelSize);
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(0x77, StandardPatternOf(kPatDarkGrey).rows[0]);
    EXPECT_NE(nullptr, BrushCache);
    // The port's brush field must name the brush that is really selected into its context.
    EXPECT_EQ(MainPort.brush, GetCurrentObject(MainPort.dc, OBJ_BRUSH));
    EXPECT_NE(0u, RegisterClipboardFormatA("Struxel Edu-plan"));
}

TEST_F(QuadrelInitTest, TheFrameProcedureKeepsPaletteChangesFromTheHost)
{
    HostWindows& host = Host();
    ASSERT_TRUE(Init());
    host.ClearMessages();
    // SendMessageW returns only after the window procedure has finished, so the counts below are
    // final.
    SendMessageW(host.Frame(), WM_PALETTECHANGED, 0, 0);
    SendMessageW(host.Frame(), WM_WININICHANGE, 0, 0);
    SendMessageW(host.Frame(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024));
    EXPECT_EQ(0, host.FrameSaw(WM_PALETTECHANGED));
    EXPECT_EQ(1, host.FrameSaw(WM_WININICHANGE));
    EXPECT_EQ(1, host.FrameSaw(WM_DISPLAYCHANGE));
}

TEST_F(QuadrelInitTest, ClientMovesResizeTheMainPortUnlessNothingMovedOrSized)
{
    HostWindows& host = Host();
    ASSERT_TRUE(Init());
    host.ClearMessages();
    // The position is kept and only the size changes. The new size must reach the port, the
    // current bounds, the screen device and the clip region from this one call.
    SetWindowPos(host.ClientWindow(), nullptr, 0, 0, 150, 90, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(0, host.ClientSaw(WM_WINDOWPOSCHANGED)) << "the host's client procedure never sees it";
    EXPECT_EQ(1, host.ClientSaw(WM_SIZE)) << "the default procedure's own messages still arrive";
    EXPECT_EQ(150, PortRect(&MainPort)->right);
    EXPECT_EQ(90, CurrentBounds.bottom);
    EXPECT_EQ(90, (*ScreenDevice)->clientRect.bottom);
    EXPECT_EQ(150, ClipOf(MainPort.dc).right);

    // These marker values would be overwritten by any resize; bottom is the third field, hence the
    // 3 below. SWP_FRAMECHANGED makes Windows report a position change although nothing moved or
    // changed size, so the client procedure does get a message to ignore.
    CurrentBounds = Rect{1, 2, 3, 4};
    SetWindowPos(host.ClientWindow(), nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    EXPECT_EQ(3, CurrentBounds.bottom) << "a change without move and size leaves the main port";
}

TEST_F(QuadrelInitTest, DestroyingTheClientShutsGraphicsDownAndExitRunsOnce)
{
    HostWindows& host = Host();
    ASSERT_TRUE(Init());
    DestroyWindow(host.ClientWindow());
    EXPECT_EQ(nullptr, CurrentPort);
    EXPECT_EQ(nullptr, ScreenDevice);
    EXPECT_EQ(nullptr, MainPort.pixelMap);
    EXPECT_EQ(nullptr, MainPort.dc);
    // The frame outlives the client and is still subclassed, so its procedure must cope with a
    // null ScreenDevice and still pass the message on to the host.
    SendMessageW(host.Frame(), WM_DISPLAYCHANGE, 32, MAKELPARAM(1280, 1024));
    EXPECT_EQ(nullptr, ScreenDevice) << "a display change after the shutdown makes no new device";
    EXPECT_EQ(1, host.FrameSaw(WM_DISPLAYCHANGE));
    QuadrelExit();
    EXPECT_EQ(nullptr, BrushCache);
    // The caches are rebuilt by hand so that a second exit would have something to delete if it
    // did any work.
    ASSERT_TRUE(CreateGdiCaches());
    QuadrelExit();
    EXPECT_NE(nullptr, BrushCache) << "a second QuadrelExit does nothing";
    // QuadrelExit no longer frees these caches, not even in TearDown, so without this call the
    // block count there would not match.
    DeleteGdiCaches();
}

TEST_F(QuadrelInitTest, ExitBeforeTheClientGoesTakesTheCachedBrushOutOfTheMainPort)
{
    HostWindows& host = Host();
    ASSERT_TRUE(Init());
    HGDIOBJ cached = GetCurrentObject(MainPort.dc, OBJ_BRUSH);
    // The test only means something if the selected brush belongs to the cache; a stock brush
    // would survive the exit anyway.
    ASSERT_GE(FindCacheObject(BrushCache, cached), 0);
    // A brush must not be deleted while a context holds it, so the exit has to select the stock
    // white brush into the main port before the cache deletes its own.
    QuadrelExit();
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), GetCurrentObject(MainPort.dc, OBJ_BRUSH));
    // GetObjectType returns 0 for a handle that no longer names a GDI object.
    EXPECT_EQ(0u, GetObjectType(cached)) << "the cache deleted its brush, which nothing holds any more";
    EXPECT_EQ(GetStockObject(WHITE_BRUSH), MainPort.brush);
    // The window is destroyed after the exit, the reverse of the usual order. The main port must
    // still be closed.
    DestroyWindow(host.ClientWindow());
    EXPECT_EQ(nullptr, MainPort.dc);
    EXPECT_EQ(OBJ_BRUSH, GetObjectType(GetStockObject(WHITE_BRUSH)));
}

} // namespace
