// Quadrel: Toolbox drawing and printing calls on Win32 (x86_64).
// The records a host shares with the library and the exported calls. The host
// calls QuadrelInit first, then everything else from the thread that owns its
// frame window, and QuadrelExit last.
#pragma once

#include <Corbel.h>

#include <cstddef>
#include <cstdint>
#include <windows.h>
#include <commdlg.h>

#ifdef QUADREL_BUILD
#define QDAPI extern "C"
#else
#define QDAPI extern "C" __declspec(dllimport)
#endif

typedef unsigned char Boolean; // a Toolbox truth value: the low byte counts
typedef int32_t Fixed;          // 16.16

// Passed by value in 32 bits: v in the low word, h in the high word.
struct Point {
    int16_t v;
    int16_t h;
};
static_assert(sizeof(Point) == 4, "a Point travels in one 32-bit register");

struct Rect {
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};
static_assert(sizeof(Rect) == 8, "Rect layout");

struct RGBColor {
    uint16_t red;
    uint16_t green;
    uint16_t blue;
};
static_assert(sizeof(RGBColor) == 6, "RGBColor layout");

// Filled by the host for QuadrelInit.
struct InitBlock {
    HWND frameWindow;
    char applicationName[64];
    char registryKey[256]; // below HKEY_CURRENT_USER, components separated by '\'
    uint32_t creator;
    uint32_t reserved;
    char setupDialogCaption[256];
};
static_assert(sizeof(InitBlock) == 592 && offsetof(InitBlock, registryKey) == 72 &&
                  offsetof(InitBlock, creator) == 328 && offsetof(InitBlock, setupDialogCaption) == 336,
              "InitBlock layout");

// A region: GDI form (polygonCount 0 or a GDI region) or the polygon form a
// host may write: polygonCount int32 vertex counts, then int32 x, y pairs.
struct RegionRecord {
    int16_t regionSize;
    int16_t polygonCount;
    Rect boundingBox;
    int32_t reserved;
    HRGN region;
};
static_assert(sizeof(RegionRecord) == 24 && offsetof(RegionRecord, boundingBox) == 4 &&
                  offsetof(RegionRecord, region) == 0x10,
              "RegionRecord layout");
typedef RegionRecord** RgnHandle;

// An 8x8 pattern: one byte per row from the top, most significant bit
// leftmost, a set bit paints the foreground.
struct Pattern {
    uint8_t rows[8];
};

struct PatternRecord {
    int16_t type; // 0: a plain 8x8 pattern held in patternData
    uint8_t reserved02[14];
    Handle patternData;
    uint8_t reserved18[24];
    Pattern fallback;
};
static_assert(sizeof(PatternRecord) == 56 && offsetof(PatternRecord, patternData) == 0x10 &&
                  offsetof(PatternRecord, fallback) == 0x30,
              "PatternRecord layout");
typedef PatternRecord** PatHandle;

struct PixelMapRecord {
    void* baseAddress;
    int16_t rowBytes;
    uint8_t reserved0A[10];
    int16_t kind;
    uint8_t reserved16[2];
    HDC dc;
    HWND window;
    HBITMAP bitmap;
    HBITMAP previousBitmap;
    uint8_t reserved38[18];
    int16_t pixelSize;
    uint8_t reserved4C[12];
    Handle colorTable;
    uint8_t reserved60[8];
};
static_assert(sizeof(PixelMapRecord) == 104 && offsetof(PixelMapRecord, kind) == 0x14 &&
                  offsetof(PixelMapRecord, dc) == 0x18 && offsetof(PixelMapRecord, pixelSize) == 0x4A &&
                  offsetof(PixelMapRecord, colorTable) == 0x58,
              "PixelMapRecord layout");
typedef PixelMapRecord** PixMapHandle;

// Port kinds (kind field at 0xE0).
enum : int16_t { kPortMemory = 0, kPortPrinter = 1, kPortWindow = 2, kPortWindowAlt = 3, kPortMain = 4 };
constexpr uint16_t kColorPortBits = 0xC000;

