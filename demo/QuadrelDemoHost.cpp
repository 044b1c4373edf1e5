// A small Toolbox host: a frame window with a "JqClientWindow" client loads
// Quadrel.dll, initialises it, draws with a port of its own, the standard
// patterns and clip regions, records a picture, saves a screenshot of its
// client window, and prints two pages through the Printing Manager into a
// PostScript file.
// Usage: QuadrelDemoHost <output folder>
#include "PngWriter.h"
#include "Quadrel.h"
#include "TestPrinter.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 320;

// F may be a function pointer or, for exported data, a plain pointer; the step through void*
// serves both. A missing name is printed and comes back as null, which the caller must check.
template <typename F>
F Find(HMODULE module, const char* name)
{
    auto entry = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!entry)
        std::printf("missing export %s\n", name);
    return entry;
}

// The exports the host calls, with their types taken from the header's declarations by decltype so
// that the two cannot drift apart. The pointers are valid only while the module passed to Load
// stays loaded.
struct Toolbox {
    decltype(&QuadrelInit) init;
    decltype(&QuadrelExit) exit;
    decltype(&Gestalt) gestalt;
    decltype(&LoadWinString) loadString;
    decltype(&NewRgn) newRgn;
    decltype(&DisposeRgn) disposeRgn;
    decltype(&RectRgn) rectRgn;
    decltype(&MOffsetRgn) offsetRgn;
    decltype(&SetClip) setClip;
    decltype(&ClipRect) clipRect;
    decltype(&MSetPort) setPort;
    decltype(&MSetRect) setRect;
    decltype(&QdInsetRect) insetRect;
    decltype(&OpenCPicture) openPicture;
    decltype(&ClosePicture) closePicture;
    decltype(&PrOpen) prOpen;
    decltype(&PrClose) prClose;
    decltype(&PrError) prError;
    decltype(&PrintDefault) printDefault;
    decltype(&PrOpenDoc) openDoc;
    decltype(&PrCloseDoc) closeDoc;
    decltype(&PrOpenPage) openPage;
    decltype(&PrClosePage) closePage;
    const char* device;

    bool Load(HMODULE m)
    {
        init = Find<decltype(init)>(m, "QuadrelInit");
        exit = Find<decltype(exit)>(m, "QuadrelExit");
        gestalt = Find<decltype(gestalt)>(m, "Gestalt");
        loadString = Find<decltype(loadString)>(m, "LoadWinString");
        newRgn = Find<decltype(newRgn)>(m, "NewRgn");
        disposeRgn = Find<decltype(disposeRgn)>(m, "DisposeRgn");
        rectRgn = Find<decltype(rectRgn)>(m, "RectRgn");
        offsetRgn = Find<decltype(offsetRgn)>(m, "MOffsetRgn");
        setClip = Find<decltype(setClip)>(m, "SetClip");
        clipRect = Find<decltype(clipRect)>(m, "ClipRect");
        setPort = Find<decltype(setPort)>(m, "MSetPort");
        setRect = Find<decltype(setRect)>(m, "MSetRect");
        // Declared as QdInsetRect in the header but exported as InsetRect, a name windows.h also
        // declares.
        insetRect = Find<decltype(insetRect)>(m, "InsetRect");
        openPicture = Find<decltype(openPicture)>(m, "OpenCPicture");
        closePicture = Find<decltype(closePicture)>(m, "ClosePicture");
        prOpen = Find<decltype(prOpen)>(m, "PrOpen");
        prClose = Find<decltype(prClose)>(m, "PrClose");
        prError = Find<decltype(prError)>(m, "PrError");
        printDefault = Find<decltype(printDefault)>(m, "PrintDefault");
        openDoc = Find<decltype(openDoc)>(m, "PrOpenDoc");
        closeDoc = Find<decltype(closeDoc)>(m, "PrCloseDoc");
        openPage = Find<decltype(openPage)>(m, "PrOpenPage");
        closePage = Find<decltype(closePage)>(m, "PrClosePage");
        // This export is data: its address is used directly as the text, without reading a pointer
        // from it.
        device = Find<const char*>(m, "deviceName");
        // Tested only after every lookup has run, so a single start lists all missing exports.
        return init && exit && gestalt && loadString && newRgn && disposeRgn && rectRgn && offsetRgn && setClip &&
               clipRect && setPort && setRect && insetRect && openPicture && closePicture && prOpen && prClose &&
               prError && printDefault && openDoc && closeDoc && openPage && closePage && device;
    }
};

