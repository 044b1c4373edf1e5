// Graphics ports: the current port, printer and colour port records, their
// device contexts, pattern setters and transfer modes. Host UI thread only.
#include "QuadrelPrivate.h"

// Port records hold drawing state (patterns, colours, pen mode, regions) apart from any device,
// and OpenPortDC replays that state onto a device context once it has one. A record has two
// layouts, told apart by bits in rowBytes: the basic one keeps its patterns and bitmap inline, the
// colour one reaches them through handles it owns. Several setters act on CurrentPort instead of a
// parameter, so OpenPortDC makes its port current around them and then restores the old one. A
// port needs its kind set before it is initialised, and is torn down by the disposal routine that
// matches its layout.
GrafPtr CurrentPort = nullptr;
Rect CurrentBounds{};
PortRecord MainPort{};
Pattern g_StandardPatterns[5]{};

namespace {

// TransferModeToRop2 has no table entry for 8, so a fresh port draws with R2_COPYPEN.
constexpr int16_t kPenModePatCopy = 8;
constexpr int16_t kPixelMapRowBytes = static_cast<int16_t>(0x8000);

RGBColor SystemColour(int index)
{
    COLORREF c = GetSysColor(index);
    // Multiplying by 257 spreads 8 bits over 16: 0x80 becomes 0x8080 and 255 becomes 65535.
    // Shifting right by 8 later gives back exactly the original byte.
    return RGBColor{static_cast<uint16_t>(GetRValue(c) * 257), static_cast<uint16_t>(GetGValue(c) * 257),
                    static_cast<uint16_t>(GetBValue(c) * 257)};
}

constexpr RGBColor kBlack{0, 0, 0};
constexpr RGBColor kWhite{65535, 65535, 65535};

// A fresh region set to the rectangle.
RgnHandle NewRectRegion(const Rect& r)
{
    RgnHandle region = NewRgn();
    if (region)
        SetRectRegion(region, r.left, r.top, r.right, r.bottom);
    return region;
}

void InitPortRegions(GrafPtr port, const Rect& r)
{
    port->visibleRegion = NewRectRegion(r);
    // The clip spans the whole 16-bit coordinate range, so it restricts nothing until it is
    // narrowed; only the visible region follows r.
    port->clipRegion = NewRectRegion(Rect{-32768, -32768, 32767, 32767});
}

// A pattern record with its own 8-byte pattern handle, or null.
PatHandle NewPatternRecord(const Pattern& pattern)
{
    // Zero filling leaves type at 0, which together with a patternData handle tells SetPatternOf
    // and GetPenPattern that the pattern lives in that handle.
    auto record = reinterpret_cast<PatHandle>(BMAllocateHandle(sizeof(PatternRecord), kBMZeroFill));
    if (!record || BMError() != kBMNoError)
        return nullptr;
    Handle data = BMAllocateHandle(sizeof(Pattern), kBMZeroFill);
    if (!data || BMError() != kBMNoError) {
        BMKillHandle(reinterpret_cast<Handle>(record));
        return nullptr;
    }
    // BNCopyMemory takes the source first and the destination second, the reverse of memcpy.
    BNCopyMemory(&pattern, *data, sizeof(Pattern));
    (*record)->patternData = data;
    return record;
}

// The data handle goes first because it is reachable only through the record. The reference
// parameter clears the port's own field, so a second disposal does nothing.
void DisposePatternRecord(PatHandle& record)
{
    if (!record)
        return;
    KillHandleIfAny((*record)->patternData);
    BMKillHandle(reinterpret_cast<Handle>(record));
    record = nullptr;
}

// Stores the pattern where the layout keeps it. Basic is used only for a basic port and record
// only for a colour port, so callers can pass both without checking.
void SetPatternOf(GrafPtr port, Pattern* basic, PatHandle record, const Pattern* pattern)
{
    if (!port || !pattern)
        return;
    if (!IsColorPort(port)) {
        *basic = *pattern;
        return;
    }
    if (!record)
        return;
    if ((*record)->type == 0 && (*record)->patternData) {
        BNCopyMemory(pattern, *(*record)->patternData, sizeof(Pattern));
        (*record)->fallback = StandardPatternOf(kPatGrey);
    } else {
        (*record)->fallback = *pattern;
    }
}

// The colour a port's pen draws with: the background when its pen pattern is white.
COLORREF PenColour(GrafPtr port)
{
    Pattern pen;
    GetPenPattern(port, &pen);
    const Pattern& white = StandardPatternOf(kPatWhite);
    // The match must cover the whole pattern; a single differing bit selects the foreground.
    const RGBColor& colour = BNCompareMemory(&pen, &white, sizeof(Pattern)) == 0 ? port->background : port->foreground;
    return RGB(colour.red >> 8, colour.green >> 8, colour.blue >> 8);
}

} // namespace