// One drawing surface. A colour port has a bit of 0xC000 in rowBytes; its
// rectangle lies at 0x48 instead of 0x44 (see PortRect in the library).
struct PortRecord {
    uint8_t reserved00[8];
    union {
        uint8_t* baseAddress;  // basic port
        PixMapHandle pixelMap; // colour port
    };
    int16_t rowBytes;
    uint8_t reserved12[2];
    Rect bounds; // printer ports: the page rectangle
    int16_t bitmapKind;
    uint8_t reserved1E[2];
    HDC bitmapDC;
    HWND bitmapWindow;
    HBITMAP bitmap;
    HBITMAP previousBitmap;
    uint8_t portRectArea[16]; // basic: Rect at 0x44; colour: Rect at 0x48
    RgnHandle visibleRegion;
    RgnHandle clipRegion;
    Pattern backPattern;   // basic
    Pattern fillPattern;   // basic
    PatHandle backPixPat;  // colour
    RGBColor foreground;
    RGBColor background;
    Point penLocation;
    Point penSize; // h is the pen width
    int16_t penMode;
    uint8_t reserved8E[2];
    union {
        Pattern penPattern;  // basic
        PatHandle penPixPat; // colour
    };
    PatHandle fillPixPat; // colour
    int16_t penVisibility;
    uint8_t reservedA2[30];
    Handle picture;
    uint8_t reservedC8[24];
    int16_t kind;
    int16_t clipMode;
    uint8_t reservedE4[4];
    HDC dc;
    HWND window;
    HBRUSH brush;
    HGDIOBJ extraObject;
    HPEN pen;
    HDC pictureDC;
    uint8_t reserved118[8];
};
static_assert(sizeof(PortRecord) == 288, "PortRecord is 288 bytes");
static_assert(offsetof(PortRecord, rowBytes) == 0x10 && offsetof(PortRecord, bounds) == 0x14 &&
                  offsetof(PortRecord, bitmapKind) == 0x1C && offsetof(PortRecord, bitmap) == 0x30 &&
                  offsetof(PortRecord, portRectArea) == 0x40 && offsetof(PortRecord, visibleRegion) == 0x50 &&
                  offsetof(PortRecord, backPattern) == 0x60 && offsetof(PortRecord, fillPattern) == 0x68 &&
                  offsetof(PortRecord, backPixPat) == 0x70 && offsetof(PortRecord, foreground) == 0x78 &&
                  offsetof(PortRecord, background) == 0x7E && offsetof(PortRecord, penLocation) == 0x84 &&
                  offsetof(PortRecord, penSize) == 0x88 && offsetof(PortRecord, penMode) == 0x8C &&
                  offsetof(PortRecord, penPattern) == 0x90 && offsetof(PortRecord, fillPixPat) == 0x98 &&
                  offsetof(PortRecord, penVisibility) == 0xA0 && offsetof(PortRecord, picture) == 0xC0 &&
                  offsetof(PortRecord, kind) == 0xE0 && offsetof(PortRecord, dc) == 0xE8 &&
                  offsetof(PortRecord, window) == 0xF0 && offsetof(PortRecord, brush) == 0xF8 &&
                  offsetof(PortRecord, extraObject) == 0x100 && offsetof(PortRecord, pen) == 0x108 &&
                  offsetof(PortRecord, pictureDC) == 0x110,
              "PortRecord layout");
typedef PortRecord* GrafPtr;
constexpr size_t kPrinterPortBlockSize = 416;

// --- start-up and environment ---
// True when the library is ready; false for a null block, a frame that is no
// window, no client window, an empty name or key, or old common controls.
QDAPI BOOL QuadrelInit(const InitBlock* block);
// Releases the GDI caches and OLE; only the first call acts.
QDAPI void QuadrelExit();
// 0 and the response, -5551 for an unknown selector (response 0), -5553 for
// 'a/ux' (response untouched), -114 for a null response.
QDAPI int16_t Gestalt(uint32_t selector, int32_t* response);
// The text's length in bytes, written terminated into the buffer; 0 when the
// string is missing or the buffer is null or empty.
QDAPI int LoadWinString(UINT id, char* buffer, int size);
// The work area of the monitor under the point; the system call's result.
QDAPI int GetPointMonitorRect(const POINT* point, RECT* area);