// Serves both window classes. BeginPaint and EndPaint validate the update region without drawing
// anything; returning 0 without them would bring WM_PAINT back again and again, and Pump would not
// finish.
LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Handles what is waiting and returns; it does not block for new messages.
void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// The five standard patterns as the library ships them ("PATS" 1).
std::vector<Pattern> StandardPatterns(HMODULE quadrel)
{
    // Stays empty when the resource is missing, so callers check the size before they index it.
    std::vector<Pattern> patterns;
    HRSRC info = FindResourceA(quadrel, MAKEINTRESOURCEA(1), "PATS");
    const auto* bytes = info ? static_cast<const uint8_t*>(LockResource(LoadResource(quadrel, info))) : nullptr;
    if (!bytes)
        return patterns;
    for (int i = 0; i < 5; ++i) {
        Pattern p;
        // The patterns start 4 bytes into the resource, 8 bytes each: pattern 2 takes bytes 20 to
        // 27. They are copied, so the result does not point into the module.
        memcpy(p.rows, bytes + 4 + 8 * i, 8);
        patterns.push_back(p);
    }
    return patterns;
}

// The caller owns the brush and deletes it once it is no longer selected.
HBRUSH BrushOf(const Pattern& pattern)
{
    // CreateBitmap wants each row padded to 16 bits; the 8 pixels sit in the low byte, which comes
    // first in memory.
    WORD rows[8];
    // A monochrome pattern brush paints its 0 bits in the text colour, hence the inversion: a row
    // of 0xAA becomes 0x55. The cast drops the high bits that ~ sets on the promoted int.
    for (int i = 0; i < 8; ++i)
        rows[i] = static_cast<uint8_t>(~pattern.rows[i]); // set bits paint the text colour
    HBITMAP bitmap = CreateBitmap(8, 8, 1, 1, rows);
    HBRUSH brush = CreatePatternBrush(bitmap);
    DeleteObject(bitmap);
    return brush;
}

void Fill(HDC dc, const Rect& r, HBRUSH brush)
{
    HGDIOBJ previous = SelectObject(dc, brush);
    PatBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, PATCOPY);
    // Callers delete the brush right after this returns, and a brush that is still selected cannot
    // be deleted.
    SelectObject(dc, previous);
}

// A triangle in the polygon form a host writes into a region handle.
RgnHandle TriangleRegion()
{
    const POINT vertices[] = {{300, 60}, {460, 60}, {380, 190}};
    // Behind the record come a 32-bit vertex count and the points: 4 + 3 * 8 = 28 bytes. The
    // bounding box set below names top before left, so it spans y 60 to 190 and x 300 to 460, the
    // extent of the vertices.
    size_t size = sizeof(RegionRecord) + sizeof(int32_t) + sizeof vertices;
    auto region = reinterpret_cast<RgnHandle>(BMAllocateHandle(size, kBMZeroFill));
    (*region)->polygonCount = 1;
    (*region)->boundingBox = Rect{60, 300, 190, 460};
    // One dereference of the handle gives the block; the polygon data starts right behind the
    // record.
    char* data = *reinterpret_cast<char**>(region) + sizeof(RegionRecord);
    *reinterpret_cast<int32_t*>(data) = 3;
    memcpy(data + sizeof(int32_t), vertices, sizeof vertices);
    return region;
}

// Records a picture on the current port: a framed ellipse and a caption, in
// points. The metafile bytes follow the 32-byte header in the handle.
PicHandle RecordPicture(const Toolbox& qd, PortRecord& port)
{
    // The port must already be the current one, as main arranges with MSetPort, because
    // OpenCPicture is given only a frame. The caller owns the returned handle and frees it with
    // BMKillHandle.
    Rect all, frame;
    qd.setRect(&all, 0, 0, kWidth, kHeight);
    qd.clipRect(&all); // the picture starts with the port's clip
    qd.setRect(&frame, 0, 0, 144, 72);
    PicHandle picture = qd.openPicture(&frame);
    if (!picture)
        return nullptr;
    // Read only after OpenCPicture has succeeded, since drawing has to reach the recording context
    // rather than the window's.
    HDC dc = port.pictureDC;
    HBRUSH fill = CreateHatchBrush(HS_DIAGCROSS, RGB(30, 90, 160));
    HGDIOBJ previous = SelectObject(dc, fill);
    Rectangle(dc, 2, 2, 142, 70);
    Ellipse(dc, 20, 10, 124, 62);
    // The hatch brush must be out of the context before it can be deleted.
    SelectObject(dc, previous);
    DeleteObject(fill);
    SetBkMode(dc, TRANSPARENT);
    TextOutA(dc, 40, 42, "picture", 7);
    qd.closePicture();
    return picture;
}

