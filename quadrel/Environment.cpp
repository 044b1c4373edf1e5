// Start-up and shutdown: the load-time version check, QuadrelInit with the
// host's frame and client windows, the graphics start-up and shutdown, and
// QuadrelExit. All on the host's UI thread; state lives in these globals.
#include "QuadrelPrivate.h"

#include <commctrl.h>
#include <cstdlib>
#include <ole2.h>
#include <vector>

// Hooks the host's two windows and keeps MainPort, the screen device and the GDI caches in step
// with them. QuadrelInit subclasses the windows before anything else and runs GraphicsStartup
// last, because the main port is built from g_ClientWindow. From then on the window procedures
// drive the work: a moved or sized client reaches ResizeMainPort, display and palette messages
// refresh ScreenDevice, and the client's WM_NCDESTROY runs GraphicsShutdown. QuadrelExit releases
// the caches, OLE and the image library, and may come before or after that shutdown.
HMODULE g_QuadrelModule = nullptr;
int16_t IsWin9x = 0;
HWND g_FrameWindow = nullptr;
HWND g_ClientWindow = nullptr;
char g_ApplicationName[64] = "";
char g_RegistryKey[256] = "";
char g_ParentKey[256] = "";
char g_SetupDialogCaption[256] = "";
int(WINAPI* g_QdMessageBox)(HWND, LPCSTR, LPCSTR, UINT) = MessageBoxA;

namespace {

WNDPROC g_PreviousFrameProc = nullptr;
WNDPROC g_PreviousClientProc = nullptr;
uint32_t g_Creator = 0;
HMODULE g_ImageLibrary = nullptr;
FARPROC g_TransparentBlt = nullptr; // looked up, kept, not used
UINT g_ClipboardFormats[5] = {};
bool g_ExitDone = false;
bool g_OleStarted = false; // OleInitialize succeeded and awaits its OleUninitialize

constexpr uint16_t kRequiredMajor = 9;
constexpr uint16_t kRequiredMinor = 0;

int16_t QueryIsWin9x()
{
    OSVERSIONINFOA version{sizeof version};
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS ? 1 : 0;
}

// Replaces the window's procedure unless it is already ours: a second
// subclassing would make our procedure its own predecessor.
bool Subclass(HWND window, WNDPROC procedure, WNDPROC& previous)
{
    if (reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_WNDPROC)) == procedure)
        return true;
    // The old procedure is kept because our window procedures hand messages on to it; a null
    // result makes QuadrelInit fail.
    previous = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
    return previous != nullptr;
}

HWND FindClientWindow(HWND frame)
{
    // A direct child of this class wins; otherwise the frame's topmost child is taken, whatever
    // its class.
    HWND client = FindWindowExA(frame, nullptr, "JqClientWindow", nullptr);
    if (!client)
        client = GetWindow(frame, GW_CHILD);
    return client && IsWindow(client) ? client : nullptr;
}

bool CopyNames(const InitBlock& block)
{
    CHTruncate(block.applicationName, g_ApplicationName, sizeof g_ApplicationName);
    CHTruncate(block.registryKey, g_RegistryKey, sizeof g_RegistryKey);
    // Both names are required. The dialog caption, copied after this check, may be empty.
    if (!g_ApplicationName[0] || !g_RegistryKey[0])
        return false;
    // The parent key is the registry key without its last part: "Software\Studio\Draw" gives
    // "Software\Studio", and a key without a backslash gives an empty parent.
    CHTruncate(g_RegistryKey, g_ParentKey, sizeof g_ParentKey);
    if (char* last = CHSearchCharRight(g_ParentKey, '\\'))
        *last = '\0';
    else
        g_ParentKey[0] = '\0';
    // Reverses the four bytes: 0x41424344 becomes 0x44434241.
    g_Creator = (block.creator >> 24) | ((block.creator >> 8) & 0xFF00) | ((block.creator << 8) & 0xFF0000) |
                (block.creator << 24);
    CHTruncate(block.setupDialogCaption, g_SetupDialogCaption, sizeof g_SetupDialogCaption);
    return true;
}