// --- geometry (null pointers make a call do nothing) ---
QDAPI void MSetRect(Rect* r, int left, int top, int right, int bottom);
QDAPI void MOffsetRect(Rect* r, int dh, int dv);
QDAPI Boolean MPtInRect(Point pt, const Rect* r);
QDAPI BOOL EmptyRect(const Rect* r);
// Exported as "InsetRect"; named apart here so user32's InsetRect stays usable.
QDAPI void QdInsetRect(Rect* r, int dh, int dv);
QDAPI Boolean SectRect(const Rect* a, const Rect* b, Rect* out);
QDAPI void Pt2Rect(Point a, Point b, Rect* out);
QDAPI void AddPt(Point src, Point* dst);
QDAPI void SubPt(Point src, Point* dst);
QDAPI void SetPt(Point* pt, int h, int v);
QDAPI Boolean EqualPt(Point a, Point b);
QDAPI void PtToAngle(const Rect* r, Point pt, int16_t* angle);
QDAPI Fixed Long2Fix(long value);
QDAPI double ArcTan2(double y, double x);
QDAPI void RECT2Rect(const RECT* source, Rect* out);

// --- regions and clipping ---
// A new empty region, or null when memory runs out.
QDAPI RgnHandle NewRgn();
QDAPI void DisposeRgn(RgnHandle region);
QDAPI void RectRgn(RgnHandle region, const Rect* r);
QDAPI void MOffsetRgn(RgnHandle region, int dh, int dv);
QDAPI void SetClip(RgnHandle region);
QDAPI void GetClip(RgnHandle region);
QDAPI void ClipRect(const Rect* r);

// --- ports ---
QDAPI void MSetPort(GrafPtr port);

// --- screen device and colour tables ---
// The sizes of a device-independent bitmap; false for headers other than a
// 40-byte one with compression 0 to 3, an RLE header without image size, or
// sizes that do not fit 32 bits or are negative.
QDAPI BOOL GetDIBInfo(const BITMAPINFOHEADER* header, int* colourCount, RECT* bounds, int* rowBytes, int* headerSize,
                      int* imageSize, int* uncompressedSize);

// --- pictures ---
// A picture handle: this header, then the enhanced-metafile bytes.
struct PictureHeader {
    uint32_t reserved00;
    Rect frame; // in points (1/72 inch)
    uint32_t reserved0C;
    HENHMETAFILE metafile; // set only while the bytes are not embedded
    int16_t reserved18;
    int16_t version;    // 1: a 32-byte header
    int32_t headerSize; // 32
};
static_assert(sizeof(PictureHeader) == 32 && offsetof(PictureHeader, frame) == 4 &&
                  offsetof(PictureHeader, metafile) == 0x10 && offsetof(PictureHeader, version) == 0x1A &&
                  offsetof(PictureHeader, headerSize) == 0x1C,
              "PictureHeader layout");
typedef PictureHeader** PicHandle;

// Starts recording on the current port; the picture handle, or null.
QDAPI PicHandle OpenCPicture(const Rect* frame);
// Ends the current port's picture and embeds the metafile bytes.
QDAPI void ClosePicture();

// --- Printing Manager ---
// The print record, kept by the host in a Corbel handle of 144 bytes.
struct PrintRecord {
    int16_t driverVersion; // dmDriverVersion of the current DEVMODE
    uint8_t reserved02[4];
    int16_t verticalResolution;   // LOGPIXELSY
    int16_t horizontalResolution; // LOGPIXELSX
    uint8_t reserved0A[2];
    int32_t pageRect[4]; // left, top, right, bottom
    uint8_t reserved1C[44];
    int16_t firstPage;
    int16_t lastPage;
    int16_t copies;
    uint8_t copiesFromPrinter;
    uint8_t reserved4F[9];
    char* outputFile; // owned by the host, or null
    uint8_t reserved60[8];
    int32_t paperRect[4]; // left, top, right, bottom
    uint8_t reserved78[24];
};
static_assert(sizeof(PrintRecord) == 144 && offsetof(PrintRecord, verticalResolution) == 6 &&
                  offsetof(PrintRecord, pageRect) == 0x0C && offsetof(PrintRecord, firstPage) == 0x48 &&
                  offsetof(PrintRecord, copiesFromPrinter) == 0x4E && offsetof(PrintRecord, outputFile) == 0x58 &&
                  offsetof(PrintRecord, paperRect) == 0x68,
              "PrintRecord layout");