bool SaveBytes(const std::string& path, const void* bytes, size_t size)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(bytes, 1, size, file) == size;
    return std::fclose(file) == 0 && ok;
}

// Makes a separate metafile from the bytes behind the picture header. The handle stays usable, so
// the same picture serves both the window and the printer. The result may be null, and the caller
// deletes it with DeleteEnhMetaFile.
HENHMETAFILE MetafileOf(PicHandle picture)
{
    size_t size = BMGetHandleSize(reinterpret_cast<Handle>(picture)) - sizeof(PictureHeader);
    return SetEnhMetaFileBits(static_cast<UINT>(size), reinterpret_cast<const BYTE*>(*picture) + sizeof(PictureHeader));
}

// Each step sets the clip it needs through the library, because the clip of the step before stays
// in force; the full clip is restored before the text. The port must be current, and a null
// picture only skips the playback.
void Draw(const Toolbox& qd, HMODULE quadrel, PortRecord& port, PicHandle picture)
{
    HDC dc = port.dc;
    SetTextColor(dc, RGB(20, 40, 120));
    SetBkColor(dc, RGB(255, 255, 255));

    Rect all;
    qd.setRect(&all, 0, 0, kWidth, kHeight);
    qd.clipRect(&all);
    Fill(dc, all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));

    // Five swatches of the standard patterns, each clipped to its own inset box.
    std::vector<Pattern> patterns = StandardPatterns(quadrel);
    for (size_t i = 0; i < patterns.size(); ++i) {
        Rect swatch;
        // Swatches are 48 wide at a pitch of 52: the third one, i = 2, runs from x 124 to 172.
        qd.setRect(&swatch, 20 + 52 * static_cast<int>(i), 20, 68 + 52 * static_cast<int>(i), 110);
        // The clip is opened again for each swatch: its frame lies one pixel outside the box, and
        // the previous swatch's clip would cut it off.
        qd.clipRect(&all);
        FrameRect(dc, reinterpret_cast<RECT*>(&all), static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        RECT frame{swatch.left - 1, swatch.top - 1, swatch.right + 1, swatch.bottom + 1};
        FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        qd.clipRect(&swatch);
        HBRUSH brush = BrushOf(patterns[i]);
        Fill(dc, all, brush); // the clip keeps the fill inside the swatch
        DeleteObject(brush);
    }

    // A rectangle region moved with MOffsetRgn clips an ellipse in grey.
    RgnHandle band = qd.newRgn();
    Rect bandRect;
    // Moved by 20 and 150, the band covers x 20 to 260 and y 150 to 190, so only the middle of the
    // ellipse, which spans y 120 to 220, is painted.
    qd.setRect(&bandRect, 0, 0, 240, 40);
    qd.rectRgn(band, &bandRect);
    qd.offsetRgn(band, 20, 150);
    qd.setClip(band);
    // Without the resource an all-zero pattern stands in; BrushOf inverts it, so it paints in the
    // background colour.
    HBRUSH grey = BrushOf(patterns.size() > 2 ? patterns[2] : Pattern{});
    HGDIOBJ previous = SelectObject(dc, grey);
    Ellipse(dc, 20, 120, 260, 220);
    SelectObject(dc, previous);
    DeleteObject(grey);
    qd.disposeRgn(band);

    // A host-written polygon region becomes the clip of a dark grey fill.
    RgnHandle triangle = TriangleRegion();
    qd.setClip(triangle);
    HBRUSH dark = BrushOf(patterns.size() > 1 ? patterns[1] : Pattern{});
    Fill(dc, all, dark);
    DeleteObject(dark);
    qd.disposeRgn(triangle);

    qd.clipRect(&all);
    char text[128];
    int32_t quickdraw = 0;
    qd.gestalt(0x71642020 /* 'qd  ' */, &quickdraw);
    std::snprintf(text, sizeof text, "Gestalt('qd  ') = 0x%X", static_cast<unsigned>(quickdraw));
    TextOutA(dc, 20, 250, text, lstrlenA(text));
    // Starts empty, so the line below is well defined even if the call writes nothing.
    char name[64] = "";
    qd.loadString(49180, name, sizeof name);
    std::snprintf(text, sizeof text, "LoadWinString(49180) = \"%s\"", name);
    TextOutA(dc, 20, 272, text, lstrlenA(text));
    Rect inset;
    qd.setRect(&inset, 0, 0, 10, 10);
    // Moving each side in by 4 turns 0,0,10,10 into 4,4,6,6.
    qd.insetRect(&inset, 4, 4);
    std::snprintf(text, sizeof text, "InsetRect(0,0,10,10 by 4,4) = %d,%d,%d,%d", inset.left, inset.top, inset.right,
                  inset.bottom);
    TextOutA(dc, 20, 294, text, lstrlenA(text));

    // The recorded picture played back beside the swatches.
    if (HENHMETAFILE metafile = picture ? MetafileOf(picture) : nullptr) {
        // 144 by 72, the size of the frame the picture was recorded with, so it is not stretched.
        RECT target{300, 220, 444, 292};
        PlayEnhMetaFile(dc, metafile, &target);
        DeleteEnhMetaFile(metafile);
    }
    // Pushes out batched drawing before main takes the screenshot.
    GdiFlush();
}