bool IsColorPort(const PortRecord* port)
{
    return (static_cast<uint16_t>(port->rowBytes) & kColorPortBits) != 0;
}

// The rectangle sits at offset 8 of the area in a colour port and 4 in a basic one, so rowBytes
// must already carry the layout bits when this is called.
Rect* PortRect(PortRecord* port)
{
    return reinterpret_cast<Rect*>(port->portRectArea + (IsColorPort(port) ? 8 : 4));
}

// The enumeration counts from 1, so which must lie between 1 and 5 to hit the five-entry table.
const Pattern& StandardPatternOf(StandardPattern which)
{
    return g_StandardPatterns[which - 1];
}

// Makes the port current; printer ports bring their page bounds along.
QDAPI void MSetPort(GrafPtr port)
{
    if (!port || port == CurrentPort)
        return;
    // A printer port carries its own page bounds; the others share the screen device's client
    // rectangle. Without a screen device the previous bounds stay in force.
    if (port->kind == kPortPrinter)
        CurrentBounds = port->bounds;
    else if (ScreenDevice)
        CurrentBounds = (*ScreenDevice)->clientRect;
    CurrentPort = port;
}

void InitPrinterPort(GrafPtr port)
{
    if (!port)
        return;
    // Kind is the one field that survives the wipe. The caller must set it beforehand, as it also
    // chooses the colours below.
    int16_t kind = port->kind;
    BNFillMemory(port, sizeof(PortRecord), 0);
    port->kind = kind;
    *PortRect(port) = CurrentBounds;
    InitPortRegions(port, CurrentBounds);
    port->backPattern = StandardPatternOf(kPatWhite);
    port->penPattern = StandardPatternOf(kPatBlack);
    port->fillPattern = StandardPatternOf(kPatBlack);
    port->penSize = Point{1, 1};
    port->penMode = kPenModePatCopy;
    // Memory and printer ports get fixed black on white, so their output does not vary with the
    // desktop colour scheme.
    if (kind == kPortMemory || kind == kPortPrinter) {
        port->foreground = kBlack;
        port->background = kWhite;
    } else {
        port->foreground = SystemColour(COLOR_WINDOWTEXT);
        port->background = SystemColour(kind == kPortWindow || kind == kPortWindowAlt ? COLOR_BTNFACE : COLOR_WINDOW);
    }
}

void InitColorPort(GrafPtr port)
{
    if (!port)
        return;
    int16_t kind = port->kind;
    BNFillMemory(port, sizeof(PortRecord), 0);
    port->kind = kind;
    auto pixelMap = reinterpret_cast<PixMapHandle>(BMAllocateHandle(sizeof(PixelMapRecord), kBMZeroFill));
    if (pixelMap && BMError() == kBMNoError) {
        (*pixelMap)->rowBytes = kPixelMapRowBytes;
        port->pixelMap = pixelMap;
    }
    // This must precede the PortRect call: with rowBytes still 0 the rectangle would be written at
    // the basic layout's offset.
    port->rowBytes = static_cast<int16_t>(kColorPortBits);
    *PortRect(port) = CurrentBounds;
    InitPortRegions(port, CurrentBounds);
    port->backPixPat = NewPatternRecord(StandardPatternOf(kPatWhite));
    port->penPixPat = NewPatternRecord(StandardPatternOf(kPatBlack));
    port->fillPixPat = NewPatternRecord(StandardPatternOf(kPatBlack));
    switch (kind) {
    case kPortMemory:
    case kPortPrinter:
        port->foreground = kBlack;
        port->background = kWhite;
        break;
    case kPortMain:
        port->foreground = SystemColour(COLOR_WINDOWTEXT);
        port->background = SystemColour(COLOR_APPWORKSPACE);
        break;
    case kPortWindow:
    case kPortWindowAlt:
        port->foreground = SystemColour(COLOR_WINDOWTEXT);
        port->background = SystemColour(COLOR_BTNFACE);
        break;
    default:
        port->foreground = SystemColour(COLOR_WINDOWTEXT);
        port->background = SystemColour(COLOR_WINDOW);
    }
    port->penMode = kPenModePatCopy;
    port->penSize = Point{1, 1};
}