// Common controls: the basic set, and the date and time picker classes when
// the library offers InitCommonControlsEx.
bool InitCommonControlsOfHost()
{
    InitCommonControls();
    HMODULE controls = LoadLibraryA("ComCtl32.dll");
    if (!controls)
        return true;
    auto initEx = reinterpret_cast<BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*)>(
        reinterpret_cast<void*>(GetProcAddress(controls, "InitCommonControlsEx")));
    if (!initEx) {
        FreeLibrary(controls);
        g_QdMessageBox(nullptr, "COMCTL32.DLL is too old. You should install IE3.0 or newer.", nullptr, MB_OK);
        return false;
    }
    // 8 is the size of the structure, two 32-bit fields, by which the library recognises its
    // layout.
    INITCOMMONCONTROLSEX classes{8, ICC_DATE_CLASSES};
    return initEx(&classes) != FALSE;
}

void RegisterClipboardFormats()
{
    static const char* const kNames[] = {"Auxiliary Picture Data", "Struxel Data", "Vindra Data", "Struxel Plan",
                                         "Struxel Edu-plan"};
    // Windows returns the same number for a name already registered, so a repeated GraphicsStartup
    // gets the same formats again.
    for (int i = 0; i < 5; ++i)
        g_ClipboardFormats[i] = RegisterClipboardFormatA(kNames[i]);
}

// A host may exit before its client window goes: the ports still alive give
// their cached brushes back, so the cache deletes no brush a context holds and
// the port's later disposal finds only the stock brush to remove.
void DetachCachedBrush(HDC dc)
{
    // FindCacheObject gives -1 for a null cache, so once the caches are deleted this leaves the
    // context alone.
    if (dc && FindCacheObject(BrushCache, GetCurrentObject(dc, OBJ_BRUSH)) >= 0)
        SelectObject(dc, GetStockObject(WHITE_BRUSH));
}

void DetachCachedBrushes(GrafPtr port)
{
    if (!port)
        return;
    DetachCachedBrush(port->pictureDC);
    DetachCachedBrush(port->dc);
    // The port's own record must change as well, or it would go on naming a brush that the cache
    // is about to delete.
    if (FindCacheObject(BrushCache, port->brush) >= 0)
        port->brush = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
}

Rect ClientRectOf(HWND window)
{
    // Zeroed first, so a failed GetClientRect yields an empty rectangle.
    RECT client{};
    GetClientRect(window, &client);
    Rect r;
    RECT2Rect(&client, &r);
    return r;
}

} // namespace

bool CheckOwnVersion(HMODULE module)
{
    // One byte longer than the size passed below, so the text stays terminated even when the path
    // is cut.
    char path[257] = "";
    if (!GetModuleFileNameA(module, path, 256))
        return false;
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeA(path, &ignored);
    if (size == 0)
        return false;
    void* data = Qx_malloc(size);
    if (!data)
        return false;
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT fixedSize = 0;
    bool ok = GetFileVersionInfoA(path, 0, size, data) &&
              VerQueryValueA(data, "\\", reinterpret_cast<void**>(&fixed), &fixedSize) && fixed &&
              fixedSize >= sizeof(VS_FIXEDFILEINFO) && HIWORD(fixed->dwFileVersionMS) == kRequiredMajor &&
              LOWORD(fixed->dwFileVersionMS) == kRequiredMinor;
    Qx_free(data);
    return ok;
}

bool QuadrelAttach(HMODULE module)
{
    g_QuadrelModule = module;
    // On a mismatch the module is not added to the resource list, and the caller gets false.
    if (!CheckOwnVersion(module)) {
        g_QdMessageBox(nullptr, "The Macintosh Environment Support Library has incorrect version", nullptr, MB_OK);
        return false;
    }
    IsWin9x = QueryIsWin9x();
    RSAddModule(module);
    return true;
}