// Two pages through the Printing Manager, with its progress dialog, into a
// PostScript file; the picture is printed on both.
void PrintTwoPages(const Toolbox& qd, const std::string& postscript, PicHandle picture)
{
    // The calls nest: PrOpen and PrClose enclose the document, which in turn encloses its pages.
    // PrError is printed after the main steps but does not stop the run.
    qd.prOpen();
    THPrint record = reinterpret_cast<THPrint>(BMAllocateHandle(sizeof(PrintRecord), kBMZeroFill));
    qd.printDefault(record);
    std::printf("host: printer \"%s\", PrintDefault -> %d, page %d x %d at %d dpi\n", qd.device, qd.prError(),
                (*record)->pageRect[2] - (*record)->pageRect[0], (*record)->pageRect[3] - (*record)->pageRect[1],
                (*record)->horizontalResolution);
    // The record keeps a pointer into this string, so it has to outlive PrCloseDoc; the copy also
    // gives a writable buffer.
    std::string output = postscript;
    (*record)->outputFile = &output[0];
    (*record)->lastPage = 2;
    // The page range is set before this call and must match the loop below, which prints two
    // pages.
    GrafPtr port = qd.openDoc(record, nullptr, "Quadrel demo");
    std::printf("host: PrOpenDoc -> %s, %d\n", port ? "port" : "null", qd.prError());
    if (port) {
        int dpi = (*record)->horizontalResolution;
        // Converted once and played on both pages, then deleted after the loop.
        HENHMETAFILE metafile = picture ? MetafileOf(picture) : nullptr;
        for (int page = 1; page <= 2; ++page) {
            qd.openPage(port);
            // A negative height asks for the character height in device units: a third of an inch,
            // or 24 points. At 600 dpi that is -200.
            HFONT font = CreateFontA(-dpi / 3, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Arial");
            HGDIOBJ previous = SelectObject(port->dc, font);
            char text[64];
            std::snprintf(text, sizeof text, "Quadrel demo, page %d of 2", page);
            TextOutA(port->dc, dpi, dpi, text, lstrlenA(text));
            SelectObject(port->dc, previous);
            DeleteObject(font);
            // Positions are multiples of the resolution, so the layout keeps its size in inches on
            // any printer: this box is 5 by 1.5 inches.
            Rectangle(port->dc, dpi, dpi * 3 / 2, dpi * 6, dpi * 3);
            if (metafile) {
                // 4 by 2 inches, which keeps the picture's 2:1 shape.
                RECT target{dpi, dpi * 7 / 2, dpi * 5, dpi * 11 / 2};
                PlayEnhMetaFile(port->dc, metafile, &target);
            }
            qd.closePage(port);
            std::printf("host: page %d -> %d\n", page, qd.prError());
        }
        if (metafile)
            DeleteEnhMetaFile(metafile);
        qd.closeDoc(port);
        std::printf("host: PrCloseDoc -> %d, PostScript in %s\n", qd.prError(), postscript.c_str());
    }
    // Runs even when no document was opened, to match PrOpen.
    qd.prClose();
    BMKillHandle(reinterpret_cast<Handle>(record));
}

} // namespace