// Neither selection call is given a port, so the caller makes this one current first, as
// OpenPortDC and PrOpenDoc do.
void SelectPortPenAndBrush(GrafPtr port)
{
    Pattern pen;
    GetPenPattern(port, &pen);
    SelectPatternBrush(&pen, nullptr);
    SelectCachedPen(port->penSize.h, PenColour(port), nullptr);
}

void OpenPortDC(GrafPtr port)
{
    if (!port)
        return;
    // A printer port with no window gets no context here and returns unchanged; PrOpenDoc attaches
    // its context instead.
    HDC dc = nullptr;
    if (port->kind == kPortMemory)
        dc = CreateCompatibleDC(nullptr);
    else if (port->window)
        dc = GetDC(port->window);
    if (!dc)
        return;
    port->dc = dc;
    // TransferModeToRop2 and SetPortRop2 act on CurrentPort, so the port has to be current until
    // its state has been replayed.
    GrafPtr previous = CurrentPort;
    CurrentPort = port;

    if (!IsColorPort(port)) {
        if (port->bitmap)
            port->previousBitmap = static_cast<HBITMAP>(SelectObject(dc, port->bitmap));
        port->bitmapKind = port->kind;
        port->bitmapDC = dc;
        port->bitmapWindow = port->window;
    } else if (port->pixelMap) {
        PixelMapRecord& map = **port->pixelMap;
        if (map.bitmap)
            map.previousBitmap = static_cast<HBITMAP>(SelectObject(dc, map.bitmap));
        map.kind = port->kind;
        map.dc = dc;
        map.window = port->window;
    }
    const Rect& r = *PortRect(port);
    SetMapMode(dc, MM_ANISOTROPIC);
    // Equal window and viewport extents give a scale of one: a 640-wide rectangle maps 640 units
    // to 640 pixels. GDI ignores both extent calls in a fixed mode such as MM_TEXT, so the map
    // mode is set first.
    SetWindowExtEx(dc, r.right - r.left, r.bottom - r.top, nullptr);
    SetViewportExtEx(dc, r.right - r.left, r.bottom - r.top, nullptr);

    SelectPortPenAndBrush(port);
    TransferModeToRop2(port->penMode);
    SetTextColor(dc, PenColour(port));
    SetTextAlign(dc, TA_BASELINE);
    SetBkColor(dc, RGB(port->background.red >> 8, port->background.green >> 8, port->background.blue >> 8));
    SetBkMode(dc, TRANSPARENT);
    MoveToEx(dc, port->penLocation.h, port->penLocation.v, nullptr);
    SelectPortClip();
    CurrentPort = previous;
}

namespace {

void ReleasePortDC(GrafPtr port)
{
    if (!port->dc)
        return;
    DeselectBrush(port->dc);
    DeselectPen(port->dc);
    // A created context must be deleted and a window's context released; the two calls are not
    // interchangeable.
    if (port->kind == kPortMemory || port->kind == kPortPrinter)
        DeleteDC(port->dc);
    else if (port->window)
        ReleaseDC(port->window, port->dc);
    port->dc = nullptr;
}

// Runs last in both disposal routines, because they still need the live context to swap the old
// bitmap back in.
void FinishDisposal(GrafPtr port)
{
    DisposeRgn(port->visibleRegion);
    DisposeRgn(port->clipRegion);
    port->visibleRegion = port->clipRegion = nullptr;
    ReleasePortDC(port);
    port->brush = nullptr;
    port->pen = nullptr;
    port->extraObject = nullptr;
    // Disposing of the current port falls back to MainPort, or to null when MainPort itself is
    // going.
    if (port == CurrentPort)
        CurrentPort = port == &MainPort ? nullptr : &MainPort;
}

} // namespace

void DisposePort(GrafPtr port)
{
    if (!port)
        return;
    if (port->bitmap) {
        // GDI does not delete a bitmap that is still selected into a context, so the previous one
        // goes back first.
        if (port->bitmapDC && port->previousBitmap)
            SelectObject(port->bitmapDC, port->previousBitmap);
        DeleteObject(port->bitmap);
    }
    port->bitmap = port->previousBitmap = nullptr;
    port->bitmapDC = nullptr;
    port->bitmapWindow = nullptr;
    port->bitmapKind = 0;
    FinishDisposal(port);
}