void QuadrelDetach(HMODULE module)
{
    RSRemoveModule(module);
}

QDAPI BOOL QuadrelInit(const InitBlock* block)
{
    if (!block || !IsWindow(block->frameWindow))
        return FALSE;
    g_FrameWindow = block->frameWindow;
    if (!Subclass(g_FrameWindow, FrameWndProc, g_PreviousFrameProc))
        return FALSE;
    HWND client = FindClientWindow(g_FrameWindow);
    if (!client || !Subclass(client, ClientWndProc, g_PreviousClientProc))
        return FALSE;
    g_ClientWindow = client;
    if (!CopyNames(*block))
        return FALSE;
    // Each successful OleInitialize needs one OleUninitialize, so a repeated QuadrelInit must not
    // start it again. A failure here does not stop the start-up.
    if (!g_OleStarted)
        g_OleStarted = SUCCEEDED(OleInitialize(nullptr));
    if (!InitCommonControlsOfHost())
        return FALSE;
    if (!g_ImageLibrary)
        g_ImageLibrary = LoadLibraryA("MSImg32.dll");
    g_TransparentBlt = g_ImageLibrary ? GetProcAddress(g_ImageLibrary, "TransparentBlt") : nullptr;
    ReadDriverPatchFlags();
    IsWin9x = QueryIsWin9x();
    ReadPlotterPortFlags();
    // The result can be ignored, since SelectPatternBrush makes uncached brushes while BrushCache
    // is null.
    CreateGdiCaches();
    GraphicsStartup();
    return TRUE;
}

void GraphicsStartup()
{
    // Pattern numbers start one above the array's slots, hence i - 1.
    for (int i = kPatBlack; i <= kPatWhite; ++i)
        LoadStandardPattern(&g_StandardPatterns[i - 1], QD_PATTERNS_ID, i);
    std::srand(1);
    if (MainPort.pixelMap || MainPort.clipRegion) {
        // Started up before without a shutdown in between: release that main port first.
        CurrentPort = &MainPort;
        DisposeColorPort(&MainPort);
    }
    CurrentPort = nullptr;
    CurrentBounds = ClientRectOf(g_ClientWindow);
    FillScreenDevice();

    // Clears the whole record, so it must follow the disposal above, which still needs the old
    // handles.
    BNFillMemory(&MainPort, sizeof MainPort, 0);
    MainPort.kind = kPortMain;
    InitColorPort(&MainPort);
    MainPort.window = g_ClientWindow;
    *PortRect(&MainPort) = CurrentBounds;
    SetRectRegion(MainPort.visibleRegion, CurrentBounds.left, CurrentBounds.top, CurrentBounds.right,
                  CurrentBounds.bottom);
    SetRectRegion(MainPort.clipRegion, CurrentBounds.left, CurrentBounds.top, CurrentBounds.right,
                  CurrentBounds.bottom);
    OpenPortDC(&MainPort);
    MSetPort(&MainPort);

    HDC screen = GetDC(nullptr);
    g_PaletteDevice = (g_QdGetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE) != 0;
    ReleaseDC(nullptr, screen);
    BuildDeviceColorTable(ScreenDevice);
    RegisterClipboardFormats();
    InitPrinterState();
}

void GraphicsShutdown()
{
    // A null CurrentPort means that the main port is not up or is already gone, so a second call
    // does not dispose it twice.
    if (CurrentPort) {
        CurrentPort = &MainPort;
        DisposeColorPort(&MainPort);
        CurrentPort = nullptr;
    }
    DisposeScreenDevice();
    DisposePrinterState();
}