int main(int argc, char** argv)
{
    // Unbuffered, so that lines already printed are not lost if the process ends abruptly.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::string out = argc > 1 ? argv[1] : ".";
    // The printer must be the default one before QuadrelInit reads the selection.
    std::printf("host: file printer installed -> %d\n", InstallTestPrinter());
    RSAddModule(GetModuleHandleW(nullptr)); // the progress dialog template lives here
    HMODULE quadrel = LoadLibraryA("Quadrel.dll");
    Toolbox qd{};
    if (!quadrel || !qd.Load(quadrel)) {
        std::printf("host: Quadrel.dll could not be loaded (%lu)\n", GetLastError());
        return 1;
    }
    WNDCLASSW cls{};
    cls.lpfnWndProc = HostProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"QdDemoFrame";
    RegisterClassW(&cls);
    // The same structure registers a second class; only the name differs.
    cls.lpszClassName = L"JqClientWindow";
    RegisterClassW(&cls);
    HWND frame = CreateWindowExW(0, L"QdDemoFrame", L"Toolbox host", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN, 40, 40,
                                 kWidth + 40, kHeight + 60, nullptr, nullptr, cls.hInstance, nullptr);
    HWND client = CreateWindowExW(0, L"JqClientWindow", L"", WS_CHILD | WS_VISIBLE, 0, 0, kWidth, kHeight, frame,
                                  nullptr, cls.hInstance, nullptr);
    ShowWindow(frame, SW_SHOW);
    UpdateWindow(frame);
    // The first paint messages are dealt with before anything is drawn, since HostProc does not
    // redraw the content.
    Pump();

    InitBlock block{};
    block.frameWindow = frame;
    lstrcpyA(block.applicationName, "Quadrel demo");
    lstrcpyA(block.registryKey, "Software\\Velmar\\QuadrelDemo");
    std::printf("host: QuadrelInit -> %d\n", qd.init(&block));
    int32_t response = 0;
    int16_t result = qd.gestalt(0x6F732020 /* 'os  ' */, &response);
    std::printf("host: Gestalt('os  ') -> %d, response %d\n", result, response);

    // A window port of the host's own, as the Toolbox code would keep it.
    PortRecord port{};
    port.kind = kPortWindow;
    port.window = client;
    port.dc = GetDC(client);
    port.clipRegion = qd.newRgn();
    port.visibleRegion = qd.newRgn();
    qd.setPort(&port);
    PicHandle picture = RecordPicture(qd, port);
    if (picture) {
        // The picture header is left out of the file, so what is saved is a plain enhanced
        // metafile.
        std::string emf = out + "\\quadrel-picture.emf";
        size_t size = BMGetHandleSize(reinterpret_cast<Handle>(picture));
        std::printf("host: picture of %zu bytes, saved %s -> %d\n", size, emf.c_str(),
                    SaveBytes(emf, reinterpret_cast<const char*>(*picture) + sizeof(PictureHeader),
                              size - sizeof(PictureHeader)));
    }
    Draw(qd, quadrel, port, picture);
    std::string png = out + "\\quadrel-host.png";
    std::printf("host: screenshot %s -> %s\n", png.c_str(), WriteWindowPng(client, png, false) ? "written" : "FAILED");
    qd.disposeRgn(port.clipRegion);
    qd.disposeRgn(port.visibleRegion);
    ReleaseDC(client, port.dc);

    // Needs the picture but not the window port, so the port is already gone while the picture is
    // freed only afterwards.
    PrintTwoPages(qd, out + "\\quadrel-print.ps", picture);
    if (picture)
        BMKillHandle(reinterpret_cast<Handle>(picture));

    // Takes the child window with it; the pump then clears the messages this leaves behind.
    DestroyWindow(frame);
    Pump();
    // Has to run before FreeLibrary, as the pointer leads into the module.
    qd.exit();
    // The key named in the InitBlock, removed so that the demo leaves no settings behind.
    RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Velmar\\QuadrelDemo");
    FreeLibrary(quadrel);
    std::printf("host: done\n");
    return 0;
}