void DisposeColorPort(GrafPtr port)
{
    if (!port)
        return;
    if (port->pixelMap) {
        PixelMapRecord& map = **port->pixelMap;
        // The pixel block is freed separately only when there is no bitmap.
        if (!map.bitmap && map.baseAddress)
            BMKillPtr(map.baseAddress);
        KillHandleIfAny(map.colorTable);
        if (map.bitmap) {
            if (map.dc && map.previousBitmap)
                SelectObject(map.dc, map.previousBitmap);
            DeleteObject(map.bitmap);
        }
        BMKillHandle(reinterpret_cast<Handle>(port->pixelMap));
        port->pixelMap = nullptr;
    }
    DisposePatternRecord(port->backPixPat);
    DisposePatternRecord(port->penPixPat);
    DisposePatternRecord(port->fillPixPat);
    FinishDisposal(port);
}

void LoadStandardPattern(Pattern* destination, int resourceId, int index)
{
    if (!destination || index <= 0)
        return;
    BNFillMemory(destination, sizeof(Pattern), 0);
    Handle patterns = RSLoadResource("PATS", MAKEINTRESOURCEA(resourceId));
    if (!patterns)
        return;
    // Index counts from 1: index 3 needs at least 24 bytes and copies bytes 16 to 23. A missing or
    // short resource leaves the destination zeroed by the fill above.
    if (BMGetHandleSize(patterns) >= static_cast<size_t>(index) * sizeof(Pattern))
        BNCopyMemory(*patterns + (index - 1) * sizeof(Pattern), destination, sizeof(Pattern));
    BMKillHandle(patterns);
}

void SetBackPattern(GrafPtr port, const Pattern* pattern)
{
    if (port)
        SetPatternOf(port, &port->backPattern, port->backPixPat, pattern);
}

// Only the record changes. A context that is already open keeps its brush and pen until
// SelectPortPenAndBrush runs again.
void SetPenPattern(GrafPtr port, const Pattern* pattern)
{
    if (port)
        SetPatternOf(port, &port->penPattern, IsColorPort(port) ? port->penPixPat : nullptr, pattern);
}

void SetFillPattern(GrafPtr port, const Pattern* pattern)
{
    if (port)
        SetPatternOf(port, &port->fillPattern, port->fillPixPat, pattern);
}

// Reads from the same place SetPatternOf writes to. A colour port without a record reports black,
// the pattern InitColorPort starts with.
void GetPenPattern(GrafPtr port, Pattern* out)
{
    if (!port || !out)
        return;
    if (!IsColorPort(port)) {
        *out = port->penPattern;
        return;
    }
    PatHandle record = port->penPixPat;
    if (!record)
        *out = StandardPatternOf(kPatBlack);
    else if ((*record)->type == 0 && (*record)->patternData)
        BNCopyMemory(*(*record)->patternData, out, sizeof(Pattern));
    else
        *out = (*record)->fallback;
}

int TransferModeToRop2(int mode)
{
    static const struct {
        int mode;
        int rop2;
    } kModes[] = {{1, R2_NOTXORPEN}, {3, R2_MERGENOTPEN}, {9, R2_MASKPEN},     {10, R2_NOTXORPEN},
                  {11, R2_MERGENOTPEN}, {12, R2_NOTCOPYPEN}, {13, R2_NOTMASKPEN}, {14, R2_XORPEN},
                  {15, R2_NOTMERGEPEN}};
    // Modes absent from the table, such as 0 or 8, keep R2_COPYPEN, while 10 gives R2_NOTXORPEN.
    int rop2 = R2_COPYPEN;
    for (const auto& entry : kModes)
        if (entry.mode == mode)
            rop2 = entry.rop2;
    // The port remembers the mode rather than the ROP2 code, so the mode can be replayed later, as
    // RestorePageState does.
    if (CurrentPort)
        CurrentPort->penMode = static_cast<int16_t>(mode);
    SetPortRop2(rop2);
    return rop2;
}

// Returns the port context's previous code, or 0 without a port or context. An open picture gets
// the same code so that its recording matches the port.
int SetPortRop2(int code)
{
    GrafPtr port = CurrentPort;
    if (!port || !port->dc)
        return 0;
    int previous = SetROP2(port->dc, code);
    if (port->picture && port->pictureDC)
        SetROP2(port->pictureDC, code);
    return previous;
}

void KillHandleIfAny(Handle handle)
{
    if (handle)
        BMKillHandle(handle);
}