void ResizeMainPort()
{
    if (!MainPort.pixelMap && !MainPort.visibleRegion)
        return;
    Rect client = ClientRectOf(g_ClientWindow);
    *PortRect(&MainPort) = client;
    CurrentBounds = client;
    if (ScreenDevice)
        (*ScreenDevice)->clientRect = client;
    RgnHandle visible = MainPort.visibleRegion;
    if (visible && (*visible)->region) {
        // Rect runs top, left, bottom, right, so the screen height comes before the width.
        Rect screen{0, 0, static_cast<int16_t>(GetSystemMetrics(SM_CYSCREEN)),
                    static_cast<int16_t>(GetSystemMetrics(SM_CXSCREEN))};
        Rect section;
        // Limits the visible region to the screen's size: a client 2000 wide and 900 high on a
        // 1920 by 1080 screen leaves 1920 by 900. The clip region below keeps the full client
        // size.
        SectRect(&client, &screen, &section);
        SetRectRegion(visible, section.left, section.top, section.right, section.bottom);
    }
    RgnHandle clip = MainPort.clipRegion;
    if (clip && (*clip)->region) {
        SetRectRegion(clip, client.left, client.top, client.right, client.bottom);
        // A device context clips with its own copy of the region, so the changed region has to be
        // selected again.
        if (MainPort.dc)
            SelectClipRgn(MainPort.dc, (*clip)->region);
    }
}

LRESULT CALLBACK FrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PALETTECHANGED:
        // This message ends here; the other messages go on to the host's previous procedure.
        BuildDeviceColorTable(ScreenDevice);
        return 0;
    case WM_WININICHANGE:
        BuildDeviceColorTable(ScreenDevice);
        break;
    case WM_DISPLAYCHANGE:
        // After the graphics shutdown there is no device to refill, and a new
        // one would never be freed.
        if (ScreenDevice)
            FillScreenDevice();
        break;
    default:
        break;
    }
    return CallWindowProcW(g_PreviousFrameProc, window, message, wParam, lParam);
}

LRESULT CALLBACK ClientWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_WINDOWPOSCHANGED) {
        // The default procedure turns this message into WM_SIZE and WM_MOVE, which come back
        // through here and reach the host's previous procedure. This message itself is not passed
        // to the host.
        LRESULT result = DefWindowProcW(window, message, wParam, lParam);
        const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
        // Both flags must be set to skip the resize, as when only the stacking order changes.
        bool neitherMovedNorSized = position && (position->flags & SWP_NOMOVE) && (position->flags & SWP_NOSIZE);
        // While the frame is minimised the port keeps its last size.
        if (!IsIconic(g_FrameWindow) && !neitherMovedNorSized)
            ResizeMainPort();
        return result;
    }
    // The last message a window gets: the port is released while the window handle is still valid,
    // then the message goes on to the host.
    if (message == WM_NCDESTROY)
        GraphicsShutdown();
    return CallWindowProcW(g_PreviousClientProc, window, message, wParam, lParam);
}

QDAPI void QuadrelExit()
{
    // Later calls return here until ResetQuadrelState clears the flag.
    if (g_ExitDone)
        return;
    g_ExitDone = true;
    // Must come before DeleteGdiCaches, which deletes the brushes and the table used to recognise
    // them. CurrentPort may be null here.
    DetachCachedBrushes(&MainPort);
    if (CurrentPort != &MainPort)
        DetachCachedBrushes(CurrentPort);
    DeleteGdiCaches();
    if (g_OleStarted)
        OleUninitialize();
    g_OleStarted = false;
    if (g_ImageLibrary)
        FreeLibrary(g_ImageLibrary);
    g_ImageLibrary = nullptr;
    // The address pointed into the library just freed.
    g_TransparentBlt = nullptr;
}

// Only clears variables: it frees nothing and does not put the old window procedures back. It
// belongs after the subclassed windows are gone, because their messages are handed to the
// procedures forgotten here.
void ResetQuadrelState()
{
    g_FrameWindow = g_ClientWindow = nullptr;
    g_PreviousFrameProc = g_PreviousClientProc = nullptr;
    g_ApplicationName[0] = g_RegistryKey[0] = g_ParentKey[0] = g_SetupDialogCaption[0] = '\0';
    g_DriverPatches = DriverPatchFlags{};
    g_PlotterPortMask = 0;
    g_ExitDone = false;
}