typedef PrintRecord** THPrint;

// PrGeneral parameter blocks: opcode, error out, a reserved word set to 0.
struct PrGeneralHeader {
    int16_t opcode;
    int16_t error;
    int32_t reserved;
};
constexpr int16_t kPrGetResolutions = 4;
constexpr int16_t kPrSetResolution = 5;
constexpr int16_t kPrGetOrientation = 8;
constexpr int kPrMaxResolutions = 27;
struct PrResolutionsBlock {
    PrGeneralHeader header;
    int16_t rangeType;
    int16_t ranges[4];
    int16_t count;
    struct {
        int16_t x, y;
    } resolutions[kPrMaxResolutions];
};
struct PrSetResolutionBlock {
    PrGeneralHeader header;
    THPrint record;
    int16_t x, y;
};
struct PrOrientationBlock {
    PrGeneralHeader header;
    uint8_t reserved08[8];
    uint8_t landscape;
    uint8_t reserved11;
};
static_assert(offsetof(PrResolutionsBlock, rangeType) == 8 && offsetof(PrResolutionsBlock, count) == 0x12 &&
                  offsetof(PrResolutionsBlock, resolutions) == 0x14 && offsetof(PrSetResolutionBlock, x) == 0x10 &&
                  offsetof(PrOrientationBlock, landscape) == 0x10,
              "PrGeneral block layouts");

// Printing Manager errors (PrError).
constexpr int16_t kPrNoError = 0;
constexpr int16_t kPrGeneralError = -17;
constexpr int16_t kPrGeneralRequestFailed = -192;
constexpr int16_t kPrAborted = 128;

QDAPI void PrOpen();
QDAPI void PrClose();
// The error state; the call clears it.
QDAPI int16_t PrError();
QDAPI void PrintDefault(THPrint record);
// True when the record had to be reset to the defaults and that succeeded.
QDAPI BOOL PrValidate(THPrint record);
QDAPI void PrGeneral(void* block);
// The printer port of a new document, or null (PrError tells why).
QDAPI GrafPtr PrOpenDoc(THPrint record, GrafPtr port, const char* documentName);
QDAPI void PrCloseDoc(GrafPtr port);
QDAPI void PrOpenPage(GrafPtr port);
QDAPI void PrClosePage(GrafPtr port);
QDAPI void PrPicFile();
// An information context, or null; driver exceptions are caught (one retry).
QDAPI HDC CoverCreateIC(const char* driver, const char* device, const char* output, const DEVMODEA* devMode);
QDAPI BOOL CoverPrintDlg(PRINTDLGA* dialog);

// --- printer selection and preferences ---
extern "C" {
QDAPI char deviceName[256];
QDAPI char driverName[256];
QDAPI char outputName[256];
QDAPI Handle hPrnDevMode;
QDAPI bool validHPrnDevMode;
QDAPI bool noPrnAbortDlg;
QDAPI bool usePrinterRes;
QDAPI bool ditherOnPrinter;
}
// A new blob (a Corbel pointer block the caller frees) of the selection.
QDAPI BOOL GetPrintPrefs(int* length, char** blob);
// Restores a selection; false (and the default printer) for an inconsistent blob.
QDAPI BOOL SetPrintPrefs(int length, const char* blob);
QDAPI BOOL PrinterSetupDialog(THPrint record, HWND owner);
QDAPI int GetDevCaps(WORD capability, char* output, const DEVMODEA* devMode);
QDAPI BOOL SetDevMode(DEVMODEA* devMode);
